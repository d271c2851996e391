#include "vulkan/vulkan_judge.h"

#include <string>

#include "vulkan/vulkan_instance.h"

namespace {

// Vulkan's success; every other result is a failure.
constexpr std::int32_t Success = 0;

constexpr std::uint32_t DeviceLocalHeap = 0x1;        // VK_MEMORY_HEAP_DEVICE_LOCAL_BIT
constexpr std::uint32_t ResolveSampleZero = 0x1;      // VK_RESOLVE_MODE_SAMPLE_ZERO_BIT

// NVIDIA encodes its own version numbers: major in the top 10 bits, minor in the next 8.
bool nvidiaVersionAccepted(std::uint32_t driverVersion) {
    const std::uint32_t major = driverVersion >> 22;
    const std::uint32_t minor = (driverVersion >> 14) & 0xFF;
    return major > 511 || (major == 511 && minor >= 79);
}

// 2.0.215 in the standard Vulkan version encoding.
constexpr std::uint32_t MinimumAmdDriverVersion = 0x8000D7;

bool offers(const VulkanDeviceRecord& device, const char* name) {
    for (const std::string& extension : device.extensions) {
        if (extension == name) return true;
    }
    return false;
}

struct Evaluation {
    ResultFlags word = 0;
    bool complete = false;
};

// The devices from "Preparing physical devices ..." on, up to the summary line.
Evaluation judgeDevices(const VulkanRecord& record, GpuVendor glVendor, const Policy& settings,
                        const std::vector<AdapterInfo>& adapters, ReportLines& lines) {
    lines.print(L"Preparing physical devices ...\n");
    if (record.step < VulkanStep::Enumerated) return {};
    if (record.deviceCountResult != Success) {
        lines.print(L"error: enumerate physical devices fails !\n");
        return {0, true};
    }
    if (record.deviceCount == 0) {
        lines.print(L"error: No physical devices found !\n");
        return {0, true};
    }
    lines.print(L"Enumerate %d physical device...\n", record.deviceCount);
    if (record.deviceListResult != Success) {
        lines.print(L"error: enumerate physical devices fails !\n");
        return {0, true};
    }

    ResultFlags word = record.deviceListCount != 0 ? ResultFlags{VkDevicesFound} : ResultFlags{0};
    bool driverUpdateNote = false;
    bool supportedLow = false;
    bool supportedSufficient = false;
    for (const VulkanDeviceRecord& device : record.devices) {
        const DeviceVerdict verdict = judgeDevice(device, glVendor, settings, adapters, lines);
        if (verdict.supported) {
            word |= static_cast<ResultFlags>(verdict.vendor) << 8;
            if (verdict.memory == MemoryVerdict::Sufficient) {
                supportedSufficient = true;
            } else {
                supportedLow = true;
            }
        }
        driverUpdateNote = driverUpdateNote || verdict.driverUpdate;
    }
    if (!record.complete) return {};

    if (supportedLow && !supportedSufficient) word |= LowMemory;
    if ((word & (VkNvidia | VkAmd | VkIntel)) == 0 && driverUpdateNote) word |= VkDriverUpdate;

    lines.print(L"\nSupportedVendors: %#x (", word);
    if (word & VkNvidia) lines.print(L" NVIDIA");
    if (word & VkAmd) lines.print(L" AMD");
    if (word & VkIntel) lines.print(L" INTEL");
    lines.print(L" )\n");
    return {word, true};
}

}  // namespace

GpuVendor vendorOfPciId(std::uint32_t vendorId) {
    switch (vendorId) {
        case 0x10DE: return GpuVendor::Nvidia;
        case 0x1002: return GpuVendor::Amd;
        case 0x8086: return GpuVendor::Intel;
        default: return GpuVendor::Unknown;
    }
}

bool judgeInstanceExtensions(const VulkanRecord& record) {
    if (record.instanceExtensionCountResult != Success || record.instanceExtensionCount == 0) return false;
    if (record.instanceExtensionListResult != Success) return false;
    std::vector<const char*> enabled;
    return matchWantedInstanceExtensions(record.instanceExtensions, enabled);
}

bool judgeDeviceCapabilities(const VulkanDeviceRecord& d, ReportLines& lines) {
    if (d.extensionCountResult != Success || d.extensionListResult != Success) return false;

    const std::uint32_t api = d.apiVersion;
    lines.print(L"\nDevice name: %S\nSupported Vulkan version: %d.%d.%d\n", nameText(d.deviceName), api >> 22,
                (api >> 12) & 0x3FF, api & 0xFFF);

    if (!offers(d, "VK_KHR_swapchain") || (d.supportedDepthResolveModes & ResolveSampleZero) == 0) return false;
    for (const VulkanFeature& feature : VulkanFeatures) {
        if (!(d.*feature.field)) return false;
    }
    return true;
}

DriverCheckResult judgeVulkanDriver(const VulkanDeviceRecord& device, GpuVendor glVendor, const Policy& settings,
                                    const std::vector<AdapterInfo>& adapters, ReportLines& lines) {
    lines.print(L"Check driver version...\n");
    const std::uint32_t driverVersion = device.driverVersion;
    DriverCheckResult result;
    result.vendor = vendorOfPciId(device.vendorId);

    const AdapterInfo* adapter = findAdapterOfVendor(adapters, result.vendor);
    if (adapter == nullptr) {
        lines.print(L"error: Adapter info not found !\n");
        return result;
    }

    std::int32_t requiredDate = 0;
    switch (result.vendor) {
        case GpuVendor::Nvidia:
            if (glVendor != GpuVendor::Unknown && glVendor != GpuVendor::Nvidia && glVendor != GpuVendor::Microsoft) {
                lines.print(L"error: Vendor must be the same as for OpenGL !\n");
                return result;
            }
            if (!nvidiaVersionAccepted(driverVersion)) {
                lines.print(L"error: wrong driver version !\n");
                return result;
            }
            requiredDate = settings.vkNvDriverDate;
            break;
        case GpuVendor::Amd:
            if (driverVersion < MinimumAmdDriverVersion) {
                lines.print(L"error: wrong driver version !\n");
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

    lines.print(L"Checking driver date %d (required %d)...", adapter->driverDate, requiredDate);
    result.passed = adapter->driverDate >= static_cast<std::uint32_t>(requiredDate);
    if (result.passed) {
        lines.print(L"OK\n");
    } else {
        lines.print(L"Failed !\n");
    }
    return result;
}

MemoryVerdict judgeDeviceMemory(const VulkanDeviceRecord& device, ReportLines& lines) {
    lines.print(L"Check memory...\n");
    for (std::size_t i = 0; i < device.memoryHeaps.size(); ++i) {
        const VulkanHeap& heap = device.memoryHeaps[i];
        if (heap.size == 0) continue;
        lines.print(L"Heap %d size: %d MB\n", static_cast<std::int32_t>(i),
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(heap.size >> 20)));
        if ((heap.flags & DeviceLocalHeap) != 0 && heap.size > LowMemoryLimit) {
            if (heap.size > SufficientMemoryLimit) {
                lines.print(L"Memory OK\n");
                return MemoryVerdict::Sufficient;
            }
            lines.print(L"Memory less than 4GB\n");
            return MemoryVerdict::Low;
        }
    }
    lines.print(L"Error ! Memory is less than 2GB !\n");
    return MemoryVerdict::Insufficient;
}

DeviceVerdict judgeDevice(const VulkanDeviceRecord& device, GpuVendor glVendor, const Policy& settings,
                          const std::vector<AdapterInfo>& adapters, ReportLines& lines) {
    const bool capable = judgeDeviceCapabilities(device, lines);
    const DriverCheckResult driver = judgeVulkanDriver(device, glVendor, settings, adapters, lines);
    DeviceVerdict verdict;
    verdict.vendor = driver.vendor;
    verdict.memory = judgeDeviceMemory(device, lines);
    if (device.queueFamilyCount == 0) lines.print(L"error: QueueFamily count is 0 !\n");

    const bool allowed = settings.allowsVk(driver.vendor);
    const bool enoughMemory = verdict.memory >= MemoryVerdict::Low;
    const bool passes = capable && enoughMemory && driver.passed;

    if (!allowed) {
        lines.print(L"error: The vendor is not supported\n\n");
        lines.print(L"* The device is NOT supported\n");
    } else if (passes && device.queueFamilyCount != 0) {
        lines.print(L"* The device is supported\n");
        verdict.supported = true;
    } else {
        lines.print(L"* The device is NOT supported\n");
        // Looks neither at the capabilities nor at the queue families.
        if (enoughMemory && !driver.passed) {
            lines.print(L"* Driver update could help\n");
            verdict.driverUpdate = true;
        }
    }
    return verdict;
}

DeviceIdentity deviceIdentityOf(const VulkanDeviceRecord& device) {
    DeviceIdentity identity;
    if (device.deviceLuidValid) identity.luid = device.deviceLuid;
    if (device.pciBusInfoRead) {
        identity.pciAddress = PciAddress{device.pciDomain, device.pciBus, device.pciDevice, device.pciFunction};
    }
    identity.pciVendorId = device.vendorId;
    identity.pciDeviceId = device.deviceId;
    return identity;
}

VulkanVerdict judgeVulkan(const VulkanRecord& record, GpuVendor glVendor, const Policy& settings,
                          const std::vector<AdapterInfo>& adapters) {
    VulkanVerdict verdict;
    for (const VulkanDeviceRecord& device : record.devices) {
        verdict.deviceAdapters.push_back(adapterIndexOfDevice(adapters, deviceIdentityOf(device)));
    }
    ReportLines& lines = verdict.lines;
    lines.print(L"\n---------------------\nChecking Vulkan ...\n");

    // The stops before the device evaluation end the section with their one line.
    if (record.step < VulkanStep::Bound) return verdict;
    if (record.loader == VulkanLoaderState::EntryPointMissing) {
        lines.print(L"error: vkGetInstanceProcAddr is nullptr !\n");
        return verdict;
    }
    if (record.loader != VulkanLoaderState::Bound) {
        lines.print(L"error: invalid dynamic loader!\n");
        return verdict;
    }
    if (record.step < VulkanStep::Extensions) return verdict;
    if (!judgeInstanceExtensions(record)) {
        lines.print(L"error: instance extension not supported !\n");
        return verdict;
    }
    if (record.step < VulkanStep::Instance) return verdict;
    if (record.createResult != Success || record.instanceNull) {
        lines.print(L"error: createInstance failed!\n");
        return verdict;
    }

    const Evaluation evaluation = judgeDevices(record, glVendor, settings, adapters, lines);
    if (!evaluation.complete || !record.complete) return verdict;

    if (evaluation.word & (VkNvidia | VkAmd | VkIntel)) {
        lines.print(L"\n* Vulkan is supported \n");
    } else {
        lines.print(L"\n* Vulkan is NOT supported !\n");
    }
    verdict.bits = evaluation.word;
    return verdict;
}
