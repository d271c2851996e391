#pragma once
// The Vulkan loader library of the platform, found and loaded at run time, or none when loading
// failed. Kept apart from the binding (vulkan_collect.cpp) so that the process-wide VulkanLoader
// (app/globals.h) is declared without the Vulkan headers.

#include <filesystem>
#include <optional>

#include "common/system.h"

class VulkanLibrary {
public:
    // The system's Vulkan loader library, loaded on first use, so that only the process that
    // asks Vulkan anything ever loads it.
    VulkanLibrary() = default;
    // Another library, by path (tests).
    explicit VulkanLibrary(const std::filesystem::path& library) : library_(std::in_place, library) {}

    const SystemLibrary& library() const {
        if (!library_) {
#ifdef _WIN32
            library_.emplace("vulkan-1.dll");
#else
            library_.emplace("libvulkan.so.1");
#endif
        }
        return *library_;
    }

private:
    mutable std::optional<SystemLibrary> library_;
};
