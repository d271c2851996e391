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

// Adds a check to a list and hands it back for its values.
template <typename Id>
Check<Id>& add(std::vector<Check<Id>>& checks, Id id, bool passed) {
    Check<Id> check;
    check.id = id;
    check.passed = passed;
    checks.push_back(std::move(check));
    return checks.back();
}

// The capability conditions, every one the record lets the judge evaluate; true when all hold.
// The first that fails is the decisive one.
bool judgeCapabilities(const VulkanDeviceRecord& d, DeviceVerdict& device) {
    if (!extensionsRead(d)) {
        Check<DeviceCheck>& c = add(device.checks, DeviceCheck::Extensions, false);
        c.actual = CheckValue::of(
            static_cast<std::int64_t>(d.extensionCountResult != Success ? d.extensionCountResult : d.extensionListResult));
        c.required = CheckValue::of(std::int64_t{Success});
        device.decisive = DeviceCheck::Extensions;
        return false;
    }
    const auto condition = [&device](DeviceCheck id, bool passed) -> Check<DeviceCheck>& {
        if (!passed && !device.decisive) device.decisive = id;
        return add(device.checks, id, passed);
    };
    condition(DeviceCheck::Swapchain, offers(d, "VK_KHR_swapchain")).required =
        CheckValue::of(std::string("VK_KHR_swapchain"));
    Check<DeviceCheck>& depth =
        condition(DeviceCheck::DepthResolve, (d.supportedDepthResolveModes & ResolveSampleZero) != 0);
    depth.actual = CheckValue::of(static_cast<std::int64_t>(d.supportedDepthResolveModes));
    depth.required = CheckValue::of(static_cast<std::int64_t>(ResolveSampleZero));
#define TERVASK_VULKAN_FEATURE_CONDITION(source, name) condition(DeviceCheck::name, d.name);
    TERVASK_VULKAN_FEATURES(TERVASK_VULKAN_FEATURE_CONDITION)
#undef TERVASK_VULKAN_FEATURE_CONDITION
    return !device.decisive;
}

// The driver check: NVIDIA needs version 511.79 or later and an OpenGL run on NVIDIA,
// Microsoft or no recognised vendor; AMD needs driverVersion 0x8000D7 or later; then the
// driver date of the first adapter of the vendor must not be older than the vendor's minimum
// Vulkan driver date. Devices of other vendors never pass.
bool judgeDriver(const VulkanDeviceRecord& d, const RunFacts& facts, GpuVendor vendor,
                 std::vector<Check<DeviceCheck>>& checks) {
    const AdapterPick pick = pickAdapterOfVendor(facts.adapters, vendor);
    Check<DeviceCheck>& found = add(checks, DeviceCheck::DriverAdapter, pick.index.has_value());
    found.actual = CheckValue::of(std::string(nameOf(vendor)));
    found.adapter = pick.index;
    found.adapterChoice = pick.choice;
    if (!pick.index) return false;
    const AdapterInfo& adapter = facts.adapters[*pick.index];

    std::int32_t requiredDate = 0;
    switch (vendor) {
        case GpuVendor::Nvidia: {
            const GpuVendor gl = facts.glVendor;
            Check<DeviceCheck>& same =
                add(checks, DeviceCheck::OpenGlVendor,
                    gl == GpuVendor::Unknown || gl == GpuVendor::Nvidia || gl == GpuVendor::Microsoft);
            same.actual = CheckValue::of(std::string(nameOf(gl)));
            same.required = CheckValue::of(std::string("nvidia microsoft unknown"));
            if (!same.passed) return false;
            Check<DeviceCheck>& version =
                add(checks, DeviceCheck::DriverVersion, nvidiaVersionAccepted(d.driverVersion));
            version.actual = CheckValue::of(static_cast<std::int64_t>(d.driverVersion));
            version.required = CheckValue::of(static_cast<std::int64_t>(MinimumNvidiaDriverVersion));
            if (!version.passed) return false;
            requiredDate = facts.policy.vkNvDriverDate;
            break;
        }
        case GpuVendor::Amd: {
            Check<DeviceCheck>& version =
                add(checks, DeviceCheck::DriverVersion, d.driverVersion >= MinimumAmdDriverVersion);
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

    Check<DeviceCheck>& date =
        add(checks, DeviceCheck::DriverDate, adapter.driverDate >= static_cast<std::uint32_t>(requiredDate));
    date.actual = CheckValue::of(static_cast<std::int64_t>(adapter.driverDate));
    date.required = CheckValue::of(static_cast<std::int64_t>(requiredDate));
    date.adapter = pick.index;
    date.adapterChoice = pick.choice;
    return date.passed;
}

// The memory check: the first device-local heap above 1700 MiB decides.
void judgeMemory(const VulkanDeviceRecord& d, DeviceVerdict& device) {
    for (std::size_t i = 0; i < d.memoryHeaps.size(); ++i) {
        const VulkanHeap& heap = d.memoryHeaps[i];
        if (heap.size == 0) continue;
        if ((heap.flags & DeviceLocalHeap) != 0 && heap.size > LowMemoryLimit) {
            device.memoryHeap = i;
            device.memory = heap.size > SufficientMemoryLimit ? MemoryVerdict::Sufficient : MemoryVerdict::Low;
            break;
        }
    }
    Check<DeviceCheck>& memory = add(device.checks, DeviceCheck::Memory, device.memory != MemoryVerdict::Insufficient);
    if (device.memoryHeap) memory.actual = CheckValue::of(static_cast<std::int64_t>(d.memoryHeaps[*device.memoryHeap].size));
    memory.required = CheckValue::of(static_cast<std::int64_t>(LowMemoryLimit));
    memory.grade = device.memory;
}

// What the driver rules are matched against: the device's vendor, device ID, driver version
// (as its vendor numbers it) and name, and the driver date the driver check reads (that of
// the first adapter of the vendor; unknown without one, and for other vendors, whose check
// ends before the date).
RuleFacts deviceRuleFacts(const VulkanDeviceRecord& d, const RunFacts& facts, GpuVendor vendor) {
    RuleFacts rule;
    rule.api = RuleApi::Vulkan;
    rule.vendor = vendor;
    rule.deviceId = d.deviceId;
    rule.driverVersion = driverVersionParts(d.vendorId, d.driverVersion);
    // Only NVIDIA, AMD and Intel devices reach the date in their driver check.
    const bool datedVendor = vendor == GpuVendor::Nvidia || vendor == GpuVendor::Amd || vendor == GpuVendor::Intel;
    const AdapterPick pick = pickAdapterOfVendor(facts.adapters, vendor);
    if (datedVendor && pick.index) rule.driverDate = facts.adapters[*pick.index].driverDate;
    rule.name = nameText(d.deviceName);
    return rule;
}

// One device: its checks and its verdict.
void judgeDevice(const VulkanDeviceRecord& d, const RunFacts& facts, DeviceVerdict& device) {
    device.capable = judgeCapabilities(d, device);
    device.vendor = vendorOfPciId(d.vendorId);

    bool driverPassed = judgeDriver(d, facts, device.vendor, device.checks);
    // The driver rules that match this device: a reject fails the driver check.
    bool updateHelps = true;
    for (RuleHit& hit : matchRules(*facts.rules, deviceRuleFacts(d, facts, device.vendor))) {
        Check<DeviceCheck>& rule = add(device.checks, DeviceCheck::DriverRule, hit.action != RuleAction::Reject);
        if (!rule.passed) {
            driverPassed = false;
            updateHelps = hit.driverUpdateHelps;
        }
        rule.rule = std::move(hit);
    }
    Check<DeviceCheck>& driver = add(device.checks, DeviceCheck::Driver, driverPassed);
    driver.actual = CheckValue::of(std::string(nameOf(device.vendor)));

    judgeMemory(d, device);

    Check<DeviceCheck>& queues = add(device.checks, DeviceCheck::QueueFamilies, d.queueFamilyCount != 0);
    queues.actual = CheckValue::of(static_cast<std::int64_t>(d.queueFamilyCount));
    queues.required = CheckValue::of(std::int64_t{1});

    device.allowed = facts.policy.allowsVk(device.vendor);
    Check<DeviceCheck>& allowed = add(device.checks, DeviceCheck::VendorAllowed, device.allowed);
    allowed.actual = CheckValue::of(std::string(nameOf(device.vendor)));

    const bool enoughMemory = device.memory >= MemoryVerdict::Low;
    const bool passes = device.capable && enoughMemory && driverPassed;
    if (device.allowed && passes && d.queueFamilyCount != 0) {
        device.supported = true;
    } else if (device.allowed && enoughMemory && !driverPassed && updateHelps) {
        // Looks neither at the capabilities nor at the queue families.
        device.driverUpdate = true;
    }
}

// The instance-level checks as far as the record goes; true when the devices were enumerated.
bool judgeInstance(const VulkanRecord& record, std::vector<Check<VulkanCheck>>& checks) {
    if (record.step < VulkanStep::Bound) return false;
    Check<VulkanCheck>& loader = add(checks, VulkanCheck::Loader, record.loader == VulkanLoaderState::Bound);
    loader.actual = CheckValue::of(std::string(nameOf(record.loader)));
    if (!loader.passed || record.step < VulkanStep::Extensions) return false;

    // The collector matched the offered names once; the judge reads its result.
    Check<VulkanCheck>& extensions = add(checks, VulkanCheck::InstanceExtensions,
                                         record.instanceExtensionCountResult == Success &&
                                             record.instanceExtensionCount != 0 &&
                                             record.instanceExtensionListResult == Success &&
                                             record.wantedInstanceExtensionsOffered);
    extensions.actual = CheckValue::of(joined(record.enabledInstanceExtensions));
    extensions.required = CheckValue::of(joined(std::vector<std::string>(
        std::begin(WantedInstanceExtensions), std::end(WantedInstanceExtensions))));
    if (!extensions.passed || record.step < VulkanStep::Instance) return false;

    Check<VulkanCheck>& instance =
        add(checks, VulkanCheck::Instance, record.createResult == Success && !record.instanceNull);
    instance.actual = CheckValue::of(static_cast<std::int64_t>(record.createResult));
    if (!instance.passed || record.step < VulkanStep::Enumerated) return false;

    Check<VulkanCheck>& devices =
        add(checks, VulkanCheck::PhysicalDevices,
            record.deviceCountResult == Success && record.deviceCount != 0 && record.deviceListResult == Success);
    devices.actual = CheckValue::of(static_cast<std::int64_t>(record.deviceCount));
    devices.required = CheckValue::of(std::int64_t{1});
    return devices.passed;
}

void renderDevice(const VulkanDeviceRecord& d, const DeviceVerdict& device, ReportLines& lines) {
    if (extensionsRead(d)) {
        const std::uint32_t api = d.apiVersion;
        lines.print(L"\nDevice name: %S\nSupported Vulkan version: %d.%d.%d\n", nameText(d.deviceName), api >> 22,
                    (api >> 12) & 0x3FF, api & 0xFFF);
    }
    for (const Check<DeviceCheck>& check : device.checks) {
        switch (check.id) {
            case DeviceCheck::Extensions:
            case DeviceCheck::Swapchain:
            case DeviceCheck::DepthResolve:
#define TERVASK_VULKAN_FEATURE_CASE(source, name) case DeviceCheck::name:
            TERVASK_VULKAN_FEATURES(TERVASK_VULKAN_FEATURE_CASE)
#undef TERVASK_VULKAN_FEATURE_CASE
            case DeviceCheck::Driver:
                break;  // no line: the device's verdict shows them
            case DeviceCheck::DriverAdapter:
                lines.print(L"Check driver version...\n");
                if (!check.passed) lines.print(L"error: Adapter info not found !\n");
                break;
            case DeviceCheck::OpenGlVendor:
                if (!check.passed) lines.print(L"error: Vendor must be the same as for OpenGL !\n");
                break;
            case DeviceCheck::DriverVersion:
                if (!check.passed) lines.print(L"error: wrong driver version !\n");
                break;
            case DeviceCheck::DriverDate:
                lines.print(L"Checking driver date %d (required %d)...", check.actual.number, check.required.number);
                if (check.passed) {
                    lines.print(L"OK\n");
                } else {
                    lines.print(L"Failed !\n");
                }
                break;
            case DeviceCheck::DriverRule:
                renderRuleHit(*check.rule, lines);
                break;
            case DeviceCheck::Memory: {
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
                break;
            }
            case DeviceCheck::QueueFamilies:
                if (!check.passed) lines.print(L"error: QueueFamily count is 0 !\n");
                break;
            case DeviceCheck::VendorAllowed:
                if (!check.passed) lines.print(L"error: The vendor is not supported\n\n");
                break;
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

VersionParts driverVersionParts(std::uint32_t vendorId, std::uint32_t v) {
    if (vendorId == 0x10DE) return {v >> 22, v >> 14 & 0xFF, v >> 6 & 0xFF, v & 0x3F};
#ifdef _WIN32
    if (vendorId == 0x8086) return {v >> 14, v & 0x3FFF};
#endif
    return {v >> 22 & 0x7F, v >> 12 & 0x3FF, v & 0xFFF};
}

std::string driverVersionText(std::uint32_t vendorId, std::uint32_t v) {
    std::string text;
    for (const std::uint32_t part : driverVersionParts(vendorId, v)) {
        if (!text.empty()) text += '.';
        text += std::to_string(part);
    }
    return text;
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

VulkanVerdict judgeVulkan(const VulkanRecord& record, const RunFacts& facts) {
    VulkanVerdict verdict;
    for (const VulkanDeviceRecord& device : record.devices) {
        const AdapterPick pick = pickAdapterOfDevice(facts.adapters, deviceIdentityOf(device));
        DeviceVerdict d;
        d.adapter = pick.index;
        d.adapterChoice = pick.choice;
        verdict.devices.push_back(d);
    }
    if (!judgeInstance(record, verdict.checks)) return verdict;

    ResultFlags word = record.deviceListCount != 0 ? ResultFlags{VkDevicesFound} : ResultFlags{0};
    bool driverUpdateNote = false;
    bool supportedLow = false;
    bool supportedSufficient = false;
    for (std::size_t i = 0; i < record.devices.size(); ++i) {
        DeviceVerdict& device = verdict.devices[i];
        judgeDevice(record.devices[i], facts, device);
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

ReportLines renderVulkan(const VulkanRecord& record, const VulkanVerdict& verdict) {
    ReportLines lines;
    lines.print(L"\n---------------------\nChecking Vulkan ...\n");
    for (const Check<VulkanCheck>& check : verdict.checks) {
        switch (check.id) {
            case VulkanCheck::Loader:
                if (check.passed) break;
                if (record.loader == VulkanLoaderState::EntryPointMissing) {
                    lines.print(L"error: vkGetInstanceProcAddr is nullptr !\n");
                } else {
                    lines.print(L"error: invalid dynamic loader!\n");
                }
                break;
            case VulkanCheck::InstanceExtensions:
                if (!check.passed) lines.print(L"error: instance extension not supported !\n");
                break;
            case VulkanCheck::Instance:
                if (!check.passed) {
                    lines.print(L"error: createInstance failed!\n");
                } else {
                    lines.print(L"Preparing physical devices ...\n");
                }
                break;
            case VulkanCheck::PhysicalDevices:
                if (record.deviceCountResult != Success) {
                    lines.print(L"error: enumerate physical devices fails !\n");
                } else if (record.deviceCount == 0) {
                    lines.print(L"error: No physical devices found !\n");
                } else {
                    lines.print(L"Enumerate %d physical device...\n", record.deviceCount);
                    if (record.deviceListResult != Success) lines.print(L"error: enumerate physical devices fails !\n");
                }
                if (check.passed) {
                    for (std::size_t i = 0; i < record.devices.size(); ++i) {
                        renderDevice(record.devices[i], verdict.devices[i], lines);
                    }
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
                break;
        }
    }
    return lines;
}
