/*
 * Grades one Vulkan device on its driver and on its memory, reporting each step as it goes. The
 * driver check turns the PCI vendor ID into a vendor, which picks the adapter entry, the version
 * rule and the required date; a device passes only after getting through all of them. The memory
 * check is independent of it and asks the device directly.
 */
#include "vulkan/vulkan_device_checks.h"

#include "common/report.h"

GpuVendor vendorOfPciId(std::uint32_t vendorId) {
    switch (vendorId) {
        case 0x10DE: return GpuVendor::Nvidia;
        case 0x1002: return GpuVendor::Amd;
        case 0x8086: return GpuVendor::Intel;
        default: return GpuVendor::Unknown;
    }
}

namespace {

// NVIDIA encodes its own version numbers: major in the top 10 bits, minor in the next 8.
bool nvidiaVersionAccepted(std::uint32_t driverVersion) {
    // For 511.79 the fields are 511 << 22 and 79 << 14; the low 14 bits are ignored. The minor
    // number matters only when the major is exactly 511, so 512.0 passes and 511.78 doesn't.
    const std::uint32_t major = driverVersion >> 22;
    const std::uint32_t minor = (driverVersion >> 14) & 0xFF;
    return major > 511 || (major == 511 && minor >= 79);
}

// 2.0.215 in the standard Vulkan version encoding.
constexpr std::uint32_t MinimumAmdDriverVersion = 0x8000D7;

}  // namespace

DriverCheckResult checkVulkanDriver(GpuVendor glVendor, const vk::PhysicalDeviceProperties2& properties,
                                    const DiagSettings& settings) {
    reportPrint(L"Check driver version...\n");
    const std::uint32_t driverVersion = properties.properties.driverVersion;
    DriverCheckResult result;
    // Set before the first return, so the caller learns the vendor even when the driver is
    // refused.
    result.vendor = vendorOfPciId(properties.properties.vendorID);

    const AdapterInfo* adapter = findAdapterOfVendor(AdapterList, result.vendor);
    if (adapter == nullptr) {
        reportPrint(L"error: Adapter info not found !\n");
        return result;
    }

    std::int32_t requiredDate = 0;
    switch (result.vendor) {
        case GpuVendor::Nvidia:
            if (glVendor != GpuVendor::Unknown && glVendor != GpuVendor::Nvidia && glVendor != GpuVendor::Microsoft) {
                reportPrint(L"error: Vendor must be the same as for OpenGL !\n");
                return result;
            }
            if (!nvidiaVersionAccepted(driverVersion)) {
                reportPrint(L"error: wrong driver version !\n");
                return result;
            }
            requiredDate = settings.vkNvDriverDate;
            break;
        case GpuVendor::Amd:
            // The encoded numbers compare correctly as a whole, because the major version sits in
            // the highest bits, then the minor, then the patch.
            if (driverVersion < MinimumAmdDriverVersion) {
                reportPrint(L"error: wrong driver version !\n");
                return result;
            }
            requiredDate = settings.vkAmdDriverDate;
            break;
        case GpuVendor::Intel:
            requiredDate = settings.vkIntelDriverDate;
            break;
        default:
            return result;
    }

    reportPrint(L"Checking driver date %d (required %d)...", adapter->driverDate, requiredDate);
    // An adapter date equal to the required one passes.
    result.passed = adapter->driverDate >= static_cast<std::uint32_t>(requiredDate);
    if (result.passed) {
        reportPrint(L"OK\n");
    } else {
        reportPrint(L"Failed !\n");
    }
    return result;
}

MemoryVerdict checkDeviceMemory(vk::PhysicalDevice device) {
    reportPrint(L"Check memory...\n");
    vk::PhysicalDeviceMemoryProperties memory;
    device.getMemoryProperties(&memory);

    for (std::uint32_t i = 0; i < VK_MAX_MEMORY_HEAPS; ++i) {
        const vk::MemoryHeap& heap = memory.memoryHeaps[i];
        // The record starts zeroed, so entries the driver leaves untouched are skipped here.
        if (heap.size == 0) continue;
        reportPrint(L"Heap %d size: %d MB\n", i, static_cast<std::int32_t>(static_cast<std::uint32_t>(heap.size >> 20)));
        // The first heap to pass this test ends the walk: device-local heaps of 2000 MiB and then
        // 8000 MiB give Low. Both limits are exclusive, so a heap of exactly 1700 MiB doesn't
        // count.
        if ((heap.flags & vk::MemoryHeapFlagBits::eDeviceLocal) && heap.size > LowMemoryLimit) {
            if (heap.size > SufficientMemoryLimit) {
                reportPrint(L"Memory OK\n");
                return MemoryVerdict::Sufficient;
            }
            reportPrint(L"Memory less than 4GB\n");
            return MemoryVerdict::Low;
        }
    }
    reportPrint(L"Error ! Memory is less than 2GB !\n");
    return MemoryVerdict::Insufficient;
}
