#pragma once
// The Vulkan probe's entry: binds the loader, checks the instance extensions, creates a
// Vulkan 1.3 instance, evaluates the physical devices and prints the Vulkan verdict.

#include <cstddef>
#include <vector>

#include "common/result_flags.h"
#include "settings/settings.h"
#include "common/adapter.h"
#include "vulkan/vulkan_loader.h"

// The instance extensions the program needs, all four required, in comparison order.
inline constexpr std::size_t WantedInstanceExtensionCount = 4;
extern const char* const WantedInstanceExtensions[WantedInstanceExtensionCount];

// The wanted extensions the runtime offers, in the runtime's order; the entries are the
// strings of WantedInstanceExtensions themselves. Process-wide (globals.cpp).
extern std::vector<const char*> EnabledExtensionList;

// Empties and fills EnabledExtensionList; true only when all four wanted extensions are
// offered. Any enumeration result but success, VK_INCOMPLETE included, gives false.
bool checkInstanceExtensions();

// The probe over the process-wide loader. Returns 0 when it stops before the device
// evaluation, else exactly the evaluation's result word.
ResultFlags checkVulkan(GpuVendor glVendor, const DiagSettings& settings);

// The same over a given loader library.
ResultFlags checkVulkan(const VulkanLibrary& library, GpuVendor glVendor, const DiagSettings& settings);

// What follows the global binding: instance extensions, instance creation, instance binding,
// device evaluation, instance destruction and the verdict line.
ResultFlags checkVulkanInstance(GpuVendor glVendor, const DiagSettings& settings);
