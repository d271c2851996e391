/*
 * Runs matchDisplayDevice against a fake display system and checks three results: the adapter's
 * active flag, its driver version and the exact sequence of system calls. Match prepares an
 * adapter with an identifier and a version; a test adds devices and registry keys, calls run and
 * inspects info and the log. A device key can replace the version, while a failed lookup leaves it
 * alone. The last test also sends the missing-library cases through collection, judging and
 * rendering, where their messages appear.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "inventory/inventory_judge.h"
#include "inventory/inventory_wmi_query.h"
#include "inventory_fakes.h"
#include "report_capture.h"

namespace {

// Once case is ignored this is DeviceId plus an instance part, so a match cannot be a test for
// equality.
const wchar_t Pnp[] = L"pci\\ven_10de&dev_2504&subsys_397d1462&rev_a1\\4&2f0e7a0b&0&0008";  // stored lowered
const wchar_t DeviceId[] = L"PCI\\VEN_10DE&DEV_2504&SUBSYS_397D1462&REV_A1";
const wchar_t OtherId[] = L"PCI\\VEN_8086&DEV_A7A0&SUBSYS_0BFF1028&REV_04";
const wchar_t Key[] = L"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\{5B4C}\\0000";
// Key without its leading \Registry\Machine\, which is the form in which the fake's keys are
// stored and opened.
const wchar_t SubKey[] = L"System\\CurrentControlSet\\Control\\Video\\{5B4C}\\0000";
const std::uint32_t Desktop = DisplayAttachedToDesktop;

// One prepared adapter with its fake system. The log is declared before displays because displays
// is constructed with it.
struct Match {
    CallLog log;
    FakeDisplayDevices displays{log};
    AdapterInfo info;
    ReportCapture printed;  // the match prints nothing

    Match() {
        copyTo(info.pnpDeviceId, Pnp);
        // The same numbers as QueryVersion, so a test can tell an untouched version from one read
        // out of a key.
        info.driverVersion[0] = 27;
        info.driverVersion[1] = 21;
        info.driverVersion[2] = 14;
        info.driverVersion[3] = 5671;
    }
    static void copyTo(wchar_t* dest, const std::wstring& text) {
        // wcsncpy pads the rest with zeros, so copying an empty text wipes the identifier set by
        // the constructor. The last of the NameCapacity elements is not written.
        std::wcsncpy(dest, text.c_str(), NameCapacity - 1);
    }
    // Checks on each call that the match itself printed nothing; the outcome is carried by the
    // return value alone.
    DisplayLookup run() {
        const DisplayLookup lookup = matchDisplayDevice(info, displays);
        EXPECT_EQ(printed.text(), "");
        return lookup;
    }
    std::vector<std::int32_t> version() const {
        return {info.driverVersion[0], info.driverVersion[1], info.driverVersion[2], info.driverVersion[3]};
    }
    // Compares whole log entries, so "enum 1" does not count "enum 10".
    long count(const std::string& call) const { return std::count(log.begin(), log.end(), call); }
    bool openedAnyKey() const {
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        return std::any_of(log.begin(), log.end(), [](const std::string& c) { return c.rfind("open ", 0) == 0; });
    }
};

const std::vector<std::int32_t> QueryVersion = {27, 21, 14, 5671};

TEST(MatchDisplayDevice, DriverVersionFromTheDeviceKey) {
    Match m;
    m.displays.devices = {fakeDisplay(Desktop | 0x4, DeviceId, Key)};
    m.displays.keys[SubKey] = {{L"DriverVersion", L"31.0.15.3179"}, {L"ReleaseVersion", L"1.2.3.4"}};
    EXPECT_EQ(m.run(), DisplayLookup::Enumerated);
    EXPECT_TRUE(m.info.active);
    EXPECT_EQ(m.version(), (std::vector<std::int32_t>{31, 0, 15, 3179}));
    // ReleaseVersion is present but must not be queried once DriverVersion has given a value. The
    // key is closed before the library is freed.
    EXPECT_EQ(m.log, (CallLog{"load user32.dll", "find EnumDisplayDevicesW", "enum 0",
                              "open System\\CurrentControlSet\\Control\\Video\\{5B4C}\\0000",
                              "value DriverVersion 100", "close", "free"}));
}

TEST(MatchDisplayDevice, VersionValuesOfTheKey) {
    struct Case {
        const char* name;
        std::map<std::wstring, std::wstring> values;
        std::vector<std::int32_t> version;
    };
    // Five characters plus 95 dots make exactly 100. The dots carry no digits, so the fourth
    // component is 0.
    const std::wstring full100 = L"1.2.3" + std::wstring(95, L'.');  // fills the buffer, no terminator
    // In "22.20.16-2a" the dash separates like a dot and the trailing letter is dropped, giving
    // 22, 20, 16, 2. An empty DriverVersion counts as absent and falls back to ReleaseVersion. For
    // "30.0" the missing components become 0 instead of keeping 14 and 5671 from the query.
    const Case cases[] = {
        {"release version fallback", {{L"ReleaseVersion", L"22.20.16-2a"}}, {22, 20, 16, 2}},
        {"empty driver version", {{L"DriverVersion", L""}, {L"ReleaseVersion", L"22.20.16-2a"}}, {22, 20, 16, 2}},
        {"neither value", {{L"Other", L"9.9.9.9"}}, QueryVersion},
        {"fewer components", {{L"DriverVersion", L"30.0"}}, {30, 0, 0, 0}},
        {"value filling the buffer", {{L"DriverVersion", full100}}, {1, 2, 3, 0}},
        // Only the first 100 characters are offered; the 4 beyond them is never seen.
        {"value longer than the buffer", {{L"DriverVersion", full100 + L"4.5.6"}}, {1, 2, 3, 0}},
    };
    for (const Case& c : cases) {
        Match m;
        m.displays.devices = {fakeDisplay(Desktop, DeviceId, Key)};
        m.displays.keys[SubKey] = c.values;
        EXPECT_EQ(m.run(), DisplayLookup::Enumerated) << c.name;
        EXPECT_TRUE(m.info.active) << c.name;
        EXPECT_EQ(m.version(), c.version) << c.name;
        // The key is closed once even when it holds neither value and the version stays as it was.
        EXPECT_EQ(m.count("close"), 1) << c.name;
        EXPECT_EQ(m.count("free"), 1) << c.name;
    }
}

// The fake has no entry for the key, so opening fails. The adapter still counts as active, and
// close must not be called for a key that was never opened, while the library is still freed.
TEST(MatchDisplayDevice, KeyThatCannotBeOpenedKeepsTheQueryVersion) {
    Match m;
    m.displays.devices = {fakeDisplay(Desktop, DeviceId, Key)};
    EXPECT_EQ(m.run(), DisplayLookup::Enumerated);
    EXPECT_TRUE(m.info.active);
    EXPECT_EQ(m.version(), QueryVersion);
    EXPECT_TRUE(m.openedAnyKey());
    EXPECT_EQ(m.count("close"), 0);
    EXPECT_EQ(m.count("free"), 1);
}

TEST(MatchDisplayDevice, KeyPrefixIsComparedWithCase) {
    struct Case {
        std::wstring key;
        std::string opened;
    };
    // The prefix is removed only in the exact spelling \Registry\Machine\; other spellings are
    // passed on whole. No keys are set up, so each open fails and only the path it was given
    // matters.
    const Case cases[] = {
        {L"\\Registry\\Machine\\Sys\\0000", "open Sys\\0000"},
        {L"\\REGISTRY\\Machine\\Sys\\0000", "open \\REGISTRY\\Machine\\Sys\\0000"},
        {L"\\registry\\machine\\Sys\\0000", "open \\registry\\machine\\Sys\\0000"},
        {L"Sys\\0000", "open Sys\\0000"},
    };
    for (const Case& c : cases) {
        Match m;
        m.displays.devices = {fakeDisplay(Desktop, DeviceId, c.key)};
        EXPECT_EQ(m.run(), DisplayLookup::Enumerated);
        EXPECT_TRUE(m.info.active);
        EXPECT_EQ(m.count(c.opened), 1) << c.opened;
    }
}

TEST(MatchDisplayDevice, WhichDevicesCount) {
    struct Case {
        const char* name;
        std::vector<DisplayDeviceRecord> devices;
        const wchar_t* pnp;
        bool active;
    };
    // The mirroring driver ahead of the real device is given a key and the real one none, so any
    // opened key would show that the wrong device was used. An empty device id matches every
    // identifier, even an empty one, whereas an empty identifier does not match a device that has
    // an id.
    const Case cases[] = {
        {"no display device", {}, Pnp, false},
        {"other controller's display", {fakeDisplay(Desktop, OtherId)}, Pnp, false},
        {"not attached to the desktop", {fakeDisplay(0x4, DeviceId)}, Pnp, false},
        {"mirroring driver", {fakeDisplay(Desktop | DisplayMirroringDriver, DeviceId)}, Pnp, false},
        {"mirroring driver, then the real one",
         {fakeDisplay(Desktop | DisplayMirroringDriver, DeviceId, Key), fakeDisplay(Desktop, DeviceId)}, Pnp,
         true},
        {"no device key", {fakeDisplay(Desktop, DeviceId)}, Pnp, true},
        {"empty device id matches any controller", {fakeDisplay(Desktop, L"")}, Pnp, true},
        {"empty identifier matches no named device", {fakeDisplay(Desktop, DeviceId)}, L"", false},
        {"empty identifier, empty device id", {fakeDisplay(Desktop, L"")}, L"", true},
    };
    for (const Case& c : cases) {
        Match m;
        Match::copyTo(m.info.pnpDeviceId, c.pnp);
        m.displays.devices = c.devices;
        EXPECT_EQ(m.run(), DisplayLookup::Enumerated) << c.name;
        EXPECT_EQ(m.info.active, c.active) << c.name;
        EXPECT_EQ(m.version(), QueryVersion) << c.name;
        EXPECT_EQ(m.count("free"), 1) << c.name;
        EXPECT_FALSE(m.openedAnyKey()) << c.name;
    }
}

TEST(MatchDisplayDevice, FirstOfTwoDesktopDisplaysDecides) {
    Match m;
    // Both devices match and have keys with different versions, so the result shows which one was
    // taken. The search must stop at the first, without asking for index 1.
    m.displays.devices = {fakeDisplay(Desktop | 0x4, DeviceId, Key),
                          fakeDisplay(Desktop, DeviceId, L"\\Registry\\Machine\\Second")};
    m.displays.keys[SubKey] = {{L"DriverVersion", L"31.0.15.3179"}};
    m.displays.keys[L"Second"] = {{L"DriverVersion", L"1.1.1.1"}};
    EXPECT_EQ(m.run(), DisplayLookup::Enumerated);
    EXPECT_EQ(m.version(), (std::vector<std::int32_t>{31, 0, 15, 3179}));
    EXPECT_EQ(m.count("enum 1"), 0);
}

// Nothing is kept between calls: each one loads the library, counts from index 0 and frees it
// again. Index 1 is the match, so index 2 is not requested.
TEST(MatchDisplayDevice, EnumerationStartsAgainOnEveryCall) {
    Match m;
    m.displays.devices = {fakeDisplay(Desktop, OtherId), fakeDisplay(Desktop, DeviceId)};
    EXPECT_EQ(m.run(), DisplayLookup::Enumerated);
    EXPECT_EQ(m.run(), DisplayLookup::Enumerated);
    EXPECT_TRUE(m.info.active);
    EXPECT_EQ(m.log, (CallLog{"load user32.dll", "find EnumDisplayDevicesW", "enum 0", "enum 1", "free",
                              "load user32.dll", "find EnumDisplayDevicesW", "enum 0", "enum 1", "free"}));
}

TEST(MatchDisplayDevice, LibraryOrEntryPointMissingOnEveryCall) {
    struct Case {
        bool libraryMissing;
        DisplayLookup lookup;
        const char* message;
        CallLog calls;
    };
    // A library that failed to load is not freed, but one that loaded without the entry point is.
    const Case cases[] = {
        {true, DisplayLookup::LibraryMissing, "dll not found !\n\n", {"load user32.dll"}},
        {false, DisplayLookup::EntryPointMissing, "EnumDisplayDevicesW not found !\n\n",
         {"load user32.dll", "find EnumDisplayDevicesW", "free"}},
    };
    for (const Case& c : cases) {
        Match m;
        m.displays.libraryMissing = c.libraryMissing;
        m.displays.enumeratorMissing = !c.libraryMissing;
        // This device would match, so an inactive adapter can only come from the failed lookup.
        m.displays.devices = {fakeDisplay(Desktop, DeviceId)};
        EXPECT_EQ(m.run(), c.lookup);
        EXPECT_FALSE(m.info.active);
        EXPECT_EQ(m.log, c.calls);

        // Through the query: the message once per controller read, no adapter active, and
        // no failure of the query itself.
        CallLog log;
        FakeControllerSource source(log);
        FakeDisplayDevices displays(log);
        displays.libraryMissing = c.libraryMissing;
        displays.enumeratorMissing = !c.libraryMissing;
        displays.devices = {fakeDisplay(Desktop, DeviceId)};
        // Two controllers mean two lookups, hence the doubled message in the expected text.
        source.controllers = {fakeController(L"NVIDIA GeForce", Pnp), fakeController(L"Intel(R) UHD", Pnp)};
        const InventoryRecord record = collectWmiInventory(source, displays);
        const InventoryVerdict verdict = judgeInventory(record);
        const std::vector<AdapterInfo>& list = verdict.adapters;
        // The count is 0, not a negative error value: both controllers were read and merely have
        // no known display.
        EXPECT_EQ(verdict.activeCount, 0);
        // The message texts come from rendering the record, which is why run can insist on
        // silence.
        EXPECT_EQ(narrowReportText(renderInventory(record, verdict).text()), std::string(c.message) + c.message);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_FALSE(list[0].active);
        EXPECT_FALSE(list[1].active);
    }
}

}  // namespace
