#pragma once
// The Vulkan judge: turns a VulkanRecord and the run's facts (the adapter list, the OpenGL
// vendor code, the policy) into the Vulkan checks, one verdict per device and the Vulkan bits
// of the result. Pure: it reads only its arguments (no driver, no process-wide state) and
// writes nothing. renderVulkan gives the report's Vulkan section from the record and the
// verdict.
//
// Checks, in report order: "loader", "instanceExtensions" (the collector's match, read from
// the record), "instance", "physicalDevices", each as far as the record goes; then for each
// device ('device' set), once the enumeration succeeded: its capability conditions
// ("extensions" alone when the device's extensions could not be read; else "swapchain",
// "depthResolve" and every VulkanFeatures entry by name, all of them, whatever failed
// before), its driver check ("driverAdapter": the first adapter of the device's vendor;
// then, as far as the check goes, "openGlVendor" for NVIDIA, "driverVersion" for NVIDIA and
// AMD, "driverDate"; then "driver", the outcome), "memory" (the deciding heap's size, the
// grade), "queueFamilies" and "vendorAllowed".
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

#include "common/adapter.h"
#include "common/report.h"
#include "common/result_flags.h"
#include "common/verdict.h"
#include "settings/run_facts.h"
#include "vulkan/vulkan_record.h"

StageVerdict judgeVulkan(const VulkanRecord& record, const RunFacts& facts);

ReportLines renderVulkan(const VulkanRecord& record, const StageVerdict& verdict);

// What the device record tells about the device's identity: the LUID when the driver marks
// it valid, the PCI address when it was read, the PCI vendor and device IDs.
DeviceIdentity deviceIdentityOf(const VulkanDeviceRecord& device);

// Vendor of a device by its PCI vendor ID: 0x10DE NVIDIA, 0x1002 AMD, 0x8086 Intel,
// anything else Unknown.
GpuVendor vendorOfPciId(std::uint32_t vendorId);

// The memory limits, in bytes: 1700 MiB and 3700 MiB stand for the "2GB" and "4GB" of the
// messages. The first device-local heap above 1700 MiB decides: Sufficient above 3700 MiB,
// Low otherwise; Insufficient when there is none. All 16 heap entries are walked, whatever
// the heap count says; heaps of size 0 are passed over.
inline constexpr std::uint64_t LowMemoryLimit = 1700ull << 20;
inline constexpr std::uint64_t SufficientMemoryLimit = 3700ull << 20;

// The lowest accepted driver versions: NVIDIA 511.79 in NVIDIA's own encoding (major in the
// top 10 bits, minor in the next 8), AMD 2.0.215 in the standard Vulkan encoding.
inline constexpr std::uint32_t MinimumNvidiaDriverVersion = (511u << 22) | (79u << 14);
inline constexpr std::uint32_t MinimumAmdDriverVersion = 0x8000D7;
