// The Vulkan judge: records in, report lines and bits out. Records are built here field by
// field, so every path of the judge is reachable, including those no runtime here produces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "judged.h"
#include "default_policy.h"
#include "vulkan_features.h"
#include "vulkan_records.h"
#include "vulkan/vulkan_judge.h"

namespace {

// Hands the judge hand-built records and compares the report text, the result bits and the
// per-device checks it returns. A test usually starts from goodDevice(), spoils one field, wraps
// the device with recordWith() and judges it against the fixture's adapters and settings, so a
// changed outcome points at that field. The tests follow the order of the report: loader and
// instance, driver, memory, capabilities, then whole devices, several devices and records cut
// short. Expected lines are spelled out or cut from a full report, so a change of wording in the
// judge shows up here.
const std::string& Header = VulkanHeader;

// The text from the first 'from' up to the next 'to' after it (without it).
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t begin = text.find(from);
    // A missing start gives a text that matches no expected section, so the failure message names
    // the marker.
    if (begin == std::string::npos) return "<no " + from + ">";
    // Searches behind 'from', so an end marker that also occurs inside the start marker is not
    // taken.
    const std::size_t end = text.find(to, begin + from.size());
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

class VulkanJudge : public ::testing::Test {
protected:

    JudgedVulkan judge(const VulkanRecord& record, GpuVendor gl = GpuVendor::Nvidia) const {
        // The facts are built anew on each call, so a test may change adapters or settings between
        // two calls.
        return judgedVulkan(record, runFacts(adapters, settings, false, gl));
    }
    // One device judged in a whole record: its section of the report, and its verdict.
    JudgedVulkan judgeOne(const VulkanDeviceRecord& device, GpuVendor gl = GpuVendor::Nvidia) const {
        return judge(recordWith({device}), gl);
    }

    // Adapters whose driver dates meet the default minimums.
    std::vector<AdapterInfo> adapters = {adapterOf(GpuVendor::Nvidia, 20230301), adapterOf(GpuVendor::Amd, 20230301),
                                         adapterOf(GpuVendor::Intel, 20230301)};
    // By the expected lines below, the minimum dates are 20220210 for NVIDIA, 20220428 for AMD and
    // 20220601 for Intel.
    Policy settings = defaultPolicy();
};

TEST_F(VulkanJudge, StopsBeforeTheDeviceEvaluation) {
    const std::string noExtension = "error: instance extension not supported !\n";
    // Printed after a stop in the device enumeration; the stops before it end with their error
    // line.
    const std::string notSupported = "\n* Vulkan is NOT supported !\n";
    struct Case {
        const char* what;
        void (*change)(VulkanRecord&);
        std::string section;
    };
    // Results are stored as plain numbers: 5 is VK_INCOMPLETE, which is positive and still has to
    // count as a failure.
    const Case cases[] = {
        {"no loader library", [](VulkanRecord& r) { r.step = VulkanStep::Bound; r.loader = VulkanLoaderState::LibraryMissing; },
         "error: invalid dynamic loader!\n"},
        {"no vkGetInstanceProcAddr", [](VulkanRecord& r) { r.step = VulkanStep::Bound; r.loader = VulkanLoaderState::EntryPointMissing; },
         "error: vkGetInstanceProcAddr is nullptr !\n"},
        {"no vkCreateInstance", [](VulkanRecord& r) { r.step = VulkanStep::Bound; r.loader = VulkanLoaderState::CommandsMissing; },
         "error: invalid dynamic loader!\n"},
        {"no VK_EXT_debug_utils", [](VulkanRecord& r) { r.step = VulkanStep::Extensions; r.instanceExtensions.erase(r.instanceExtensions.begin() + 2); },
         noExtension},
        {"zero instance extensions", [](VulkanRecord& r) {
             r.step = VulkanStep::Extensions; r.instanceExtensions.clear(); r.instanceExtensionCount = 0; },
         noExtension},
        {"names compare case-sensitively", [](VulkanRecord& r) { r.step = VulkanStep::Extensions; r.instanceExtensions[2] = "vk_ext_debug_utils"; },
         noExtension},
        {"another platform's surface", [](VulkanRecord& r) { r.step = VulkanStep::Extensions; r.instanceExtensions[1] = "VK_KHR_wayland_surface"; },
         noExtension},
        {"extension count fails", [](VulkanRecord& r) { r.step = VulkanStep::Extensions; r.instanceExtensionCountResult = -1; },
         noExtension},
        {"extension list incomplete", [](VulkanRecord& r) { r.step = VulkanStep::Extensions; r.instanceExtensionListResult = 5; },
         noExtension},
        {"instance refused", [](VulkanRecord& r) { r.step = VulkanStep::Instance; r.createResult = -9; },
         "error: createInstance failed!\n"},
        {"null instance", [](VulkanRecord& r) { r.step = VulkanStep::Instance; r.instanceNull = true; },
         "error: createInstance failed!\n"},
        {"device count fails", [](VulkanRecord& r) { r.deviceCountResult = -3; },
         "Preparing physical devices ...\nerror: enumerate physical devices fails !\n" + notSupported},
        {"no physical device", [](VulkanRecord& r) { r.deviceCount = r.deviceListCount = 0; r.devices.clear(); },
         "Preparing physical devices ...\nerror: No physical devices found !\n" + notSupported},
        {"device list incomplete", [](VulkanRecord& r) { r.deviceListResult = 5; r.devices.clear(); },
         "Preparing physical devices ...\nEnumerate 1 physical device...\nerror: enumerate physical devices fails !\n" +
             notSupported},
    };
    for (const Case& c : cases) {
        VulkanRecord record = recordWith({goodDevice()});
        c.change(record);
        // Has to follow change(), since the cases edit the extension names that are matched here.
        rematchInstanceExtensions(record);
        const JudgedVulkan v = judge(record);
        EXPECT_EQ(v.text(), Header + c.section) << c.what;
        // No bit at all, whereas the refused devices further down leave 0x2000 set.
        EXPECT_EQ(v.verdict.bits, 0u) << c.what;
    }
}

TEST_F(VulkanJudge, DriverCheck) {
    // The first date of each vendor equals that vendor's minimum, so a pass shows that the limit
    // itself is accepted. The second NVIDIA adapter has a date that would fail if it were chosen.
    adapters = {adapterOf(GpuVendor::Intel, 20220601), adapterOf(GpuVendor::Nvidia, 20220210),
                adapterOf(GpuVendor::Amd, 20220428), adapterOf(GpuVendor::Nvidia, 19990101)};
    const std::string version = "Check driver version...\n";
    const std::string dateOk = "Checking driver date 20220210 (required 20220210)...OK\n";
    // A version that is too old ends the check before the date line.
    const std::string wrong = version + "error: wrong driver version !\n";
    struct Case {
        const char* what;
        GpuVendor gl;
        std::uint32_t vendorId;
        std::uint32_t driverVersion;
        bool passed;
        GpuVendor vendor;
        std::string lines;
    };
    // The major number is compared before the minor one: 512.0 passes, while 510.255 fails against
    // 511.79 in spite of its larger minor. An NVIDIA device passes with OpenGL on NVIDIA,
    // Microsoft or an unknown vendor but not on Intel or AMD, and that test comes before the
    // version, so the 400.0 driver gets the vendor message. The AMD and Intel devices pass with
    // OpenGL on NVIDIA.
    const Case cases[] = {
        // The first NVIDIA adapter of the list decides the date, not the second.
        {"nvidia 511.79", GpuVendor::Nvidia, 0x10DE, nvidiaVersion(511, 79), true, GpuVendor::Nvidia, version + dateOk},
        {"nvidia 511.78", GpuVendor::Nvidia, 0x10DE, nvidiaVersion(511, 78), false, GpuVendor::Nvidia, wrong},
        {"nvidia 512.0", GpuVendor::Nvidia, 0x10DE, nvidiaVersion(512, 0), true, GpuVendor::Nvidia, version + dateOk},
        {"nvidia 510.255", GpuVendor::Nvidia, 0x10DE, nvidiaVersion(510, 255), false, GpuVendor::Nvidia, wrong},
        {"gl on microsoft", GpuVendor::Microsoft, 0x10DE, nvidiaVersion(531, 0), true, GpuVendor::Nvidia, version + dateOk},
        {"gl on nothing", GpuVendor::Unknown, 0x10DE, nvidiaVersion(531, 0), true, GpuVendor::Nvidia, version + dateOk},
        {"gl on intel", GpuVendor::Intel, 0x10DE, nvidiaVersion(531, 0), false, GpuVendor::Nvidia,
         version + "error: Vendor must be the same as for OpenGL !\n"},
        {"gl on amd, old driver", GpuVendor::Amd, 0x10DE, nvidiaVersion(400, 0), false, GpuVendor::Nvidia,
         version + "error: Vendor must be the same as for OpenGL !\n"},
        {"amd 0x8000d7, gl on nvidia", GpuVendor::Nvidia, 0x1002, 0x8000D7, true, GpuVendor::Amd,
         version + "Checking driver date 20220428 (required 20220428)...OK\n"},
        {"amd 0x8000d6", GpuVendor::Amd, 0x1002, 0x8000D6, false, GpuVendor::Amd, wrong},
        {"intel: no version test", GpuVendor::Nvidia, 0x8086, 0, true, GpuVendor::Intel,
         version + "Checking driver date 20220601 (required 20220601)...OK\n"},
        {"other vendor", GpuVendor::Nvidia, 0x10005, nvidiaVersion(600, 0), false, GpuVendor::Unknown,
         version + "error: Adapter info not found !\n"},
    };
    for (const Case& c : cases) {
        const JudgedVulkan v = judgeOne(goodDevice(c.vendorId, "x", c.driverVersion), c.gl);
        const Check<DeviceCheck>* driver = findCheck(v.verdict.devices[0].checks, DeviceCheck::Driver);
        ASSERT_NE(driver, nullptr) << c.what;
        EXPECT_EQ(driver->passed, c.passed) << c.what;
        EXPECT_EQ(v.verdict.devices[0].vendor, c.vendor) << c.what;
        EXPECT_EQ(between(v.text(), "Check driver version...\n", "Check memory...\n"), c.lines) << c.what;
    }
}

TEST_F(VulkanJudge, DriverDateAndMissingAdapters) {
    struct Case {
        std::vector<AdapterInfo> adapters;
        std::uint32_t vendorId;
        bool passed;
        std::string lines;
    };
    // The first row is one day short of the minimum, and a date of 0 fails like an early date and
    // is printed as it is. An NVIDIA device does not borrow the date of the AMD adapter.
    const Case cases[] = {
        {{adapterOf(GpuVendor::Amd, 20220427)}, 0x1002, false,
         "Checking driver date 20220427 (required 20220428)...Failed !\n"},
        {{adapterOf(GpuVendor::Amd, 0)}, 0x1002, false, "Checking driver date 0 (required 20220428)...Failed !\n"},
        {{adapterOf(GpuVendor::Amd, 20230101)}, 0x10DE, false, "error: Adapter info not found !\n"},
        // A device of no known vendor beside an adapter of no known vendor: nothing more.
        {{adapterOf(GpuVendor::Unknown, 20230101)}, 0x1AF4, false, ""},
    };
    for (const Case& c : cases) {
        adapters = c.adapters;
        // 0x8000D7 is the lowest AMD version that passes, so in the AMD rows the date alone
        // decides; an unknown OpenGL vendor keeps the vendor comparison out of play.
        const JudgedVulkan v = judgeOne(goodDevice(c.vendorId, "x", 0x8000D7), GpuVendor::Unknown);
        EXPECT_EQ(findCheck(v.verdict.devices[0].checks, DeviceCheck::Driver)->passed, c.passed) << c.lines;
        EXPECT_EQ(between(v.text(), "Check driver version...\n", "Check memory...\n"),
                  "Check driver version...\n" + c.lines);
    }
}

TEST_F(VulkanJudge, FirstLargeDeviceLocalHeapDecides) {
    struct Case {
        const char* what;
        std::vector<VulkanHeap> heaps;
        MemoryVerdict verdict;
        std::string lines;
    };
    // The limits are strict: a device-local heap decides once it is above 1700 MiB, and is
    // sufficient above 3700 MiB. In the first row 1700 does not decide and the walk goes on to
    // 2048, which gives Low. A second value of 1 marks a device-local heap; host heaps are printed
    // but passed over. Sizes are printed in whole MB, so 1700 MiB plus one byte still reads 1700.
    // The 64ull << 30 bytes of the 64-bit row do not fit into 32 bits.
    const Case cases[] = {
        {"exactly 1700 MiB is not enough, the walk goes on", {{1700 * MiB, 1}, {2048 * MiB, 1}}, MemoryVerdict::Low,
         "Heap 0 size: 1700 MB\nHeap 1 size: 2048 MB\nMemory less than 4GB\n"},
        {"one byte above 1700 MiB", {{1700 * MiB + 1, 1}}, MemoryVerdict::Low, "Heap 0 size: 1700 MB\nMemory less than 4GB\n"},
        {"exactly 3700 MiB is low", {{3700 * MiB, 1}}, MemoryVerdict::Low, "Heap 0 size: 3700 MB\nMemory less than 4GB\n"},
        {"one byte above 3700 MiB", {{3700 * MiB + 1, 1}}, MemoryVerdict::Sufficient, "Heap 0 size: 3700 MB\nMemory OK\n"},
        {"big host heap beside a small local one", {{16384 * MiB, 0}, {1024 * MiB, 1}}, MemoryVerdict::Insufficient,
         "Heap 0 size: 16384 MB\nHeap 1 size: 1024 MB\nError ! Memory is less than 2GB !\n"},
        {"big host heap, then a big local one", {{16384 * MiB, 0}, {8192 * MiB, 1}}, MemoryVerdict::Sufficient,
         "Heap 0 size: 16384 MB\nHeap 1 size: 8192 MB\nMemory OK\n"},
        {"heaps behind the deciding one are not printed", {{2048 * MiB, 1}, {8192 * MiB, 1}}, MemoryVerdict::Low,
         "Heap 0 size: 2048 MB\nMemory less than 4GB\n"},
        {"64-bit sizes", {{64ull << 30, 1}}, MemoryVerdict::Sufficient, "Heap 0 size: 65536 MB\nMemory OK\n"},
        {"no heap at all", {}, MemoryVerdict::Insufficient, "Error ! Memory is less than 2GB !\n"},
    };
    for (const Case& c : cases) {
        const JudgedVulkan v = judgeOne(withHeaps(goodDevice(), c.heaps));
        EXPECT_EQ(v.verdict.devices[0].memory, c.verdict) << c.what;
        EXPECT_EQ(between(v.text(), "Check memory...\n", "* The device"), "Check memory...\n" + c.lines) << c.what;
    }

    // All 16 entries count, whatever the heap count says; the deciding heap is named.
    VulkanDeviceRecord d = withHeaps(goodDevice(), {{512 * MiB, 0}});
    // Index 15 is the last entry. The expected text goes from heap 0 straight to heap 15, so the
    // empty entries between them are skipped without a line.
    d.memoryHeaps[15] = {4096 * MiB, 1};
    const JudgedVulkan v = judgeOne(d);
    EXPECT_EQ(v.verdict.devices[0].memory, MemoryVerdict::Sufficient);
    EXPECT_EQ(v.verdict.devices[0].memoryHeap, 15u);
    const Check<DeviceCheck>* memory = findCheck(v.verdict.devices[0].checks, DeviceCheck::Memory);
    ASSERT_NE(memory, nullptr);
    // The check keeps the deciding heap's size in bytes, not the printed number of MB.
    EXPECT_EQ(memory->actual, CheckValue::of(static_cast<std::int64_t>(4096 * MiB)));
    EXPECT_EQ(memory->grade, MemoryVerdict::Sufficient);
    EXPECT_EQ(between(v.text(), "Check memory...\n", "* The device"),
              "Check memory...\nHeap 0 size: 512 MB\nHeap 15 size: 4096 MB\nMemory OK\n");
    // 1024 MiB is below the deciding limit, so no index is set; a 0 would look like heap 0.
    EXPECT_EQ(judgeOne(withHeaps(goodDevice(), {{1024 * MiB, 1}})).verdict.devices[0].memoryHeap, std::nullopt);
}

TEST_F(VulkanJudge, EveryCapabilityConditionCounts) {
    const std::string nameBlock = "\nDevice name: Fake GeForce\nSupported Vulkan version: 1.3.239\n";
    // Cuts out the lines between the enumeration line and the driver check, which hold the name
    // block alone, and strips the marker that between() keeps at the front.
    const auto nameBlockOf = [](const JudgedVulkan& v) {
        return between(v.text(), "physical device...\n", "Check driver version...\n").substr(std::strlen("physical device...\n"));
    };
    {
        const JudgedVulkan v = judgeOne(goodDevice());
        EXPECT_TRUE(v.verdict.devices[0].capable);
        EXPECT_EQ(decisiveOf(v.verdict.devices[0]), "");
        EXPECT_EQ(nameBlockOf(v), nameBlock);
    }
    // Switches off one required feature at a time through its member pointer, so a new table entry
    // is covered without a change here.
    for (const ExpectedVulkanFeature& feature : ExpectedVulkanFeatures) {
        VulkanDeviceRecord d = goodDevice();
        d.*feature.field = false;
        EXPECT_FALSE(judgeOne(d).verdict.devices[0].capable) << feature.name;
    }
    VulkanDeviceRecord noSwapchain = goodDevice();
    // The mutable-format name starts with VK_KHR_swapchain, so a comparison by prefix would
    // wrongly find the swapchain extension here.
    noSwapchain.extensions = {"VK_EXT_extended_dynamic_state", "VK_KHR_swapchain_mutable_format", ""};
    VulkanDeviceRecord noSampleZero = goodDevice();
    // 0x2 leaves bit 0, the sample-zero mode, unset; another resolve mode does not make up for it.
    noSampleZero.supportedDepthResolveModes = 0x2;
    VulkanDeviceRecord noExtensions = goodDevice();
    noExtensions.extensions.clear();
    for (const VulkanDeviceRecord& d : {noSwapchain, noSampleZero, noExtensions}) {
        const JudgedVulkan v = judgeOne(d);
        EXPECT_FALSE(v.verdict.devices[0].capable);
        EXPECT_EQ(nameBlockOf(v), nameBlock);  // the name block all the same
    }
    // A failed extension enumeration: false without a word.
    for (auto failed : {&VulkanDeviceRecord::extensionCountResult, &VulkanDeviceRecord::extensionListResult}) {
        VulkanDeviceRecord d = goodDevice();
        // A positive result is refused too, for the count query as well as the list query.
        d.*failed = 5;
        const JudgedVulkan v = judgeOne(d);
        EXPECT_FALSE(v.verdict.devices[0].capable);
        EXPECT_EQ(nameBlockOf(v), "");
        // The decisive name is the enumeration itself, not a condition such as the swapchain that
        // depends on its list.
        EXPECT_EQ(decisiveOf(v.verdict.devices[0]), "extensions");
    }
}

// The conditions as data: every one is listed, in the conditions' order, whatever failed
// before it; the first that failed is the decisive one.
TEST_F(VulkanJudge, CapabilityConditionsAreListedWhole) {
    // Swapchain and depth resolve come first, then the features in the order of their table; both
    // lambdas below work from this sequence.
    std::vector<std::string> order = {"swapchain", "depthResolve"};
    for (const ExpectedVulkanFeature& feature : ExpectedVulkanFeatures) order.emplace_back(feature.name);
    const auto conditions = [&order](const VulkanVerdict& v) {
        std::vector<std::pair<std::string, bool>> listed;
        for (const Check<DeviceCheck>& c : v.devices[0].checks) {
            const std::string name = nameOf(c.id);
            // Skips the driver, memory, queue and vendor checks, which share the list with the
            // conditions.
            if (std::find(order.begin(), order.end(), name) != order.end()) listed.emplace_back(name, c.passed);
        }
        return listed;
    };
    const auto onlyFailed = [&order](const std::vector<std::string>& failed) {
        std::vector<std::pair<std::string, bool>> want;
        for (const std::string& name : order) {
            want.emplace_back(name, std::find(failed.begin(), failed.end(), name) == failed.end());
        }
        return want;
    };

    EXPECT_EQ(conditions(judgeOne(goodDevice()).verdict), onlyFailed({}));
    // The expected refusal is derived from the good report by editing the parts that may differ,
    // so the comparison also proves that nothing else changes.
    std::string refused = judgeOne(goodDevice()).text();
    const auto replaceOnce = [&refused](const std::string& from, const std::string& to) {
        // find() must hit: with npos as the position, replace() throws std::out_of_range and the
        // test fails.
        refused.replace(refused.find(from), from.size(), to);
    };
    replaceOnce("* The device is supported\n", "* The device is NOT supported\n");
    // Without a supported device the NVIDIA bit 0x100 goes, 0x2100 becomes 0x2000, and the vendor
    // list is empty.
    replaceOnce("0x2100 ( NVIDIA )\n\n* Vulkan is supported \n", "0x2000 ( )\n\n* Vulkan is NOT supported !\n");
    for (const ExpectedVulkanFeature& feature : ExpectedVulkanFeatures) {
        VulkanDeviceRecord d = goodDevice();
        d.*feature.field = false;
        const JudgedVulkan v = judgeOne(d);
        // Exactly one condition fails and the rest are still listed as passed, so the judge does
        // not stop at the first failure.
        EXPECT_EQ(conditions(v.verdict), onlyFailed({feature.name})) << feature.name;
        EXPECT_EQ(decisiveOf(v.verdict.devices[0]), feature.name);
        // The report still names no condition: only the device's verdict shows it.
        EXPECT_EQ(v.text(), refused) << feature.name;
    }

    // Two failed conditions: both listed, the first of them decides.
    VulkanDeviceRecord two = goodDevice();
    two.wideLines = false;
    two.supportedDepthResolveModes = 0;
    const VulkanVerdict v = judgeOne(two).verdict;
    EXPECT_EQ(conditions(v), onlyFailed({"depthResolve", "wideLines"}));
    // depthResolve comes before the features in the list, so it wins over wideLines.
    EXPECT_EQ(decisiveOf(v.devices[0]), "depthResolve");
    // The driver, memory, queue and vendor checks follow the conditions, all passed.
    const std::vector<Check<DeviceCheck>>& checks = v.devices[0].checks;
    for (DeviceCheck id : {DeviceCheck::DriverAdapter, DeviceCheck::DriverVersion, DeviceCheck::DriverDate,
                           DeviceCheck::Driver, DeviceCheck::Memory, DeviceCheck::QueueFamilies,
                           DeviceCheck::VendorAllowed}) {
        ASSERT_NE(findCheck(checks, id), nullptr) << nameOf(id);
        EXPECT_TRUE(findCheck(checks, id)->passed) << nameOf(id);
    }
    EXPECT_EQ(findCheck(checks, DeviceCheck::DriverDate)->adapterChoice, AdapterChoice::FirstOfVendor);
    EXPECT_FALSE(v.devices[0].supported);
}

TEST_F(VulkanJudge, OneDeviceVerdicts) {
    const std::string notSupported = "* The device is NOT supported\n";
    const std::string vendorRefused = "error: The vendor is not supported\n\n" + notSupported;
    const std::string update = "* Driver update could help\n";
    struct Case {
        const char* what;
        VulkanDeviceRecord device;
        GpuVendor gl;
        // 0x2000 is set in each case here. 0x100 goes with a supported NVIDIA device, 0x1000 with
        // the driver-update hint and 0x10000 with low memory: 0x12100 is a supported NVIDIA device
        // with low memory.
        ResultFlags bits;
        std::string tail;  // from "Check memory...\n" on, without the closing line
    };
    VulkanDeviceRecord noQueue = goodDevice();
    noQueue.queueFamilyCount = 0;
    VulkanDeviceRecord incapable = goodDevice();
    incapable.wideLines = false;
    // Properties stay empty when the extensions could not be read.
    VulkanDeviceRecord unreadable = withHeaps(VulkanDeviceRecord{}, {{8192 * MiB, 1}});
    unreadable.extensionCountResult = -3;
    // One queue family keeps the queue error out of the expected lines; the vendor id is left at
    // its default and refused as an unsupported vendor.
    unreadable.queueFamilyCount = 1;
    // The update hint appears when the old driver is what refuses a device with enough memory; the
    // old AMD driver with 1024 MiB gets neither the hint nor bit 0x1000.
    const Case cases[] = {
        {"supported", goodDevice(), GpuVendor::Nvidia, 0x2100,
         "Heap 0 size: 8192 MB\nMemory OK\n* The device is supported\n\nSupportedVendors: 0x2100 ( NVIDIA )\n"},
        {"low memory", withHeaps(goodDevice(), {{3700 * MiB, 1}}), GpuVendor::Nvidia, 0x12100,
         "Heap 0 size: 3700 MB\nMemory less than 4GB\n* The device is supported\n\nSupportedVendors: 0x12100 ( NVIDIA )\n"},
        {"no queue family", noQueue, GpuVendor::Nvidia, 0x2000,
         "Heap 0 size: 8192 MB\nMemory OK\nerror: QueueFamily count is 0 !\n" + notSupported +
             "\nSupportedVendors: 0x2000 ( )\n"},
        {"not capable", incapable, GpuVendor::Nvidia, 0x2000,
         "Heap 0 size: 8192 MB\nMemory OK\n" + notSupported + "\nSupportedVendors: 0x2000 ( )\n"},
        {"unknown PCI vendor", goodDevice(0x1AF4), GpuVendor::Nvidia, 0x2000,
         "Heap 0 size: 8192 MB\nMemory OK\n" + vendorRefused + "\nSupportedVendors: 0x2000 ( )\n"},
        {"intel is not allowed by default", goodDevice(0x8086), GpuVendor::Intel, 0x2000,
         "Heap 0 size: 8192 MB\nMemory OK\n" + vendorRefused + "\nSupportedVendors: 0x2000 ( )\n"},
        {"old driver, enough memory", goodDevice(0x10DE, "Fake GeForce", nvidiaVersion(470, 0)), GpuVendor::Nvidia, 0x3000,
         "Heap 0 size: 8192 MB\nMemory OK\n" + notSupported + update + "\nSupportedVendors: 0x3000 ( )\n"},
        {"old driver, too little memory", withHeaps(goodDevice(0x1002, "Fake Radeon", 0x8000D6), {{1024 * MiB, 1}}),
         GpuVendor::Nvidia, 0x2000,
         "Heap 0 size: 1024 MB\nError ! Memory is less than 2GB !\n" + notSupported + "\nSupportedVendors: 0x2000 ( )\n"},
        {"extensions unreadable", unreadable, GpuVendor::Nvidia, 0x2000,
         "Heap 0 size: 8192 MB\nMemory OK\n" + vendorRefused + "\nSupportedVendors: 0x2000 ( )\n"},
    };
    for (const Case& c : cases) {
        const JudgedVulkan v = judge(recordWith({c.device}), c.gl);
        EXPECT_EQ(v.verdict.bits, c.bits) << c.what;
        const std::string section = v.text();
        // The closing line depends on the vendor bits under the mask 0x700 alone, so low memory or
        // the update bit does not change it.
        const std::string closing = (c.bits & 0x700) ? "\n* Vulkan is supported \n" : "\n* Vulkan is NOT supported !\n";
        const std::size_t memory = section.find("Check memory...\n");
        ASSERT_NE(memory, std::string::npos) << c.what;
        EXPECT_EQ(section.substr(memory), "Check memory...\n" + c.tail + closing) << c.what;
    }
    // A device whose extensions could not be read prints no name block.
    EXPECT_EQ(judge(recordWith({unreadable})).text().find("Device name"), std::string::npos);
}

TEST_F(VulkanJudge, SeveralDevices) {
    const VulkanDeviceRecord nvidia = goodDevice();
    // 2048 MiB lies above 1700 and not above 3700, so this device is supported but Low.
    const VulkanDeviceRecord low = withHeaps(goodDevice(0x10DE, "Fake GeForce Low"), {{2048 * MiB, 1}});
    const VulkanDeviceRecord amd = goodDevice(0x1002, "Fake Radeon", 0x8000E0);
    const VulkanDeviceRecord intel = goodDevice(0x8086, "Fake Iris", 1);
    // 470.0 is below the required 511.79, so this device alone would bring the update bit.
    const VulkanDeviceRecord oldNvidia = goodDevice(0x10DE, "Old GeForce", nvidiaVersion(470, 0));
    struct Case {
        const char* what;
        std::vector<VulkanDeviceRecord> devices;
        ResultFlags bits;
        const char* summary;
    };
    // Vendor bits are joined by OR, 0x2000 | 0x100 | 0x200 = 0x2300 in the first row, and names
    // are printed NVIDIA before AMD although the AMD device is listed first. A supported device
    // with sufficient memory keeps bit 0x10000 away, and a supported device keeps 0x1000 away.
    const Case cases[] = {
        {"one Low, one Sufficient: no low-memory bit; vendors in fixed order", {amd, low, nvidia}, 0x2300,
         "\nSupportedVendors: 0x2300 ( NVIDIA AMD )\n"},
        {"two Low devices of one vendor: its bit once", {low, low}, 0x12100, "\nSupportedVendors: 0x12100 ( NVIDIA )\n"},
        {"a refused device does not stop the next one", {intel, nvidia}, 0x2100, "\nSupportedVendors: 0x2100 ( NVIDIA )\n"},
        {"a supported device keeps the driver-update bit away", {oldNvidia, amd}, 0x2200,
         "\nSupportedVendors: 0x2200 ( AMD )\n"},
    };
    for (const Case& c : cases) {
        const JudgedVulkan v = judge(recordWith(c.devices));
        EXPECT_EQ(v.verdict.bits, c.bits) << c.what;
        // The closing line is part of the search text, so nothing may stand between it and the
        // vendor summary.
        EXPECT_NE(v.text().find(std::string(c.summary) + "\n* Vulkan is supported \n"), std::string::npos)
            << c.what << "\n" << v.text();
    }
}

TEST_F(VulkanJudge, RecordCutShortStopsAfterItsLastStep) {
    const VulkanRecord whole = recordWith({goodDevice(), goodDevice(0x1002, "Fake Radeon", 0x8000E0)});
    // A cut record has to give a prefix of this text, so the cut points are taken from it.
    const std::string fullText = judge(whole).text();
    const std::size_t secondDevice = fullText.find("\nDevice name: Fake Radeon");
    const std::size_t summary = fullText.find("\nSupportedVendors");
    const std::size_t enumerate = fullText.find("Enumerate 2 physical device...\n");
    ASSERT_NE(secondDevice, std::string::npos);
    ASSERT_NE(summary, std::string::npos);

    struct Case {
        const char* what;
        VulkanStep step;
        std::size_t devices;
        std::string section;
    };
    const Case cases[] = {
        {"nothing read", VulkanStep::Started, 0, Header},
        {"bound", VulkanStep::Bound, 0, Header},
        {"extensions read", VulkanStep::Extensions, 0, Header},
        {"instance created", VulkanStep::Instance, 0, Header + "Preparing physical devices ...\n"},
        {"enumerated", VulkanStep::Enumerated, 0, fullText.substr(0, enumerate) + "Enumerate 2 physical device...\n"},
        {"one device read", VulkanStep::Enumerated, 1, fullText.substr(0, secondDevice)},
        {"both devices read, not returned", VulkanStep::Enumerated, 2, fullText.substr(0, summary)},
    };
    for (const Case& c : cases) {
        VulkanRecord cut = whole;
        cut.complete = false;
        cut.step = c.step;
        // Shrinks the list, so the count in the record still says 2 while fewer devices are
        // present; the report prints that count.
        cut.devices.resize(c.devices);
        const JudgedVulkan v = judge(cut);
        EXPECT_EQ(v.text(), c.section) << c.what;
        // Even with both devices read and judged, a record that did not complete yields no bits
        // and no summary.
        EXPECT_EQ(v.verdict.bits, 0u) << c.what;
    }

    // A stop the record holds is still reported.
    VulkanRecord refused = whole;
    refused.complete = false;
    // The devices and lists of the whole record are still there, but the refusal at the instance
    // step decides.
    refused.step = VulkanStep::Instance;
    refused.createResult = -3;
    EXPECT_EQ(judge(refused).text(), Header + "error: createInstance failed!\n");
}

TEST_F(VulkanJudge, NamesAreReadWithinTheirFields) {
    // A device name without terminator, followed in memory by other fields: exactly the
    // 256 bytes are printed.
    VulkanDeviceRecord d = goodDevice();
    d.deviceName.fill('N');
    // Bytes of the letter A would show in the printed name if reading ran on into this field. Bit
    // 0 of the value is set, so the sample-zero condition is still met.
    d.supportedDepthResolveModes = 0x41414141;
    // The line break must follow directly after the 256th N, so neither a cut nor an overrun
    // passes.
    EXPECT_NE(judgeOne(d).text().find("\nDevice name: " + std::string(256, 'N') + "\nSupported Vulkan version: 1.3.239\n"),
              std::string::npos);
}

}  // namespace
