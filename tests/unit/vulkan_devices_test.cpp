// The Vulkan probe through the real Vulkan loader and the fake Vulkan driver: each test
// writes a device profile, the loader finds the driver by the manifest the test names, and
// checkVulkan runs from the global binding to the verdict. Native builds only (the driver is
// a library of this system); the Windows path is proven end to end under Wine.

#ifndef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_icd/fake_driver.h"
#include "report_capture.h"
#include "temp_dir.h"
#include "vulkan/vulkan_instance.h"

namespace {

using nlohmann::json;

// Major from bit 22, minor from bit 14, as NVIDIA packs driverVersion; the minor must stay below
// 256.
constexpr std::uint32_t nvidiaVersion(std::uint32_t major, std::uint32_t minor) {
    return (major << 22) | (minor << 14);
}

// PCI vendor ids as they stand in the device profile; the probe turns them into GpuVendor values.
constexpr std::uint32_t Nvidia = 0x10DE;
constexpr std::uint32_t Amd = 0x1002;
constexpr std::uint32_t Intel = 0x8086;

// Opens the report before anything can fail, so the tests that compare a whole report put it in
// front.
const std::string Header = "\n---------------------\nChecking Vulkan ...\n";

// What the driver offers at instance level. With an empty list instead, the probe gives up before
// it creates an instance.
json instanceExtensions() {
    return {"VK_KHR_surface", "VK_KHR_xcb_surface", "VK_KHR_xlib_surface", "VK_KHR_get_physical_device_properties2"};
}

// A device that passes every condition, with 8 GiB of device-local memory and one queue family.
json device(std::uint32_t vendorId, const std::string& name, std::uint32_t driverVersion) {
    // A brace list of key and value pairs becomes a JSON object. The extra pair of braces around
    // the heap makes "heaps" an array holding one such object. Its flags value 1 is the
    // device-local bit, without which the memory check would pass the heap over.
    return {
        {"vendorID", vendorId},
        {"name", name},
        {"apiVersion", "1.3.239"},
        {"driverVersion", driverVersion},
        {"extensions", {"VK_KHR_swapchain", "VK_EXT_line_rasterization", "VK_EXT_extended_dynamic_state"}},
        {"heaps", {{{"mib", 8192}, {"flags", 1}}}},
        {"queueFamilyCount", 1},
    };
}

// Version 531.41 is above the minimum of 511.79, so a test that changes one key knows that this
// key caused the refusal.
json nvidiaDevice() { return device(Nvidia, "Fake GeForce", nvidiaVersion(531, 41)); }

// The devices keep their order in the profile, though the loader may present them in another.
json profileWith(std::vector<json> devices) {
    return {{"instanceExtensions", instanceExtensions()}, {"devices", devices}};
}

AdapterInfo adapterOf(GpuVendor vendor, std::uint32_t driverDate) {
    AdapterInfo info;
    info.vendor = vendor;
    info.driverDate = driverDate;
    return info;
}

class VulkanProbe : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no probe runs without a
    // loader.
    void SetUp() override {
        ASSERT_TRUE(VulkanLoader.loaded()) << "no Vulkan loader library";
        // Adapters whose driver dates meet the default minimums.
        AdapterList = {adapterOf(GpuVendor::Nvidia, 20230301), adapterOf(GpuVendor::Amd, 20230301),
                       adapterOf(GpuVendor::Intel, 20230301)};
        settings.applyDefaults();
    }
    // The adapter list is global and would otherwise carry over into the next test.
    void TearDown() override { AdapterList.clear(); }

    // What one probe leaves behind: the result bits, the printed text, and the names of the driver
    // functions in the order they were called.
    struct Outcome {
        ResultFlags result;
        std::string report;
        std::vector<std::string> trace;
    };

    // The fake driver must exist before checkVulkan runs, because the loader looks for it while
    // the probe works. Text and trace are read after the call and before the two local objects are
    // destroyed, so the trace still includes the final vkDestroyInstance.
    Outcome probe(const json& profile, GpuVendor glVendor = GpuVendor::Nvidia) {
        FakeDriver driver(profile);
        ReportCapture capture;
        const ResultFlags result = checkVulkan(glVendor, settings);
        return {result, capture.text(), driver.trace()};
    }

    // Declared before settings, whose path is built from it.
    TempDir dir;
    DiagSettings settings{dir.wpath(L"tervask.ini")};
};

// Returns an empty string on success and the missing text otherwise. Compared with "", a failure
// then shows which text was absent, where a bool would show only false.
std::string contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos ? "" : "missing: " + part;
}

TEST_F(VulkanProbe, OneDevicePassingEverything) {
    const Outcome out = probe(profileWith({nvidiaDevice()}));
    // 0x2000 is present once the devices have been judged, and 0x100 stands for a supported NVIDIA
    // device. The tests below add 0x200 for AMD, 0x1000 for a helpful driver update and 0x10000
    // for low memory.
    EXPECT_EQ(out.result, 0x2100u);
    // The whole text is compared, which also fixes the order: driver check, memory check, verdict
    // on the device, summary.
    EXPECT_EQ(out.report, Header +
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
    // The instance was destroyed.
    EXPECT_EQ(std::count(out.trace.begin(), out.trace.end(), "vkCreateInstance"), 1);
    EXPECT_EQ(std::count(out.trace.begin(), out.trace.end(), "vkDestroyInstance"), 1);
    // Being last in the trace shows that the driver is not called again after its instance is
    // gone.
    EXPECT_EQ(out.trace.back(), "vkDestroyInstance");
}

// One device per case, with OpenGL on the vendor given in the case. The result is compared
// exactly, the report only by the listed fragments.
TEST_F(VulkanProbe, OneDeviceVerdicts) {
    const std::string notSupported = "* The device is NOT supported\n";
    const std::string vendorRefused = "error: The vendor is not supported\n\n* The device is NOT supported\n";
    const std::string update = "* Driver update could help\n";
    struct Case {
        const char* what;
        json device;
        GpuVendor gl;
        ResultFlags result;
        std::vector<std::string> lines;  // in the report, in this order
        std::vector<std::string> absent;
    };
    // Takes the device by value, so a case changes its own copy. The value replaces the whole key:
    // new heaps take the place of the 8 GiB one and are not added to it.
    auto with = [](json d, const char* key, json value) {
        d[key] = std::move(value);
        return d;
    };
    // The 0x1000 bit and the update hint appear only where the driver check is the sole obstacle.
    // AMD 0x8000D6 gives 0x3000, but the unknown PCI vendor also fails the driver check and stays
    // at 0x2000, because its vendor is refused anyway. Low memory does not refuse a device:
    // 0x12100 is 0x10000 + 0x2000 + 0x100. In the last case the mode mask 0x2 lacks bit 0, the
    // sample-zero mode.
    const Case cases[] = {
        {"low memory", with(nvidiaDevice(), "heaps", {{{"mib", 3700}, {"flags", 1}}}), GpuVendor::Nvidia, 0x12100,
         {"Heap 0 size: 3700 MB\nMemory less than 4GB\n* The device is supported\n",
          "SupportedVendors: 0x12100 ( NVIDIA )\n"}, {}},
        {"exactly 1700 MiB, then 1800", with(nvidiaDevice(), "heaps", {{{"mib", 1700}, {"flags", 1}}, {{"mib", 1800}, {"flags", 1}}}),
         GpuVendor::Nvidia, 0x12100, {"Heap 0 size: 1700 MB\nHeap 1 size: 1800 MB\nMemory less than 4GB\n"}, {}},
        {"big host heap beside a small local one",
         with(nvidiaDevice(), "heaps", {{{"mib", 16384}, {"flags", 0}}, {{"mib", 1024}, {"flags", 1}}}), GpuVendor::Nvidia,
         0x2000, {"Heap 0 size: 16384 MB\nHeap 1 size: 1024 MB\nError ! Memory is less than 2GB !\n" + notSupported}, {update}},
        {"no queue family", with(nvidiaDevice(), "queueFamilyCount", 0), GpuVendor::Nvidia, 0x2000,
         {"Memory OK\nerror: QueueFamily count is 0 !\n" + notSupported + "\nSupportedVendors: 0x2000 ( )\n"}, {update}},
        {"unknown PCI vendor", device(0x1AF4, "Fake Virtio GPU", 1), GpuVendor::Nvidia, 0x2000,
         {"Check driver version...\nerror: Adapter info not found !\n", "Memory OK\n" + vendorRefused}, {update}},
        {"intel is not allowed", device(Intel, "Fake Iris", 1), GpuVendor::Intel, 0x2000, {"Memory OK\n" + vendorRefused},
         {update}},
        {"amd 0x8000d7", device(Amd, "Fake Radeon", 0x8000D7), GpuVendor::Amd, 0x2200,
         {"* The device is supported\n\nSupportedVendors: 0x2200 ( AMD )\n"}, {}},
        {"amd 0x8000d6", device(Amd, "Fake Radeon", 0x8000D6), GpuVendor::Amd, 0x3000,
         {"error: wrong driver version !\nCheck memory...\n", notSupported + update, "SupportedVendors: 0x3000 ( )\n"}, {}},
        {"nvidia 511.79", device(Nvidia, "Fake GeForce", nvidiaVersion(511, 79)), GpuVendor::Nvidia, 0x2100, {}, {}},
        {"nvidia 511.78", device(Nvidia, "Fake GeForce", nvidiaVersion(511, 78)), GpuVendor::Nvidia, 0x3000,
         {"error: wrong driver version !\n", notSupported + update}, {}},
        {"nvidia 512.0", device(Nvidia, "Fake GeForce", nvidiaVersion(512, 0)), GpuVendor::Nvidia, 0x2100, {}, {}},
        {"nvidia while OpenGL ran on Intel", nvidiaDevice(), GpuVendor::Intel, 0x3000,
         {"Check driver version...\nerror: Vendor must be the same as for OpenGL !\nCheck memory...\n"}, {"Checking driver date"}},
        {"nvidia while OpenGL ran on Microsoft", nvidiaDevice(), GpuVendor::Microsoft, 0x2100, {}, {}},
        {"nvidia while OpenGL found no vendor", nvidiaDevice(), GpuVendor::Unknown, 0x2100, {}, {}},
        {"no VK_EXT_extended_dynamic_state", with(nvidiaDevice(), "extensions", {"VK_KHR_swapchain", "VK_EXT_line_rasterization"}),
         GpuVendor::Nvidia, 0x2000, {"Memory OK\n" + notSupported}, {update}},
        {"no VK_KHR_swapchain", with(nvidiaDevice(), "extensions", {"VK_EXT_extended_dynamic_state"}), GpuVendor::Nvidia,
         0x2000, {notSupported}, {}},
        {"no device extension at all", with(nvidiaDevice(), "extensions", json::array()), GpuVendor::Nvidia, 0x2000,
         {"\nDevice name: Fake GeForce\nSupported Vulkan version: 1.3.239\n", "Memory OK\n" + notSupported}, {update}},
        {"no sample-zero depth resolve", with(nvidiaDevice(), "supportedDepthResolveModes", 0x2), GpuVendor::Nvidia, 0x2000,
         {notSupported}, {}},
    };
    for (const Case& c : cases) {
        // Each case gets a driver and a capture of its own, so neither trace nor text mixes with
        // the previous case.
        const Outcome out = probe(profileWith({c.device}), c.gl);
        EXPECT_EQ(out.result, c.result) << c.what << "\n" << out.report;
        // Position just behind the last fragment found. Searching from there makes order count: a
        // fragment that occurs only earlier in the report is taken as missing. After a miss the
        // position stays put, so the remaining fragments are still looked for.
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            const std::size_t found = out.report.find(line, at);
            EXPECT_NE(found, std::string::npos) << c.what << ": missing or out of order: " << line << "\n" << out.report;
            if (found != std::string::npos) at = found + line.size();
        }
        // Searched from the start of the report, since an unwanted line is wrong wherever it
        // stands.
        for (const std::string& line : c.absent) {
            EXPECT_EQ(out.report.find(line), std::string::npos) << c.what << ": unexpected: " << line;
        }
        // The mask picks out the vendor bits: 0x12100 & 0x700 is 0x100, so supported, while 0x3000
        // & 0x700 is 0. The closing line of the report must agree with the bits.
        const bool supported = (c.result & 0x700) != 0;
        EXPECT_EQ(contains(out.report, supported ? "\n* Vulkan is supported \n" : "\n* Vulkan is NOT supported !\n"), "")
            << c.what;
    }
}

TEST_F(VulkanProbe, EveryFeatureOfTheCapabilityCheckCounts) {
    const char* const features[] = {
        "descriptorBindingPartiallyBound", "descriptorBindingVariableDescriptorCount",
        "descriptorBindingSampledImageUpdateAfterBind", "separateDepthStencilLayouts",
        "shaderSampledImageArrayNonUniformIndexing", "descriptorIndexing", "multiview", "shaderDrawParameters",
        "fillModeNonSolid", "shaderFloat64", "logicOp", "geometryShader", "tessellationShader",
        "shaderTessellationAndGeometryPointSize", "shaderSampledImageArrayDynamicIndexing", "imageCubeArray",
        "sampleRateShading", "samplerAnisotropy", "fragmentStoresAndAtomics", "dualSrcBlend", "multiDrawIndirect",
        "wideLines", "independentBlend", "vertexPipelineStoresAndAtomics", "drawIndirectFirstInstance",
        "extendedDynamicState",
    };
    // One feature is switched off per round. Switching off several together would not show that
    // each of them is enough to refuse the device.
    for (const char* feature : features) {
        json d = nvidiaDevice();
        // The same device without this key passes, so the single false entry is what the refusal
        // comes from.
        d["features"] = {{feature, false}};
        const Outcome out = probe(profileWith({d}));
        // The driver-update bit stays out: a missing feature is not treated as a matter of driver
        // age.
        EXPECT_EQ(out.result, 0x2000u) << feature;
        // The fragment runs on from the memory line to the summary, so it also shows that no
        // reason and no update hint are printed in between.
        EXPECT_EQ(contains(out.report, "Memory OK\n* The device is NOT supported\n\nSupportedVendors"), "") << feature;
    }
}

TEST_F(VulkanProbe, SeveralDevices) {
    json low = device(Nvidia, "Fake GeForce Low", nvidiaVersion(531, 41));
    // 2048 MiB lies between the limits of 1700 and 3700, so the device is supported but counts as
    // low on memory.
    low["heaps"] = {{{"mib", 2048}, {"flags", 1}}};
    // Above the AMD minimum of 0x8000D7. The probe runs with OpenGL on NVIDIA, which does not
    // matter for AMD.
    json amd = device(Amd, "Fake Radeon", 0x8000E0);
    json intel = device(Intel, "Fake Iris", 1);

    // One Low and one Sufficient: no low-memory bit; vendors in the fixed order.
    Outcome out = probe(profileWith({amd, low, nvidiaDevice()}));
    // 0x2000 + 0x100 + 0x200. One device with enough memory is sufficient to keep 0x10000 out. The
    // summary names NVIDIA first although the AMD device leads the profile.
    EXPECT_EQ(out.result, 0x2300u);
    EXPECT_EQ(contains(out.report, "\nSupportedVendors: 0x2300 ( NVIDIA AMD )\n"), "");

    // Two Low devices of one vendor: its bit once, and the low-memory bit.
    out = probe(profileWith({low, low}));
    // The vendor bits are combined, not added up: two NVIDIA devices still give 0x100.
    EXPECT_EQ(out.result, 0x12100u);

    // A refused device does not stop the next one from being judged.
    out = probe(profileWith({intel, nvidiaDevice()}));
    EXPECT_EQ(out.result, 0x2100u);
    // The refused device must still have its own block in the report.
    EXPECT_EQ(contains(out.report, "Device name: Fake Iris"), "");

    // A supported device keeps the driver-update bit away.
    json old = nvidiaDevice();
    // 470.0 is below 511.79, which on its own would give 0x3000.
    old["driverVersion"] = nvidiaVersion(470, 0);
    out = probe(profileWith({old, amd}));
    // The AMD device supplies 0x200, and 0x1000 is dropped because a usable device exists.
    EXPECT_EQ(out.result, 0x2200u);
    // The hint still stands in the report: it belongs to the block of the old device, while the
    // result bit speaks for the whole machine.
    EXPECT_EQ(contains(out.report, "* Driver update could help\n"), "");
}

TEST_F(VulkanProbe, TooOldDriverDateWithEnoughMemory) {
    // Replaces the list from SetUp with a date one day short of the required 20220210.
    AdapterList = {adapterOf(GpuVendor::Nvidia, 20220209)};
    const Outcome out = probe(profileWith({nvidiaDevice()}));
    EXPECT_EQ(out.result, 0x3000u);
    // A failed date does not end the judging of the device: the memory check still runs, and only
    // because it passes can the update hint follow.
    EXPECT_EQ(contains(out.report, "Checking driver date 20220209 (required 20220210)...Failed !\nCheck memory...\n"
                                   "Heap 0 size: 8192 MB\nMemory OK\n* The device is NOT supported\n"
                                   "* Driver update could help\n\nSupportedVendors: 0x3000 ( )\n"
                                   "\n* Vulkan is NOT supported !\n"),
              "");
}

TEST_F(VulkanProbe, FailingDeviceEnumeration) {
    const std::string fails = "error: enumerate physical devices fails !\n\n* Vulkan is NOT supported !\n";
    struct Case {
        const char* what;
        json fault;
        std::string report;
    };
    // The loader asks the driver twice (count and list) for each of the program's calls.
    const Case cases[] = {
        {"count query fails", {{"failOn", "count"}, {"result", VK_ERROR_INITIALIZATION_FAILED}}, fails},
        {"list query fails", {{"failAtCall", 3}, {"result", VK_ERROR_OUT_OF_HOST_MEMORY}},
         "Enumerate 1 physical device...\n" + fails},
        {"list query incomplete", {{"failAtCall", 3}, {"result", VK_INCOMPLETE}},
         "Enumerate 1 physical device...\n" + fails},
    };
    for (const Case& c : cases) {
        json profile = profileWith({nvidiaDevice()});
        profile["enumeratePhysicalDevices"] = c.fault;
        const Outcome out = probe(profile);
        // Not even 0x2000 is set, as no device was judged.
        EXPECT_EQ(out.result, 0u) << c.what;
        EXPECT_EQ(out.report, Header + "Preparing physical devices ...\n" + c.report) << c.what;
        // The failure path must release the instance too, and only once.
        EXPECT_EQ(std::count(out.trace.begin(), out.trace.end(), "vkDestroyInstance"), 1) << c.what;
    }
}

TEST_F(VulkanProbe, FailingExtensionEnumerationOfOneDevice) {
    // The first fault hits the query for the number of extensions, the other two the query that
    // fetches the list.
    const json faults[] = {
        {{"failOn", "count"}, {"result", VK_ERROR_INITIALIZATION_FAILED}},
        {{"failOn", "array"}, {"result", VK_ERROR_OUT_OF_HOST_MEMORY}},
        {{"failOn", "array"}, {"result", VK_INCOMPLETE}},
    };
    for (const json& fault : faults) {
        // Apart from its name and the fault it equals the good device, so the refusal can only
        // come from the failed enumeration.
        json broken = nvidiaDevice();
        broken["name"] = "Broken GeForce";
        broken["enumerateExtensions"] = fault;
        const Outcome out = probe(profileWith({broken, nvidiaDevice()}));
        // The broken device prints no name block and is judged with empty properties; the
        // other one is judged as usual (the loader may present them in either order).
        EXPECT_EQ(contains(out.report, "Check driver version...\nerror: Adapter info not found !\nCheck memory...\n"
                                       "Heap 0 size: 8192 MB\nMemory OK\n"
                                       "error: The vendor is not supported\n\n* The device is NOT supported\n"),
                  "")
            << fault.dump() << "\n" << out.report;
        // A failure on one device must not end the probe for the other.
        EXPECT_EQ(contains(out.report, "\nDevice name: Fake GeForce\n"), "") << fault.dump();
        // The name is missing because the properties were not taken over. The vendor id is empty
        // for the same reason, which leads to the missing adapter and the refused vendor above,
        // although the profile says NVIDIA.
        EXPECT_EQ(out.report.find("Broken"), std::string::npos) << fault.dump();
        // The good device alone shapes the result; the broken one adds neither the update bit nor
        // the low-memory bit.
        EXPECT_EQ(out.result, 0x2100u) << fault.dump();
    }
}

TEST_F(VulkanProbe, RuntimeRefusesTheInstance) {
    json profile = profileWith({nvidiaDevice()});
    // The fake driver itself refuses, and as it is the driver the loader was pointed to, the
    // failure comes back to the program.
    profile["createInstance"] = {{"result", VK_ERROR_INITIALIZATION_FAILED}};
    const Outcome out = probe(profile);
    EXPECT_EQ(out.result, 0u);
    // The report ends with the error: without an instance there are no device lines and no closing
    // verdict line.
    EXPECT_EQ(out.report, Header + "error: createInstance failed!\n");
}

TEST_F(VulkanProbe, DriverWithoutSurfaceExtensions) {
    json profile = profileWith({nvidiaDevice()});
    profile["instanceExtensions"] = json::array();
    const Outcome out = probe(profile);
    EXPECT_EQ(out.result, 0u);
    EXPECT_EQ(out.report, Header + "error: instance extension not supported !\n");
    // The extensions are compared before an instance is requested, so the driver must not see a
    // create call.
    EXPECT_EQ(std::count(out.trace.begin(), out.trace.end(), "vkCreateInstance"), 0);
}

TEST_F(VulkanProbe, DriverWithOnlyTheKhrPropertyQueries) {
    json profile = profileWith({nvidiaDevice()});
    // Hides the core names of the property and feature queries, so the probe has to fall back to
    // the KHR names from VK_KHR_get_physical_device_properties2.
    profile["coreProperties2Absent"] = true;
    const Outcome out = probe(profile);
    // The fallback must lead to the same result as the core functions do for this device.
    EXPECT_EQ(out.result, 0x2100u) << out.report;
    EXPECT_EQ(std::count(out.trace.begin(), out.trace.end(), "vkGetPhysicalDeviceProperties2"), 0);
    // At least one call, not exactly one: how often the properties are queried is left open.
    EXPECT_GE(std::count(out.trace.begin(), out.trace.end(), "vkGetPhysicalDeviceProperties2KHR"), 1);
    EXPECT_GE(std::count(out.trace.begin(), out.trace.end(), "vkGetPhysicalDeviceFeatures2KHR"), 1);
}

}  // namespace

#endif
