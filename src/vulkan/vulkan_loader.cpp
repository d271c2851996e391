#include "vulkan/vulkan_loader.h"

// The one dispatch table of the program.
VULKAN_HPP_DEFAULT_DISPATCH_LOADER_DYNAMIC_STORAGE

const SystemLibrary& VulkanLibrary::library() const {
    if (!tried_) {
        tried_ = true;
        library_ = SystemLibrary(VulkanLibraryName);
    }
    return library_;
}

VulkanLoaderState bindGlobalCommands(const VulkanLibrary& library) {
    if (!library.loaded()) return VulkanLoaderState::LibraryMissing;
    const auto getInstanceProcAddr = library.getProcAddress<PFN_vkGetInstanceProcAddr>("vkGetInstanceProcAddr");
    if (getInstanceProcAddr == nullptr) return VulkanLoaderState::EntryPointMissing;
    return bindGlobalCommands(getInstanceProcAddr);
}

VulkanLoaderState bindGlobalCommands(PFN_vkGetInstanceProcAddr getInstanceProcAddr) {
    vk::DispatchLoaderDynamic& table = VULKAN_HPP_DEFAULT_DISPATCHER;
    table.init(getInstanceProcAddr);
    if (table.vkCreateInstance == nullptr || table.vkEnumerateInstanceExtensionProperties == nullptr) {
        return VulkanLoaderState::CommandsMissing;
    }
    return VulkanLoaderState::Bound;
}

void bindInstanceCommands(VkInstance instance) {
    // Loading the library again only adds a reference to the module VulkanLoader holds; the
    // object lives until exit and is released before VulkanLoader, which was made earlier.
    static const VulkanLibrary instanceLoader;
    auto getInstanceProcAddr = instanceLoader.getProcAddress<PFN_vkGetInstanceProcAddr>("vkGetInstanceProcAddr");
    if (getInstanceProcAddr == nullptr) {
        // The same module answered for the global binding; keep its entry point.
        getInstanceProcAddr = VULKAN_HPP_DEFAULT_DISPATCHER.vkGetInstanceProcAddr;
    }
    bindInstanceCommands(instance, getInstanceProcAddr);
}

void bindInstanceCommands(VkInstance instance, PFN_vkGetInstanceProcAddr getInstanceProcAddr) {
    // No device is given: the device stage of the dispatcher never runs.
    VULKAN_HPP_DEFAULT_DISPATCHER.init(instance, getInstanceProcAddr);
}
