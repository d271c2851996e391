#pragma once
// Vulkan records built field by field for tests of the judge and of the run: a device that
// passes every capability condition, and whole records around devices.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/adapter.h"
#include "vulkan/vulkan_record.h"
#include "vulkan_features.h"

inline constexpr std::uint64_t MiB = 1ull << 20;

// The Vulkan section's first lines.
inline const std::string VulkanHeader = "\n---------------------\nChecking Vulkan ...\n";

// An adapter of the vendor with this driver date, as the Vulkan driver check reads it.
inline AdapterInfo adapterOf(GpuVendor vendor, std::uint32_t driverDate) {
    AdapterInfo info;
    info.vendor = vendor;
    info.driverDate = driverDate;
    return info;
}

inline constexpr std::uint32_t nvidiaVersion(std::uint32_t major, std::uint32_t minor) {
    return (major << 22) | (minor << 14);
}

inline VulkanName nameField(const std::string& text) {
    VulkanName field = {};
    std::memcpy(field.data(), text.data(), std::min(text.size(), field.size()));
    return field;
}

// A device that passes every capability condition, NVIDIA 531.41, one 8 GiB local heap.
inline VulkanDeviceRecord goodDevice(std::uint32_t vendorId = 0x10DE, const std::string& name = "Fake GeForce",
                              std::uint32_t driverVersion = nvidiaVersion(531, 41)) {
    VulkanDeviceRecord d;
    d.extensions = {"VK_KHR_swapchain", "VK_EXT_line_rasterization", "VK_EXT_extended_dynamic_state"};
    d.apiVersion = (1u << 22) | (3u << 12) | 239u;
    d.driverVersion = driverVersion;
    d.vendorId = vendorId;
    d.deviceName = nameField(name);
    d.supportedDepthResolveModes = 0x1;
    for (const ExpectedVulkanFeature& feature : ExpectedVulkanFeatures) d.*feature.field = true;
    d.memoryHeapCount = 1;
    d.memoryHeaps[0] = {8192 * MiB, 1};
    d.queueFamilyCount = 1;
    return d;
}

inline VulkanDeviceRecord withHeaps(VulkanDeviceRecord d, std::vector<VulkanHeap> heaps) {
    d.memoryHeaps = {};
    d.memoryHeapCount = static_cast<std::uint32_t>(heaps.size());
    for (std::size_t i = 0; i < heaps.size(); ++i) d.memoryHeaps[i] = heaps[i];
    return d;
}

// The collector's match of the record's offered instance extensions, made again after a test
// changed them.
inline void rematchInstanceExtensions(VulkanRecord& r) {
    std::vector<const char*> enabled;
    r.wantedInstanceExtensionsOffered = matchWantedInstanceExtensions(r.instanceExtensions, enabled);
    r.enabledInstanceExtensions.assign(enabled.begin(), enabled.end());
}

// A complete record up to the enumeration, with these devices.
inline VulkanRecord recordWith(std::vector<VulkanDeviceRecord> devices) {
    VulkanRecord r;
    r.step = VulkanStep::Enumerated;
    r.complete = true;
    r.loader = VulkanLoaderState::Bound;
    r.instanceExtensions = {"VK_KHR_surface", PlatformSurfaceExtension, "VK_EXT_debug_utils",
                            "VK_KHR_get_physical_device_properties2"};
    r.instanceExtensionCount = 4;
    rematchInstanceExtensions(r);
    r.deviceCount = r.deviceListCount = static_cast<std::uint32_t>(devices.size());
    r.devices = std::move(devices);
    return r;
}

