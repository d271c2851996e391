// The Linux inventory collector against fixture trees of sysfs, procfs and the installed
// PCI ID database and Mesa drivers.
#ifdef __linux__

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "inventory/inventory_judge.h"
#include "inventory/inventory_sysfs_linux.h"
#include "report_capture.h"
#include "temp_dir.h"

namespace {

// Ends with a slash, so a test appends a tree's name directly. The macro has to expand to a string
// literal, since it is joined to "/sysfs/" at compile time.
const std::string Fixtures = TERVASK_TEST_FIXTURES "/sysfs/";

// Plays NVIDIA's management library: it answers from a table that the test fills and keeps a log
// of the addresses it was asked about, so a test can check both the answers used and whether a
// query was made.
class FakeNvml : public NvidiaManagement {
public:
    // Keyed by the full address text, domain included, as in "0000:01:00.0". A key spelled in
    // another way is not found and gives the default state.
    std::map<std::string, DeviceState> devices;
    std::vector<std::string> asked;
    DeviceState device(const std::string& pciAddress) override {
        // Logged before the lookup, so a query without an answer counts too and an empty log
        // proves that none was made.
        asked.push_back(pciAddress);
        auto found = devices.find(pciAddress);
        return found == devices.end() ? DeviceState{} : found->second;
    }
};

// The inventory of a tree, judged; the collector itself prints nothing.
// 'lines' holds the inventory's judged failure lines.
struct JudgedInventory : InventoryVerdict {
    std::string lines;
};
// Runs the collector, the judge and the renderer over one tree. A test that needs the raw record,
// such as its delivered count, calls the collector itself.
JudgedInventory inventoryOf(const std::filesystem::path& root, NvidiaManagement& nvml) {
    // Constructed before the collector runs, so that anything printed from here on is caught and
    // fails the check below.
    ReportCapture printed;
    const InventoryRecord record = collectSysfsInventory(root, nvml);
    // The base verdict is filled first and the lines stay empty, because rendering them needs the
    // finished verdict.
    JudgedInventory verdict{judgeInventory(record), {}};
    verdict.lines = narrowReportText(renderInventory(record, verdict).text());
    EXPECT_EQ(printed.text(), "");
    return verdict;
}

// Compares the four version parts as vectors, so a failure shows both versions whole. The wanted
// list needs four entries, as vectors of different length are never equal.
void expectVersion(const AdapterInfo& info, std::vector<std::int32_t> want) {
    EXPECT_EQ(std::vector<std::int32_t>(info.driverVersion, info.driverVersion + 4), want) << info.caption;
}

TEST(LinuxInventory, LaptopWithIntelPanelAndOffscreenNvidia) {
    FakeNvml nvml;
    // The size is in bytes and needs the 64-bit literal: 8 << 30 would overflow an int. The false
    // says that the card drives no display.
    nvml.devices["0000:01:00.0"] = {8ull << 30, false};
    const JudgedInventory q = inventoryOf(Fixtures + "nvidia_intel_laptop", nvml);
    EXPECT_EQ(q.activeCount, 1);
    EXPECT_EQ(q.lines, "");
    ASSERT_EQ(q.adapters.size(), 2u);  // bridges and the host bridge are no display controllers

    const AdapterInfo& intel = q.adapters[0];  // bus order: 00:02.0 before 01:00.0
    EXPECT_TRUE(intel.active);
    EXPECT_EQ(intel.vendor, GpuVendor::Intel);
    EXPECT_STREQ(intel.caption, L"intel corporation raptor lake-p [iris xe graphics]");
    EXPECT_EQ(intel.memoryMb, 0u);
    expectVersion(intel, {23, 3, 5, 0});  // the installed Mesa
    EXPECT_EQ(intel.driverDate, 20240201u);  // the kernel's build
    // The ID has the Windows form, with the PCI address as its last part. In subsys_0bff1028 the
    // subsystem's device number 0bff stands before its vendor number 1028.
    EXPECT_STREQ(intel.pnpDeviceId, L"pci\\ven_8086&dev_a7a0&subsys_0bff1028&rev_04\\0000:00:02.0");

    const AdapterInfo& nvidia = q.adapters[1];
    EXPECT_FALSE(nvidia.active);
    EXPECT_EQ(nvidia.vendor, GpuVendor::Nvidia);
    EXPECT_STREQ(nvidia.caption, L"nvidia corporation ad107m [geforce rtx 4060 max-q / mobile]");
    EXPECT_EQ(nvidia.memoryMb, 4095u);  // 8 GiB, capped like the Windows count
    // The release 550.54.14 has three parts; the fourth is filled with 0.
    expectVersion(nvidia, {550, 54, 14, 0});
    EXPECT_EQ(nvidia.driverDate, 20240222u);
    EXPECT_STREQ(nvidia.pnpDeviceId, L"pci\\ven_10de&dev_28e0&subsys_0bff1028&rev_a1\\0000:01:00.0");
}

// Uses the same tree as the laptop test and changes only the library's answer, so the second
// active adapter comes from the display flag alone.
TEST(LinuxInventory, NvidiaDrivingADisplayKeepsItsOwnNumbering) {
    FakeNvml nvml;
    nvml.devices["0000:01:00.0"] = {2ull << 30, true};
    const JudgedInventory q = inventoryOf(Fixtures + "nvidia_intel_laptop", nvml);
    EXPECT_EQ(q.activeCount, 2);
    ASSERT_EQ(q.adapters.size(), 2u);
    EXPECT_TRUE(q.adapters[1].active);
    // 2 GiB is 2048 MB, below the cap of 4095, and comes through unchanged.
    EXPECT_EQ(q.adapters[1].memoryMb, 2048u);
    expectVersion(q.adapters[1], {550, 54, 14, 0});
}

TEST(LinuxInventory, NvidiaWithoutManagementLibraryOrProcEntry) {
    TempDir dir;
    // Works on a copy, because the removals below would otherwise damage the fixture tree for the
    // other tests.
    std::filesystem::copy(Fixtures + "nvidia_intel_laptop", dir.path(), std::filesystem::copy_options::recursive);
    // Takes away the source of the NVIDIA driver's build date, which becomes 0 below, while the
    // version is still found.
    std::filesystem::remove_all(dir.path() / "proc/driver");
    std::filesystem::remove(dir.path() / "usr/lib/x86_64-linux-gnu/dri/iris_dri.so");

    FakeNvml nvml;  // answers nothing, as when the library is missing
    const JudgedInventory verdict = inventoryOf(dir.path(), nvml);
    const std::vector<AdapterInfo>& list = verdict.adapters;
    EXPECT_EQ(verdict.activeCount, 1);
    ASSERT_EQ(list.size(), 2u);
    expectVersion(list[0], {0, 0, 0, 0});  // no Mesa driver for it
    EXPECT_EQ(list[0].driverDate, 20240201u);
    EXPECT_EQ(list[1].memoryMb, 0u);
    expectVersion(list[1], {550, 54, 14, 0});  // the module's version in sysfs
    EXPECT_EQ(list[1].driverDate, 0u);
    EXPECT_FALSE(list[1].active);
}

TEST(LinuxInventory, AmdDesktopWithADriverlessCard) {
    FakeNvml nvml;
    const JudgedInventory q = inventoryOf(Fixtures + "amd_desktop", nvml);
    EXPECT_EQ(q.activeCount, 1);
    EXPECT_EQ(q.lines, "");
    // The NVIDIA card without a driver is left out, as Windows leaves out a device without
    // its driver; the HDMI audio function is no display controller.
    ASSERT_EQ(q.adapters.size(), 1u);
    const AdapterInfo& amd = q.adapters[0];
    EXPECT_TRUE(amd.active);  // DP-1 connected and enabled
    EXPECT_EQ(amd.vendor, GpuVendor::Amd);
    EXPECT_STREQ(amd.caption, L"advanced micro devices, inc. [amd/ati] navi 21 [radeon rx 6800/6800 xt / 6900 xt]");
    EXPECT_EQ(amd.memoryMb, 4095u);
    expectVersion(amd, {22, 3, 6, 0});
    EXPECT_EQ(amd.driverDate, 20240927u);
    EXPECT_STREQ(amd.pnpDeviceId, L"pci\\ven_1002&dev_73bf&subsys_e4451da2&rev_c1\\0000:03:00.0");
    EXPECT_TRUE(nvml.asked.empty());  // NVIDIA's library is asked only about its own devices
}

TEST(LinuxInventory, MachineWithoutDisplayController) {
    FakeNvml nvml;
    const JudgedInventory q = inventoryOf(Fixtures + "no_gpu", nvml);
    // -1 means that no display controller was found. Controllers without an active display give 0,
    // as in the test of ten controllers.
    EXPECT_EQ(q.activeCount, -1);
    EXPECT_EQ(q.lines, "Error enumerating devices ! \n\n");
    EXPECT_TRUE(q.adapters.empty());
}

// The limit applies before driverless controllers are dropped: of twelve, ten are delivered, and
// one of these has no driver, which leaves nine.
TEST(LinuxInventory, AtMostTenDisplayControllersDriverlessOnesLeftOut) {
    TempDir dir;
    for (int i = 0; i < 12; ++i) {
        char address[16];
        // The bus number is written in hex, so i = 9 gives 0000:0a:00.0. The text takes 12
        // characters and a terminator, which fit the buffer.
        std::snprintf(address, sizeof address, "0000:%02x:00.0", i + 1);
        const std::string dev = std::string("sys/bus/pci/devices/") + address + "/";
        std::filesystem::create_directories(dir.path() / dev);
        dir.write(dev + "class", "0x030000\n");
        dir.write(dev + "vendor", "0x1af4\n");
        // Decimal digits are put behind 0x on purpose: i = 2 gives 0x1052, read back as dev_1052.
        dir.write(dev + "device", "0x" + std::to_string(1050 + i) + "\n");
        // The second controller has no driver bound.
        dir.write(dev + "uevent", i == 1 ? "PCI_CLASS=30000\n" : "DRIVER=virtio-pci\nPCI_CLASS=30000\n");
    }
    FakeNvml nvml;
    const InventoryRecord record = collectSysfsInventory(dir.path(), nvml);
    EXPECT_EQ(record.delivered, 10u);
    ASSERT_EQ(record.controllers.size(), 9u);
    // The tree has no subsystem or revision files, and their fields come out as zeros.
    EXPECT_STREQ(record.controllers[0].adapter.pnpDeviceId, L"pci\\ven_1af4&dev_1050&subsys_00000000&rev_00\\0000:01:00.0");
    // Index 1 holds the third controller, i = 2 on bus 03, since the second was left out.
    EXPECT_STREQ(record.controllers[1].adapter.pnpDeviceId, L"pci\\ven_1af4&dev_1052&subsys_00000000&rev_00\\0000:03:00.0");
    EXPECT_STREQ(record.controllers[8].adapter.pnpDeviceId, L"pci\\ven_1af4&dev_1059&subsys_00000000&rev_00\\0000:0a:00.0");
    EXPECT_EQ(judgeInventory(record).activeCount, 0);
    EXPECT_TRUE(nvml.asked.empty());
}

// An adapter is active only if its connector is both connected and enabled; the cases break one or
// both conditions.
TEST(LinuxInventory, ConnectorStates) {
    struct Case {
        const char* status;
        const char* enabled;
        bool active;
    };
    const Case cases[] = {
        {"connected", "enabled", true},
        {"connected", "disabled", false},
        {"disconnected", "disabled", false},
        {"unknown", "enabled", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::filesystem::copy(Fixtures + "amd_desktop", dir.path(), std::filesystem::copy_options::recursive);
        dir.write("sys/bus/pci/devices/0000:03:00.0/drm/card0/card0-DP-1/status", std::string(c.status) + "\n");
        dir.write("sys/bus/pci/devices/0000:03:00.0/drm/card0/card0-DP-1/enabled", std::string(c.enabled) + "\n");
        FakeNvml nvml;
        const JudgedInventory verdict = inventoryOf(dir.path(), nvml);
        const std::vector<AdapterInfo>& list = verdict.adapters;
        EXPECT_EQ(verdict.activeCount, c.active ? 1 : 0) << c.status << c.enabled;
        // An inactive adapter stays in the list; only its flag and the count change.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].active, c.active) << c.status << " " << c.enabled;
    }
}

TEST(LinuxInventory, PciDeviceNames) {
    std::ifstream in(Fixtures + "amd_desktop/usr/share/misc/pci.ids");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string ids((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pciDeviceName(ids, 0x10de, 0x28e0), L"NVIDIA Corporation AD107M [GeForce RTX 4060 Max-Q / Mobile]");
    // The same device number under another vendor is that vendor's device.
    EXPECT_EQ(pciDeviceName(ids, 0x1093, 0x28e0), L"National Instruments PXI-5122");
    // Subsystem lines are not devices.
    EXPECT_EQ(pciDeviceName(ids, 0x1002, 0x1da2), L"Advanced Micro Devices, Inc. [AMD/ATI] Device 1da2");
    // A known vendor without an entry for the device keeps its name, and the number stands in for
    // the device's name. With an unknown vendor or an empty database both are numbers, in
    // lower-case hex.
    EXPECT_EQ(pciDeviceName(ids, 0x10de, 0x2504), L"NVIDIA Corporation Device 2504");
    EXPECT_EQ(pciDeviceName(ids, 0x1234, 0x1111), L"Vendor 1234 Device 1111");
    EXPECT_EQ(pciDeviceName("", 0x8086, 0xA7A0), L"Vendor 8086 Device a7a0");
}

// Dates are packed as year * 10000 + month * 100 + day, so 22 February 2024 is 20240222. A text
// without a full date gives 0, even when it names a month and a year.
TEST(LinuxInventory, BuildDates) {
    struct Case {
        const char* text;
        std::uint32_t date;
    };
    const Case cases[] = {
        {"#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)", 20240201},
        {"#48-Ubuntu SMP PREEMPT_DYNAMIC Fri Sep 27 14:04:52 UTC 2024", 20240927},
        {"#1 SMP PREEMPT_DYNAMIC Thu, 10 Oct 2024 13:48:55 +0000", 20241010},
        {"#1 SMP PREEMPT_DYNAMIC Sat Oct  5 08:01:02 UTC 2024", 20241005},
        {"NVRM version: NVIDIA UNIX x86_64 Kernel Module  550.54.14  Thu Feb 22 01:44:30 UTC 2024", 20240222},
        {"NVRM version: NVIDIA UNIX Open Kernel Module for x86_64  535.113.01  Release Build  "
         "(dvs-builder@U16-T02-35-3)  Tue Sep 12 19:37:19 UTC 2023",
         20230912},
        {"#1 SMP PREEMPT_DYNAMIC @0", 0},
        {"", 0},
        {"Mar 2024", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(buildDateFromText(c.text), c.date) << c.text;
}

TEST(LinuxInventory, MesaReleaseFromTheInstalledDriver) {
    // The first 1 MiB read ends within the release ("Mesa 24.0|.9"), which is read whole
    // from the next; an earlier "Mesa 3-D" is no release.
    std::string straddling = "Mesa 3-D graphics library";
    // The opening text has 25 characters and "Mesa 24.0" has 9, so 1048576 - 25 - 9 = 1048542 zero
    // bytes put the chunk's end right behind "24.0".
    straddling += std::string((1u << 20) - straddling.size() - 9, '\0');
    straddling += "Mesa 24.0.9-devel";
    straddling += std::string(100, '\0');
    struct Case {
        const char* name;
        std::optional<std::string> driver;  // nothing: no driver file
        std::vector<std::int32_t> version;
    };
    const Case cases[] = {
        {"release across the read chunks", straddling, {24, 0, 9, 0}},
        {"no release named", std::string(5000, 'x'), {0, 0, 0, 0}},
        {"no driver file", std::nullopt, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::filesystem::copy(Fixtures + "nvidia_intel_laptop", dir.path(), std::filesystem::copy_options::recursive);
        const std::string file = "usr/lib/x86_64-linux-gnu/dri/iris_dri.so";
        // The copied tree already holds a driver file, so the case without one has to remove it.
        if (c.driver) dir.write(file, *c.driver);
        else std::filesystem::remove(dir.file(file));
        FakeNvml nvml;
        const JudgedInventory verdict = inventoryOf(dir.path(), nvml);
        ASSERT_EQ(verdict.adapters.size(), 2u) << c.name;
        EXPECT_EQ(verdict.adapters[0].vendor, GpuVendor::Intel) << c.name;
        expectVersion(verdict.adapters[0], c.version);
    }
}

}  // namespace

#endif
