#include "vulkan/vulkan_library.h"

// Opened through the dynamic linker's search, by soname.
const char VulkanLibraryName[] = "libvulkan.so.1";

const char PlatformSurfaceExtension[] = "VK_KHR_xcb_surface";
