#pragma once
// The Vulkan judge: turns a VulkanRecord and the run's facts into the Vulkan checks, one
// verdict per device and the Vulkan bits of the result. Pure: it reads only its arguments (no
// driver, no process-wide state) and writes nothing.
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
#include <string>
#include <vector>

#include "common/adapter.h"
#include "common/report.h"
#include "common/result_flags.h"
#include "common/verdict.h"
#include "settings/run_facts.h"
#include "vulkan/vulkan_record.h"

// The instance's checks, in report order, each as far as the record goes.
enum class VulkanCheck : std::uint8_t { Loader, InstanceExtensions, Instance, PhysicalDevices };
constexpr const char* nameOf(VulkanCheck check) {
    switch (check) {
        case VulkanCheck::Loader: return "loader";
        case VulkanCheck::InstanceExtensions: return "instanceExtensions";
        case VulkanCheck::Instance: return "instance";
        case VulkanCheck::PhysicalDevices: return "physicalDevices";
    }
    return nullptr;
}

// A device's checks, in report order, once the enumeration succeeded: its capability
// conditions (Extensions alone when the device's extensions could not be read; else all the
// others, whatever failed before), its driver check (DriverAdapter, then as far as the check
// goes, OpenGlVendor, DriverVersion, DriverDate and the rules; then Driver, the outcome),
// Memory, QueueFamilies and VendorAllowed.
enum class DeviceCheck : std::uint8_t {
    Extensions,
    Swapchain,
    DepthResolve,
#define TERVASK_VULKAN_FEATURE_CHECK(source, name) name,
    TERVASK_VULKAN_FEATURES(TERVASK_VULKAN_FEATURE_CHECK)
#undef TERVASK_VULKAN_FEATURE_CHECK
    DriverAdapter,
    OpenGlVendor,
    DriverVersion,
    DriverDate,
    DriverRule,
    Driver,
    Memory,
    QueueFamilies,
    VendorAllowed,
};
constexpr const char* nameOf(DeviceCheck check) {
    switch (check) {
        case DeviceCheck::Extensions: return "extensions";
        case DeviceCheck::Swapchain: return "swapchain";
        case DeviceCheck::DepthResolve: return "depthResolve";
#define TERVASK_VULKAN_FEATURE_NAME(source, name) \
        case DeviceCheck::name: return #name;
        TERVASK_VULKAN_FEATURES(TERVASK_VULKAN_FEATURE_NAME)
#undef TERVASK_VULKAN_FEATURE_NAME
        case DeviceCheck::DriverAdapter: return "driverAdapter";
        case DeviceCheck::OpenGlVendor: return "openGlVendor";
        case DeviceCheck::DriverVersion: return "driverVersion";
        case DeviceCheck::DriverDate: return "driverDate";
        case DeviceCheck::DriverRule: return "driverRule";
        case DeviceCheck::Driver: return "driver";
        case DeviceCheck::Memory: return "memory";
        case DeviceCheck::QueueFamilies: return "queueFamilies";
        case DeviceCheck::VendorAllowed: return "vendorAllowed";
    }
    return nullptr;
}

// One Vulkan device's checks and verdict.
struct DeviceVerdict {
    std::vector<Check<DeviceCheck>> checks;  // in report order
    // The adapter the device runs on, by its identity (LUID, PCI address, or vendor and device
    // IDs held by one adapter); no report line shows it. The driver check judges the first
    // adapter of the device's vendor instead (its DriverAdapter check).
    std::optional<std::size_t> adapter;
    AdapterChoice adapterChoice = AdapterChoice::None;
    GpuVendor vendor = GpuVendor::Unknown;
    // The capability conditions all hold.
    bool capable = false;
    // The capability condition that decided a device that is not capable: the first that failed
    // (the checks hold the later ones too; the report names none). Nothing when capable, and for
    // a device the evaluation never reached (a stop before it: the device then has no checks).
    std::optional<DeviceCheck> decisive;
    MemoryVerdict memory = MemoryVerdict::Insufficient;
    // The index of the heap that decided the memory check; nothing when no heap did.
    std::optional<std::size_t> memoryHeap;
    bool allowed = false;
    bool supported = false;     // "* The device is supported": its vendor bit is set
    // "* Driver update could help": never after a reject that says an update would not help.
    bool driverUpdate = false;
};

struct VulkanVerdict {
    std::vector<Check<VulkanCheck>> checks;  // the instance's, in report order
    ResultFlags bits = 0;
    // One verdict per device of the record, in its order.
    std::vector<DeviceVerdict> devices;
};

VulkanVerdict judgeVulkan(const VulkanRecord& record, const RunFacts& facts);

ReportLines renderVulkan(const VulkanRecord& record, const VulkanVerdict& verdict);

// A device's driver version as its vendor numbers it (NVIDIA 10.8.8.6 bits, Intel's Windows
// drivers 18.14 bits, everything else the standard Vulkan form), as the record's text shows it.
std::string driverVersionText(std::uint32_t vendorId, std::uint32_t driverVersion);
