#pragma once
// Evaluation of every physical device of the instance: capabilities, driver, memory and
// queue families, the verdict per device and the Vulkan bits of the result.

#include <vulkan/vulkan.hpp>

#include "common/result_flags.h"
#include "settings/settings.h"
#include "common/adapter.h"

// Judges every physical device and returns the Vulkan share of the result: VkDevicesFound,
// the vendor bit of each supported device, LowMemory when every supported device has Low
// memory, VkDriverUpdate when no vendor is usable but a driver update could help. 0 when
// the enumeration fails or finds no device.
ResultFlags evaluatePhysicalDevices(VkInstance instance, GpuVendor glVendor, const DiagSettings& settings);

// The capability check: device extensions, the features of the 28 conditions and the depth
// resolve modes. Resets and fills 'properties' (its chained records are gone once this
// returns) and prints the device's name block. False without a word when the extension
// enumeration fails; 'properties' then stays empty.
bool checkDeviceCapabilities(vk::PhysicalDevice device, vk::PhysicalDeviceProperties2& properties);
