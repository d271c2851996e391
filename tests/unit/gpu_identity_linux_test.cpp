// Which GPU renders, on Linux fixture machines: the inventory's adapter identities from the
// sysfs fixtures, the DRM node of an EGL display led back to its PCI device, the Vulkan
// device identities through the real loader and the fake driver, and the typical laptop run
// from the collectors through the judges to the report and the exit code.
#ifdef __linux__

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "default_policy.h"
#include "app/globals.h"
#include "app/run.h"
#include "fake_icd/fake_driver.h"
#include "inventory/inventory_judge.h"
#include "inventory/inventory_sysfs_linux.h"
#include "opengl/opengl_judge.h"
#include "opengl/opengl_collect.h"
#include "judged.h"
#include "opengl_fake.h"
#include "report_capture.h"
#include "temp_dir.h"
#include "vulkan/vulkan_collect.h"
#include "vulkan/vulkan_judge.h"

namespace {

const std::string Fixtures = TERVASK_TEST_FIXTURES "/sysfs/";

class Nvml : public NvidiaManagement {
public:
    std::map<std::string, DeviceState> devices;
    DeviceState device(const std::string& pciAddress) override {
        auto found = devices.find(pciAddress);
        return found == devices.end() ? DeviceState{} : found->second;
    }
};

std::vector<AdapterInfo> adaptersOf(const std::string& tree, NvidiaManagement& nvml) {
    return judgeInventory(collectSysfsInventory(Fixtures + tree, nvml)).adapters;
}

DeviceIdentity identity(std::uint32_t vendor, std::uint32_t device, std::uint32_t subsystem, const char* address) {
    DeviceIdentity id;
    id.pciVendorId = vendor;
    id.pciDeviceId = device;
    id.pciSubsystemId = subsystem;
    id.pciAddress = parsePciAddress(address);
    return id;
}

TEST(LinuxAdapterIdentity, FixtureMachines) {
    Nvml nvml;
    const std::vector<AdapterInfo> laptop = adaptersOf("nvidia_intel_laptop", nvml);
    ASSERT_EQ(laptop.size(), 2u);
    EXPECT_EQ(laptop[0].identity, identity(0x8086, 0xA7A0, 0x0BFF1028, "0000:00:02.0"));
    EXPECT_EQ(laptop[1].identity, identity(0x10DE, 0x28E0, 0x0BFF1028, "0000:01:00.0"));

    const std::vector<AdapterInfo> desktop = adaptersOf("amd_integrated_discrete", nvml);
    ASSERT_EQ(desktop.size(), 2u);
    EXPECT_EQ(desktop[0].identity, identity(0x1002, 0x164E, 0x88771043, "0000:0a:00.0"));
    EXPECT_EQ(desktop[1].identity, identity(0x1002, 0x73BF, 0xE4451DA2, "0000:0c:00.0"));
    EXPECT_FALSE(desktop[0].identity.luid || desktop[1].identity.luid);  // Linux has no adapter LUID
}

TEST(LinuxAdapterIdentity, DrmNodeLeadsToItsPciDevice) {
    const std::string root = Fixtures + "amd_integrated_discrete";
    EXPECT_EQ(pciAddressOfDrmNode(root, "/dev/dri/card1"), parsePciAddress("0000:0c:00.0"));
    EXPECT_EQ(pciAddressOfDrmNode(root, "/dev/dri/card0"), parsePciAddress("0000:0a:00.0"));
    EXPECT_EQ(pciAddressOfDrmNode(root, "/dev/dri/card7"), std::nullopt);
    EXPECT_EQ(pciAddressOfDrmNode(root, "/dev/dri/.."), std::nullopt);
    EXPECT_EQ(pciAddressOfDrmNode(root, ""), std::nullopt);

    // A node of another bus: its device folder is named by no PCI address.
    const TempDir tree;
    std::filesystem::create_directories(tree.path() / "sys/devices/platform/gpu");
    std::filesystem::create_directories(tree.path() / "sys/class/drm/card9");
    std::filesystem::create_directory_symlink(tree.path() / "sys/devices/platform/gpu",
                                              tree.path() / "sys/class/drm/card9/device");
    EXPECT_EQ(pciAddressOfDrmNode(tree.path(), "/dev/dri/card9"), std::nullopt);
}

// The AMD desktop from its fixture tree: Mesa's renderer text never equals a Linux caption,
// so the GLX IDs or the EGL device decide; without them the first AMD adapter is judged.
TEST(LinuxAdapterIdentity, AmdDesktopJudgesTheCardTheContextRunsOn) {
    Nvml nvml;
    const std::vector<AdapterInfo> desktop = adaptersOf("amd_integrated_discrete", nvml);
    struct Case {
        const char* what;
        DeviceIdentity answers;
        const char* memoryLine;
    };
    const Case cases[] = {
        {"GLX renderer IDs", identity(0x1002, 0x73BF, 0, ""),
         "Memory size on advanced micro devices, inc. [amd/ati] navi 21 [radeon rx 6800/6800 xt / 6900 xt] is : "
         "4095 MB or more\n"},
        {"EGL device", identity(0, 0, 0, "0000:0c:00.0"),
         "Memory size on advanced micro devices, inc. [amd/ati] navi 21 [radeon rx 6800/6800 xt / 6900 xt] is : "
         "4095 MB or more\n"},
        {"nothing", {}, "Memory size on advanced micro devices, inc. [amd/ati] raphael is : 512 MB\n"},
    };
    for (const Case& c : cases) {
        FakeGlWindowSystem gl;
        gl.setIdentity("AMD", "AMD Radeon RX 6800 XT (navi21, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)",
                       "4.6 (Compatibility Profile) Mesa 22.3.6");
        gl.deviceAnswers = c.answers;
        const std::string lines = judgedOpenGl(collectOpenGl(gl), runFacts(desktop, defaultPolicy())).text();
        EXPECT_EQ(lines.rfind(c.memoryLine, 0), 0u) << c.what << "\n" << lines;
    }
}

VulkanRecord collectWith(const FakeProfile& profile) {
    FakeDriver driver(profile);
    return collectVulkan(VulkanLoader, EnabledExtensionList);
}

const VulkanDeviceRecord* deviceOf(const VulkanRecord& record, std::uint32_t vendor) {
    for (const VulkanDeviceRecord& d : record.devices) {
        if (d.vendorId == vendor) return &d;
    }
    return nullptr;
}

TEST(VulkanDeviceIdentity, IdPropertiesAndPciBusInfoAreRead) {
    ASSERT_TRUE(VulkanLoader.library().loaded()) << "no Vulkan loader library";
    const VulkanRecord record = collectWith(FakeProfile{}
                                                .device(FakeDevice::intel().deviceType(1).deviceId(0xA7A0))
                                                .device(FakeDevice::nvidia()
                                                            .deviceId(0x28E0)
                                                            .deviceLuid({0x33, 0x44, 0, 0, 0, 0, 0, 0})
                                                            .pciBusInfo("0000:01:00.0")));
    ASSERT_EQ(record.devices.size(), 2u);
    const VulkanDeviceRecord* intel = deviceOf(record, 0x8086);
    const VulkanDeviceRecord* nvidia = deviceOf(record, 0x10DE);
    ASSERT_TRUE(intel && nvidia);

    // Without VK_EXT_pci_bus_info the address is not asked for.
    EXPECT_FALSE(intel->pciBusInfoRead);
    EXPECT_FALSE(intel->deviceLuidValid);
    EXPECT_EQ(intel->deviceUuid[0], static_cast<std::uint8_t>(0xA7A0 + 1));

    EXPECT_TRUE(nvidia->pciBusInfoRead);
    EXPECT_EQ((PciAddress{nvidia->pciDomain, nvidia->pciBus, nvidia->pciDevice, nvidia->pciFunction}),
              (PciAddress{0, 1, 0, 0}));
    EXPECT_TRUE(nvidia->deviceLuidValid);
    EXPECT_EQ(nvidia->deviceLuid, (std::array<std::uint8_t, 8>{0x33, 0x44, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(nvidia->deviceUuid[0], static_cast<std::uint8_t>(0x28E0 + 1));
    // Tied to the laptop's adapters by their addresses.
    Nvml nvml;
    const std::vector<AdapterInfo> laptop = adaptersOf("nvidia_intel_laptop", nvml);
    const VulkanVerdict verdict = judgeVulkan(record, runFacts(laptop, defaultPolicy(), true, GpuVendor::Nvidia));
    for (std::size_t i = 0; i < record.devices.size(); ++i) {
        EXPECT_EQ(verdict.devices[i].adapter, record.devices[i].vendorId == 0x10DE ? 1u : 0u) << i;
        // The Intel device has no PCI bus info: its IDs tie it.
        EXPECT_EQ(verdict.devices[i].adapterChoice,
                  record.devices[i].vendorId == 0x10DE ? AdapterChoice::PciAddress : AdapterChoice::PciIds) << i;
    }
    // The extra record changes no condition: the device still passes every capability check.
    const std::size_t nvidiaIndex = static_cast<std::size_t>(nvidia - record.devices.data());
    EXPECT_TRUE(verdict.devices[nvidiaIndex].capable) << decisiveOf(verdict.devices[nvidiaIndex]);
}

// The typical laptop: an active Intel adapter and an NVIDIA adapter, OpenGL on the NVIDIA
// driver, Vulkan with an Intel and an NVIDIA device. The inventory comes from the laptop's
// fixture tree with NVIDIA's management library answering 8 GiB, the OpenGL record from the
// scripted window system, the Vulkan record from the real loader over the fake driver; the
// run judges them and writes the report.
TEST(TypicalLaptopRun, NvidiaRendersWhileIntelDrivesThePanel) {
    ASSERT_TRUE(VulkanLoader.library().loaded()) << "no Vulkan loader library";
    Nvml nvml;
    nvml.devices["0000:01:00.0"] = {8ull << 30, false};
    const InventoryRecord inventory = collectSysfsInventory(Fixtures + "nvidia_intel_laptop", nvml);

    FakeGlWindowSystem gl;
    gl.setIdentity("NVIDIA Corporation", "NVIDIA GeForce RTX 4060 Laptop GPU/PCIe/SSE2", "4.6.0 NVIDIA 550.54.14",
                   "4.60 NVIDIA");
    const GlRecord glRecord = collectOpenGl(gl);
    const VulkanRecord vulkanRecord =
        collectWith(FakeProfile{}
                        .device(FakeDevice::intel().deviceType(1).deviceId(0xA7A0).pciBusInfo("0000:00:02.0"))
                        .device(FakeDevice::nvidia()
                                    .name("NVIDIA GeForce RTX 4060 Laptop GPU")
                                    .deviceId(0x28E0)
                                    .pciBusInfo("0000:01:00.0")));

    TempDir dir;
    RunStages stages;
    stages.arguments = [] { return std::vector<std::wstring>{L"tervask", L"x", L"y"}; };
    stages.computerName = [] { return std::wstring(L"LAPTOP"); };
    stages.remoteSession = [] { return false; };
    stages.settingsPath = [&dir] { return dir.wpath(L"tervask.ini"); };
    stages.inventory = [&inventory](InventoryRecord& record, const auto&) {
        record = inventory;
        return ProbeEnd{};
    };
    stages.openGl = [&glRecord](GlRecord& record, const auto&) {
        record = glRecord;
        return ProbeEnd{};
    };
    stages.vulkan = [&vulkanRecord](VulkanRecord& record, const auto&) {
        record = vulkanRecord;
        return ProbeEnd{};
    };

    ReportCapture capture;
    const ResultFlags flags = runDiagnostic(stages);
    AdapterList.clear();
    const std::string& report = capture.text();

    EXPECT_EQ(flags, GlNvidia | SwitchableGraphics | VkNvidia | VkDevicesFound);
    const char* const expected[] = {
        "1 active video adapters were found.\n"
        "caption: intel corporation raptor lake-p [iris xe graphics] \n",
        "Memory size on nvidia corporation ad107m [geforce rtx 4060 max-q / mobile] is : 4095 MB or more\n"
        "\nChecking OpenGL... \n",
        "Check nvidia corporation ad107m [geforce rtx 4060 max-q / mobile] "
        "(pci\\ven_10de&dev_28e0&subsys_0bff1028&rev_a1\\0000:01:00.0) \n"
        "driver version: 550.54.14.0\n"
        "Checking driver date 20240222 (required 20211026)...OK\n"
        "\nDynamic switchable graphics detected.\n\n"
        "\n* OpenGL is supported\n",
        "\nDevice name: NVIDIA GeForce RTX 4060 Laptop GPU\n",
        "Checking driver date 20240222 (required 20220210)...OK\n",
        "* The device is supported\n",
        "\nSupportedVendors: 0x2100 ( NVIDIA )\n\n* Vulkan is supported \n",
        "\n*** Supported graphics card detected ! ***\nreturn value: 0x2121\n",
    };
    std::size_t at = 0;
    for (const char* part : expected) {
        const std::size_t found = report.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing, in order:\n" << part << "\nreport:\n" << report;
        at = found;
    }
}

}  // namespace

#endif  // __linux__
