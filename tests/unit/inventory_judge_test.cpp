// The inventory's judge as tables: a record in, the report lines, the count and the adapter
// list out.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "inventory/inventory_judge.h"

namespace {

// Sets just the three fields that the judge's tests vary and leaves the rest at the record's
// defaults. Tests that need failed reads or a display lookup result set them on the returned copy.
ControllerRecord controller(const wchar_t* caption, GpuVendor vendor, bool active) {
    ControllerRecord c;
    copyWide(c.adapter.caption, NameCapacity, caption);
    c.adapter.vendor = vendor;
    c.adapter.active = active;
    return c;
}

// A record as the Windows collector fills it.
InventoryRecord windowsRecord(std::vector<ControllerRecord> controllers, std::size_t delivered = 0) {
    InventoryRecord r;
    // A delivered count of 0 stands for "as many as there are records", so three controllers give
    // 3 and an empty list gives 0. The size has to be taken before the next line moves the vector
    // away.
    r.delivered = delivered != 0 ? delivered : controllers.size();
    r.controllers = std::move(controllers);
    return r;
}

// The judged record's failure lines, as the report shows them.
std::string linesOf(const InventoryRecord& r, const InventoryVerdict& v) { return narrowReportText(renderInventory(r, v).text()); }

TEST(InventoryJudge, SetUpFailuresAndEmptyEnumeration) {
    struct Case {
        InventoryFailure failure;
        std::size_t delivered;
        const char* lines;
        int count;
    };
    // A set-up failure gives its own line and -1. With no failure the delivered count decides: 0
    // delivered is reported like a failed enumeration, while 3 delivered and none kept gives no
    // line and a count of 0.
    const Case cases[] = {
        {InventoryFailure::Security, 0, "Error security problem ! \n\n", -1},
        {InventoryFailure::Locator, 0, "Error connecting to WMI ! \n\n", -1},
        {InventoryFailure::Connection, 0, "Error connecting to service ! \n\n", -1},
        {InventoryFailure::Query, 0, "Error query controller ! \n\n", -1},
        {InventoryFailure::Enumeration, 0, "Error enumerating devices ! \n\n", -1},
        // The request succeeded but there was no controller at all.
        {InventoryFailure::None, 0, "Error enumerating devices ! \n\n", -1},
        // Controllers were delivered, but every one of them was skipped: no failure.
        {InventoryFailure::None, 3, "", 0},
    };
    for (const Case& c : cases) {
        InventoryRecord r = windowsRecord({});
        r.failure = c.failure;
        r.delivered = c.delivered;
        const InventoryVerdict v = judgeInventory(r);
        // Two rows expect the same line, so the failure step and the delivered count are printed
        // to tell them apart.
        EXPECT_EQ(linesOf(r, v), c.lines) << static_cast<int>(c.failure) << " " << c.delivered;
        EXPECT_EQ(v.activeCount, c.count) << c.lines;
        EXPECT_TRUE(v.adapters.empty());
    }
}

TEST(InventoryJudge, PerControllerLinesInReadingOrder) {
    ControllerRecord broken = controller(L"", GpuVendor::Unknown, false);
    // Sets the bit of each property at once: with six properties, (1 << 6) - 1 is 63, six low bits
    // set. This is why the first controller yields six read lines below.
    broken.failedReads = (1u << ControllerPropertyCount) - 1;
    broken.displayLookup = DisplayLookup::LibraryMissing;
    ControllerRecord second = controller(L"intel(r) uhd graphics", GpuVendor::Intel, false);
    second.failedReads = propertyBit(ControllerProperty::DriverDate);
    second.displayLookup = DisplayLookup::EntryPointMissing;

    const InventoryRecord r = windowsRecord({broken, second});
    const InventoryVerdict v = judgeInventory(r);
    // Lines are grouped by controller: the failed reads in reading order, then the display lookup,
    // then the next controller. The comparison is exact, down to the driver version line, which
    // has no space before its line breaks.
    EXPECT_EQ(linesOf(r, v),
              "Error get ConfigManagerErrorCode ! \n\n"
              "Error get caption ! \n\n"
              "Error get adapter RAM ! \n\n"
              "Error get driver date ! \n\n"
              "Error get driver version !\n\n"
              "Error get device ID ! \n\n"
              "dll not found !\n\n"
              "Error get driver date ! \n\n"
              "EnumDisplayDevicesW not found !\n\n");
    // Neither controller is active and reads have failed, so the count turns into the error
    // result.
    EXPECT_EQ(v.activeCount, -1);
    ASSERT_EQ(v.adapters.size(), 2u);  // records with failed reads are still listed

    // The same failures as data: each names its controller's adapter.
    std::vector<std::string> checks;
    // Flattens a check into one string: its id, + or - for passed or failed, the actual text, and
    // @ with the adapter's index if it has one. The query check belongs to no adapter and so has
    // no @ part.
    for (const Check<InventoryCheck>& c : v.checks) {
        checks.push_back(std::string(nameOf(c.id)) + (c.passed ? "+" : "-") + c.actual.text +
                         (c.adapter ? "@" + std::to_string(*c.adapter) : std::string()));
    }
    EXPECT_EQ(checks, (std::vector<std::string>{
                          "query+none", "propertyRead-status@0", "propertyRead-caption@0", "propertyRead-memory@0",
                          "propertyRead-driverDate@0", "propertyRead-driverVersion@0", "propertyRead-deviceId@0",
                          "displayLookup-libraryMissing@0", "propertyRead-driverDate@1",
                          "displayLookup-entryPointMissing@1"}));
}

TEST(InventoryJudge, CountIsTheActiveAdaptersOrTheErrorResult) {
    struct Case {
        const char* name;
        std::vector<bool> active;
        std::uint32_t failedReads;  // of the first controller
        int count;
    };
    // The failed read sits on the first controller, which is inactive in the third row. The active
    // second one still makes the count 1, so -1 appears just where no adapter is active and
    // something failed.
    const Case cases[] = {
        {"none active, no failure", {false, false}, 0, 0},
        {"none active, a failed read", {false, false}, propertyBit(ControllerProperty::Caption), -1},
        {"one active hides a failed read", {false, true}, propertyBit(ControllerProperty::Caption), 1},
        {"two active", {true, true}, 0, 2},
    };
    for (const Case& c : cases) {
        std::vector<ControllerRecord> controllers;
        for (bool a : c.active) controllers.push_back(controller(L"amd radeon rx 580", GpuVendor::Amd, a));
        // Needs at least one controller, so a new row must not leave its active list empty.
        controllers[0].failedReads = c.failedReads;
        const InventoryVerdict v = judgeInventory(windowsRecord(controllers));
        EXPECT_EQ(v.activeCount, c.count) << c.name;
        EXPECT_EQ(v.adapters.size(), c.active.size()) << c.name;
    }
}

TEST(InventoryJudge, AdaptersKeepTheEnumerationOrder) {
    const InventoryVerdict v = judgeInventory(windowsRecord({controller(L"nvidia geforce", GpuVendor::Nvidia, false),
                                                             controller(L"intel uhd", GpuVendor::Intel, true),
                                                             controller(L"intel arc", GpuVendor::Intel, false)}));
    ASSERT_EQ(v.adapters.size(), 3u);
    EXPECT_STREQ(v.adapters[0].caption, L"nvidia geforce");
    EXPECT_STREQ(v.adapters[1].caption, L"intel uhd");
    EXPECT_STREQ(v.adapters[2].caption, L"intel arc");
    // The Intel adapters stand at 1 and 2, and the active one at 1 is expected. The index counts
    // within the full adapter list, so reordering that list would change the answer.
    EXPECT_EQ(pickAdapterOfVendor(v.adapters, GpuVendor::Intel).index, 1u);
}

}  // namespace
