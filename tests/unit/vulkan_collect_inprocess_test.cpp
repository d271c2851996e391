// The collector in process, for what the real Vulkan loader never lets through: a fake
// vkGetInstanceProcAddr stands for the runtime, so a test can offer an instance extension
// list without VK_EXT_debug_utils or no list at all (the loader always adds its own), fail
// the extension queries, hand out a null instance, or enumerate no device (the loader turns
// that into an error), and can see the creation records exactly as the program passes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "app/globals.h"
#include "temp_dir.h"
#include "vulkan/vulkan_collect.h"

namespace {

// The script and the log of the fake in one object. A test sets the first group of fields before
// it collects; the fake functions read them and write the counters and copies that follow. They
// receive no user pointer from Vulkan, so they reach the object through a global pointer.
// Assigning FakeRuntime{} resets both halves between two collections of one test.
struct FakeRuntime {
    std::vector<std::string> extensions;
    // Extension enumeration faults: the call (1-based) that fails, and with which result.
    int failCall = 0;
    // Has an effect only while failCall is not 0. An error code fails the query outright, while
    // VK_INCOMPLETE still delivers the data and only changes the return value.
    VkResult failResult = VK_ERROR_OUT_OF_HOST_MEMORY;
    VkResult createResult = VK_SUCCESS;
    bool nullInstance = false;  // success, but no handle
    bool answerCreateInstance = true;

    int enumerateCalls = 0;
    int createCalls = 0;
    int destroyCalls = 0;
    std::vector<std::string> lookups;
    // Set by the first lookup with a non-null instance and never cleared by the fakes, so false
    // after a run means that the probe stayed with the global commands.
    bool lookupsWithInstance = false;
    // What vkCreateInstance received.
    VkInstanceCreateInfo info{};
    VkApplicationInfo app{};
    // Copied while vkCreateInstance runs: the pointers kept in info and app need not stay valid
    // once that call has returned.
    std::string appName;
    std::string engineName;
    // Holds the caller's pointers, not copies of the text, so a test can check which strings were
    // passed and not just how they read.
    std::vector<const char*> names;
};

// The fakes dereference this without a check, so they may run only between SetUp and TearDown of
// the fixture.
FakeRuntime* runtime = nullptr;
// Only its address matters: cast to VkInstance, it is a non-null handle that fakeDestroyInstance
// can recognise.
int fakeInstanceObject = 0;

// Follows Vulkan's two-call pattern: a null array asks for the count, a second call fills the
// array. Both calls advance the counter, so in one collection failCall 1 hits the count query and
// failCall 2 the list query.
VKAPI_ATTR VkResult VKAPI_CALL fakeEnumerate(const char* layer, std::uint32_t* count, VkExtensionProperties* out) {
    EXPECT_EQ(layer, nullptr);
    const int call = ++runtime->enumerateCalls;
    // A real error leaves before the count or the array is touched. VK_INCOMPLETE has to pass on,
    // because it comes with data.
    if (call == runtime->failCall && runtime->failResult != VK_INCOMPLETE) return runtime->failResult;
    if (out == nullptr) {
        *count = static_cast<std::uint32_t>(runtime->extensions.size());
    } else {
        // The smaller of capacity and supply keeps the writes inside the caller's array: room for
        // 4 with 3 extensions offered writes 3 and reports 3.
        const std::uint32_t n = std::min<std::uint32_t>(*count, static_cast<std::uint32_t>(runtime->extensions.size()));
        for (std::uint32_t i = 0; i < n; ++i) {
            std::strncpy(out[i].extensionName, runtime->extensions[i].c_str(), VK_MAX_EXTENSION_NAME_SIZE - 1);
        }
        *count = n;
    }
    return call == runtime->failCall ? VK_INCOMPLETE : VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fakeCreateInstance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks* allocator,
                                                  VkInstance* instance) {
    ++runtime->createCalls;
    EXPECT_EQ(allocator, nullptr);
    // The handle must be null on entry because the fake leaves it alone on failure and for
    // nullInstance. The null instance test would otherwise see whatever was there before.
    EXPECT_EQ(*instance, VK_NULL_HANDLE);
    runtime->info = *info;
    if (info->pApplicationInfo != nullptr) {
        runtime->app = *info->pApplicationInfo;
        runtime->appName = info->pApplicationInfo->pApplicationName;
        runtime->engineName = info->pApplicationInfo->pEngineName;
    }
    runtime->names.assign(info->ppEnabledExtensionNames, info->ppEnabledExtensionNames + info->enabledExtensionCount);
    if (runtime->createResult == VK_SUCCESS && !runtime->nullInstance) {
        *instance = reinterpret_cast<VkInstance>(&fakeInstanceObject);
    }
    return runtime->createResult;
}

// Gives the same answer to a count query and a list query: success with zero devices, so the array
// is never written.
VKAPI_ATTR VkResult VKAPI_CALL noDevices(VkInstance, std::uint32_t* count, VkPhysicalDevice*) {
    *count = 0;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL fakeDestroyInstance(VkInstance instance, const VkAllocationCallbacks*) {
    EXPECT_EQ(instance, reinterpret_cast<VkInstance>(&fakeInstanceObject));
    ++runtime->destroyCalls;
}

// Logs each name before answering, including those it answers with null. The layer and version
// queries are such names, and binding is still expected to succeed without them; a missing
// vkCreateInstance is what makes it fail.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL fakeGetInstanceProcAddr(VkInstance instance, const char* name) {
    runtime->lookups.push_back(name);
    if (instance != VK_NULL_HANDLE) {
        runtime->lookupsWithInstance = true;
        if (std::strcmp(name, "vkEnumeratePhysicalDevices") == 0) return reinterpret_cast<PFN_vkVoidFunction>(noDevices);
        if (std::strcmp(name, "vkDestroyInstance") == 0) return reinterpret_cast<PFN_vkVoidFunction>(fakeDestroyInstance);
        return nullptr;
    }
    if (std::strcmp(name, "vkEnumerateInstanceExtensionProperties") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(fakeEnumerate);
    }
    if (std::strcmp(name, "vkCreateInstance") == 0 && runtime->answerCreateInstance) {
        return reinterpret_cast<PFN_vkVoidFunction>(fakeCreateInstance);
    }
    return nullptr;
}

const std::string Surface = PlatformSurfaceExtension;
// Uses Surface, so it has to stay below it: objects of one source file are initialised in the
// order they are written.
const std::vector<std::string> AllFour = {"VK_KHR_surface", Surface, "VK_EXT_debug_utils",
                                          "VK_KHR_get_physical_device_properties2"};

class InProcessCollector : public ::testing::Test {
protected:
    // Keeps a copy of the process-wide dispatcher for TearDown to put back. Pointers to the fakes
    // left in it would reach a null runtime in a later test.
    void SetUp() override {
        runtime = &fake;
        saved = VULKAN_HPP_DEFAULT_DISPATCHER;
    }
    void TearDown() override {
        runtime = nullptr;
        VULKAN_HPP_DEFAULT_DISPATCHER = saved;
    }
    // The enabled names come back through the global EnabledExtensionList, not through the record,
    // which is why enabled() reads that list after the run.
    VulkanRecord collect() { return collectVulkan(fakeGetInstanceProcAddr, EnabledExtensionList); }
    std::vector<std::string> enabled() const { return {EnabledExtensionList.begin(), EnabledExtensionList.end()}; }

    FakeRuntime fake;
    vk::DispatchLoaderDynamic saved;
};

TEST_F(InProcessCollector, GlobalBindingResolvesTheFourGlobalCommandsInOrder) {
    // No instance extension is offered, so the probe stops before it could look up anything else.
    EXPECT_EQ(collect().loader, VulkanLoaderState::Bound);
    EXPECT_EQ(fake.lookups, (std::vector<std::string>{"vkCreateInstance", "vkEnumerateInstanceExtensionProperties",
                                                      "vkEnumerateInstanceLayerProperties",
                                                      "vkEnumerateInstanceVersion"}));
    EXPECT_FALSE(fake.lookupsWithInstance);

    // Assigning in place keeps the address that runtime points to, and empties the lookups and
    // counters of the first half.
    fake = FakeRuntime{};
    fake.answerCreateInstance = false;
    const VulkanRecord r = collect();
    EXPECT_EQ(r.loader, VulkanLoaderState::CommandsMissing);
    EXPECT_EQ(r.step, VulkanStep::Bound);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(fake.enumerateCalls, 0);
}

TEST_F(InProcessCollector, MissingOrUnreadableInstanceExtensions) {
    struct Case {
        const char* what;
        std::vector<std::string> extensions;
        int failCall;
        VkResult failResult;
        std::vector<std::string> enabledAfter;
    };
    const Case cases[] = {
        {"no VK_EXT_debug_utils", {"VK_KHR_surface", Surface, "VK_KHR_get_physical_device_properties2"}, 0, VK_SUCCESS,
         {"VK_KHR_surface", Surface, "VK_KHR_get_physical_device_properties2"}},
        {"zero extensions", {}, 0, VK_SUCCESS, {}},
        {"count query fails", AllFour, 1, VK_ERROR_OUT_OF_HOST_MEMORY, {}},
        {"list query fails", AllFour, 2, VK_ERROR_OUT_OF_HOST_MEMORY, {}},
        {"list query incomplete", AllFour, 2, VK_INCOMPLETE, {}},
    };
    for (const Case& c : cases) {
        fake = FakeRuntime{};
        fake.extensions = c.extensions;
        fake.failCall = c.failCall;
        fake.failResult = c.failResult;
        const VulkanRecord r = collect();
        EXPECT_TRUE(r.complete) << c.what;
        EXPECT_EQ(r.step, VulkanStep::Extensions) << c.what;
        EXPECT_EQ(fake.createCalls, 0) << c.what;
        // An earlier case leaves three names in the global list, so the empty lists expected after
        // it also show that each collection starts from an empty one. Even VK_INCOMPLETE, where
        // the fake did fill the array, must enable nothing.
        EXPECT_EQ(enabled(), c.enabledAfter) << c.what;
        // At most one query fails per case, and the other result must read VK_SUCCESS. With
        // failCall 2 and VK_INCOMPLETE, the count result is VK_SUCCESS and the list result
        // VK_INCOMPLETE.
        EXPECT_EQ(r.instanceExtensionCountResult, c.failCall == 1 ? c.failResult : VK_SUCCESS) << c.what;
        EXPECT_EQ(r.instanceExtensionListResult, c.failCall == 2 ? c.failResult : VK_SUCCESS) << c.what;
    }
    // The names as offered, in the runtime's order.
    fake = FakeRuntime{};
    fake.extensions = {"VK_KHR_surface", Surface, "VK_KHR_get_physical_device_properties2"};
    EXPECT_EQ(collect().instanceExtensions, fake.extensions);
}

TEST_F(InProcessCollector, CreationRecordsCarryTheWantedNamesInTheRuntimesOrder) {
    fake.extensions = {"VK_KHR_get_physical_device_properties2", "VK_EXT_debug_report", "VK_EXT_debug_utils",
                       "VK_KHR_surface", Surface, "VK_KHR_portability_enumeration"};
    // Refusing the instance ends the probe at this step, but the fake has already copied what it
    // was given.
    fake.createResult = VK_ERROR_INCOMPATIBLE_DRIVER;
    const VulkanRecord r = collect();
    EXPECT_EQ(r.step, VulkanStep::Instance);
    EXPECT_EQ(r.createResult, VK_ERROR_INCOMPATIBLE_DRIVER);
    ASSERT_EQ(fake.createCalls, 1);

    EXPECT_EQ(fake.info.sType, VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    EXPECT_EQ(fake.info.pNext, nullptr);
    EXPECT_EQ(fake.info.flags, 0u);
    EXPECT_EQ(fake.info.enabledLayerCount, 0u);
    EXPECT_EQ(fake.info.ppEnabledLayerNames, nullptr);
    EXPECT_EQ(fake.app.sType, VK_STRUCTURE_TYPE_APPLICATION_INFO);
    EXPECT_EQ(fake.app.pNext, nullptr);
    EXPECT_EQ(fake.appName, "Halvirn");
    EXPECT_EQ(fake.app.applicationVersion, 2023u);
    EXPECT_EQ(fake.engineName, "GraphicsEngine");
    EXPECT_EQ(fake.app.engineVersion, 2023u);
    // Vulkan packs the major version from bit 22 and the minor from bit 12: (1 << 22) + (3 << 12)
    // = 0x403000, which is 1.3.0.
    EXPECT_EQ(fake.app.apiVersion, 0x403000u);

    // The enabled names are the program's own strings, in the order the runtime listed them.
    ASSERT_EQ(fake.info.enabledExtensionCount, 4u);
    EXPECT_EQ(fake.info.ppEnabledExtensionNames, EnabledExtensionList.data());
    // Of the six names offered, the second and the last are not wanted and drop out. The rest keep
    // the runtime's order, which gives the indices 3, 2, 0, 1. The comparison is by address, as
    // both vectors hold pointers.
    const std::vector<const char*> expected = {WantedInstanceExtensions[3], WantedInstanceExtensions[2],
                                               WantedInstanceExtensions[0], WantedInstanceExtensions[1]};
    EXPECT_EQ(fake.names, expected);
}

// A result of VK_SUCCESS is not enough to go on: the probe has to look at the handle too, before
// it resolves any command with it.
TEST_F(InProcessCollector, NullInstanceStopsTheProbe) {
    fake.extensions = AllFour;
    fake.nullInstance = true;
    const VulkanRecord r = collect();
    EXPECT_EQ(r.step, VulkanStep::Instance);
    EXPECT_EQ(r.createResult, VK_SUCCESS);
    EXPECT_TRUE(r.instanceNull);
    EXPECT_FALSE(fake.lookupsWithInstance);
}

TEST_F(InProcessCollector, NoPhysicalDevice) {
    fake.extensions = AllFour;
    std::vector<VulkanStep> progress;
    const VulkanRecord r =
        collectVulkan(fakeGetInstanceProcAddr, EnabledExtensionList, [&progress](const VulkanRecord& p) { progress.push_back(p.step); });
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.step, VulkanStep::Enumerated);
    EXPECT_EQ(r.deviceCountResult, VK_SUCCESS);
    EXPECT_EQ(r.deviceCount, 0u);
    EXPECT_TRUE(r.devices.empty());
    EXPECT_EQ(fake.destroyCalls, 1);
    // One report per step and none after the enumeration, since the further reports come one per
    // device.
    EXPECT_EQ(progress, (std::vector<VulkanStep>{VulkanStep::Bound, VulkanStep::Extensions, VulkanStep::Instance,
                                                 VulkanStep::Enumerated}));
}

// Runs without the fixture, as the fakes are never called here.
TEST(VulkanLoaderBinding, MissingLibraryOrEntryPoint) {
    TempDir dir;
    const VulkanLibrary missing(dir.path() / "no-such-vulkan-library");
    EXPECT_FALSE(missing.library().loaded());
    VulkanRecord r = collectVulkan(missing, EnabledExtensionList);
    EXPECT_EQ(r.loader, VulkanLoaderState::LibraryMissing);
    EXPECT_EQ(r.step, VulkanStep::Bound);
    EXPECT_TRUE(r.complete);

#ifdef _WIN32
    const VulkanLibrary notVulkan(L"kernel32.dll");
#else
    const VulkanLibrary notVulkan("libm.so.6");
#endif
    // Without this the second half could pass through a library that failed to load, which is the
    // case already covered above.
    ASSERT_TRUE(notVulkan.library().loaded());
    r = collectVulkan(notVulkan, EnabledExtensionList);
    EXPECT_EQ(r.loader, VulkanLoaderState::EntryPointMissing);
    EXPECT_TRUE(r.complete);
}

}  // namespace
