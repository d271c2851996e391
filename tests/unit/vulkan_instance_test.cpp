// The loader binding and the instance check in process: a fake vkGetInstanceProcAddr stands
// for the Vulkan runtime, which lets a test offer any instance extension list (the real
// loader always adds VK_EXT_debug_utils) and look at the creation records. The fake never
// hands out an instance, so these runs stop before the device evaluation.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "report_capture.h"
#include "temp_dir.h"
#include "vulkan/vulkan_instance.h"

namespace {

// Runs the global binding and the instance check against a scripted runtime and compares the
// report lines, the enabled extension list and the creation records. A test fills a FakeRuntime;
// the fake entry points reach it through one global pointer, because Vulkan passes them no user
// data. bindGlobalCommands has to come first, as it puts the fakes into the default dispatch table
// that the later check calls through. The last tests leave the scripted runtime aside and use
// library files or a second lookup function.
const std::string Header = "\n---------------------\nChecking Vulkan ...\n";

struct FakeRuntime {
    std::vector<std::string> extensions;
    // Enumeration faults: the call (1-based) that fails, and with which result.
    int failCall = 0;
    // An error makes the call return before it writes anything; VK_INCOMPLETE still fills the
    // outputs and changes just the result.
    VkResult failResult = VK_ERROR_OUT_OF_HOST_MEMORY;
    // vkCreateInstance: its result; success still leaves the handle null.
    VkResult createResult = VK_ERROR_INCOMPATIBLE_DRIVER;
    bool answerCreateInstance = true;

    // Counts both kinds of call: the count query is call 1 and the list query call 2, which is how
    // failCall picks one of them.
    int enumerateCalls = 0;
    int createCalls = 0;
    std::vector<std::string> lookups;
    bool lookupsWithInstance = false;
    // What vkCreateInstance received.
    VkInstanceCreateInfo info{};
    // Copied during the call, because the records behind the info's pointers may be gone once
    // creation returns.
    VkApplicationInfo app{};
    std::string appName;
    std::string engineName;
    // Keeps the pointers and not the text, so a test can check which string objects were passed.
    std::vector<const char*> names;
};

// Null outside an InstanceCheck test. The fakes use it unchecked, so they may be called just while
// that fixture is set up.
FakeRuntime* runtime = nullptr;

VKAPI_ATTR VkResult VKAPI_CALL fakeEnumerate(const char* layer, std::uint32_t* count, VkExtensionProperties* out) {
    EXPECT_EQ(layer, nullptr);
    const int call = ++runtime->enumerateCalls;
    // Calls count from 1, so the default failCall of 0 matches none.
    if (call == runtime->failCall && runtime->failResult != VK_INCOMPLETE) return runtime->failResult;
    if (out == nullptr) {
        *count = static_cast<std::uint32_t>(runtime->extensions.size());
    } else {
        // Copies no more than the caller has room for and reports the number written, as Vulkan's
        // two-call scheme expects.
        const std::uint32_t n = std::min<std::uint32_t>(*count, static_cast<std::uint32_t>(runtime->extensions.size()));
        for (std::uint32_t i = 0; i < n; ++i) {
            std::strncpy(out[i].extensionName, runtime->extensions[i].c_str(), VK_MAX_EXTENSION_NAME_SIZE - 1);
            out[i].specVersion = 1;
        }
        *count = n;
    }
    return call == runtime->failCall ? VK_INCOMPLETE : VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fakeCreateInstance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks* allocator,
                                                  VkInstance* instance) {
    ++runtime->createCalls;
    EXPECT_EQ(allocator, nullptr);
    // The handle must come in null and is left alone, so a createResult of VK_SUCCESS yields
    // success with a null instance.
    EXPECT_EQ(*instance, VK_NULL_HANDLE);
    runtime->info = *info;
    if (info->pApplicationInfo != nullptr) {
        runtime->app = *info->pApplicationInfo;
        runtime->appName = info->pApplicationInfo->pApplicationName;
        runtime->engineName = info->pApplicationInfo->pEngineName;
    }
    runtime->names.assign(info->ppEnabledExtensionNames, info->ppEnabledExtensionNames + info->enabledExtensionCount);
    return runtime->createResult;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL fakeGetInstanceProcAddr(VkInstance instance, const char* name) {
    // Logged before the name is matched, so commands the fake does not know show up too.
    runtime->lookups.push_back(name);
    if (instance != VK_NULL_HANDLE) runtime->lookupsWithInstance = true;
    if (std::strcmp(name, "vkEnumerateInstanceExtensionProperties") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(fakeEnumerate);
    }
    if (std::strcmp(name, "vkCreateInstance") == 0 && runtime->answerCreateInstance) {
        return reinterpret_cast<PFN_vkVoidFunction>(fakeCreateInstance);
    }
    return nullptr;
}

class InstanceCheck : public ::testing::Test {
protected:
    void SetUp() override { runtime = &fake; }
    void TearDown() override { runtime = nullptr; }

    // The probe after the global binding, with the fake as the runtime.
    ResultFlags run() {
        EXPECT_TRUE(bindGlobalCommands(fakeGetInstanceProcAddr));
        return checkVulkanInstance(GpuVendor::Nvidia, policy);
    }

    // Turns the stored pointers into strings, so that comparisons go by text and not by address.
    std::vector<std::string> enabled() const { return {EnabledExtensionList.begin(), EnabledExtensionList.end()}; }

    FakeRuntime fake;
    TempDir dir;
    // Declared after dir, since members are initialized in order and this path comes from dir.
    DiagSettings policy{dir.wpath(L"tervask.ini")};
};

const std::string Surface = PlatformSurfaceExtension;

TEST_F(InstanceCheck, GlobalBindingResolvesTheFourGlobalCommandsInOrder) {
    EXPECT_TRUE(bindGlobalCommands(fakeGetInstanceProcAddr));
    EXPECT_EQ(fake.lookups, (std::vector<std::string>{"vkCreateInstance", "vkEnumerateInstanceExtensionProperties",
                                                      "vkEnumerateInstanceLayerProperties",
                                                      "vkEnumerateInstanceVersion"}));
    EXPECT_FALSE(fake.lookupsWithInstance);
    EXPECT_EQ(VULKAN_HPP_DEFAULT_DISPATCHER.vkGetInstanceProcAddr, fakeGetInstanceProcAddr);
    // The fake answers null for the layer query, yet the binding above returned true: a missing
    // layer command is tolerated.
    EXPECT_EQ(VULKAN_HPP_DEFAULT_DISPATCHER.vkEnumerateInstanceLayerProperties, nullptr);
}

TEST_F(InstanceCheck, LoaderWithoutInstanceCreationIsNoLoader) {
    fake.answerCreateInstance = false;
    // All four extensions are there, so the missing vkCreateInstance alone makes the binding fail,
    // before a single enumeration.
    fake.extensions = {"VK_KHR_surface", Surface, "VK_EXT_debug_utils", "VK_KHR_get_physical_device_properties2"};
    ReportCapture capture;
    EXPECT_FALSE(bindGlobalCommands(fakeGetInstanceProcAddr));
    EXPECT_EQ(capture.text(), "error: invalid dynamic loader!\n");
    EXPECT_EQ(fake.enumerateCalls, 0);
}

TEST_F(InstanceCheck, MissingOrUnreadableExtensionsStopTheProbe) {
    const std::vector<std::string> allFour = {"VK_KHR_surface", Surface, "VK_EXT_debug_utils",
                                              "VK_KHR_get_physical_device_properties2"};
    struct Case {
        const char* what;
        std::vector<std::string> extensions;
        int failCall;
        VkResult failResult;
        // What the list holds after the stop: names that did match stay in it, while a failed
        // query leaves it empty.
        std::vector<std::string> enabledAfter;
    };
    const Case cases[] = {
        {"no VK_EXT_debug_utils", {"VK_KHR_surface", Surface, "VK_KHR_get_physical_device_properties2"}, 0,
         VK_SUCCESS, {"VK_KHR_surface", Surface, "VK_KHR_get_physical_device_properties2"}},
        {"zero extensions", {}, 0, VK_SUCCESS, {}},
        {"names compare case-sensitively", {"VK_KHR_surface", Surface, "vk_ext_debug_utils",
         "VK_KHR_get_physical_device_properties2"}, 0, VK_SUCCESS,
         {"VK_KHR_surface", Surface, "VK_KHR_get_physical_device_properties2"}},
        {"another platform's surface", {"VK_KHR_surface", "VK_KHR_wayland_surface", "VK_EXT_debug_utils",
         "VK_KHR_get_physical_device_properties2"}, 0, VK_SUCCESS,
         {"VK_KHR_surface", "VK_EXT_debug_utils", "VK_KHR_get_physical_device_properties2"}},
        {"count query fails", allFour, 1, VK_ERROR_OUT_OF_HOST_MEMORY, {}},
        {"list query fails", allFour, 2, VK_ERROR_OUT_OF_HOST_MEMORY, {}},
        {"list query incomplete", allFour, 2, VK_INCOMPLETE, {}},
    };
    for (const Case& c : cases) {
        // Assigning in place keeps the runtime pointer valid and starts the call counter at 0
        // again, which failCall depends on.
        fake = FakeRuntime{};
        fake.extensions = c.extensions;
        fake.failCall = c.failCall;
        fake.failResult = c.failResult;
        ReportCapture capture;
        EXPECT_EQ(run(), 0u) << c.what;
        EXPECT_EQ(capture.text(), "error: instance extension not supported !\n") << c.what;
        EXPECT_EQ(fake.createCalls, 0) << c.what;
        EXPECT_EQ(enabled(), c.enabledAfter) << c.what;
    }
}

TEST_F(InstanceCheck, CreationRecordsCarryTheWantedNamesInTheRuntimesOrder) {
    // Two of the six names are not wanted and must be dropped; the other four are out of the
    // program's order.
    fake.extensions = {"VK_KHR_get_physical_device_properties2", "VK_EXT_debug_report", "VK_EXT_debug_utils",
                       "VK_KHR_surface", Surface, "VK_KHR_portability_enumeration"};
    ReportCapture capture;
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(capture.text(), "error: createInstance failed!\n");
    ASSERT_EQ(fake.createCalls, 1);

    EXPECT_EQ(fake.info.sType, VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    EXPECT_EQ(fake.info.pNext, nullptr);
    // The runtime offers portability enumeration, but its name is not enabled and no flag is set
    // for it.
    EXPECT_EQ(fake.info.flags, 0u);
    EXPECT_EQ(fake.info.enabledLayerCount, 0u);
    EXPECT_EQ(fake.info.ppEnabledLayerNames, nullptr);
    EXPECT_EQ(fake.app.sType, VK_STRUCTURE_TYPE_APPLICATION_INFO);
    EXPECT_EQ(fake.app.pNext, nullptr);
    EXPECT_EQ(fake.appName, "Halvirn");
    EXPECT_EQ(fake.app.applicationVersion, 2023u);
    EXPECT_EQ(fake.engineName, "GraphicsEngine");
    EXPECT_EQ(fake.app.engineVersion, 2023u);
    // 0x403000 is (1 << 22) | (3 << 12), Vulkan 1.3.0 in the API version encoding.
    EXPECT_EQ(fake.app.apiVersion, 0x403000u);

    // The enabled names are the program's own strings, in the order the runtime listed them.
    ASSERT_EQ(fake.info.enabledExtensionCount, 4u);
    EXPECT_EQ(fake.info.ppEnabledExtensionNames, EnabledExtensionList.data());
    const std::vector<const char*> expected = {WantedInstanceExtensions[3], WantedInstanceExtensions[2],
                                               WantedInstanceExtensions[0], WantedInstanceExtensions[1]};
    // Vectors of const char* compare by address, so equal text in other storage, such as the
    // runtime's buffer, would fail here.
    EXPECT_EQ(fake.names, expected);
}

TEST_F(InstanceCheck, RefusedCreationOrNullInstanceStopsTheProbe) {
    // VK_SUCCESS is in the list because the fake then leaves the handle null, which has to count
    // as a failure just like an error code.
    for (VkResult result : {VK_ERROR_INCOMPATIBLE_DRIVER, VK_ERROR_INITIALIZATION_FAILED, VK_ERROR_EXTENSION_NOT_PRESENT,
                            VK_SUCCESS}) {
        fake = FakeRuntime{};
        fake.extensions = {"VK_KHR_surface", Surface, "VK_EXT_debug_utils", "VK_KHR_get_physical_device_properties2"};
        fake.createResult = result;
        ReportCapture capture;
        EXPECT_EQ(run(), 0u) << result;
        EXPECT_EQ(capture.text(), "error: createInstance failed!\n") << result;
        EXPECT_EQ(fake.createCalls, 1) << result;
    }
}

TEST_F(InstanceCheck, ALaterCheckStartsWithAnEmptyList) {
    fake.extensions = {"VK_KHR_surface", Surface, "VK_EXT_debug_utils", "VK_KHR_get_physical_device_properties2"};
    ASSERT_TRUE(bindGlobalCommands(fakeGetInstanceProcAddr));
    EXPECT_TRUE(checkInstanceExtensions());
    // Both checks use one binding. Were the list not cleared at the start, the second would leave
    // 8 names in place of 4.
    EXPECT_TRUE(checkInstanceExtensions());
    EXPECT_EQ(EnabledExtensionList.size(), 4u);
}

TEST(VulkanLoaderBinding, MissingLibraryOrEntryPoint) {
    TempDir dir;
    DiagSettings policy(dir.wpath(L"tervask.ini"));
    {
        const VulkanLibrary missing(dir.path() / "no-such-vulkan-library");
        EXPECT_FALSE(missing.loaded());
        ReportCapture capture;
        EXPECT_EQ(checkVulkan(missing, GpuVendor::Nvidia, policy), 0u);
        EXPECT_EQ(capture.text(), Header + "error: invalid dynamic loader!\n");
    }
    {
#ifdef _WIN32
        const VulkanLibrary notVulkan(L"kernel32.dll");
#else
        // The math library loads but exports no vkGetInstanceProcAddr, which separates this
        // message from the one for a library that fails to load.
        const VulkanLibrary notVulkan("libm.so.6");
#endif
        // Stops here if the load failed, since the report would then be the one of the missing
        // library.
        ASSERT_TRUE(notVulkan.loaded());
        ReportCapture capture;
        EXPECT_EQ(checkVulkan(notVulkan, GpuVendor::Nvidia, policy), 0u);
        EXPECT_EQ(capture.text(), Header + "error: vkGetInstanceProcAddr is nullptr !\n");
    }
}

// Instance binding: a runtime without the core forms of the two property queries.
VKAPI_ATTR void VKAPI_CALL fakeProperties2KHR(VkPhysicalDevice, VkPhysicalDeviceProperties2*) {}
VKAPI_ATTR void VKAPI_CALL fakeFeatures2KHR(VkPhysicalDevice, VkPhysicalDeviceFeatures2*) {}
VKAPI_ATTR void VKAPI_CALL fakeDestroyInstance(VkInstance, const VkAllocationCallbacks*) {}

// Answers the two KHR names and vkDestroyInstance and gives null for the rest, so the core names
// vkGetPhysicalDeviceProperties2 and vkGetPhysicalDeviceFeatures2 are missing.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL khrOnlyGetInstanceProcAddr(VkInstance, const char* name) {
    if (std::strcmp(name, "vkGetPhysicalDeviceProperties2KHR") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(fakeProperties2KHR);
    }
    if (std::strcmp(name, "vkGetPhysicalDeviceFeatures2KHR") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(fakeFeatures2KHR);
    }
    if (std::strcmp(name, "vkDestroyInstance") == 0) return reinterpret_cast<PFN_vkVoidFunction>(fakeDestroyInstance);
    return nullptr;
}

TEST(VulkanLoaderBinding, InstanceBindingTakesTheKhrFormsWhenCoreOnesAreMissing) {
    int someInstance = 0;
    bindInstanceCommands(reinterpret_cast<VkInstance>(&someInstance), khrOnlyGetInstanceProcAddr);
    const vk::DispatchLoaderDynamic& table = VULKAN_HPP_DEFAULT_DISPATCHER;
    EXPECT_EQ(table.vkGetInstanceProcAddr, khrOnlyGetInstanceProcAddr);
    // The KHR function is stored under the core name, so later code calls one entry whichever form
    // the runtime has.
    EXPECT_EQ(table.vkGetPhysicalDeviceProperties2, fakeProperties2KHR);
    EXPECT_EQ(table.vkGetPhysicalDeviceFeatures2, fakeFeatures2KHR);
    EXPECT_EQ(table.vkDestroyInstance, fakeDestroyInstance);
    EXPECT_EQ(table.vkEnumeratePhysicalDevices, nullptr);
}

}  // namespace
