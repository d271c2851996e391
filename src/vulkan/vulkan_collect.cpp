#include "vulkan/vulkan_collect.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "vulkan/vulkan_instance.h"
#include "vulkan/vulkan_loader.h"

namespace {

// Zero-filled elements for the second call of a two-call enumeration; false when the
// runtime's count can't be allocated, which counts as a failed enumeration.
template <typename T>
bool allocateList(std::vector<T>& list, std::uint32_t count) {
    try {
        list.assign(count, T{});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

constexpr std::int32_t NoMemory = VK_ERROR_OUT_OF_HOST_MEMORY;

std::int32_t resultOf(vk::Result result) { return static_cast<std::int32_t>(result); }

// A name field of the runtime, as text read within the field.
template <std::size_t N>
std::string fieldText(const vk::ArrayWrapper1D<char, N>& field) {
    return nameText(field.data(), N);
}

bool isTrue(VkBool32 value) { return value != VK_FALSE; }

// Puts a record at the front of a query chain, directly behind the head record.
template <typename Record>
void putInFront(Record& record, void*& chain) {
    record.pNext = chain;
    chain = &record;
}

void report(const VulkanProgress& progress, const VulkanRecord& record) {
    if (progress) progress(record);
}

// The instance extensions, both calls; fills 'enabled'. True when all four
// wanted extensions are offered.
bool collectInstanceExtensions(VulkanRecord& record, std::vector<const char*>& enabled) {
    enabled.clear();
    std::uint32_t count = 0;
    record.instanceExtensionCountResult = resultOf(vk::enumerateInstanceExtensionProperties(nullptr, &count, nullptr));
    record.instanceExtensionCount = count;
    if (record.instanceExtensionCountResult != VK_SUCCESS || count == 0) return false;

    std::vector<vk::ExtensionProperties> available;
    if (!allocateList(available, count)) {
        record.instanceExtensionListResult = NoMemory;
        return false;
    }
    // VK_INCOMPLETE here means the list grew between the two calls.
    record.instanceExtensionListResult =
        resultOf(vk::enumerateInstanceExtensionProperties(nullptr, &count, available.data()));
    // The whole array, in the runtime's order; a smaller second count leaves empty records,
    // which match nothing.
    for (const vk::ExtensionProperties& extension : available) {
        record.instanceExtensions.push_back(fieldText(extension.extensionName));
    }
    if (record.instanceExtensionListResult != VK_SUCCESS) return false;
    record.wantedInstanceExtensionsOffered = matchWantedInstanceExtensions(record.instanceExtensions, enabled);
    for (const char* name : enabled) record.enabledInstanceExtensions.emplace_back(name);
    return record.wantedInstanceExtensionsOffered;
}

// One device: extensions, properties and features with their chains, memory, queue families.
VulkanDeviceRecord collectDevice(vk::PhysicalDevice device) {
    VulkanDeviceRecord out;

    vk::PhysicalDeviceProperties2 properties;
    vk::PhysicalDeviceFeatures2 features;
    vk::PhysicalDeviceVulkan11Features vulkan11Features;
    vk::PhysicalDeviceVulkan12Features vulkan12Features;
    vk::PhysicalDeviceLineRasterizationFeaturesEXT lineFeatures;
    vk::PhysicalDeviceExtendedDynamicStateFeaturesEXT dynamicStateFeatures;
    vk::PhysicalDeviceVulkan11Properties vulkan11Properties;
    vk::PhysicalDeviceVulkan12Properties vulkan12Properties;
    vk::PhysicalDeviceLineRasterizationPropertiesEXT lineProperties;
    vk::PhysicalDevicePCIBusInfoPropertiesEXT pciBusInfo;

    // Base chains: Vulkan 1.2 record, then Vulkan 1.1 record.
    vulkan12Features.pNext = &vulkan11Features;
    void* featureChain = &vulkan12Features;
    vulkan12Properties.pNext = &vulkan11Properties;
    void* propertyChain = &vulkan12Properties;

    std::uint32_t count = 0;
    out.extensionCountResult = resultOf(device.enumerateDeviceExtensionProperties(nullptr, &count, nullptr));
    bool extensionsRead = out.extensionCountResult == VK_SUCCESS;
    if (extensionsRead && count != 0) {
        std::vector<vk::ExtensionProperties> extensions;
        if (!allocateList(extensions, count)) {
            out.extensionListResult = NoMemory;
        } else {
            out.extensionListResult =
                resultOf(device.enumerateDeviceExtensionProperties(nullptr, &count, extensions.data()));
            for (const vk::ExtensionProperties& extension : extensions) {
                out.extensions.push_back(fieldText(extension.extensionName));
            }
        }
        extensionsRead = out.extensionListResult == VK_SUCCESS;
    }

    if (extensionsRead) {
        // A record goes in once, even if its extension is listed twice, so a chain never loops.
        bool lineAdded = false;
        bool dynamicStateAdded = false;
        bool pciBusInfoAdded = false;
        // Every fetched element; those the second call left untouched are empty.
        for (const std::string& name : out.extensions) {
            if (name == "VK_EXT_line_rasterization" && !lineAdded) {
                putInFront(lineFeatures, featureChain);
                putInFront(lineProperties, propertyChain);
                lineAdded = true;
            } else if (name == "VK_EXT_extended_dynamic_state" && !dynamicStateAdded) {
                putInFront(dynamicStateFeatures, featureChain);
                dynamicStateAdded = true;
            } else if (name == "VK_EXT_pci_bus_info" && !pciBusInfoAdded) {
                // Read only to tie the device to its adapter; no condition looks at it.
                putInFront(pciBusInfo, propertyChain);
                pciBusInfoAdded = true;
            }
        }

        properties.pNext = propertyChain;
        features.pNext = featureChain;
        device.getProperties2(&properties);
        device.getFeatures2(&features);

        const vk::PhysicalDeviceProperties& core = properties.properties;
        out.apiVersion = core.apiVersion;
        out.driverVersion = core.driverVersion;
        out.vendorId = core.vendorID;
        out.deviceId = core.deviceID;
        out.deviceType = static_cast<std::uint32_t>(core.deviceType);
        std::memcpy(out.deviceName.data(), core.deviceName.data(), VulkanNameSize);
        out.supportedDepthResolveModes = static_cast<std::uint32_t>(vulkan12Properties.supportedDepthResolveModes);
        std::memcpy(out.deviceUuid.data(), vulkan11Properties.deviceUUID.data(), out.deviceUuid.size());
        std::memcpy(out.deviceLuid.data(), vulkan11Properties.deviceLUID.data(), out.deviceLuid.size());
        out.deviceLuidValid = isTrue(vulkan11Properties.deviceLUIDValid);
        if (pciBusInfoAdded) {
            out.pciBusInfoRead = true;
            out.pciDomain = pciBusInfo.pciDomain;
            out.pciBus = pciBusInfo.pciBus;
            out.pciDevice = pciBusInfo.pciDevice;
            out.pciFunction = pciBusInfo.pciFunction;
        }

        // Every feature of the table, from the structure its row names.
        const vk::PhysicalDeviceFeatures& fromCore = features.features;
        const vk::PhysicalDeviceVulkan11Features& fromVulkan11 = vulkan11Features;
        const vk::PhysicalDeviceVulkan12Features& fromVulkan12 = vulkan12Features;
        const vk::PhysicalDeviceExtendedDynamicStateFeaturesEXT& fromExtendedDynamicState = dynamicStateFeatures;
#define TERVASK_VULKAN_FEATURE_READ(source, name) out.name = isTrue(from##source.name);
        TERVASK_VULKAN_FEATURES(TERVASK_VULKAN_FEATURE_READ)
#undef TERVASK_VULKAN_FEATURE_READ
    }

    vk::PhysicalDeviceMemoryProperties memory;
    device.getMemoryProperties(&memory);
    out.memoryHeapCount = memory.memoryHeapCount;
    for (std::uint32_t i = 0; i < VK_MAX_MEMORY_HEAPS; ++i) {
        out.memoryHeaps[i].size = memory.memoryHeaps[i].size;
        out.memoryHeaps[i].flags = static_cast<std::uint32_t>(memory.memoryHeaps[i].flags);
    }

    std::uint32_t queueFamilies = 0;
    device.getQueueFamilyProperties(&queueFamilies, nullptr);
    out.queueFamilyCount = queueFamilies;
    return out;
}

// The devices of a created, bound instance; the instance is destroyed by the caller.
void collectDevices(vk::Instance instance, VulkanRecord& record, const VulkanProgress& progress) {
    std::uint32_t count = 0;
    record.deviceCountResult = resultOf(instance.enumeratePhysicalDevices(&count, nullptr));
    record.deviceCount = count;
    std::vector<vk::PhysicalDevice> devices;
    if (record.deviceCountResult == VK_SUCCESS && count != 0) {
        if (!allocateList(devices, count)) {
            record.deviceListResult = NoMemory;
        } else {
            record.deviceListResult = resultOf(instance.enumeratePhysicalDevices(&count, devices.data()));
            record.deviceListCount = count;
        }
    }
    record.step = VulkanStep::Enumerated;
    report(progress, record);
    if (record.deviceCountResult != VK_SUCCESS || record.deviceCount == 0 || record.deviceListResult != VK_SUCCESS) {
        return;
    }
    for (std::uint32_t i = 0; i < record.deviceListCount && i < devices.size(); ++i) {
        record.devices.push_back(collectDevice(devices[i]));
        report(progress, record);
    }
}

// Everything after the global binding.
template <typename BindInstance>
void collectAfterBinding(VulkanRecord& record, BindInstance bindInstance, std::vector<const char*>& enabled,
                         const VulkanProgress& progress) {
    const bool extensionsOffered = collectInstanceExtensions(record, enabled);
    record.step = VulkanStep::Extensions;
    report(progress, record);
    if (!extensionsOffered) return;

    // Versions are the plain number 2023, not packed versions.
    const vk::ApplicationInfo application("Halvirn", 2023, "GraphicsEngine", 2023, VK_API_VERSION_1_3);
    const vk::InstanceCreateInfo createInfo({}, &application, 0, nullptr,
                                            static_cast<std::uint32_t>(enabled.size()), enabled.data());
    vk::Instance instance;
    record.createResult = resultOf(vk::createInstance(&createInfo, nullptr, &instance));
    record.instanceNull = !instance;
    record.step = VulkanStep::Instance;
    report(progress, record);
    if (record.createResult != VK_SUCCESS || record.instanceNull) return;

    bindInstance(static_cast<VkInstance>(instance));
    collectDevices(instance, record, progress);
    instance.destroy();
}

template <typename BindGlobal, typename BindInstance>
VulkanRecord collect(BindGlobal bindGlobal, BindInstance bindInstance, std::vector<const char*>& enabled,
                     const VulkanProgress& progress) {
    VulkanRecord record;
    record.loader = bindGlobal();
    record.step = VulkanStep::Bound;
    report(progress, record);
    if (record.loader == VulkanLoaderState::Bound) collectAfterBinding(record, bindInstance, enabled, progress);
    record.complete = true;
    return record;
}

}  // namespace

VulkanRecord collectVulkan(const VulkanLibrary& library, std::vector<const char*>& enabledExtensions,
                           const VulkanProgress& progress) {
    return collect([&library] { return bindGlobalCommands(library); },
                   [](VkInstance instance) { bindInstanceCommands(instance); }, enabledExtensions, progress);
}

VulkanRecord collectVulkan(PFN_vkGetInstanceProcAddr getInstanceProcAddr, std::vector<const char*>& enabled,
                           const VulkanProgress& progress) {
    return collect([getInstanceProcAddr] { return bindGlobalCommands(getInstanceProcAddr); },
                   [getInstanceProcAddr](VkInstance instance) { bindInstanceCommands(instance, getInstanceProcAddr); },
                   enabled, progress);
}
