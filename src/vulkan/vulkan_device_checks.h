#pragma once
// The driver check and the memory check that the physical-device evaluation runs on every
// device, in this order, after its capability check.

#include <cstdint>

#include <vulkan/vulkan.hpp>

#include "common/result_flags.h"
#include "settings/settings.h"
#include "common/adapter.h"

struct DriverCheckResult {
    bool passed = false;                     // the driver is accepted
    GpuVendor vendor = GpuVendor::Unknown;   // the device's vendor, on every path
};

// Vendor of a device by its PCI vendor ID: 0x10DE NVIDIA, 0x1002 AMD, 0x8086 Intel,
// anything else Unknown.
GpuVendor vendorOfPciId(std::uint32_t vendorId);

// Judges the device's driver: NVIDIA needs version 511.79 or later and an OpenGL run on
// NVIDIA, Microsoft or no recognised vendor; AMD needs driverVersion 0x8000D7 or later;
// then the driver date of the first adapter of the vendor in AdapterList must not be older
// than the vendor's minimum Vulkan driver date. Devices of other vendors never pass.
DriverCheckResult checkVulkanDriver(GpuVendor glVendor, const vk::PhysicalDeviceProperties2& properties,
                                    const DiagSettings& settings);

// The memory limits, in bytes: 1700 MiB and 3700 MiB stand for the "2GB" and "4GB" of the
// messages.
inline constexpr std::uint64_t LowMemoryLimit = 1700ull << 20;
inline constexpr std::uint64_t SufficientMemoryLimit = 3700ull << 20;

// Grades the device by its first device-local heap above 1700 MiB: Sufficient above
// 3700 MiB, Low otherwise; Insufficient when there is none. All 16 heap entries are
// walked, whatever the heap count says; heaps of size 0 are passed over.
MemoryVerdict checkDeviceMemory(vk::PhysicalDevice device);
