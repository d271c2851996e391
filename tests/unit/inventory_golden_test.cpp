// Whole adapter sections of the report: a collector's record, judged and printed by the
// run as the program wires it, from "Adapters test ..." to the caption lines.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/globals.h"
#include "app/run.h"
#include "inventory/inventory_record.h"
#include "inventory/inventory_wmi_query.h"
#include "inventory_fakes.h"
#include "report_capture.h"
#include "temp_dir.h"

#ifdef __linux__
#include "inventory/inventory_sysfs_linux.h"
#endif

namespace {

// The adapter section of a run whose inventory comes from 'collect'.
std::string adapterSection(const std::function<InventoryRecord()>& collect) {
    // The settings file lives in a temporary directory, so a run neither reads nor changes real
    // settings.
    TempDir dir;
    ReportCapture capture;
    RunStages stages;
    stages.arguments = [] { return std::vector<std::wstring>{L"tervask", L"x", L"y"}; };
    stages.computerName = [] { return std::wstring(L"WS01"); };
    stages.remoteSession = [] { return false; };
    stages.settingsPath = [&dir] { return dir.wpath(L"tervask.ini"); };
    // Puts the collected record in place of a real probe; the default ProbeEnd is returned with
    // it.
    stages.inventory = [&collect](InventoryRecord& record, const auto&) {
        record = collect();
        return ProbeEnd{};
    };
    runDiagnostic(stages);
    // The list is global and outlives the run, so it is emptied to keep one case's adapters out of
    // the next.
    AdapterList.clear();
    const std::string& text = capture.text();
    const std::size_t begin = text.find("Adapters test ...");
    const std::size_t end = text.find("\n*** ");
    // If either boundary is missing the whole report is returned, so the failed comparison shows
    // what was printed instead.
    if (begin == std::string::npos || end == std::string::npos) return text;
    return text.substr(begin, end - begin);
}

TEST(InventoryReport, WindowsLaptopWithADisabledControllerAndAFailedRead) {
    CallLog log;
    FakeControllerSource source(log);
    FakeDisplayDevices displays(log);
    FakeController nvidia = fakeController(L"NVIDIA GeForce RTX 4060 Laptop GPU",
                                           L"PCI\\VEN_10DE&DEV_28E0&SUBSYS_0BFF1028&REV_A1\\4&1&0&0008", L"31.0.15.3179");
    // With the property gone, reading this controller fails and prints the driver date error. The
    // controllers after it must still be read.
    nvidia.erase(L"DriverDate");
    FakeController disabled = fakeController(L"Microsoft Basic Display Adapter", L"ROOT\\BASICDISPLAY\\0000");
    // The disabled controller leaves no trace in the section, neither a message nor a caption.
    disabled[L"ConfigManagerErrorCode"] = Value::ofInt32(22);
    source.controllers = {nvidia, disabled,
                          fakeController(L"Intel(R) Iris(R) Xe Graphics",
                                         L"PCI\\VEN_8086&DEV_A7A0&SUBSYS_0BFF1028&REV_04\\3&1&0&10")};
    // Only the Intel controller has a display on the desktop, which makes it the one active
    // adapter and the one caption, printed in lower case.
    displays.devices = {fakeDisplay(DisplayAttachedToDesktop, L"PCI\\VEN_8086&DEV_A7A0&SUBSYS_0BFF1028&REV_04")};

    EXPECT_EQ(adapterSection([&] { return collectWmiInventory(source, displays); }),
              "Adapters test ...\n\n"
              "Error get driver date ! \n\n"
              "1 active video adapters were found.\n"
              "caption: intel(r) iris(r) xe graphics \n");
}

// The message appears once per controller. Without the library no adapter can be found active, so
// the count is 0 and no caption lines follow.
TEST(InventoryReport, WindowsWithoutTheDisplayLibrary) {
    CallLog log;
    FakeControllerSource source(log);
    FakeDisplayDevices displays(log);
    displays.libraryMissing = true;
    source.controllers = {fakeController(L"NVIDIA GeForce", L"PCI\\VEN_10DE"), fakeController(L"Intel UHD", L"PCI\\VEN_8086")};

    EXPECT_EQ(adapterSection([&] { return collectWmiInventory(source, displays); }),
              "Adapters test ...\n\n"
              "dll not found !\n\n"
              "dll not found !\n\n"
              "0 active video adapters were found.\n");
}

#ifdef __linux__

// Gives the same answer for every device, so the results do not depend on an NVIDIA driver on the
// test machine.
class DisplayActiveNvml : public NvidiaManagement {
public:
    // The 64-bit type is needed before the shift: 8 << 30 is 8589934592, too large for a 32-bit
    // int.
    DeviceState device(const std::string&) override { return {std::uint64_t{8} << 30, true}; }
};

TEST(InventoryReport, LinuxMachines) {
    const std::string fixtures = TERVASK_TEST_FIXTURES "/sysfs/";
    struct Case {
        const char* tree;
        const char* section;
    };
    // A tree without a graphics device is reported as an enumeration error with a count of -1,
    // unlike the 0 printed when adapters exist but none is active. In the laptop tree both
    // adapters are active, and the Intel caption comes first.
    const Case cases[] = {
        {"nvidia_intel_laptop",
         "Adapters test ...\n\n"
         "2 active video adapters were found.\n"
         "caption: intel corporation raptor lake-p [iris xe graphics] \n"
         "caption: nvidia corporation ad107m [geforce rtx 4060 max-q / mobile] \n"},
        {"amd_desktop",
         "Adapters test ...\n\n"
         "1 active video adapters were found.\n"
         "caption: advanced micro devices, inc. [amd/ati] navi 21 [radeon rx 6800/6800 xt / 6900 xt] \n"},
        {"no_gpu",
         "Adapters test ...\n\n"
         "Error enumerating devices ! \n\n"
         "-1 active video adapters were found.\n"},
    };
    // The tree name is added to a failure, since all cases share this one comparison.
    for (const Case& c : cases) {
        DisplayActiveNvml nvml;
        EXPECT_EQ(adapterSection([&] { return collectSysfsInventory(fixtures + c.tree, nvml); }), c.section) << c.tree;
    }
}

#endif

}  // namespace
