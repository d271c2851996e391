/*
 * Checks the offered instance extension names against a fixed table, leaving the matches in the
 * caller's list in offered order.
 */
#include "vulkan/vulkan_instance.h"

#include "vulkan/vulkan_library.h"

const char* const WantedInstanceExtensions[WantedInstanceExtensionCount] = {
    "VK_KHR_surface",
    PlatformSurfaceExtension,
    "VK_EXT_debug_utils",
    "VK_KHR_get_physical_device_properties2",
};

bool matchWantedInstanceExtensions(const std::vector<std::string>& offered, std::vector<const char*>& enabled) {
    bool found[WantedInstanceExtensionCount] = {};
    for (const std::string& name : offered) {
        for (std::size_t i = 0; i < WantedInstanceExtensionCount; ++i) {
            if (name == WantedInstanceExtensions[i]) {
                found[i] = true;
                // Appends the table's pointer, not the offered string's, so the entry does not
                // depend on the lifetime of 'offered'.
                enabled.push_back(WantedInstanceExtensions[i]);
                break;
            }
        }
    }
    // With three of four found the result is false, yet 'enabled' keeps those three.
    for (bool f : found) {
        if (!f) return false;
    }
    return true;
}
