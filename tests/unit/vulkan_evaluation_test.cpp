// The physical-device evaluation in process, for what the real loader never lets through:
// an enumeration that succeeds with no device, and query chains built from a device list
// that names an extension twice. Fake entries in the dispatch table stand for the runtime.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "report_capture.h"
#include "temp_dir.h"
#include "vulkan/vulkan_devices.h"

namespace {

// Swaps single entries of the process-wide Vulkan dispatch table for fakes and runs the device
// evaluation against them. The fakes are plain functions without a context argument, so they share
// these three globals: a test fills deviceExtensions before the call, and the property and feature
// fakes leave the record types they were handed in the two chains. The fixture puts the whole
// table back after each test. The globals are not reset, so a test has to set or overwrite what it
// reads.
std::vector<std::string> deviceExtensions;
std::vector<VkStructureType> featureChain;
std::vector<VkStructureType> propertyChain;

VKAPI_ATTR VkResult VKAPI_CALL noDevices(VkInstance, std::uint32_t* count, VkPhysicalDevice*) {
    *count = 0;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL listExtensions(VkPhysicalDevice, const char*, std::uint32_t* count,
                                              VkExtensionProperties* out) {
    if (out == nullptr) {
        *count = static_cast<std::uint32_t>(deviceExtensions.size());
        return VK_SUCCESS;
    }
    // The caller's capacity and the list both bound the copy, so a smaller buffer gets the first
    // names. Duplicates are passed on as they stand.
    for (std::uint32_t i = 0; i < *count && i < deviceExtensions.size(); ++i) {
        std::strncpy(out[i].extensionName, deviceExtensions[i].c_str(), VK_MAX_EXTENSION_NAME_SIZE - 1);
    }
    return VK_SUCCESS;
}

// Records the chain's record types; a chain longer than any the probe builds is a loop.
std::vector<VkStructureType> walk(const void* head) {
    std::vector<VkStructureType> types;
    for (auto* s = static_cast<const VkBaseInStructure*>(head); s != nullptr && types.size() < 16; s = s->pNext) {
        types.push_back(s->sType);
    }
    return types;
}

VKAPI_ATTR void VKAPI_CALL recordProperties(VkPhysicalDevice, VkPhysicalDeviceProperties2* p) {
    // The chain has to be walked during the call, since checkDeviceCapabilities unlinks it before
    // it returns.
    propertyChain = walk(p);
    std::strcpy(p->properties.deviceName, "Chained Device");
    p->properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 2, 200);
}

VKAPI_ATTR void VKAPI_CALL recordFeatures(VkPhysicalDevice, VkPhysicalDeviceFeatures2* f) { featureChain = walk(f); }

class Evaluation : public ::testing::Test {
protected:
    // Copies the full table, so entries a test replaces cannot leak into a later one.
    void SetUp() override { saved = VULKAN_HPP_DEFAULT_DISPATCHER; }
    void TearDown() override { VULKAN_HPP_DEFAULT_DISPATCHER = saved; }
    vk::DispatchLoaderDynamic saved;
};

TEST_F(Evaluation, NoPhysicalDevice) {
    VULKAN_HPP_DEFAULT_DISPATCHER.vkEnumeratePhysicalDevices = noDevices;
    TempDir dir;
    DiagSettings settings(dir.wpath(L"tervask.ini"));
    int someInstance = 0;
    ReportCapture capture;
    // noDevices ignores the instance, so the address of a local int serves as a handle that is not
    // null.
    EXPECT_EQ(evaluatePhysicalDevices(reinterpret_cast<VkInstance>(&someInstance), GpuVendor::Nvidia, settings), 0u);
    EXPECT_EQ(capture.text(), "Preparing physical devices ...\nerror: No physical devices found !\n");
}

TEST_F(Evaluation, ExtensionRecordsGoInFrontOnceEach) {
    VULKAN_HPP_DEFAULT_DISPATCHER.vkEnumerateDeviceExtensionProperties = listExtensions;
    VULKAN_HPP_DEFAULT_DISPATCHER.vkGetPhysicalDeviceProperties2 = recordProperties;
    VULKAN_HPP_DEFAULT_DISPATCHER.vkGetPhysicalDeviceFeatures2 = recordFeatures;
    // Line rasterization comes first and is pushed in front of the two core records, then extended
    // dynamic state in front of that. The repeats must add nothing: linking a record a second time
    // could close the chain into a loop.
    deviceExtensions = {"VK_EXT_line_rasterization", "VK_KHR_swapchain", "VK_EXT_extended_dynamic_state",
                        "VK_EXT_line_rasterization", "VK_EXT_extended_dynamic_state"};

    vk::PhysicalDeviceProperties2 properties;
    ReportCapture capture;
    checkDeviceCapabilities(vk::PhysicalDevice(), properties);
    EXPECT_EQ(featureChain, (std::vector<VkStructureType>{
                                VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2,
                                VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT,
                                VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_FEATURES_EXT,
                                VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES,
                                VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES,
                            }));
    // Extended dynamic state brings a feature record but no property record, so this chain is one
    // shorter.
    EXPECT_EQ(propertyChain, (std::vector<VkStructureType>{
                                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2,
                                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_PROPERTIES_EXT,
                                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES,
                                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES,
                             }));
    // The name block; the chained records are not reachable afterwards.
    EXPECT_EQ(capture.text(), "\nDevice name: Chained Device\nSupported Vulkan version: 1.2.200\n");
    EXPECT_EQ(properties.pNext, nullptr);
}

}  // namespace
