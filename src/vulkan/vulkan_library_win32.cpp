// The one file that needs the Win32 part of the Vulkan headers (and with it <windows.h>).
#define VK_USE_PLATFORM_WIN32_KHR
#include <vulkan/vulkan.h>

#include "vulkan/vulkan_library.h"

// SystemLibrary takes a bare name from the system folder only.
const char VulkanLibraryName[] = "vulkan-1.dll";

const char PlatformSurfaceExtension[] = VK_KHR_WIN32_SURFACE_EXTENSION_NAME;
