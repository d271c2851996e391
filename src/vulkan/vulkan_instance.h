#pragma once
// The instance extensions the probe needs, and how the offered ones are matched against
// them into the list the instance is created with.

#include <cstddef>
#include <string>
#include <vector>

// The instance extensions the program needs, all four required, in comparison order.
inline constexpr std::size_t WantedInstanceExtensionCount = 4;
extern const char* const WantedInstanceExtensions[WantedInstanceExtensionCount];

// Walks the offered names in order and, for each that equals a wanted name exactly (case
// included), appends that wanted entry to 'enabled'. True only when all four were found.
bool matchWantedInstanceExtensions(const std::vector<std::string>& offered, std::vector<const char*>& enabled);
