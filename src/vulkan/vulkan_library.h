#pragma once
// The Vulkan loader library of the platform, found and loaded at run time. Kept apart from
// the binding (vulkan_loader.h) so that the process-wide VulkanLoader (app/globals.h) is
// declared without the Vulkan headers; vulkan_library_linux.cpp and vulkan_library_win32.cpp
// name the platform's library and surface extension.

#include <filesystem>

#include "common/system.h"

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
