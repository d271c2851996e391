#pragma once
// Run-time binding of the Vulkan loader library. The program links no Vulkan library: the
// loader library is loaded at start-up, and its one export vkGetInstanceProcAddr fills the
// dispatch table (Vulkan-Hpp's default dynamic dispatcher) in two steps, the global commands
// first and the commands of the created instance later. Every Vulkan call of the probe goes
// through that table. Binding prints nothing: it says how it ended.

#include <filesystem>

#include <vulkan/vulkan.hpp>

#include "common/system.h"
#include "vulkan/vulkan_record.h"

// A loaded library that serves as a Vulkan loader, or none when loading failed. Loading
// is silent: failures show only when the probe binds the global commands.
class VulkanLibrary {
public:
    // The system's Vulkan loader library (VulkanLibraryName), loaded on first use, so that
    // only the process that asks Vulkan anything ever loads it.
    VulkanLibrary() = default;
    // Another library, by path (tests).
    explicit VulkanLibrary(const std::filesystem::path& library) : library_(library), tried_(true) {}

    bool loaded() const { return library().loaded(); }

    // An export of the library; null when it is missing or nothing is loaded. The form
    // Vulkan-Hpp expects of a loader object.
    template <typename T>
    T getProcAddress(const char* name) const {
        return reinterpret_cast<T>(library().findExport(name));
    }

private:
    const SystemLibrary& library() const;

    mutable SystemLibrary library_;
    mutable bool tried_ = false;
};

// The platform's loader library: "vulkan-1.dll" on Windows (from the system folder only),
// "libvulkan.so.1" on Linux.
extern const char VulkanLibraryName[];

// The name the platform's window-system surface extension has in the wanted instance
// extensions: "VK_KHR_win32_surface" on Windows, "VK_KHR_xcb_surface" on Linux.
extern const char PlatformSurfaceExtension[];

// Global binding over a loader library: LibraryMissing when nothing is loaded,
// EntryPointMissing when the library lacks vkGetInstanceProcAddr, else as below.
VulkanLoaderState bindGlobalCommands(const VulkanLibrary& library);

// Stores the entry point in the table and resolves, with a null instance and in this order,
// vkCreateInstance, vkEnumerateInstanceExtensionProperties, vkEnumerateInstanceLayerProperties
// and vkEnumerateInstanceVersion. A loader that answers vkCreateInstance or
// vkEnumerateInstanceExtensionProperties with null is no usable loader (CommandsMissing),
// so that nothing is ever called through a null entry.
VulkanLoaderState bindGlobalCommands(PFN_vkGetInstanceProcAddr getInstanceProcAddr);

// Instance binding: a second loader object, made on first use and released at exit before
// VulkanLoader, supplies vkGetInstanceProcAddr again; every instance-level and device-level
// command of the table is then resolved with the instance.
void bindInstanceCommands(VkInstance instance);

// The same with a given entry point. Where a core command resolves to null and the table
// pairs it with an extension alias, the alias serves (vkGetPhysicalDeviceProperties2 and
// vkGetPhysicalDeviceFeatures2 take the KHR forms).
void bindInstanceCommands(VkInstance instance, PFN_vkGetInstanceProcAddr getInstanceProcAddr);
