#include "vulkan/vulkan_judge.h"

#include <string>

#include "vulkan/vulkan_instance.h"

namespace {

// Vulkan's success; every other result is a failure.
constexpr std::int32_t Success = 0;

constexpr std::uint32_t DeviceLocalHeap = 0x1;        // VK_MEMORY_HEAP_DEVICE_LOCAL_BIT
constexpr std::uint32_t ResolveSampleZero = 0x1;      // VK_RESOLVE_MODE_SAMPLE_ZERO_BIT

constexpr ResultFlags VkVendorBits = VkNvidia | VkAmd | VkIntel;

// NVIDIA encodes its own version numbers: major in the top 10 bits, minor in the next 8.
bool nvidiaVersionAccepted(std::uint32_t driverVersion) {
    const std::uint32_t major = driverVersion >> 22;
    const std::uint32_t minor = (driverVersion >> 14) & 0xFF;
    return major > 511 || (major == 511 && minor >= 79);
}

bool offers(const VulkanDeviceRecord& device, const char* name) {
    for (const std::string& extension : device.extensions) {
        if (extension == name) return true;
    }
    return false;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ' ';
        out += name;
    }
    return out;
}

bool extensionsRead(const VulkanDeviceRecord& d) {
    return d.extensionCountResult == Success && d.extensionListResult == Success;
}

// Adds checks of one device.
struct DeviceChecks {
    StageVerdict& verdict;
    std::size_t device;

    Check& add(const char* name, bool passed) {
        Check check;
        check.name = name;
        check.passed = passed;
        check.device = device;
        verdict.checks.push_back(std::move(check));
        return verdict.checks.back();
    }
};

// The capability conditions, every one the record lets the judge evaluate; true when all hold.
// The first that fails is the decisive one.
bool judgeCapabilities(const VulkanDeviceRecord& d, DeviceChecks checks, DeviceVerdict& device) {
    if (!extensionsRead(d)) {
        Check& c = checks.add("extensions", false);
        c.actual = CheckValue::of(
            static_cast<std::int64_t>(d.extensionCountResult != Success ? d.extensionCountResult : d.extensionListResult));
        c.required = CheckValue::of(std::int64_t{Success});
        device.decisive = "extensions";
        return false;
    }
    const auto condition = [&](const char* name, bool passed) -> Check& {
        if (!passed && device.decisive.empty()) device.decisive = name;
        return checks.add(name, passed);
    };
    condition("swapchain", offers(d, "VK_KHR_swapchain")).required = CheckValue::of(std::string("VK_KHR_swapchain"));
    Check& depth = condition("depthResolve", (d.supportedDepthResolveModes & ResolveSampleZero) != 0);
    depth.actual = CheckValue::of(static_cast<std::int64_t>(d.supportedDepthResolveModes));
    depth.required = CheckValue::of(static_cast<std::int64_t>(ResolveSampleZero));
    for (const VulkanFeature& feature : VulkanFeatures) condition(feature.name, d.*feature.field);
    return device.decisive.empty();
}

// The driver check: NVIDIA needs version 511.79 or later and an OpenGL run on NVIDIA,
// Microsoft or no recognised vendor; AMD needs driverVersion 0x8000D7 or later; then the
// driver date of the first adapter of the vendor must not be older than the vendor's minimum
// Vulkan driver date. Devices of other vendors never pass.
bool judgeDriver(const VulkanDeviceRecord& d, const RunFacts& facts, DeviceChecks checks, GpuVendor vendor) {
    const AdapterPick pick = pickAdapterOfVendor(facts.adapters, vendor);
    Check& found = checks.add("driverAdapter", pick.index.has_value());
    found.actual = CheckValue::of(std::string(nameOf(vendor)));
    found.adapter = pick.index;
    found.adapterChoice = pick.choice;
    if (!pick.index) return false;
    const AdapterInfo& adapter = facts.adapters[*pick.index];

    std::int32_t requiredDate = 0;
    switch (vendor) {
        case GpuVendor::Nvidia: {
            const GpuVendor gl = facts.glVendor;
            Check& same = checks.add("openGlVendor", gl == GpuVendor::Unknown || gl == GpuVendor::Nvidia ||
                                                         gl == GpuVendor::Microsoft);
            same.actual = CheckValue::of(std::string(nameOf(gl)));
            same.required = CheckValue::of(std::string("nvidia microsoft unknown"));
            if (!same.passed) return false;
            Check& version = checks.add("driverVersion", nvidiaVersionAccepted(d.driverVersion));
            version.actual = CheckValue::of(static_cast<std::int64_t>(d.driverVersion));
            version.required = CheckValue::of(static_cast<std::int64_t>(MinimumNvidiaDriverVersion));
            if (!version.passed) return false;
            requiredDate = facts.policy.vkNvDriverDate;
            break;
        }
        case GpuVendor::Amd: {
            Check& version = checks.add("driverVersion", d.driverVersion >= MinimumAmdDriverVersion);
            version.actual = CheckValue::of(static_cast<std::int64_t>(d.driverVersion));
            version.required = CheckValue::of(static_cast<std::int64_t>(MinimumAmdDriverVersion));
            if (!version.passed) return false;
            requiredDate = facts.policy.vkAmdDriverDate;
            break;
        }
        case GpuVendor::Intel:
            requiredDate = facts.policy.vkIntelDriverDate;
            break;
        default:
            return false;
    }

    Check& date = checks.add("driverDate", adapter.driverDate >= static_cast<std::uint32_t>(requiredDate));
    date.actual = CheckValue::of(static_cast<std::int64_t>(adapter.driverDate));
    date.required = CheckValue::of(static_cast<std::int64_t>(requiredDate));
    date.adapter = pick.index;
    date.adapterChoice = pick.choice;
    return date.passed;
}

// The memory check: the first device-local heap above 1700 MiB decides.
void judgeMemory(const VulkanDeviceRecord& d, DeviceChecks checks, DeviceVerdict& device) {
    for (std::size_t i = 0; i < d.memoryHeaps.size(); ++i) {
        const VulkanHeap& heap = d.memoryHeaps[i];
        if (heap.size == 0) continue;
        if ((heap.flags & DeviceLocalHeap) != 0 && heap.size > LowMemoryLimit) {
            device.memoryHeap = i;
            device.memory = heap.size > SufficientMemoryLimit ? MemoryVerdict::Sufficient : MemoryVerdict::Low;
            break;
        }
    }
    Check& memory = checks.add("memory", device.memory != MemoryVerdict::Insufficient);
    if (device.memoryHeap) memory.actual = CheckValue::of(static_cast<std::int64_t>(d.memoryHeaps[*device.memoryHeap].size));
    memory.required = CheckValue::of(static_cast<std::int64_t>(LowMemoryLimit));
    memory.grade = device.memory;
}

// One device: its checks and its verdict.
void judgeDevice(const VulkanDeviceRecord& d, const RunFacts& facts, DeviceChecks checks, DeviceVerdict& device) {
    device.capable = judgeCapabilities(d, checks, device);
    device.vendor = vendorOfPciId(d.vendorId);

    const bool driverPassed = judgeDriver(d, facts, checks, device.vendor);
    Check& driver = checks.add("driver", driverPassed);
    driver.actual = CheckValue::of(std::string(nameOf(device.vendor)));

    judgeMemory(d, checks, device);

    Check& queues = checks.add("queueFamilies", d.queueFamilyCount != 0);
    queues.actual = CheckValue::of(static_cast<std::int64_t>(d.queueFamilyCount));
    queues.required = CheckValue::of(std::int64_t{1});

    device.allowed = facts.policy.allowsVk(device.vendor);
    Check& allowed = checks.add("vendorAllowed", device.allowed);
    allowed.actual = CheckValue::of(std::string(nameOf(device.vendor)));

    const bool enoughMemory = device.memory >= MemoryVerdict::Low;
    const bool passes = device.capable && enoughMemory && driverPassed;
    if (device.allowed && passes && d.queueFamilyCount != 0) {
        device.supported = true;
    } else if (device.allowed && enoughMemory && !driverPassed) {
        // Looks neither at the capabilities nor at the queue families.
        device.driverUpdate = true;
    }
}

// The instance-level checks as far as the record goes; true when the devices were enumerated.
bool judgeInstance(const VulkanRecord& record, StageVerdict& verdict) {
    const auto add = [&verdict](const char* name, bool passed) -> Check& {
        Check check;
        check.name = name;
        check.passed = passed;
        verdict.checks.push_back(std::move(check));
        return verdict.checks.back();
    };
    if (record.step < VulkanStep::Bound) return false;
    Check& loader = add("loader", record.loader == VulkanLoaderState::Bound);
    loader.actual = CheckValue::of(std::string(nameOf(record.loader)));
    if (!loader.passed || record.step < VulkanStep::Extensions) return false;

    // The collector matched the offered names once; the judge reads its result.
    Check& extensions = add("instanceExtensions", record.instanceExtensionCountResult == Success &&
                                                      record.instanceExtensionCount != 0 &&
                                                      record.instanceExtensionListResult == Success &&
                                                      record.wantedInstanceExtensionsOffered);
    extensions.actual = CheckValue::of(joined(record.enabledInstanceExtensions));
    extensions.required = CheckValue::of(joined(std::vector<std::string>(
        std::begin(WantedInstanceExtensions), std::end(WantedInstanceExtensions))));
    if (!extensions.passed || record.step < VulkanStep::Instance) return false;

    Check& instance = add("instance", record.createResult == Success && !record.instanceNull);
    instance.actual = CheckValue::of(static_cast<std::int64_t>(record.createResult));
    if (!instance.passed || record.step < VulkanStep::Enumerated) return false;

    Check& devices = add("physicalDevices", record.deviceCountResult == Success && record.deviceCount != 0 &&
                                                record.deviceListResult == Success);
    devices.actual = CheckValue::of(static_cast<std::int64_t>(record.deviceCount));
    devices.required = CheckValue::of(std::int64_t{1});
    return devices.passed;
}

void renderDevice(const VulkanDeviceRecord& d, std::size_t index, const StageVerdict& verdict, ReportLines& lines) {
    if (extensionsRead(d)) {
        const std::uint32_t api = d.apiVersion;
        lines.print(L"\nDevice name: %S\nSupported Vulkan version: %d.%d.%d\n", nameText(d.deviceName), api >> 22,
                    (api >> 12) & 0x3FF, api & 0xFFF);
    }
    const DeviceVerdict& device = verdict.devices[index];
    for (const Check& check : verdict.checks) {
        if (check.device != index) continue;
        if (check.name == "driverAdapter") {
            lines.print(L"Check driver version...\n");
            if (!check.passed) lines.print(L"error: Adapter info not found !\n");
        } else if (check.name == "openGlVendor") {
            if (!check.passed) lines.print(L"error: Vendor must be the same as for OpenGL !\n");
        } else if (check.name == "driverVersion") {
            if (!check.passed) lines.print(L"error: wrong driver version !\n");
        } else if (check.name == "driverDate") {
            lines.print(L"Checking driver date %d (required %d)...", check.actual.number, check.required.number);
            if (check.passed) {
                lines.print(L"OK\n");
            } else {
                lines.print(L"Failed !\n");
            }
        } else if (check.name == "memory") {
            lines.print(L"Check memory...\n");
            // Every heap up to the deciding one; all of them when none decided.
            const std::size_t last = device.memoryHeap.value_or(d.memoryHeaps.size() - 1);
            for (std::size_t i = 0; i <= last; ++i) {
                const VulkanHeap& heap = d.memoryHeaps[i];
                if (heap.size == 0) continue;
                lines.print(L"Heap %d size: %d MB\n", static_cast<std::int32_t>(i),
                            static_cast<std::int32_t>(static_cast<std::uint32_t>(heap.size >> 20)));
            }
            if (check.grade == MemoryVerdict::Sufficient) lines.print(L"Memory OK\n");
            else if (check.grade == MemoryVerdict::Low) lines.print(L"Memory less than 4GB\n");
            else lines.print(L"Error ! Memory is less than 2GB !\n");
        } else if (check.name == "queueFamilies") {
            if (!check.passed) lines.print(L"error: QueueFamily count is 0 !\n");
        } else if (check.name == "vendorAllowed") {
            if (!check.passed) lines.print(L"error: The vendor is not supported\n\n");
        }
    }
    if (device.supported) {
        lines.print(L"* The device is supported\n");
    } else {
        lines.print(L"* The device is NOT supported\n");
        if (device.driverUpdate) lines.print(L"* Driver update could help\n");
    }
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

StageVerdict judgeVulkan(const VulkanRecord& record, const RunFacts& facts) {
    StageVerdict verdict;
    verdict.glVendor = facts.glVendor;
    for (const VulkanDeviceRecord& device : record.devices) {
        const AdapterPick pick = pickAdapterOfDevice(facts.adapters, deviceIdentityOf(device));
        DeviceVerdict d;
        d.adapter = pick.index;
        d.adapterChoice = pick.choice;
        verdict.devices.push_back(d);
    }
    if (!judgeInstance(record, verdict)) return verdict;

    ResultFlags word = record.deviceListCount != 0 ? ResultFlags{VkDevicesFound} : ResultFlags{0};
    bool driverUpdateNote = false;
    bool supportedLow = false;
    bool supportedSufficient = false;
    for (std::size_t i = 0; i < record.devices.size(); ++i) {
        DeviceVerdict& device = verdict.devices[i];
        judgeDevice(record.devices[i], facts, DeviceChecks{verdict, i}, device);
        if (device.supported) {
            word |= static_cast<ResultFlags>(device.vendor) << 8;
            if (device.memory == MemoryVerdict::Sufficient) {
                supportedSufficient = true;
            } else {
                supportedLow = true;
            }
        }
        driverUpdateNote = driverUpdateNote || device.driverUpdate;
    }
    if (!record.complete) return verdict;

    if (supportedLow && !supportedSufficient) word |= LowMemory;
    if ((word & VkVendorBits) == 0 && driverUpdateNote) word |= VkDriverUpdate;
    verdict.evaluated = true;
    verdict.bits = word;
    return verdict;
}

ReportLines renderVulkan(const VulkanRecord& record, const StageVerdict& verdict) {
    ReportLines lines;
    lines.print(L"\n---------------------\nChecking Vulkan ...\n");
    for (const Check& check : verdict.checks) {
        if (check.device) break;  // the devices follow the instance-level checks
        if (check.name == "loader" && !check.passed) {
            if (record.loader == VulkanLoaderState::EntryPointMissing) {
                lines.print(L"error: vkGetInstanceProcAddr is nullptr !\n");
            } else {
                lines.print(L"error: invalid dynamic loader!\n");
            }
        } else if (check.name == "instanceExtensions" && !check.passed) {
            lines.print(L"error: instance extension not supported !\n");
        } else if (check.name == "instance") {
            if (!check.passed) {
                lines.print(L"error: createInstance failed!\n");
            } else {
                lines.print(L"Preparing physical devices ...\n");
            }
        } else if (check.name == "physicalDevices") {
            if (record.deviceCountResult != Success) {
                lines.print(L"error: enumerate physical devices fails !\n");
            } else if (record.deviceCount == 0) {
                lines.print(L"error: No physical devices found !\n");
            } else {
                lines.print(L"Enumerate %d physical device...\n", record.deviceCount);
                if (record.deviceListResult != Success) lines.print(L"error: enumerate physical devices fails !\n");
            }
            if (check.passed) {
                for (std::size_t i = 0; i < record.devices.size(); ++i) renderDevice(record.devices[i], i, verdict, lines);
            }
            // The closing lines, once the evaluation has run to its end.
            if (!record.complete) break;
            if (verdict.evaluated) {
                lines.print(L"\nSupportedVendors: %#x (", verdict.bits);
                if (verdict.bits & VkNvidia) lines.print(L" NVIDIA");
                if (verdict.bits & VkAmd) lines.print(L" AMD");
                if (verdict.bits & VkIntel) lines.print(L" INTEL");
                lines.print(L" )\n");
            }
            if (verdict.bits & VkVendorBits) {
                lines.print(L"\n* Vulkan is supported \n");
            } else {
                lines.print(L"\n* Vulkan is NOT supported !\n");
            }
        }
    }
    return lines;
}
