#include "vulkan/vulkan_library.h"

// SystemLibrary takes a bare name from the system folder only.
const char VulkanLibraryName[] = "vulkan-1.dll";

const char PlatformSurfaceExtension[] = "VK_KHR_win32_surface";
