#include <dlfcn.h>

#include "vulkan/vulkan_loader.h"

const char PlatformSurfaceExtension[] = "VK_KHR_xcb_surface";

VulkanLibrary::VulkanLibrary() : module_(dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL)) {}

VulkanLibrary::VulkanLibrary(const std::filesystem::path& library)
    : module_(dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)) {}

VulkanLibrary::~VulkanLibrary() {
    if (module_ != nullptr) dlclose(module_);
}

VulkanLibrary::Export VulkanLibrary::findExport(const char* name) const {
    if (module_ == nullptr) return nullptr;
    return reinterpret_cast<Export>(dlsym(module_, name));
}
