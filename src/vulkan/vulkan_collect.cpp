#include "vulkan/vulkan_collect.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include <vulkan/vulkan.hpp>

// The one dispatch table of the program: every Vulkan call of the probe goes through it.
VULKAN_HPP_DEFAULT_DISPATCH_LOADER_DYNAMIC_STORAGE

namespace {

std::int32_t resultOf(vk::Result result) { return static_cast<std::int32_t>(result); }

// Both calls of a two-call enumeration ('query' takes the count and the array), kept as the
// record keeps them, with the count the list query left in 'listed'; the elements are
// zero-filled for the second call.
template <typename T, typename Query>
std::vector<T> enumerateBoth(Query query, std::int32_t& countResult, std::uint32_t& count, std::int32_t& listResult,
                             std::uint32_t& listed) {
    std::vector<T> list;
    countResult = resultOf(query(&count, nullptr));
    if (countResult != VK_SUCCESS || count == 0) return list;
    try {
        list.assign(count, T{});
    } catch (const std::bad_alloc&) {
        listResult = VK_ERROR_OUT_OF_HOST_MEMORY;
        return list;
    }
    listed = count;
    listResult = resultOf(query(&listed, list.data()));
    return list;
}

// The names of an extension enumeration, instance or device, into the record's results and
// names. Returns the count query's count.
template <typename Query>
std::uint32_t readExtensions(Query query, std::int32_t& countResult, std::int32_t& listResult,
                             std::vector<std::string>& names) {
    std::uint32_t count = 0;
    std::uint32_t listed = 0;
    for (const auto& extension : enumerateBoth<vk::ExtensionProperties>(query, countResult, count, listResult, listed)) {
        names.push_back(nameText(extension.extensionName));
    }
    return count;
}

void collectPropertiesAndFeatures(vk::PhysicalDevice device, VulkanDeviceRecord& out) {
    // Each chain in the order the driver walks it; a record whose extension the device does not
    // list is taken out before the query and keeps its zeros.
    vk::StructureChain<vk::PhysicalDeviceProperties2, vk::PhysicalDevicePCIBusInfoPropertiesEXT,
                       vk::PhysicalDeviceLineRasterizationPropertiesEXT, vk::PhysicalDeviceVulkan12Properties,
                       vk::PhysicalDeviceVulkan11Properties>
        properties;
    vk::StructureChain<vk::PhysicalDeviceFeatures2, vk::PhysicalDeviceExtendedDynamicStateFeaturesEXT,
                       vk::PhysicalDeviceLineRasterizationFeaturesEXT, vk::PhysicalDeviceVulkan12Features,
                       vk::PhysicalDeviceVulkan11Features>
        features;
    const auto listed = [&out](const char* name) { return std::ranges::count(out.extensions, name) != 0; };
    if (!listed("VK_EXT_line_rasterization")) {
        properties.unlink<vk::PhysicalDeviceLineRasterizationPropertiesEXT>();
        features.unlink<vk::PhysicalDeviceLineRasterizationFeaturesEXT>();
    }
    if (!listed("VK_EXT_extended_dynamic_state")) features.unlink<vk::PhysicalDeviceExtendedDynamicStateFeaturesEXT>();
    // Read only to tie the device to its adapter; no condition looks at it.
    out.pciBusInfoRead = listed("VK_EXT_pci_bus_info");
    if (!out.pciBusInfoRead) properties.unlink<vk::PhysicalDevicePCIBusInfoPropertiesEXT>();
    device.getProperties2(&properties.get());
    device.getFeatures2(&features.get());

    const vk::PhysicalDeviceProperties& core = properties.get().properties;
    out.apiVersion = core.apiVersion;
    out.driverVersion = core.driverVersion;
    out.vendorId = core.vendorID;
    out.deviceId = core.deviceID;
    out.deviceType = static_cast<std::uint32_t>(core.deviceType);
    out.deviceName = core.deviceName;
    const auto& vulkan12Properties = properties.get<vk::PhysicalDeviceVulkan12Properties>();
    out.supportedDepthResolveModes = static_cast<std::uint32_t>(vulkan12Properties.supportedDepthResolveModes);
    const auto& vulkan11Properties = properties.get<vk::PhysicalDeviceVulkan11Properties>();
    out.deviceUuid = vulkan11Properties.deviceUUID;
    out.deviceLuid = vulkan11Properties.deviceLUID;
    out.deviceLuidValid = vulkan11Properties.deviceLUIDValid != VK_FALSE;
    const auto& pciBusInfo = properties.get<vk::PhysicalDevicePCIBusInfoPropertiesEXT>();
    out.pciDomain = pciBusInfo.pciDomain;
    out.pciBus = pciBusInfo.pciBus;
    out.pciDevice = pciBusInfo.pciDevice;
    out.pciFunction = pciBusInfo.pciFunction;

    // Every feature of the table, from the structure its row names.
    const vk::PhysicalDeviceFeatures& fromCore = features.get().features;
    const auto& fromVulkan11 = features.get<vk::PhysicalDeviceVulkan11Features>();
    const auto& fromVulkan12 = features.get<vk::PhysicalDeviceVulkan12Features>();
    const auto& fromExtendedDynamicState = features.get<vk::PhysicalDeviceExtendedDynamicStateFeaturesEXT>();
#define TERVASK_VULKAN_FEATURE_READ(source, name) out.name = from##source.name != VK_FALSE;
    TERVASK_VULKAN_FEATURES(TERVASK_VULKAN_FEATURE_READ)
#undef TERVASK_VULKAN_FEATURE_READ
}

VulkanDeviceRecord collectDevice(vk::PhysicalDevice device) {
    VulkanDeviceRecord out;
    readExtensions(
        [device](std::uint32_t* count, vk::ExtensionProperties* list) {
            return device.enumerateDeviceExtensionProperties(nullptr, count, list);
        },
        out.extensionCountResult, out.extensionListResult, out.extensions);
    if (out.extensionsRead()) collectPropertiesAndFeatures(device, out);

    const vk::PhysicalDeviceMemoryProperties memory = device.getMemoryProperties();
    out.memoryHeapCount = memory.memoryHeapCount;
    std::ranges::transform(memory.memoryHeaps, out.memoryHeaps.begin(), [](const vk::MemoryHeap& heap) {
        return VulkanHeap{heap.size, static_cast<std::uint32_t>(heap.flags)};
    });

    device.getQueueFamilyProperties(&out.queueFamilyCount, nullptr);
    return out;
}

// The devices of a created, bound instance; the instance is destroyed by the caller.
void collectDevices(vk::Instance instance, VulkanRecord& record, const VulkanProgress& progress) {
    const std::vector<vk::PhysicalDevice> devices = enumerateBoth<vk::PhysicalDevice>(
        [instance](std::uint32_t* count, vk::PhysicalDevice* list) {
            return instance.enumeratePhysicalDevices(count, list);
        },
        record.deviceCountResult, record.deviceCount, record.deviceListResult, record.deviceListCount);
    record.step = VulkanStep::Enumerated;
    progress(record);
    // A failed or empty count leaves no handle; a failed list query leaves none to trust.
    if (record.deviceListResult != VK_SUCCESS) return;
    for (std::uint32_t i = 0; i < record.deviceListCount && i < devices.size(); ++i) {
        record.devices.push_back(collectDevice(devices[i]));
        progress(record);
    }
}

// Everything after the global binding.
void collectAfterBinding(VulkanRecord& record, std::vector<const char*>& enabled, const VulkanProgress& progress) {
    // The instance extensions, and the wanted ones among them into 'enabled'.
    enabled.clear();
    record.instanceExtensionCount = readExtensions(
        [](std::uint32_t* count, vk::ExtensionProperties* list) {
            return vk::enumerateInstanceExtensionProperties(nullptr, count, list);
        },
        record.instanceExtensionCountResult, record.instanceExtensionListResult, record.instanceExtensions);
    if (record.instanceExtensionCountResult == VK_SUCCESS && record.instanceExtensionListResult == VK_SUCCESS) {
        record.wantedInstanceExtensionsOffered = matchWantedInstanceExtensions(record.instanceExtensions, enabled);
        record.enabledInstanceExtensions.assign(enabled.begin(), enabled.end());
    }
    record.step = VulkanStep::Extensions;
    progress(record);
    if (!record.wantedInstanceExtensionsOffered) return;

    // Versions are the plain number 2023, not packed versions.
    const vk::ApplicationInfo application("Halvirn", 2023, "GraphicsEngine", 2023, VK_API_VERSION_1_3);
    const vk::InstanceCreateInfo createInfo({}, &application, {}, enabled);
    vk::Instance instance;
    record.createResult = resultOf(vk::createInstance(&createInfo, nullptr, &instance));
    record.instanceNull = !instance;
    record.step = VulkanStep::Instance;
    progress(record);
    if (record.createResult != VK_SUCCESS || record.instanceNull) return;

    // The instance binding: every instance-level and device-level command of the table resolved
    // with the instance, through the vkGetInstanceProcAddr of the global binding (no device is
    // given, so the dispatcher's device stage never runs). Where a core command resolves to null
    // and the table pairs it with an extension alias, the alias serves
    // (vkGetPhysicalDeviceProperties2 and vkGetPhysicalDeviceFeatures2 take the KHR forms).
    VULKAN_HPP_DEFAULT_DISPATCHER.init(instance);
    collectDevices(instance, record, progress);
    instance.destroy();
}

// The record of a probe whose global binding ended in 'loader'.
VulkanRecord collect(VulkanLoaderState loader, std::vector<const char*>& enabled, const VulkanProgress& progress) {
    VulkanRecord record;
    record.loader = loader;
    record.step = VulkanStep::Bound;
    progress(record);
    if (record.loader == VulkanLoaderState::Bound) collectAfterBinding(record, enabled, progress);
    record.complete = true;
    return record;
}

}  // namespace

VulkanRecord collectVulkan(const VulkanLibrary& loader, std::vector<const char*>& enabled,
                           const VulkanProgress& progress) {
    if (!loader.library().loaded()) return collect(VulkanLoaderState::LibraryMissing, enabled, progress);
    PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
    if (!loader.library().bind("vkGetInstanceProcAddr", getInstanceProcAddr)) {
        return collect(VulkanLoaderState::EntryPointMissing, enabled, progress);
    }
    return collectVulkan(getInstanceProcAddr, enabled, progress);
}

// The global binding: stores the entry point in the program's one dispatch table and resolves,
// with a null instance and in this order, vkCreateInstance, vkEnumerateInstanceExtensionProperties,
// vkEnumerateInstanceLayerProperties and vkEnumerateInstanceVersion. Without the first two the
// loader is not used (CommandsMissing), so that nothing is ever called through a null entry.
VulkanRecord collectVulkan(PFN_vkGetInstanceProcAddr getInstanceProcAddr, std::vector<const char*>& enabled,
                           const VulkanProgress& progress) {
    vk::DispatchLoaderDynamic& table = VULKAN_HPP_DEFAULT_DISPATCHER;
    table.init(getInstanceProcAddr);
    const bool bound = table.vkCreateInstance != nullptr && table.vkEnumerateInstanceExtensionProperties != nullptr;
    return collect(bound ? VulkanLoaderState::Bound : VulkanLoaderState::CommandsMissing, enabled, progress);
}
