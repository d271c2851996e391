// The Vulkan collector through the real Vulkan loader and the fake Vulkan driver: each test
// builds a device profile, the loader finds the driver by the manifest the test names, and
// collectVulkan reads it into a record. Then a few whole Vulkan sections (collect, then
// judge) guard the report's exact text. Native builds only (the driver is a library of this
// system); the Windows path is proven end to end under Wine.

#ifndef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/globals.h"
#include "fake_icd/fake_driver.h"
#include "settings/policy.h"
#include "vulkan_features.h"
#include "vulkan_records.h"
#include "vulkan/vulkan_collect.h"
#include "vulkan/vulkan_judge.h"
#include "judged.h"

namespace {

// The expected section texts start with this, so they compare whole sections, header included.
const std::string& Header = VulkanHeader;

// Keeps the order and the repeats of the trace; the order of names has no influence on the result.
std::vector<std::string> only(const std::vector<std::string>& trace, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& call : trace) {
        if (std::find(names.begin(), names.end(), call) != names.end()) out.push_back(call);
    }
    return out;
}

// Matches whole names, so a call ending in 2KHR is not counted under the name ending in 2. The
// test of the KHR-only driver depends on that.
long countOf(const std::vector<std::string>& trace, const std::string& name) {
    return std::count(trace.begin(), trace.end(), name);
}

class VulkanCollector : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on without a
    // loader.
    void SetUp() override { ASSERT_TRUE(VulkanLoader.library().loaded()) << "no Vulkan loader library"; }

    // What one run leaves behind: the final record, the calls the driver saw, and a copy of the
    // record from each progress report.
    struct Collected {
        VulkanRecord record;
        std::vector<std::string> trace;
        std::vector<VulkanRecord> progress;
    };

    // The driver object is created before the collection and lives until the function returns, so
    // its profile is in place during the run and the trace is read before it is destroyed. The
    // callback stores copies because the record it is shown keeps growing.
    Collected collect(const FakeProfile& profile) {
        FakeDriver driver(profile);
        Collected out;
        out.record = collectVulkan(VulkanLoader, EnabledExtensionList, [&out](const VulkanRecord& r) { out.progress.push_back(r); });
        out.trace = driver.trace();
        return out;
    }
};

TEST_F(VulkanCollector, ReadsEveryDeviceWhole) {
    // Differs from the other device in its name, version, extensions, features and heaps, so
    // values that end up in the wrong record show. noHeaps() comes before the heapMib() calls,
    // because the record must hold exactly the two heaps listed here.
    const FakeDevice low = FakeDevice::amd()
                               .name("Fake Radeon Low")
                               .deviceId(7)
                               .apiVersion("1.2.198")
                               .extensions({"VK_KHR_swapchain", "VK_NV_device_diagnostic_checkpoints"})
                               .feature("wideLines", false)
                               .feature("multiview", false)
                               .depthResolveModes(0x6)
                               .noHeaps()
                               .heapMib(16384, false)
                               .heapMib(3700, true)
                               .queueFamilies(3);
    const Collected out = collect(FakeProfile{}.device(FakeDevice::nvidia()).device(low));

    const VulkanRecord& r = out.record;
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.step, VulkanStep::Enumerated);
    EXPECT_EQ(r.loader, VulkanLoaderState::Bound);
    // The loader adds its own extensions to the driver's.
    for (const char* name : {"VK_KHR_surface", "VK_KHR_xcb_surface", "VK_EXT_debug_utils",
                             "VK_KHR_get_physical_device_properties2"}) {
        EXPECT_NE(std::find(r.instanceExtensions.begin(), r.instanceExtensions.end(), name), r.instanceExtensions.end())
            << name;
    }
    // The count from the first query and the list from the second must agree, whatever the loader
    // added.
    EXPECT_EQ(r.instanceExtensions.size(), r.instanceExtensionCount);
    EXPECT_EQ(EnabledExtensionList.size(), 4u);
    EXPECT_EQ(r.createResult, 0);
    EXPECT_FALSE(r.instanceNull);
    EXPECT_EQ(r.deviceCountResult, 0);
    EXPECT_EQ(r.deviceCount, 2u);
    EXPECT_EQ(r.deviceListCount, 2u);
    ASSERT_EQ(r.devices.size(), 2u);

    // The loader may sort the devices; find each by its vendor.
    const bool nvidiaFirst = r.devices[0].vendorId == 0x10DE;
    const VulkanDeviceRecord& nv = r.devices[nvidiaFirst ? 0 : 1];
    const VulkanDeviceRecord& amd = r.devices[nvidiaFirst ? 1 : 0];

    EXPECT_EQ(nameText(nv.deviceName), "Fake GeForce");
    EXPECT_EQ(nv.driverVersion, nvidiaVersion(531, 41));
    EXPECT_EQ(nv.apiVersion, VK_MAKE_API_VERSION(0, 1, 3, 239));
    EXPECT_EQ(nv.extensions, (std::vector<std::string>{"VK_KHR_swapchain", "VK_EXT_line_rasterization",
                                                        "VK_EXT_extended_dynamic_state"}));
    EXPECT_TRUE(nv.wideLines && nv.multiview && nv.extendedDynamicState && nv.descriptorIndexing);
    EXPECT_EQ(nv.memoryHeapCount, 1u);
    // Heap sizes are in bytes while the profile speaks in MiB: 8192 << 20 is 8589934592 bytes.
    EXPECT_EQ(nv.memoryHeaps[0].size, 8192ull << 20);
    EXPECT_EQ(nv.memoryHeaps[0].flags, 1u);
    EXPECT_EQ(nv.queueFamilyCount, 1u);

    EXPECT_EQ(nameText(amd.deviceName), "Fake Radeon Low");
    EXPECT_EQ(amd.vendorId, 0x1002u);
    EXPECT_EQ(amd.deviceId, 7u);
    EXPECT_EQ(amd.driverVersion, 0x8000E0u);
    EXPECT_EQ(amd.apiVersion, VK_MAKE_API_VERSION(0, 1, 2, 198));
    EXPECT_EQ(amd.supportedDepthResolveModes, 0x6u);
    EXPECT_FALSE(amd.wideLines);
    EXPECT_FALSE(amd.multiview);
    // Not mentioned in the profile of this device, so it stays on: switching off two features must
    // not affect a third.
    EXPECT_TRUE(amd.logicOp);
    // Not listed, so not chained: the feature stays off whatever the driver would say.
    EXPECT_FALSE(amd.extendedDynamicState);
    EXPECT_EQ(amd.memoryHeapCount, 2u);
    EXPECT_EQ(amd.memoryHeaps[0].size, 16384ull << 20);
    EXPECT_EQ(amd.memoryHeaps[0].flags, 0u);
    EXPECT_EQ(amd.memoryHeaps[1].size, 3700ull << 20);
    // The slot after the last reported heap: the count is 2, so index 2 must still be zero.
    EXPECT_EQ(amd.memoryHeaps[2].size, 0u);
    EXPECT_EQ(amd.queueFamilyCount, 3u);

    // Progress after the binding, the extensions, the instance, the enumeration, each device.
    ASSERT_EQ(out.progress.size(), 6u);
    // Four steps and two devices make six reports. Those for the devices repeat the step
    // Enumerated, so only the size of the device list tells them apart.
    const VulkanStep steps[] = {VulkanStep::Bound, VulkanStep::Extensions, VulkanStep::Instance,
                                VulkanStep::Enumerated, VulkanStep::Enumerated, VulkanStep::Enumerated};
    for (std::size_t i = 0; i < out.progress.size(); ++i) {
        EXPECT_EQ(out.progress[i].step, steps[i]) << i;
        // A progress report is never marked complete; that is left to the record returned at the
        // end, so a half-finished record can be told from a whole one.
        EXPECT_FALSE(out.progress[i].complete) << i;
    }
    // The list grows 0, 1, 2: the enumeration is reported before any device is read, and each
    // device right after it was added.
    EXPECT_EQ(out.progress[3].devices.size(), 0u);
    EXPECT_EQ(out.progress[4].devices.size(), 1u);
    EXPECT_EQ(out.progress[5].devices.size(), 2u);
}

// Switches off one feature per run and checks all fields each time. If two features were stored in
// each other's fields, a run with everything on would not notice, but switching one off would
// clear the wrong field here.
TEST_F(VulkanCollector, EachFeatureLandsInItsOwnField) {
    for (const ExpectedVulkanFeature& off : ExpectedVulkanFeatures) {
        const Collected out = collect(FakeProfile{}.device(FakeDevice::nvidia().feature(off.name, false)));
        ASSERT_EQ(out.record.devices.size(), 1u) << off.name;
        const VulkanDeviceRecord& d = out.record.devices[0];
        // Compares pointers to members: the field is expected to be true unless it is the one that
        // belongs to the feature switched off.
        for (const ExpectedVulkanFeature& f : ExpectedVulkanFeatures) EXPECT_EQ(d.*f.field, f.field != off.field) << off.name << " off, " << f.name;
    }
}

TEST_F(VulkanCollector, CallsInTheProbesOrder) {
    const Collected out = collect(FakeProfile{}.device(FakeDevice::nvidia()).device(FakeDevice::intel()));
    // The loader makes calls of its own (it lists device extensions while it enumerates, and
    // around the probe's extension queries); these are the probe's own, per device.
    const std::vector<std::string> perDevice = {"vkGetPhysicalDeviceProperties2", "vkGetPhysicalDeviceFeatures2",
                                                "vkGetPhysicalDeviceMemoryProperties",
                                                "vkGetPhysicalDeviceQueueFamilyProperties"};
    std::vector<std::string> names = perDevice;
    names.insert(names.end(), {"vkCreateInstance", "vkEnumeratePhysicalDevices", "vkDestroyInstance"});
    const std::vector<std::string> calls = only(out.trace, names);
    // Guards front() and the searches below against an empty or cut-off trace.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "vkCreateInstance");
    // After the enumeration: both devices in turn, then the instance is destroyed.
    std::vector<std::string> tail = perDevice;
    // Four calls for each of the two devices and the destruction make nine entries. The devices
    // get the same calls, so it does not matter which one the loader lists first.
    tail.insert(tail.end(), perDevice.begin(), perDevice.end());
    tail.push_back("vkDestroyInstance");
    // Searching backwards finds the last enumeration, and base() of that reverse iterator points
    // to the element after it, which is where the calls per device begin.
    const auto lastEnumeration = std::find(calls.rbegin(), calls.rend(), "vkEnumeratePhysicalDevices").base();
    EXPECT_EQ(std::vector<std::string>(lastEnumeration, calls.end()), tail);
    EXPECT_EQ(countOf(out.trace, "vkCreateInstance"), 1);
    EXPECT_EQ(out.trace.back(), "vkDestroyInstance");

    // Each device's extensions are asked before its properties.
    auto queueFamilies = std::find(out.trace.begin(), out.trace.end(), "vkGetPhysicalDeviceQueueFamilyProperties");
    // The first properties call after the first device's last query is the second device's, so the
    // range between the two is where its extension query has to be. If either search finds
    // nothing, the range runs to the end or is empty, and the latter fails the check.
    auto secondProperties = std::find(queueFamilies, out.trace.end(), "vkGetPhysicalDeviceProperties2");
    EXPECT_NE(std::find(queueFamilies, secondProperties, "vkEnumerateDeviceExtensionProperties"), secondProperties);
}

TEST_F(VulkanCollector, UnterminatedDeviceNameIsReadWithinItsField) {
    const Collected out = collect(FakeProfile{}.device(FakeDevice::nvidia().name("0123456789abcdef").nameUnterminated()));
    ASSERT_EQ(out.record.devices.size(), 1u);
    // Sixteen copies of the 16-character name fill the 256 bytes, which leaves no room for a
    // terminator. Reading the field as a C string would run on into whatever follows it.
    std::string expected;
    while (expected.size() < 256) expected += "0123456789abcdef";
    EXPECT_EQ(nameText(out.record.devices[0].deviceName), expected);

    // The report prints exactly the 256 bytes of the field, then the version line.
    const std::vector<AdapterInfo> noAdapters;
    // No adapters are needed, because the check looks only for the name and version lines and not
    // at the verdict.
    const JudgedVulkan v = judgedVulkan(out.record, runFacts(noAdapters, defaultPolicy(), false, GpuVendor::Nvidia));
    // The line break before and the version line after pin both ends of the name, so one byte too
    // many or too few breaks the match. Widening char by char works because the name is plain
    // ASCII.
    EXPECT_NE(v.lines.text().find(L"\nDevice name: " + std::wstring(expected.begin(), expected.end()) +
                                  L"\nSupported Vulkan version: 1.3.239\n"),
              std::wstring::npos);
}

TEST_F(VulkanCollector, StopsWhereTheRuntimeFails) {
    struct Case {
        const char* what;
        FakeProfile profile;
        VulkanStep step;
        std::vector<std::string> absentCalls;
    };
    // Being const, the base cannot be altered by the calls below, so each case adds its own fault
    // to an unchanged profile.
    const FakeProfile base = FakeProfile{}.device(FakeDevice::nvidia());
    // The order matters: the checks after the loop pick the refused instance as cases[1] and the
    // failing list as cases[3].
    const Case cases[] = {
        {"no surface extension", base.instanceExtensions({"VK_KHR_surface", "VK_KHR_get_physical_device_properties2"}),
         VulkanStep::Extensions, {"vkCreateInstance"}},
        {"instance refused", base.createInstanceFails(VK_ERROR_INCOMPATIBLE_DRIVER), VulkanStep::Instance,
         {"vkEnumeratePhysicalDevices", "vkDestroyInstance"}},
        {"device count fails", base.failEnumerationOn("count", VK_ERROR_INITIALIZATION_FAILED), VulkanStep::Enumerated,
         {"vkGetPhysicalDeviceProperties2"}},
        // The loader asks the driver twice (count and list) for each of the program's calls.
        {"device list fails", base.failEnumerationAtCall(3, VK_ERROR_OUT_OF_HOST_MEMORY), VulkanStep::Enumerated,
         {"vkGetPhysicalDeviceProperties2"}},
        {"device list incomplete", base.failEnumerationAtCall(3, VK_INCOMPLETE), VulkanStep::Enumerated,
         {"vkGetPhysicalDeviceProperties2"}},
    };
    for (const Case& c : cases) {
        const Collected out = collect(c.profile);
        EXPECT_TRUE(out.record.complete) << c.what;
        EXPECT_EQ(out.record.step, c.step) << c.what;
        EXPECT_TRUE(out.record.devices.empty()) << c.what;
        // A stop is proven by the driver's trace as well as by the record: the calls of the next
        // step must not have reached the driver.
        for (const std::string& call : c.absentCalls) EXPECT_EQ(countOf(out.trace, call), 0) << c.what << ": " << call;
    }
    const Collected refused = collect(cases[1].profile);
    EXPECT_EQ(refused.record.createResult, VK_ERROR_INCOMPATIBLE_DRIVER);
    const Collected listFails = collect(cases[3].profile);
    // The count was served by driver calls 1 and 2, so it is already recorded as 1 when call 3,
    // the first one for the list, fails.
    EXPECT_EQ(listFails.record.deviceCount, 1u);
    EXPECT_EQ(listFails.record.deviceListResult, VK_ERROR_OUT_OF_HOST_MEMORY);
    // Enumeration failures still destroy the instance.
    EXPECT_EQ(countOf(listFails.trace, "vkDestroyInstance"), 1);
}

TEST_F(VulkanCollector, FailingExtensionEnumerationOfOneDevice) {
    struct Case {
        const char* on;
        int result;
    };
    for (const Case c : {Case{"count", VK_ERROR_INITIALIZATION_FAILED}, Case{"array", VK_ERROR_OUT_OF_HOST_MEMORY},
                         Case{"array", VK_INCOMPLETE}}) {
        const FakeDevice broken = FakeDevice::nvidia().name("Broken GeForce").failExtensionsOn(c.on, c.result);
        const Collected out = collect(FakeProfile{}.device(broken).device(FakeDevice::amd()));
        ASSERT_EQ(out.record.devices.size(), 2u) << c.on;
        // The broken device has no vendor in its record, since its properties were never read, so
        // it is found as the one that is not AMD.
        const bool brokenFirst = out.record.devices[0].vendorId != 0x1002;
        const VulkanDeviceRecord& d = out.record.devices[brokenFirst ? 0 : 1];
        // The loader fetches the driver's list for a count query too, so a failing list may
        // already fail the probe's count query.
        EXPECT_EQ(d.extensionCountResult != 0 ? d.extensionCountResult : d.extensionListResult, c.result) << c.on;
        // Nothing was queried: the properties stay empty; memory and queue families are read.
        EXPECT_EQ(d.vendorId, 0u) << c.on;
        EXPECT_EQ(nameText(d.deviceName), "") << c.on;
        // The default heap of the profile: a failed extension query skips the properties but not
        // the rest of the device, and the next device is still read.
        EXPECT_EQ(d.memoryHeaps[0].size, 8192ull << 20) << c.on;
        EXPECT_EQ(d.queueFamilyCount, 1u) << c.on;
        // The one call belongs to the AMD device; a second would mean that the broken one was
        // queried after all.
        EXPECT_EQ(countOf(out.trace, "vkGetPhysicalDeviceProperties2"), 1) << c.on;
    }
}

TEST_F(VulkanCollector, DriverWithOnlyTheKhrPropertyQueries) {
    const Collected out = collect(FakeProfile{}.device(FakeDevice::nvidia()).coreProperties2Absent());
    ASSERT_EQ(out.record.devices.size(), 1u);
    EXPECT_EQ(nameText(out.record.devices[0].deviceName), "Fake GeForce");
    // Shows that the KHR query also carries the chained feature structures and not just the basic
    // properties.
    EXPECT_TRUE(out.record.devices[0].extendedDynamicState);
    EXPECT_EQ(countOf(out.trace, "vkGetPhysicalDeviceProperties2"), 0);
    // A lower bound leaves room for calls that the loader makes itself, whereas the core name
    // above must not occur at all.
    EXPECT_GE(countOf(out.trace, "vkGetPhysicalDeviceProperties2KHR"), 1);
    EXPECT_GE(countOf(out.trace, "vkGetPhysicalDeviceFeatures2KHR"), 1);
}

TEST_F(VulkanCollector, ProfileTyposAreRefusedLoudly) {
    // In this style GoogleTest starts the test program afresh for each death test instead of going
    // on in a forked copy, which matters once threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FakeProfile base = FakeProfile{}.device(FakeDevice::nvidia());
    // The statement runs in a child process, so the abort leaves this test alive. The text is a
    // pattern searched for in the child's error output, which ties each death to the misspelt key
    // and not to some other crash.
    EXPECT_DEATH(collect(base.raw("devics", nlohmann::json::array())), "unknown key \"devics\" in the profile");
    EXPECT_DEATH(collect(FakeProfile{}.device(FakeDevice::nvidia().feature("wideLine", false))),
                 "unknown key \"wideLine\" in device 0 \"features\"");
    EXPECT_DEATH(collect(base.raw("die", {{"at", "vkCreateInstance"}, {"how", "crash"}, {"exitcode", 3}})),
                 "unknown key \"exitcode\" in \"die\"");
    EXPECT_DEATH(collect(base.delay("vkCreateInstanse", 10)), "unknown key \"vkCreateInstanse\" in \"delay\"");
}

// Whole Vulkan sections, collect then judge, as the run prints them.
class VulkanSection : public VulkanCollector {
protected:
    // Feeds the record of one collection to the judge along with the adapters and settings of the
    // fixture. A test that needs other driver dates must change adapters before it calls this.
    VulkanVerdict run(const FakeProfile& profile, GpuVendor gl = GpuVendor::Nvidia) {
        const VulkanRecord record = collect(profile).record;
        const JudgedVulkan judged = judgedVulkan(record, runFacts(adapters, settings, false, gl));
        lastText = judged.text();
        return judged.verdict;
    }
    // The section of the last run.
    std::string text(const VulkanVerdict&) const { return lastText; }
    // Overwritten by each run, and text() ignores its argument. The text of a verdict has to be
    // checked before the next run, as the test with two devices does.
    std::string lastText;

    // Adapters whose driver dates meet the default minimums.
    std::vector<AdapterInfo> adapters = {adapterOf(GpuVendor::Nvidia, 20230301), adapterOf(GpuVendor::Amd, 20230301)};
    Policy settings = defaultPolicy();
};

TEST_F(VulkanSection, OneDevicePassingEverything) {
    const VulkanVerdict v = run(FakeProfile{}.device(FakeDevice::nvidia()));
    // The same number is printed in the SupportedVendors line. The runs with a refused device
    // below share the 0x2000 but lack the 0x100, which appears here with NVIDIA as supported.
    EXPECT_EQ(v.bits, 0x2100u);
    EXPECT_EQ(text(v), Header +
                           "Preparing physical devices ...\n"
                           "Enumerate 1 physical device...\n"
                           "\nDevice name: Fake GeForce\nSupported Vulkan version: 1.3.239\n"
                           "Check driver version...\n"
                           "Checking driver date 20230301 (required 20220210)...OK\n"
                           "Check memory...\n"
                           "Heap 0 size: 8192 MB\n"
                           "Memory OK\n"
                           "* The device is supported\n"
                           "\nSupportedVendors: 0x2100 ( NVIDIA )\n"
                           "\n* Vulkan is supported \n");
}

TEST_F(VulkanSection, DevicesThatMayNotPass) {
    // An NVIDIA device with an old driver date and enough memory; then an Intel device
    // without a queue family, which the default policy refuses.
    adapters = {adapterOf(GpuVendor::Nvidia, 20220209), adapterOf(GpuVendor::Intel, 20230301)};
    // The driver date 20220209 lies one day before the required 20220210, so this is the closest
    // date that still fails. Memory passes, which leaves the date as the only reason for the
    // refusal.
    const VulkanVerdict v = run(FakeProfile{}.device(FakeDevice::nvidia()));
    // Compared with the Intel result below, 0x1000 is added, and the text has the line saying that
    // a driver update could help.
    EXPECT_EQ(v.bits, 0x3000u);
    EXPECT_EQ(text(v), Header +
                           "Preparing physical devices ...\n"
                           "Enumerate 1 physical device...\n"
                           "\nDevice name: Fake GeForce\nSupported Vulkan version: 1.3.239\n"
                           "Check driver version...\n"
                           "Checking driver date 20220209 (required 20220210)...Failed !\n"
                           "Check memory...\n"
                           "Heap 0 size: 8192 MB\n"
                           "Memory OK\n"
                           "* The device is NOT supported\n"
                           "* Driver update could help\n"
                           "\nSupportedVendors: 0x3000 ( )\n"
                           "\n* Vulkan is NOT supported !\n");

    // Uses the adapters set above, where the Intel date 20230301 meets the required 20220601. Date
    // and memory pass, so the refusal comes from the other checks and no driver update is
    // suggested.
    const VulkanVerdict intel = run(FakeProfile{}.device(FakeDevice::intel().queueFamilies(0)));
    EXPECT_EQ(intel.bits, 0x2000u);
    EXPECT_EQ(text(intel), Header +
                               "Preparing physical devices ...\n"
                               "Enumerate 1 physical device...\n"
                               "\nDevice name: Fake Iris\nSupported Vulkan version: 1.3.239\n"
                               "Check driver version...\n"
                               "Checking driver date 20230301 (required 20220601)...OK\n"
                               "Check memory...\n"
                               "Heap 0 size: 8192 MB\n"
                               "Memory OK\n"
                               "error: QueueFamily count is 0 !\n"
                               "error: The vendor is not supported\n\n"
                               "* The device is NOT supported\n"
                               "\nSupportedVendors: 0x2000 ( )\n"
                               "\n* Vulkan is NOT supported !\n");
}

TEST_F(VulkanSection, FailingDeviceEnumeration) {
    // The count query has succeeded by then, so the section still prints one device before the
    // error. Nothing was judged, and the bits stay 0.
    const VulkanVerdict v = run(FakeProfile{}.device(FakeDevice::nvidia()).failEnumerationAtCall(3, VK_INCOMPLETE));
    EXPECT_EQ(v.bits, 0u);
    EXPECT_EQ(text(v), Header +
                           "Preparing physical devices ...\n"
                           "Enumerate 1 physical device...\n"
                           "error: enumerate physical devices fails !\n"
                           "\n* Vulkan is NOT supported !\n");
}

TEST_F(VulkanSection, RuntimeRefusesTheInstance) {
    const VulkanVerdict v = run(FakeProfile{}.device(FakeDevice::nvidia()).createInstanceFails(VK_ERROR_INITIALIZATION_FAILED));
    EXPECT_EQ(v.bits, 0u);
    // The section ends with the error: neither the device lines nor a closing line about Vulkan
    // support follows.
    EXPECT_EQ(text(v), Header + "error: createInstance failed!\n");
}

}  // namespace

#endif
