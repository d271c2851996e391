#pragma once
// The PCI device behind a DRM device node, from sysfs.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The PCI address ("0000:01:00.0") of the device that a DRM node ("/dev/dri/card1",
// "/dev/dri/renderD128") belongs to: its entry in /sys/class/drm leads to the device's
// folder, whose name is the address when the device sits on the PCI bus. Nothing for a node
// of another bus or one sysfs does not know. Files are read below 'root' ("/" for the system).
std::optional<std::string> pciAddressOfDrmNode(const std::filesystem::path& root, std::string_view node);
