#pragma once
// The Vulkan judge: turns a VulkanRecord into the Vulkan section of the report and the Vulkan
// bits of the result. Pure: it reads only its arguments (no driver, no process-wide state)
// and writes nothing; the run prints the lines.
//
// A complete record gives the whole section, from "\n---------------------\nChecking Vulkan
// ...\n" to "\n* Vulkan is supported \n" or "\n* Vulkan is NOT supported !\n" (or to the one
// error line of a stop before the device evaluation), and the bits.
//
// A record cut short ('complete' false: the probe died or was stopped) gives the lines of
// every step the record holds, in the same words: the header, the loader and extension
// errors or the instance error when they are held, "Preparing physical devices ...",
// "Enumerate %d physical device..." or the enumeration error, and the whole block of each
// device read whole. Then it stops: no "SupportedVendors" line, no closing line, and bits 0.
// The caller says why the probe ended and closes the section itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/adapter.h"
#include "common/report.h"
#include "common/result_flags.h"
#include "common/verdict.h"
#include "settings/policy.h"
#include "vulkan/vulkan_record.h"

struct VulkanVerdict : StageVerdict {
    // For each device of the record, in its order: the index in the adapter list of the
    // adapter it runs on (adapterIndexOfDevice: LUID, else PCI address, else vendor and
    // device IDs held by exactly one adapter), or nothing. No report line shows it; the
    // driver check keeps judging the first adapter of the device's vendor.
    std::vector<std::optional<std::size_t>> deviceAdapters;
};

VulkanVerdict judgeVulkan(const VulkanRecord& record, GpuVendor glVendor, const Policy& settings,
                          const std::vector<AdapterInfo>& adapters);

// What the device record tells about the device's identity: the LUID when the driver marks
// it valid, the PCI address when it was read, the PCI vendor and device IDs.
DeviceIdentity deviceIdentityOf(const VulkanDeviceRecord& device);

// The pieces, one per check, each appending its own lines.

// The instance extensions: true when both queries succeeded with a non-zero count and all
// four wanted names are offered.
bool judgeInstanceExtensions(const VulkanRecord& record);

// Vendor of a device by its PCI vendor ID: 0x10DE NVIDIA, 0x1002 AMD, 0x8086 Intel,
// anything else Unknown.
GpuVendor vendorOfPciId(std::uint32_t vendorId);

// The capability check: the name block ("\nDevice name: %S\nSupported Vulkan version:
// %d.%d.%d\n"), then the 28 conditions in order. False without a word when the device's
// extension enumeration failed.
bool judgeDeviceCapabilities(const VulkanDeviceRecord& device, ReportLines& lines);

struct DriverCheckResult {
    bool passed = false;                     // the driver is accepted
    GpuVendor vendor = GpuVendor::Unknown;   // the device's vendor, on every path
};

// The driver check: NVIDIA needs version 511.79 or later and an OpenGL run on NVIDIA,
// Microsoft or no recognised vendor; AMD needs driverVersion 0x8000D7 or later; then the
// driver date of the first adapter of the vendor in 'adapters' must not be older than the
// vendor's minimum Vulkan driver date. Devices of other vendors never pass.
DriverCheckResult judgeVulkanDriver(const VulkanDeviceRecord& device, GpuVendor glVendor, const Policy& settings,
                                    const std::vector<AdapterInfo>& adapters, ReportLines& lines);

// The memory limits, in bytes: 1700 MiB and 3700 MiB stand for the "2GB" and "4GB" of the
// messages.
inline constexpr std::uint64_t LowMemoryLimit = 1700ull << 20;
inline constexpr std::uint64_t SufficientMemoryLimit = 3700ull << 20;

// Grades the device by its first device-local heap above 1700 MiB: Sufficient above
// 3700 MiB, Low otherwise; Insufficient when there is none. All 16 heap entries are
// walked, whatever the heap count says; heaps of size 0 are passed over.
MemoryVerdict judgeDeviceMemory(const VulkanDeviceRecord& device, ReportLines& lines);

// What one device adds to the evaluation.
struct DeviceVerdict {
    bool supported = false;         // "* The device is supported": its vendor bit is set
    GpuVendor vendor = GpuVendor::Unknown;
    MemoryVerdict memory = MemoryVerdict::Insufficient;
    bool driverUpdate = false;      // "* Driver update could help" was printed
};

// One device's whole block: capabilities, driver, memory, queue families, verdict lines.
DeviceVerdict judgeDevice(const VulkanDeviceRecord& device, GpuVendor glVendor, const Policy& settings,
                          const std::vector<AdapterInfo>& adapters, ReportLines& lines);
