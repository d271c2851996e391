#pragma once
// The Linux window systems' shared parts: the EGL opener, which loads its library at run time
// and returns null when it, or a display, is not there, and the sysfs lookup it names its
// device with.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/system.h"
#include "opengl/opengl_collect.h"

// EGL without a window, for machines without an X display: a hardware device, else Mesa's
// surfaceless platform, else the default display.
std::unique_ptr<GlWindowSystem> openEglWindowSystem();

// The PCI address ("0000:01:00.0") of the device that a DRM node ("/dev/dri/card1",
// "/dev/dri/renderD128") belongs to: its entry in /sys/class/drm leads to the device's
// folder, whose name is the address when the device sits on the PCI bus. Nothing for a node
// of another bus or one sysfs does not know. Files are read below 'root' ("/" for the system).
std::optional<std::string> pciAddressOfDrmNode(const std::filesystem::path& root, std::string_view node);
