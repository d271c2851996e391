/*
 * Runs the Windows inventory collector against a fake controller source and fake display devices,
 * then judges what it collected. A test queues controllers, displays and registry values first,
 * calls run() once, and then compares the active count, the report lines and the adapter list.
 * Both fakes write to one shared log, so the tests can also check the order of calls across the
 * two, such as that an object is released before the displays are searched. The tests cover set-up
 * failures, the matching of a controller to its display, the NVIDIA version numbering and the
 * conversion of each property.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "inventory/inventory_judge.h"
#include "inventory/inventory_wmi_query.h"
#include "inventory_fakes.h"
#include "report_capture.h"

namespace {

const wchar_t NvidiaPnp[] = L"PCI\\VEN_10DE&DEV_2504&SUBSYS_397D1462&REV_A1\\4&2F0E7A0B&0&0008";
// The display's ID is the controller's PnP ID without its last part, the instance. The two
// therefore match by this leading part and not as whole strings.
const wchar_t NvidiaDisplay[] = L"PCI\\VEN_10DE&DEV_2504&SUBSYS_397D1462&REV_A1";
const wchar_t NvidiaKey[] =
    L"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000";
const wchar_t IntelPnp[] = L"PCI\\VEN_8086&DEV_A7A0&SUBSYS_0BFF1028&REV_04\\3&11583659&0&10";
const wchar_t IntelDisplay[] = L"PCI\\VEN_8086&DEV_A7A0&SUBSYS_0BFF1028&REV_04";
const wchar_t IntelKey[] =
    L"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0001";

// Cuts the 18 characters of "\Registry\Machine\", since the key is opened by the path that follows
// them, starting at "System". The fake's keys are stored under this shorter path.
std::wstring withoutPrefix(const wchar_t* key) { return std::wstring(key).substr(18); }

// One collection against the fakes, judged: the judged lines, the adapter list and the
// count. The collector itself prints nothing.
struct Query {
    // Must stay ahead of the two fakes: members are initialised in the order of declaration, and
    // both are constructed with this log.
    CallLog log;
    FakeControllerSource source{log};
    FakeDisplayDevices displays{log};
    std::vector<AdapterInfo> list;
    std::string lines;

    // Collects under a capture, which must come out empty, then keeps the verdict's adapters and
    // the rendered lines for the test. The log is not cleared, so a second call would add to the
    // first one's entries.
    int run() {
        ReportCapture printed;
        const InventoryRecord record = collectWmiInventory(source, displays);
        const InventoryVerdict verdict = judgeInventory(record);
        EXPECT_EQ(printed.text(), "");
        list = verdict.adapters;
        lines = narrowReportText(renderInventory(record, verdict).text());
        return verdict.activeCount;
    }

    // Looks for one whole log entry; part of an entry does not match.
    bool logged(const std::string& call) const {
        return std::find(log.begin(), log.end(), call) != log.end();
    }
};

void expectVersion(const AdapterInfo& info, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    EXPECT_EQ(info.driverVersion[0], a);
    EXPECT_EQ(info.driverVersion[1], b);
    EXPECT_EQ(info.driverVersion[2], c);
    EXPECT_EQ(info.driverVersion[3], d);
}

TEST(QueryVideoControllers, SetUpFailuresReportFinishAndLeaveTheListEmpty) {
    using FailAt = FakeControllerSource::FailAt;
    struct Case {
        FailAt failAt;
        const char* message;
        std::vector<std::string> calls;
    };
    // Each later step that fails adds one more call to the log, and each row ends with "finish",
    // so the source is closed however far the set-up got. The request asks for ten objects at once
    // and waits at most 10000 milliseconds.
    const Case cases[] = {
        {FailAt::Security, "Error security problem ! \n\n", {"security", "finish"}},
        {FailAt::Locator, "Error connecting to WMI ! \n\n", {"security", "locator", "finish"}},
        {FailAt::Service, "Error connecting to service ! \n\n", {"security", "locator", "connect", "finish"}},
        {FailAt::Query, "Error query controller ! \n\n", {"security", "locator", "connect", "query", "finish"}},
        {FailAt::Next, "Error enumerating devices ! \n\n",
         {"security", "locator", "connect", "query", "next 10 wait 10000", "finish"}},
        // The request waits 10 seconds at most; running out of time is a failed request,
        // and what it delivered by then is released unread.
        {FailAt::NextTimeout, "Error enumerating devices ! \n\n",
         {"security", "locator", "connect", "query", "next 10 wait 10000", "release 0", "finish"}},
        // No controller at all: the request succeeds but delivers nothing.
        {FailAt::None, "Error enumerating devices ! \n\n",
         {"security", "locator", "connect", "query", "next 10 wait 10000", "finish"}},
    };
    for (const Case& c : cases) {
        Query q;
        q.source.failAt = c.failAt;
        // The failure rows do have a controller waiting, so their empty list comes from the
        // failure and not from a lack of devices. The row without a failure is left with none on
        // purpose.
        if (c.failAt != FailAt::None) q.source.controllers.push_back(fakeController(L"NVIDIA GeForce", NvidiaPnp));
        EXPECT_EQ(q.run(), -1) << c.message;
        EXPECT_EQ(q.lines, c.message);
        EXPECT_EQ(q.log, c.calls) << c.message;
        EXPECT_TRUE(q.list.empty());
    }
}

TEST(QueryVideoControllers, ActiveNvidiaGetsItsRegistryVersionInNvidiaNumbering) {
    Query q;
    q.source.controllers.push_back(
        fakeController(L"NVIDIA GeForce RTX 3060", NvidiaPnp, L"31.0.15.2849", L"20230316000000.000000-000", 0xFFF00000u));
    q.displays.devices.push_back(fakeDisplay(DisplayAttachedToDesktop | 0x4, NvidiaDisplay, NvidiaKey));
    // The registry's version differs from the 31.0.15.2849 that the controller itself reports, so
    // the result shows which of the two was used.
    q.displays.keys[withoutPrefix(NvidiaKey)] = {{L"DriverVersion", L"31.0.15.3179"}};

    EXPECT_EQ(q.run(), 1);
    EXPECT_EQ(q.lines, "");
    ASSERT_EQ(q.list.size(), 1u);
    const AdapterInfo& a = q.list[0];
    EXPECT_TRUE(a.active);
    EXPECT_EQ(a.vendor, GpuVendor::Nvidia);
    EXPECT_STREQ(a.caption, L"nvidia geforce rtx 3060");
    // 0xFFF00000 bytes are 4095 whole MB.
    EXPECT_EQ(a.memoryMb, 4095u);
    // NVIDIA's own number is the last digit of the third part followed by the fourth: 15 and 3179
    // give 53179, read as 531.79. The two parts left over become 0.
    expectVersion(a, 531, 79, 0, 0);
    EXPECT_EQ(a.driverDate, 20230316u);
    // Texts are stored in lower case, although the controller and the display both give this ID in
    // upper case.
    EXPECT_STREQ(a.pnpDeviceId, L"pci\\ven_10de&dev_2504&subsys_397d1462&rev_a1\\4&2f0e7a0b&0&0008");

    // The six properties in order, the object released, then the match, then the finish.
    const std::vector<std::string> calls = {
        "security", "locator", "connect", "query", "next 10 wait 10000",
        "get 0 ConfigManagerErrorCode", "get 0 Caption", "get 0 AdapterRAM", "get 0 DriverDate",
        "get 0 DriverVersion", "get 0 PNPDeviceID", "release 0",
        "load user32.dll", "find EnumDisplayDevicesW", "enum 0",
        "open " + wideToUtf8(withoutPrefix(NvidiaKey)),
        "value DriverVersion 100", "close", "free", "finish"};
    EXPECT_EQ(q.log, calls);
}

TEST(QueryVideoControllers, LaptopKeepsTheInactiveNvidiaInWindowsForm) {
    Query q;
    q.source.controllers.push_back(fakeController(L"NVIDIA GeForce RTX 4060 Laptop GPU", NvidiaPnp, L"31.0.15.3179",
                                                  L"20230504000000.000000-000", 0x80000000u));
    q.source.controllers.push_back(fakeController(L"Intel(R) Iris(R) Xe Graphics", IntelPnp, L"31.0.101.4146",
                                                  L"20230301000000.000000-000", 0x40000000u));
    // Only the Intel display is on the desktop, so the NVIDIA controller finds no match and stays
    // inactive, as on a laptop whose panel hangs on the Intel adapter.
    q.displays.devices.push_back(fakeDisplay(DisplayAttachedToDesktop | 0x4, IntelDisplay, IntelKey));
    q.displays.keys[withoutPrefix(IntelKey)] = {{L"DriverVersion", L"31.0.101.4255"}};

    EXPECT_EQ(q.run(), 1);
    ASSERT_EQ(q.list.size(), 2u);
    // Enumeration order is kept; the NVIDIA record is inactive and keeps the Windows form.
    EXPECT_EQ(q.list[0].vendor, GpuVendor::Nvidia);
    EXPECT_FALSE(q.list[0].active);
    // An inactive controller keeps the version that it reported itself, part by part, without
    // NVIDIA's numbering.
    expectVersion(q.list[0], 31, 0, 15, 3179);
    EXPECT_EQ(q.list[0].memoryMb, 2048u);
    EXPECT_EQ(q.list[1].vendor, GpuVendor::Intel);
    EXPECT_TRUE(q.list[1].active);
    // The active Intel adapter takes 4255 from the registry in place of its own 4146.
    expectVersion(q.list[1], 31, 0, 101, 4255);  // only NVIDIA versions are renumbered
    EXPECT_EQ(q.lines, "");
}

TEST(QueryVideoControllers, OnlyAnNvidiaControllerDrivingTheDesktopIsRenumbered) {
    struct Case {
        const char* name;
        const wchar_t* caption;
        bool active;
        std::vector<std::int32_t> version;
    };
    // All rows share the PnP ID and the version 31.0.15.3179, so a different result can come only
    // from the caption, which decides the vendor, or from the active state.
    const Case cases[] = {
        {"active NVIDIA", L"NVIDIA GeForce RTX 3060", true, {531, 79, 0, 0}},
        {"inactive NVIDIA keeps the Windows form", L"NVIDIA GeForce RTX 3060", false, {31, 0, 15, 3179}},
        {"active Intel", L"Intel(R) UHD Graphics", true, {31, 0, 15, 3179}},
        {"active AMD", L"AMD Radeon RX 580", true, {31, 0, 15, 3179}},
    };
    for (const Case& c : cases) {
        Query q;
        q.source.controllers.push_back(fakeController(c.caption, NvidiaPnp, L"31.0.15.3179"));
        // No registry key is given here, so the version renumbered in the first row is the one
        // that the controller reported.
        if (c.active) q.displays.devices.push_back(fakeDisplay(DisplayAttachedToDesktop, NvidiaDisplay));
        EXPECT_EQ(q.run(), c.active ? 1 : 0) << c.name;
        ASSERT_EQ(q.list.size(), 1u) << c.name;
        EXPECT_EQ(std::vector<std::int32_t>(q.list[0].driverVersion, q.list[0].driverVersion + 4), c.version) << c.name;
        EXPECT_EQ(q.lines, "") << c.name;
    }
}

TEST(QueryVideoControllers, ConfigurationCodeDecidesWhetherTheControllerIsRead) {
    struct Case {
        const char* name;
        PropertyValue code;
        bool kept;
        const char* report;
    };
    // Code 22, signed or unsigned, drops the controller without a message. Zero and null keep it
    // silently; a failed read keeps it too but adds a line.
    const Case cases[] = {
        {"disabled (22)", Value::ofInt32(22), false, ""},
        {"disabled (22) as unsigned", Value::ofUInt32(22), false, ""},
        {"zero", Value::ofInt32(0), true, ""},
        {"null", Value::null(), true, ""},
        {"failed read", Value::failed(), true, "Error get ConfigManagerErrorCode ! \n\n"},
    };
    for (const Case& c : cases) {
        Query q;
        FakeController odd = fakeController(L"NVIDIA GeForce GTX 1080", NvidiaPnp, L"31.0.15.3179", L"20230101");
        odd[L"ConfigManagerErrorCode"] = c.code;
        q.source.controllers.push_back(odd);
        q.source.controllers.push_back(fakeController(L"Intel(R) UHD Graphics 630", IntelPnp));
        // Just the Intel controller is on the desktop, so the count is 1 in each row. In the last
        // row this also hides the failed read, which would otherwise give -1.
        q.displays.devices.push_back(fakeDisplay(DisplayAttachedToDesktop, IntelDisplay));

        EXPECT_EQ(q.run(), 1) << c.name;
        EXPECT_EQ(q.lines, c.report) << c.name;
        ASSERT_EQ(q.list.size(), c.kept ? 2u : 1u) << c.name;
        // The Intel controller comes last whether or not the one before it was kept, so this check
        // holds for all rows.
        EXPECT_EQ(q.list.back().vendor, GpuVendor::Intel) << c.name;
        if (c.kept) {
            EXPECT_EQ(q.list[0].vendor, GpuVendor::Nvidia) << c.name;
        } else {
            // Skipped at once: nothing else is read from it, and it is released.
            EXPECT_FALSE(q.logged("get 0 Caption")) << c.name;
            EXPECT_TRUE(q.logged("release 0")) << c.name;
            // The one lookup belongs to the Intel controller; a skipped one must not start a
            // display search of its own.
            EXPECT_EQ(std::count(q.log.begin(), q.log.end(), "load user32.dll"), 1) << c.name;
        }
    }
}

TEST(QueryVideoControllers, OnlyTheFirstTenOfTwelveAreRead) {
    Query q;
    for (int i = 0; i < 12; ++i) {
        // The number in the caption lets the check below see that the first ten were kept, and in
        // order.
        q.source.controllers.push_back(fakeController(L"Adapter " + std::to_wstring(i), L"PCI\\VEN_1234&DEV_" + std::to_wstring(i)));
    }
    // There is no display and no failure, so the count is 0. Leaving two controllers unread is not
    // reported.
    EXPECT_EQ(q.run(), 0);
    EXPECT_EQ(q.lines, "");
    ASSERT_EQ(q.list.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(q.list[i].caption, L"adapter " + std::to_wstring(i));
    EXPECT_EQ(std::count(q.log.begin(), q.log.end(), "next 10 wait 10000"), 1);
    // Index 10 is the eleventh controller, whose first property must not be requested.
    EXPECT_FALSE(q.logged("get 10 ConfigManagerErrorCode"));
}

TEST(QueryVideoControllers, EveryPropertyFailingStillAppendsAnEmptyRecord) {
    Query q;
    // A property that the fake does not hold counts as a failed read, so all six reads fail.
    q.source.controllers.push_back(FakeController{});  // nothing readable
    // A display is on the desktop, but without a device ID the controller cannot be matched to it.
    // It stays inactive, and the failed reads turn the count into -1.
    q.displays.devices.push_back(fakeDisplay(DisplayAttachedToDesktop, NvidiaDisplay));

    EXPECT_EQ(q.run(), -1);
    EXPECT_EQ(q.lines,
              "Error get ConfigManagerErrorCode ! \n\n"
              "Error get caption ! \n\n"
              "Error get adapter RAM ! \n\n"
              "Error get driver date ! \n\n"
              "Error get driver version !\n\n"
              "Error get device ID ! \n\n");
    ASSERT_EQ(q.list.size(), 1u);
    const AdapterInfo& a = q.list[0];
    EXPECT_FALSE(a.active);
    EXPECT_EQ(a.vendor, GpuVendor::Unknown);
    EXPECT_STREQ(a.caption, L"");
    EXPECT_EQ(a.memoryMb, 0u);
    expectVersion(a, 0, 0, 0, 0);
    EXPECT_EQ(a.driverDate, 0u);
    EXPECT_STREQ(a.pnpDeviceId, L"");
}

TEST(QueryVideoControllers, FailedReadGivesMinusOneOnlyWithoutActiveAdapter) {
    Query q;
    FakeController broken = fakeController(L"Intel(R) UHD Graphics", IntelPnp);
    // Removing the property makes its read fail, unlike a null value, which is read without a
    // message.
    broken.erase(L"DriverDate");
    q.source.controllers.push_back(broken);
    q.displays.devices.push_back(fakeDisplay(DisplayAttachedToDesktop, IntelDisplay));
    // The failed date is still reported, but the active adapter makes the count 1. The test above
    // has the opposite case, without an active adapter.
    EXPECT_EQ(q.run(), 1);
    EXPECT_EQ(q.lines, "Error get driver date ! \n\n");
    ASSERT_EQ(q.list.size(), 1u);
    EXPECT_TRUE(q.list[0].active);
}

TEST(QueryVideoControllers, AdapterRam) {
    struct Case {
        const char* name;
        PropertyValue value;
        std::uint32_t memoryMb;
    };
    // Bytes are divided into whole MB and rounded down: 5 MB less one byte gives 4. A signed
    // -1048576 has the bits 0xFFF00000, which is 4095 MB, and INT32_MIN is 0x80000000, or 2048 MB.
    // A string is not parsed, even if it holds a number.
    const Case cases[] = {
        {"null", Value::null(), 0},
        {"1 GiB", Value::ofUInt32(1u << 30), 1024},
        {"not a whole MB", Value::ofUInt32((1u << 30) + 12345), 1024},
        {"just under 5 MB", Value::ofUInt32((5u << 20) - 1), 4},
        {"signed 512 MB", Value::ofInt32(512 << 20), 512},
        // 2 GB and more arrive as negative signed numbers: their 32 bits count.
        {"signed 4095 MB", Value::ofInt32(-1048576), 4095},
        {"signed 2 GiB", Value::ofInt32(INT32_MIN), 2048},
        {"other type, converted", Value::ofOther(3u << 20), 3},
        {"other type, refused", Value::ofOther(std::nullopt), 0},
        {"string", Value::ofString(L"1073741824"), 0},
    };
    for (const Case& c : cases) {
        Query q;
        FakeController controller = fakeController(L"AMD Radeon RX 580", L"PCI\\VEN_1002&DEV_67DF");
        controller[L"AdapterRAM"] = c.value;
        q.source.controllers.push_back(controller);
        q.run();
        ASSERT_EQ(q.list.size(), 1u) << c.name;
        EXPECT_EQ(q.list[0].memoryMb, c.memoryMb) << c.name;
        // A null, a refused conversion or an unsuitable type leaves 0 without a message; a line is
        // added just when the read itself fails.
        EXPECT_EQ(q.lines, "") << c.name;
    }
}

TEST(QueryVideoControllers, DriverDate) {
    struct Case {
        PropertyValue value;
        std::uint32_t date;
    };
    // The first eight characters are taken as yyyymmdd, and the time and zone after them have no
    // effect. Seven characters are too few and give 0, and so does a number, even one that looks
    // like a date.
    const Case cases[] = {
        {Value::ofString(L"20211026000000.000000-000"), 20211026},
        {Value::ofString(L"20211026143015.000000+120"), 20211026},
        {Value::ofString(L"20211026"), 20211026},
        {Value::ofString(L"2021102"), 0},
        {Value::ofString(L""), 0},
        {Value::null(), 0},
        {Value::ofInt32(20211026), 0},
    };
    for (const Case& c : cases) {
        Query q;
        FakeController controller = fakeController(L"AMD Radeon RX 580", L"PCI\\VEN_1002&DEV_67DF");
        controller[L"DriverDate"] = c.value;
        q.source.controllers.push_back(controller);
        q.run();
        ASSERT_EQ(q.list.size(), 1u);
        EXPECT_EQ(q.list[0].driverDate, c.date) << c.value.text;
    }
}

TEST(QueryVideoControllers, UnexpectedTypesLeaveFieldsZeroWithoutMessage) {
    Query q;
    FakeController controller;
    // The code counts only as a number: the text "22" does not mark the controller as disabled, so
    // it is read and listed.
    controller[L"ConfigManagerErrorCode"] = Value::ofString(L"22");
    controller[L"Caption"] = Value::null();
    controller[L"AdapterRAM"] = Value::null();
    controller[L"DriverDate"] = Value::ofOther(5u);
    controller[L"DriverVersion"] = Value::ofUInt32(31);
    controller[L"PNPDeviceID"] = Value::ofInt32(7);
    q.source.controllers.push_back(controller);
    // The reads succeeded and just their types were unsuitable, so nothing counts as failed and
    // the result is 0 instead of -1.
    EXPECT_EQ(q.run(), 0);
    EXPECT_EQ(q.lines, "");
    ASSERT_EQ(q.list.size(), 1u);
    EXPECT_STREQ(q.list[0].caption, L"");
    expectVersion(q.list[0], 0, 0, 0, 0);
    EXPECT_STREQ(q.list[0].pnpDeviceId, L"");
}

TEST(QueryVideoControllers, LongTextsAreCutToTheRecordsCapacity) {
    Query q;
    // At 407 characters this is well over the record's capacity, and the vendor's name stands at
    // the front, where cutting cannot reach it.
    const std::wstring caption = L"NVIDIA " + std::wstring(400, L'X');
    q.source.controllers.push_back(fakeController(caption, L"PCI\\" + std::wstring(400, L'Y')));
    q.run();
    ASSERT_EQ(q.list.size(), 1u);
    // 255 characters remain beside the terminator: the 7 of "nvidia " and 248 of the 400 that
    // follow. The device ID is cut at the same length.
    EXPECT_EQ(std::wstring(q.list[0].caption), L"nvidia " + std::wstring(248, L'x'));
    EXPECT_EQ(std::wstring(q.list[0].pnpDeviceId).size(), 255u);
    EXPECT_EQ(q.list[0].vendor, GpuVendor::Nvidia);
}

}  // namespace
