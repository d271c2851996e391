#pragma once
// Run-time binding of the Vulkan loader library. The program links no Vulkan library: the
// loader library (vulkan_library.h) is loaded on first use, and its one export vkGetInstanceProcAddr fills the
// dispatch table (Vulkan-Hpp's default dynamic dispatcher) in two steps, the global commands
// first and the commands of the created instance later. Every Vulkan call of the probe goes
// through that table. Binding prints nothing: it says how it ended.

#include <vulkan/vulkan.hpp>

#include "vulkan/vulkan_library.h"
#include "vulkan/vulkan_record.h"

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
