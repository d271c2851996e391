/*
 * Matches offered extension names by content against a fixed wanted list, collecting hits and
 * telling whether none is missing.
 */
#include "vulkan/vulkan_record.h"

#include <algorithm>

const char* const WantedInstanceExtensions[4] = {
    "VK_KHR_surface",
    PlatformSurfaceExtension,
    "VK_EXT_debug_utils",
    "VK_KHR_get_physical_device_properties2",
};

bool matchWantedInstanceExtensions(const std::vector<std::string>& offered, std::vector<const char*>& enabled) {
    for (const std::string& name : offered) {
        const auto wanted = std::ranges::find(WantedInstanceExtensions, name);
        // Points at the table's literal, which outlives 'offered'; a name offered twice is
        // appended twice.
        if (wanted != std::ranges::end(WantedInstanceExtensions)) enabled.push_back(*wanted);
    }
    // Searches from the wanted side, so four hits that include a duplicate still give false.
    const auto isOffered = [&offered](const char* wanted) { return std::ranges::find(offered, wanted) != offered.end(); };
    return std::ranges::all_of(WantedInstanceExtensions, isOffered);
}
