#pragma once
// The instance extensions the probe needs, and the process-wide list of those the runtime
// offers, which the instance is created with.

#include <cstddef>
#include <string>
#include <vector>

#include "vulkan/vulkan_loader.h"

// The instance extensions the program needs, all four required, in comparison order.
inline constexpr std::size_t WantedInstanceExtensionCount = 4;
extern const char* const WantedInstanceExtensions[WantedInstanceExtensionCount];

// Walks the offered names in order and, for each that equals a wanted name exactly (case
// included), appends that wanted entry to 'enabled'. True only when all four were found.
bool matchWantedInstanceExtensions(const std::vector<std::string>& offered, std::vector<const char*>& enabled);
