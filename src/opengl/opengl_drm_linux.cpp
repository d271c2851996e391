/*
 * Resolves a DRM node to its PCI address by following the node's sysfs "device" link and checking
 * the folder name it ends at.
 */
#include "opengl/opengl_drm_linux.h"

#include <system_error>

#include "common/device_identity.h"

namespace fs = std::filesystem;

std::optional<std::string> pciAddressOfDrmNode(const fs::path& root, std::string_view node) {
    const std::string name = fs::path(node).filename().string();
    // These names would lead the path away from an entry of the class folder.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::error_code ec;
    const fs::path device = fs::canonical(root / "sys/class/drm" / name / "device", ec);
    if (ec) return std::nullopt;
    const std::string address = device.filename().string();
    if (!parsePciAddress(address)) return std::nullopt;
    // A PCI device is listed on the PCI bus under its address.
    if (!fs::exists(root / "sys/bus/pci/devices" / address, ec)) return std::nullopt;
    return address;
}
