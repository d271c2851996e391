#include "vulkan/vulkan_judge.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::int32_t Success = 0;  // VK_SUCCESS

constexpr std::uint32_t DeviceLocalHeap = 0x1;        // VK_MEMORY_HEAP_DEVICE_LOCAL_BIT
constexpr std::uint32_t ResolveSampleZero = 0x1;      // VK_RESOLVE_MODE_SAMPLE_ZERO_BIT

constexpr ResultFlags VkVendorBits = VkNvidia | VkAmd | VkIntel;

// The memory limits, in bytes: 1700 MiB and 3700 MiB stand for the "2GB" and "4GB" of the
// messages. The first device-local heap above 1700 MiB decides: Sufficient above 3700 MiB,
// Low otherwise; Insufficient when there is none. All 16 heap entries are walked, whatever
// the heap count says (a heap of size 0 is never above the limit).
constexpr std::uint64_t LowMemoryLimit = 1700ull << 20;
constexpr std::uint64_t SufficientMemoryLimit = 3700ull << 20;

// The lowest accepted driver versions: NVIDIA 511.79 in NVIDIA's own encoding (major in the
// top 10 bits, minor in the next 8; the bits below them are zero in the minimum, so a driver's
// own bits there never decide), AMD 2.0.215 in the standard Vulkan encoding.
constexpr std::uint32_t MinimumNvidiaDriverVersion = (511u << 22) | (79u << 14);
constexpr std::uint32_t MinimumAmdDriverVersion = 0x8000D7;

CheckValue number(std::int64_t n) { return CheckValue::of(n); }
CheckValue text(const char* t) { return CheckValue::of(std::string(t)); }

template <typename Names>
std::string joined(const Names& names) {
    std::string out;
    for (const auto& name : names) {
        if (!out.empty()) out += ' ';
        out += name;
    }
    return out;
}

GpuVendor vendorOfPciId(std::uint32_t vendorId) {
    switch (vendorId) {
        case 0x10DE: return GpuVendor::Nvidia;
        case 0x1002: return GpuVendor::Amd;
        case 0x8086: return GpuVendor::Intel;
        default: return GpuVendor::Unknown;
    }
}

// The standard Vulkan form is 7.10.12 bits, the variant left out.
VersionParts driverVersionParts(std::uint32_t vendorId, std::uint32_t v) {
    if (vendorId == 0x10DE) return {v >> 22, v >> 14 & 0xFF, v >> 6 & 0xFF, v & 0x3F};
#ifdef _WIN32
    if (vendorId == 0x8086) return {v >> 14, v & 0x3FFF};
#endif
    return {v >> 22 & 0x7F, v >> 12 & 0x3FF, v & 0xFFF};
}

// What the device record tells about the device's identity: the LUID when the driver marks
// it valid, the PCI address when it was read, the PCI vendor and device IDs; no subsystem ID.
DeviceIdentity deviceIdentityOf(const VulkanDeviceRecord& d) {
    const PciAddress pci{d.pciDomain, d.pciBus, d.pciDevice, d.pciFunction};
    return {d.deviceLuidValid ? std::optional(d.deviceLuid) : std::nullopt,
            d.pciBusInfoRead ? std::optional(pci) : std::nullopt, d.vendorId, d.deviceId, 0};
}

// The capability conditions, every one the record lets the judge evaluate; true when all hold.
bool judgeCapabilities(const VulkanDeviceRecord& d, DeviceVerdict& device) {
    const auto condition = [&device](DeviceCheck id, bool passed, CheckValue actual = {}, CheckValue required = {}) {
        if (!passed && !device.decisive) device.decisive = id;
        addCheck(device.checks, id, passed, std::move(actual), std::move(required));
    };
    if (!d.extensionsRead()) {
        const std::int32_t failed = d.extensionCountResult != Success ? d.extensionCountResult : d.extensionListResult;
        condition(DeviceCheck::Extensions, false, number(failed), number(Success));
        return false;
    }
    const bool swapchain = std::ranges::count(d.extensions, "VK_KHR_swapchain") != 0;
    condition(DeviceCheck::Swapchain, swapchain, {}, text("VK_KHR_swapchain"));
    condition(DeviceCheck::DepthResolve, (d.supportedDepthResolveModes & ResolveSampleZero) != 0,
              number(d.supportedDepthResolveModes), number(ResolveSampleZero));
#define TERVASK_VULKAN_FEATURE_CONDITION(source, name) condition(DeviceCheck::name, d.name);
    TERVASK_VULKAN_FEATURES(TERVASK_VULKAN_FEATURE_CONDITION)
#undef TERVASK_VULKAN_FEATURE_CONDITION
    return !device.decisive;
}

// The driver check on the first adapter of the device's vendor ('pick'): NVIDIA needs an
// OpenGL run on NVIDIA, Microsoft or no recognised vendor and version 511.79 or later; AMD
// needs driverVersion 0x8000D7 or later; then the adapter's driver date must not be older
// than the vendor's minimum Vulkan driver date. Devices of other vendors never pass.
bool judgeDriver(const VulkanDeviceRecord& d, const RunFacts& facts, GpuVendor vendor, const AdapterPick& pick,
                 std::vector<Check<DeviceCheck>>& checks) {
    // The checks of the adapter itself: whether there is one, and its driver date.
    const auto adapterCheck = [&checks, &pick](DeviceCheck id, bool passed, CheckValue actual, CheckValue required) {
        Check<DeviceCheck>& check = addCheck(checks, id, passed, std::move(actual), std::move(required));
        check.adapter = pick.index;
        check.adapterChoice = pick.choice;
        return passed;
    };
    if (!adapterCheck(DeviceCheck::DriverAdapter, pick.index.has_value(), text(nameOf(vendor)), {})) return false;

    const auto versionAccepted = [&d, &checks](std::uint32_t minimum) {
        const bool accepted = d.driverVersion >= minimum;
        return addCheck(checks, DeviceCheck::DriverVersion, accepted, number(d.driverVersion), number(minimum)).passed;
    };
    std::int32_t requiredDate = 0;
    switch (vendor) {
        case GpuVendor::Nvidia: {
            const GpuVendor gl = facts.glVendor;
            const bool sameVendor = gl == GpuVendor::Unknown || gl == GpuVendor::Nvidia || gl == GpuVendor::Microsoft;
            addCheck(checks, DeviceCheck::OpenGlVendor, sameVendor, text(nameOf(gl)), text("nvidia microsoft unknown"));
            if (!sameVendor || !versionAccepted(MinimumNvidiaDriverVersion)) return false;
            requiredDate = facts.policy.vkNvDriverDate;
            break;
        }
        case GpuVendor::Amd:
            if (!versionAccepted(MinimumAmdDriverVersion)) return false;
            requiredDate = facts.policy.vkAmdDriverDate;
            break;
        case GpuVendor::Intel:
            requiredDate = facts.policy.vkIntelDriverDate;
            break;
        default:
            return false;
    }

    const std::uint32_t driverDate = facts.adapters[*pick.index].driverDate;
    return adapterCheck(DeviceCheck::DriverDate, driverDate >= static_cast<std::uint32_t>(requiredDate),
                        number(driverDate), number(requiredDate));
}

void judgeMemory(const VulkanDeviceRecord& d, DeviceVerdict& device) {
    const auto heap = std::ranges::find_if(d.memoryHeaps, [](const VulkanHeap& h) {
        return (h.flags & DeviceLocalHeap) != 0 && h.size > LowMemoryLimit;
    });
    if (heap != d.memoryHeaps.end()) {
        device.memoryHeap = static_cast<std::size_t>(heap - d.memoryHeaps.begin());
        device.memory = heap->size > SufficientMemoryLimit ? MemoryVerdict::Sufficient : MemoryVerdict::Low;
    }
    Check<DeviceCheck>& memory = addCheck(device.checks, DeviceCheck::Memory,
                                          device.memory != MemoryVerdict::Insufficient, {}, number(LowMemoryLimit));
    if (device.memoryHeap) memory.actual = number(d.memoryHeaps[*device.memoryHeap].size);
    memory.grade = device.memory;
}

// What the driver rules are matched against: the device's vendor, device ID, driver version
// (as its vendor numbers it) and name, and the driver date the driver check reads (that of
// the first adapter of the vendor, 'pick'; unknown without one).
RuleFacts deviceRuleFacts(const VulkanDeviceRecord& d, const RunFacts& facts, GpuVendor vendor,
                          const AdapterPick& pick) {
    RuleFacts rule;
    rule.api = RuleApi::Vulkan;
    rule.vendor = vendor;
    rule.deviceId = d.deviceId;
    rule.driverVersion = driverVersionParts(d.vendorId, d.driverVersion);
    // Only NVIDIA, AMD and Intel devices reach the date in their driver check.
    if (vendor != GpuVendor::Unknown && pick.index) rule.driverDate = facts.adapters[*pick.index].driverDate;
    rule.name = nameText(d.deviceName);
    return rule;
}

void judgeDevice(const VulkanDeviceRecord& d, const RunFacts& facts, DeviceVerdict& device) {
    device.capable = judgeCapabilities(d, device);
    device.vendor = vendorOfPciId(d.vendorId);
    const AdapterPick pick = pickAdapterOfVendor(facts.adapters, device.vendor);

    bool driverPassed = judgeDriver(d, facts, device.vendor, pick, device.checks);
    // The driver rules that match this device: a reject fails the driver check.
    bool updateHelps = true;
    for (RuleHit& hit : matchRules(*facts.rules, deviceRuleFacts(d, facts, device.vendor, pick))) {
        Check<DeviceCheck>& rule = addCheck(device.checks, DeviceCheck::DriverRule, hit.action != RuleAction::Reject);
        if (!rule.passed) {
            driverPassed = false;
            updateHelps = hit.driverUpdateHelps;
        }
        rule.rule = std::move(hit);
    }
    addCheck(device.checks, DeviceCheck::Driver, driverPassed, text(nameOf(device.vendor)));

    judgeMemory(d, device);
    addCheck(device.checks, DeviceCheck::QueueFamilies, d.queueFamilyCount != 0, number(d.queueFamilyCount), number(1));
    device.allowed = facts.policy.allowsVk(device.vendor);
    addCheck(device.checks, DeviceCheck::VendorAllowed, device.allowed, text(nameOf(device.vendor)));

    const bool enoughMemory = device.memory >= MemoryVerdict::Low;
    device.supported = device.allowed && device.capable && enoughMemory && driverPassed && d.queueFamilyCount != 0;
    // Needs a failed driver check; looks neither at the capabilities nor at the queue families.
    device.driverUpdate = device.allowed && enoughMemory && !driverPassed && updateHelps;
}

// The instance-level checks as far as the record goes; true when the devices were enumerated.
bool judgeInstance(const VulkanRecord& record, std::vector<Check<VulkanCheck>>& checks) {
    if (record.step < VulkanStep::Bound) return false;
    const bool bound = record.loader == VulkanLoaderState::Bound;
    addCheck(checks, VulkanCheck::Loader, bound, text(nameOf(record.loader)));
    if (!bound || record.step < VulkanStep::Extensions) return false;

    const bool offered = record.instanceExtensionCountResult == Success && record.instanceExtensionCount != 0 &&
                         record.instanceExtensionListResult == Success && record.wantedInstanceExtensionsOffered;
    addCheck(checks, VulkanCheck::InstanceExtensions, offered, CheckValue::of(joined(record.enabledInstanceExtensions)),
             CheckValue::of(joined(WantedInstanceExtensions)));
    if (!offered || record.step < VulkanStep::Instance) return false;

    const bool created = record.createResult == Success && !record.instanceNull;
    addCheck(checks, VulkanCheck::Instance, created, number(record.createResult));
    if (!created || record.step < VulkanStep::Enumerated) return false;

    const bool enumerated =
        record.deviceCountResult == Success && record.deviceCount != 0 && record.deviceListResult == Success;
    addCheck(checks, VulkanCheck::PhysicalDevices, enumerated, number(record.deviceCount), number(1));
    return enumerated;
}

void renderDevice(const VulkanDeviceRecord& d, const DeviceVerdict& device, ReportLines& lines) {
    if (d.extensionsRead()) {
        lines.print(L"\nDevice name: %S\nSupported Vulkan version: %d.%d.%d\n", nameText(d.deviceName),
                    d.apiVersion >> 22, (d.apiVersion >> 12) & 0x3FF, d.apiVersion & 0xFFF);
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
                if (check.passed) lines.print(L"OK\n");
                else lines.print(L"Failed !\n");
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

std::string driverVersionText(std::uint32_t vendorId, std::uint32_t v) {
    return versionText(driverVersionParts(vendorId, v));
}

VulkanVerdict judgeVulkan(const VulkanRecord& record, const RunFacts& facts) {
    VulkanVerdict verdict;
    const bool enumerated = judgeInstance(record, verdict.checks);
    ResultFlags word = record.deviceListCount != 0 ? ResultFlags{VkDevicesFound} : ResultFlags{0};
    for (const VulkanDeviceRecord& d : record.devices) {
        // Every device is tied to its adapter; only an enumeration that succeeded judges it.
        DeviceVerdict& device = verdict.devices.emplace_back();
        const AdapterPick pick = pickAdapterOfDevice(facts.adapters, deviceIdentityOf(d));
        device.adapter = pick.index;
        device.adapterChoice = pick.choice;
        if (!enumerated) continue;
        judgeDevice(d, facts, device);
        // A supported device is of an allowed vendor, so it sets that vendor's bit.
        if (device.supported) word |= static_cast<ResultFlags>(device.vendor) << 8;
    }
    if (!enumerated || !record.complete) return verdict;

    // Supported devices, none of them with Sufficient memory.
    const auto sufficient = [](const DeviceVerdict& v) { return v.supported && v.memory == MemoryVerdict::Sufficient; };
    const bool vendorSupported = (word & VkVendorBits) != 0;
    if (vendorSupported && std::ranges::none_of(verdict.devices, sufficient)) word |= LowMemory;
    if (!vendorSupported && std::ranges::any_of(verdict.devices, &DeviceVerdict::driverUpdate)) word |= VkDriverUpdate;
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
                if (!record.complete) break;
                if (check.passed) {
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
