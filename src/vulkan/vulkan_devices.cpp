/*
 * Walks the physical devices of an instance and condenses what it finds into one word of result
 * flags, with a readable report alongside. Each device goes through the capability check, the
 * driver check and the memory check, and the three verdicts are combined with the vendor setting
 * and the queue family count. The capability check has to run first, since it fills the properties
 * that the driver check reads. Vendor bits add up across devices, while the low-memory and
 * driver-update flags are settled only after the last device.
 */
#include "vulkan/vulkan_devices.h"

#include <cstring>
#include <new>
#include <vector>

#include "common/report.h"
#include "vulkan/vulkan_device_checks.h"

namespace {

bool isTrue(VkBool32 value) { return value != VK_FALSE; }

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

// Puts a record at the front of a query chain, directly behind the head record.
template <typename Record>
void putInFront(Record& record, void*& chain) {
    // The old front has to be stored before 'chain' moves; the other way round the record would
    // point to itself.
    record.pNext = chain;
    chain = &record;
}

}  // namespace

bool checkDeviceCapabilities(vk::PhysicalDevice device, vk::PhysicalDeviceProperties2& properties) {
    // The caller reuses one structure for all devices. After an early return the vendor ID is
    // therefore 0, which the driver check takes as Unknown, rather than the previous device's.
    properties = vk::PhysicalDeviceProperties2{};

    vk::PhysicalDeviceFeatures2 features;
    vk::PhysicalDeviceVulkan11Features vulkan11Features;
    vk::PhysicalDeviceVulkan12Features vulkan12Features;
    vk::PhysicalDeviceLineRasterizationFeaturesEXT lineFeatures;
    vk::PhysicalDeviceExtendedDynamicStateFeaturesEXT dynamicStateFeatures;
    vk::PhysicalDeviceVulkan11Properties vulkan11Properties;
    vk::PhysicalDeviceVulkan12Properties vulkan12Properties;
    vk::PhysicalDeviceLineRasterizationPropertiesEXT lineProperties;

    // Base chains: Vulkan 1.2 record, then Vulkan 1.1 record.
    vulkan12Features.pNext = &vulkan11Features;
    void* featureChain = &vulkan12Features;
    vulkan12Properties.pNext = &vulkan11Properties;
    void* propertyChain = &vulkan12Properties;

    std::uint32_t count = 0;
    if (device.enumerateDeviceExtensionProperties(nullptr, &count, nullptr) != vk::Result::eSuccess) return false;

    bool swapchain = false;
    // With no extensions listed the verdict is already false for want of the swapchain, but the
    // properties are still queried, so the driver check gets the real vendor and version.
    if (count != 0) {
        std::vector<vk::ExtensionProperties> extensions;
        if (!allocateList(extensions, count)) return false;
        // A list that grew since the count query gives eIncomplete, which also counts as failure
        // here.
        if (device.enumerateDeviceExtensionProperties(nullptr, &count, extensions.data()) != vk::Result::eSuccess) {
            return false;
        }
        // A record goes in once, even if its extension is listed twice, so a chain never loops.
        bool lineAdded = false;
        bool dynamicStateAdded = false;
        // Every fetched element; those the second call left untouched are empty.
        for (const vk::ExtensionProperties& extension : extensions) {
            const char* name = extension.extensionName.data();
            if (std::strcmp(name, "VK_KHR_swapchain") == 0) {
                swapchain = true;
            } else if (std::strcmp(name, "VK_EXT_line_rasterization") == 0) {
                if (!lineAdded) {
                    putInFront(lineFeatures, featureChain);
                    putInFront(lineProperties, propertyChain);
                    lineAdded = true;
                }
            } else if (std::strcmp(name, "VK_NV_device_diagnostic_checkpoints") == 0) {
                // Recognised; no effect on the verdict.
            } else if (std::strcmp(name, "VK_EXT_extended_dynamic_state") == 0) {
                if (!dynamicStateAdded) {
                    putInFront(dynamicStateFeatures, featureChain);
                    dynamicStateAdded = true;
                }
            }
        }
    }

    // The heads are linked last, when the fronts are final. If line rasterization is listed before
    // dynamic state, the feature query visits dynamicStateFeatures, lineFeatures, the 1.2 record
    // and then the 1.1 record.
    properties.pNext = propertyChain;
    features.pNext = featureChain;
    device.getProperties2(&properties);
    device.getFeatures2(&features);

    const vk::PhysicalDeviceProperties& core = properties.properties;
    const std::uint32_t api = core.apiVersion;
    // The version is unpacked by hand: 0x403000 prints as 1.3.0.
    reportPrint(L"\nDevice name: %S\nSupported Vulkan version: %d.%d.%d\n", core.deviceName.data(), api >> 22,
                (api >> 12) & 0x3FF, api & 0xFFF);
    // The chained records die with this call.
    properties.pNext = nullptr;

    const vk::PhysicalDeviceFeatures& f = features.features;
    const vk::PhysicalDeviceVulkan12Features& v12 = vulkan12Features;
    const vk::PhysicalDeviceVulkan11Features& v11 = vulkan11Features;
    // Every condition must hold. A record that was never chained keeps its zeroes, so a device
    // that doesn't list VK_EXT_extended_dynamic_state fails at the last condition. The line
    // rasterization records are queried but take no part in the verdict.
    return swapchain
        && (vulkan12Properties.supportedDepthResolveModes & vk::ResolveModeFlagBits::eSampleZero)
        && isTrue(v12.descriptorBindingPartiallyBound)
        && isTrue(v12.descriptorBindingVariableDescriptorCount)
        && isTrue(v12.descriptorBindingSampledImageUpdateAfterBind)
        && isTrue(v12.separateDepthStencilLayouts)
        && isTrue(v12.shaderSampledImageArrayNonUniformIndexing)
        && isTrue(v12.descriptorIndexing)
        && isTrue(v11.multiview)
        && isTrue(v11.shaderDrawParameters)
        && isTrue(f.fillModeNonSolid)
        && isTrue(f.shaderFloat64)
        && isTrue(f.logicOp)
        && isTrue(f.geometryShader)
        && isTrue(f.tessellationShader)
        && isTrue(f.shaderTessellationAndGeometryPointSize)
        && isTrue(f.shaderSampledImageArrayDynamicIndexing)
        && isTrue(f.imageCubeArray)
        && isTrue(f.sampleRateShading)
        && isTrue(f.samplerAnisotropy)
        && isTrue(f.fragmentStoresAndAtomics)
        && isTrue(f.dualSrcBlend)
        && isTrue(f.multiDrawIndirect)
        && isTrue(f.wideLines)
        && isTrue(f.independentBlend)
        && isTrue(f.vertexPipelineStoresAndAtomics)
        && isTrue(f.drawIndirectFirstInstance)
        && isTrue(dynamicStateFeatures.extendedDynamicState);
}

// Returns 0 when the enumeration fails or finds nothing. Devices that were found but not supported
// still leave VkDevicesFound in the word, so the two outcomes can be told apart.
ResultFlags evaluatePhysicalDevices(VkInstance instance, GpuVendor glVendor, const DiagSettings& settings) {
    reportPrint(L"Preparing physical devices ...\n");
    const vk::Instance vkInstance(instance);

    std::uint32_t count = 0;
    if (vkInstance.enumeratePhysicalDevices(&count, nullptr) != vk::Result::eSuccess) {
        reportPrint(L"error: enumerate physical devices fails !\n");
        return 0;
    }
    if (count == 0) {
        reportPrint(L"error: No physical devices found !\n");
        return 0;
    }
    reportPrint(L"Enumerate %d physical device...\n", count);

    std::vector<vk::PhysicalDevice> devices;
    // The allocation is tested first, so the second call is made only with room for 'count'
    // handles.
    if (!allocateList(devices, count) ||
        vkInstance.enumeratePhysicalDevices(&count, devices.data()) != vk::Result::eSuccess) {
        reportPrint(L"error: enumerate physical devices fails !\n");
        return 0;
    }

    // The second call may have lowered 'count', so it is tested again here, and the loop stops at
    // whichever of 'count' and the list size is smaller.
    ResultFlags word = count != 0 ? ResultFlags{VkDevicesFound} : ResultFlags{0};
    bool driverUpdateNote = false;
    bool supportedLow = false;
    bool supportedSufficient = false;
    vk::PhysicalDeviceProperties2 properties;

    for (std::uint32_t i = 0; i < count && i < devices.size(); ++i) {
        const vk::PhysicalDevice device = devices[i];
        // All three checks run even when an earlier one has failed: the report then covers the
        // whole device, and the update hint below needs the driver and memory verdicts of
        // incapable devices too.
        const bool capable = checkDeviceCapabilities(device, properties);
        const DriverCheckResult driver = checkVulkanDriver(glVendor, properties, settings);
        const MemoryVerdict memory = checkDeviceMemory(device);

        std::uint32_t queueFamilies = 0;
        // Only the number of families is wanted, so no list is passed. Zero rules out support but
        // not the driver-update hint.
        device.getQueueFamilyProperties(&queueFamilies, nullptr);
        if (queueFamilies == 0) reportPrint(L"error: QueueFamily count is 0 !\n");

        const bool allowed = settings.allowsVk(driver.vendor);
        // Relies on the order of the MemoryVerdict values: Insufficient has to stay below Low.
        const bool enoughMemory = memory >= MemoryVerdict::Low;
        const bool passes = capable && enoughMemory && driver.passed;

        // Tested before everything else, so a vendor the settings exclude can add neither a vendor
        // bit nor an update hint.
        if (!allowed) {
            reportPrint(L"error: The vendor is not supported\n\n");
            reportPrint(L"* The device is NOT supported\n");
        } else if (passes && queueFamilies != 0) {
            reportPrint(L"* The device is supported\n");
            // The shifted vendor value has to land on the VkNvidia, VkAmd and VkIntel bits tested
            // after the loop. The OR keeps the bits of devices supported earlier.
            word |= static_cast<ResultFlags>(driver.vendor) << 8;
            if (memory == MemoryVerdict::Sufficient) {
                supportedSufficient = true;
            } else {
                supportedLow = true;
            }
        } else {
            reportPrint(L"* The device is NOT supported\n");
            // Looks neither at the capabilities nor at the queue families.
            if (enoughMemory && !driver.passed) {
                reportPrint(L"* Driver update could help\n");
                driverUpdateNote = true;
            }
        }
    }

    // One supported device with sufficient memory is enough to suppress the flag, whatever the
    // order of the devices; unsupported devices don't influence it.
    if (supportedLow && !supportedSufficient) word |= LowMemory;
    // The hint is given only when no vendor bit is set: if one device is supported, another's
    // outdated driver goes unflagged in the word, though the report has mentioned it.
    if ((word & (VkNvidia | VkAmd | VkIntel)) == 0 && driverUpdateNote) word |= VkDriverUpdate;

    reportPrint(L"\nSupportedVendors: %#x (", word);
    if (word & VkNvidia) reportPrint(L" NVIDIA");
    if (word & VkAmd) reportPrint(L" AMD");
    if (word & VkIntel) reportPrint(L" INTEL");
    reportPrint(L" )\n");
    return word;
}
