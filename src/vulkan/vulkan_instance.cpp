#include "vulkan/vulkan_instance.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "common/report.h"
#include "vulkan/vulkan_devices.h"

const char* const WantedInstanceExtensions[WantedInstanceExtensionCount] = {
    "VK_KHR_surface",
    PlatformSurfaceExtension,
    "VK_EXT_debug_utils",
    "VK_KHR_get_physical_device_properties2",
};

bool checkInstanceExtensions() {
    EnabledExtensionList.clear();
    bool found[WantedInstanceExtensionCount] = {};

    std::uint32_t count = 0;
    if (vk::enumerateInstanceExtensionProperties(nullptr, &count, nullptr) != vk::Result::eSuccess) return false;
    if (count == 0) return false;

    std::vector<vk::ExtensionProperties> available;
    try {
        available.assign(count, vk::ExtensionProperties{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    // VK_INCOMPLETE here means the list grew between the two calls.
    if (vk::enumerateInstanceExtensionProperties(nullptr, &count, available.data()) != vk::Result::eSuccess) {
        return false;
    }

    // The whole array, in the runtime's order; a smaller second count leaves empty records,
    // which match nothing.
    for (const vk::ExtensionProperties& extension : available) {
        for (std::size_t i = 0; i < WantedInstanceExtensionCount; ++i) {
            if (std::strcmp(extension.extensionName.data(), WantedInstanceExtensions[i]) == 0) {
                found[i] = true;
                EnabledExtensionList.push_back(WantedInstanceExtensions[i]);
                break;
            }
        }
    }

    for (bool f : found) {
        if (!f) return false;
    }
    return true;
}

ResultFlags checkVulkan(GpuVendor glVendor, const DiagSettings& settings) {
    return checkVulkan(VulkanLoader, glVendor, settings);
}

ResultFlags checkVulkan(const VulkanLibrary& library, GpuVendor glVendor, const DiagSettings& settings) {
    reportPrint(L"\n---------------------\nChecking Vulkan ...\n");
    if (!bindGlobalCommands(library)) return 0;
    return checkVulkanInstance(glVendor, settings);
}

ResultFlags checkVulkanInstance(GpuVendor glVendor, const DiagSettings& settings) {
    if (!checkInstanceExtensions()) {
        reportPrint(L"error: instance extension not supported !\n");
        return 0;
    }

    // Versions are the plain number 2023, not packed versions.
    const vk::ApplicationInfo application("Halvirn", 2023, "GraphicsEngine", 2023, VK_API_VERSION_1_3);
    const vk::InstanceCreateInfo createInfo({}, &application, 0, nullptr,
                                            static_cast<std::uint32_t>(EnabledExtensionList.size()),
                                            EnabledExtensionList.data());
    vk::Instance instance;
    const vk::Result created = vk::createInstance(&createInfo, nullptr, &instance);
    if (created != vk::Result::eSuccess || !instance) {
        reportPrint(L"error: createInstance failed!\n");
        return 0;
    }

    bindInstanceCommands(instance);
    const ResultFlags result = evaluatePhysicalDevices(instance, glVendor, settings);
    instance.destroy();

    if (result & (VkNvidia | VkAmd | VkIntel)) {
        reportPrint(L"\n* Vulkan is supported \n");
    } else {
        reportPrint(L"\n* Vulkan is NOT supported !\n");
    }
    return result;
}
