#pragma once
// The Vulkan collector: every Vulkan call of the probe, in the probe's order, and nothing
// else. It prints nothing and decides nothing beyond whether the next call can be made; what
// it read goes into a VulkanRecord for the judge (vulkan_judge.h). This header needs only the
// Vulkan C types, so that the run that calls the collector never parses the C++ bindings.

#include <functional>

#include <vulkan/vulkan_core.h>

#include "vulkan/vulkan_library.h"
#include "vulkan/vulkan_record.h"

using VulkanProgress = std::function<void(const VulkanRecord&)>;

// Collects through a loader library. 'progress' sees the record after each step that adds to
// it: the binding, the instance extensions, the instance creation, the enumeration, and each
// device read whole; a caller in another process streams it from there. The returned record
// has 'complete' set. 'enabledExtensions' (the process-wide EnabledExtensionList, handed
// down by the run) is refilled on the way with the wanted extensions the runtime offers.
VulkanRecord collectVulkan(const VulkanLibrary& loader, std::vector<const char*>& enabledExtensions,
                           const VulkanProgress& progress = [](const VulkanRecord&) {});

// The same over the library's vkGetInstanceProcAddr, or one that stands for the runtime in
// process (tests).
VulkanRecord collectVulkan(PFN_vkGetInstanceProcAddr getInstanceProcAddr, std::vector<const char*>& enabledExtensions,
                           const VulkanProgress& progress = [](const VulkanRecord&) {});
