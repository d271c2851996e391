// Driver rules: the file's checks (each unusable file gives exactly one cause with its key
// path), the matching of each condition (unknown facts never match), and the judges' use of
// the hits (report lines, checks and bits).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "default_policy.h"
#include "judged.h"
#include "rules/rules.h"
#include "temp_dir.h"
#include "vulkan_records.h"

namespace {

// A file with these rules (each a JSON object's members).
std::string fileWith(const std::vector<std::string>& rules) {
    // The prefix leaves the array open and each rule arrives without its braces, so the loop adds
    // them: the first rule opens with "{", later ones with ",{". An empty list still gives a
    // complete file with "rules": []. The byte positions expected in the file checks count this
    // prefix, 40 bytes before the first rule's brace, so rewording it shifts them.
    std::string text = R"({"schema": "tervask-rules/1", "rules": [)";
    for (std::size_t i = 0; i < rules.size(); ++i) text += (i ? ",{" : "{") + rules[i] + "}";
    return text + "]}";
}

// A file that fails to parse is reported here, at the helper, instead of as a puzzling missing hit
// later. EXPECT_EQ is used because ASSERT_EQ cannot stand in a function that returns a value;
// after a failure the caller goes on with whatever set the parse left.
RuleSet rulesOf(const std::vector<std::string>& rules) {
    const RulesFile parsed = parseRules(fileWith(rules));
    EXPECT_EQ(parsed.cause, "");
    return *parsed.rules;
}

TEST(RulesFile, UnusableFilesNameTheirFirstProblem) {
    // A rule complete except for a condition. A case that is about something else therefore adds
    // "os": "linux", or its cause would be the missing condition, while a case that adds a
    // malformed condition must get that condition's own cause.
    const std::string base = R"("id": "a", "api": "vulkan", "action": "warn", "reason": "r")";
    struct Case {
        std::string text;
        std::string cause;
    };
    // Byte positions count from 1. In "[}" the bracket is byte 40, so the stray brace is 41. For
    // 3E927, the prefix and brace take 41 bytes, base 59 and the text up to the number 25, which
    // puts the number at 126 to 130, and its last digit is the position reported. The raw tab
    // inside "tab here" is byte 102 by the same count.
    const Case cases[] = {
        {"", "not JSON: syntax error at byte 1"},
        {"{\"schema\": \"tervask-rules/1\", \"rules\": [}", "not JSON: syntax error at byte 41"},
        {fileWith({base + R"(, "driverDate": {"from": 3E927})"}), "not JSON: number out of range at byte 130"},
        {"[]", "(top): not an object"},
        {R"({"schema": "tervask-rules/2", "rules": []})", "schema: not \"tervask-rules/1\""},
        {R"({"rules": []})", "schema: missing"},
        {R"({"schema": "tervask-rules/1"})", "rules: missing"},
        {R"({"schema": "tervask-rules/1", "rules": [], "extra": 1})", "extra: unknown key"},
        {fileWith({base + R"(, "vendor": "nvidia", "colour": 1)"}), "rules[0].colour: unknown key"},
        {fileWith({base}), "rules[0]: no condition (os, vendor, deviceIds, driverVersion, driverDate or name)"},
        {fileWith({R"("api": "vulkan", "action": "warn", "reason": "r", "os": "linux")"}), "rules[0].id: missing"},
        {fileWith({base + R"(, "os": "linux")", base + R"(, "os": "windows")"}), "rules[1].id: \"a\" given before"},
        {fileWith({R"("id": "a b", "api": "vulkan", "action": "warn", "reason": "r", "os": "linux")"}),
         "rules[0].id: not 1 to 64 characters of A-Z a-z 0-9 . _ -"},
        {fileWith({base + R"(, "os": "macos")"}), "rules[0].os: not \"windows\" or \"linux\""},
        {fileWith({base + R"(, "vendor": "NVIDIA")"}), "rules[0].vendor: not \"nvidia\", \"amd\" or \"intel\""},
        {fileWith({base + R"(, "deviceIds": ["0x11c0"])"}), "rules[0].deviceIds: given without \"vendor\""},
        {fileWith({base + R"(, "vendor": "amd", "deviceIds": ["0x1", "0x12345"])"}),
         "rules[0].deviceIds[1]: not a device ID \"0x\" and 1 to 4 hexadecimal digits"},
        {fileWith({base + R"(, "vendor": "amd", "deviceIds": [])"}),
         "rules[0].deviceIds: not a list of one or more device IDs"},
        {fileWith({base + R"(, "driverVersion": {"from": "531.x"})"}),
         "rules[0].driverVersion.from: not a version of 1 to 4 dotted decimal numbers"},
        {fileWith({base + R"(, "driverVersion": {"to": "1.2.3.4.5"})"}),
         "rules[0].driverVersion.to: not a version of 1 to 4 dotted decimal numbers"},
        {fileWith({base + R"(, "driverVersion": {"from": "531.10", "to": "531.9"})"}),
         "rules[0].driverVersion: \"from\" is after \"to\""},
        {fileWith({base + R"(, "driverVersion": {})"}), "rules[0].driverVersion: neither \"from\" nor \"to\" given"},
        {fileWith({base + R"(, "driverDate": {"from": 20231301})"}), "rules[0].driverDate.from: not a date yyyymmdd"},
        {fileWith({base + R"(, "driverDate": {"from": "20230101"})"}), "rules[0].driverDate.from: not a date yyyymmdd"},
        {fileWith({base + R"(, "name": "")"}), "rules[0].name: empty"},
        {fileWith({R"("id": "a", "api": "vulkan", "action": "warn", "reason": "tab	here", "os": "linux")"}),
         "not JSON: syntax error at byte 102"},
        {fileWith({R"("id": "a", "api": "vulkan", "action": "warn", "reason": "\u00e9", "os": "linux")"}),
         "rules[0].reason: not 1 to 200 characters of printable ASCII"},
        {fileWith({base + ", \"os\": \"linux\", \"advice\": \"" + std::string(201, 'a') + "\""}),
         "rules[0].advice: not 1 to 200 characters of printable ASCII"},
        {fileWith({base + R"(, "os": "linux", "driverUpdateHelps": false)"}),
         "rules[0].driverUpdateHelps: allowed only on Vulkan rejects"},
        {fileWith({R"("id": "a", "api": "opengl", "action": "reject", "reason": "r", "os": "linux",
                      "driverUpdateHelps": true)"}),
         "rules[0].driverUpdateHelps: allowed only on Vulkan rejects"},
        // A key that is no plain text is shown as one.
        {fileWith({base + ", \"os\": \"linux\", \"\\u0001\\n\": 1"}), "rules[0].??: unknown key"},
    };
    // An invalid file still carries a rule set that can be dereferenced, and it is empty: one bad
    // rule discards the good ones around it, so no part of a broken file is applied.
    for (const Case& c : cases) {
        const RulesFile parsed = parseRules(c.text);
        EXPECT_EQ(parsed.state, RulesFile::State::Invalid) << c.text;
        EXPECT_EQ(parsed.cause, c.cause) << c.text;
        EXPECT_TRUE(parsed.rules->empty()) << c.text;
    }

    // One rule over the limit, all with the id "a". The count must be checked before the rules are
    // gone through, otherwise the cause would be the repeated id at rules[1].
    std::vector<std::string> many(RulesLimit + 1, base + R"(, "os": "linux")");
    EXPECT_EQ(parseRules(fileWith(many)).cause, "rules: more than 1000 rules");
}

// Every key of a rule lands in its field, keys left out stay empty, and the set written back
// reads as the same rules.
TEST(RulesFile, UsableFileIsReadIntoItsRulesAndRoundTrips) {
    const std::string text = R"({
      "schema": "tervask-rules/1",
      "rules": [
        { "id": "example-nv-range", "api": "vulkan", "action": "reject",
          "vendor": "nvidia", "driverVersion": { "from": "531.0", "to": "531.99" },
          "reason": "this driver series breaks our renderer", "advice": "Install the newest driver." },
        { "id": "kepler", "api": "vulkan", "action": "reject", "driverUpdateHelps": false,
          "vendor": "nvidia", "deviceIds": ["0x11c0", "0x1180"],
          "reason": "this GPU's last driver is older than Vulkan 1.3 needs" },
        { "id": "gl.warn_1", "api": "opengl", "action": "warn", "os": "windows", "name": "Radeon",
          "driverDate": { "to": 20220101 }, "reason": "r" }
      ]
    })";
    // Three default rules, with only the keys present in the text set on them. The comparison of
    // whole sets below then also proves that a key left out leaves its field at the default, such
    // as the missing lower date of the third rule.
    RuleSet want(3);
    want[0].id = "example-nv-range";
    want[0].api = RuleApi::Vulkan;
    want[0].action = RuleAction::Reject;
    want[0].vendor = GpuVendor::Nvidia;
    want[0].versionFrom = VersionParts{531, 0};
    want[0].versionTo = VersionParts{531, 99};
    want[0].reason = "this driver series breaks our renderer";
    want[0].advice = "Install the newest driver.";
    want[1].id = "kepler";
    want[1].api = RuleApi::Vulkan;
    want[1].action = RuleAction::Reject;
    // The only rule that gives this key, which is accepted because it is a Vulkan reject. The
    // first rule leaves it out and must keep the default.
    want[1].driverUpdateHelps = false;
    want[1].vendor = GpuVendor::Nvidia;
    want[1].deviceIds = {0x11C0, 0x1180};
    want[1].reason = "this GPU's last driver is older than Vulkan 1.3 needs";
    want[2].id = "gl.warn_1";
    want[2].api = RuleApi::OpenGl;
    want[2].action = RuleAction::Warn;
    want[2].os = RuleOs::Windows;
    want[2].name = "Radeon";
    want[2].dateTo = 20220101;
    want[2].reason = "r";
    const RulesFile parsed = parseRules(text);
    EXPECT_EQ(parsed.state, RulesFile::State::Read);
    EXPECT_EQ(parsed.cause, "");
    EXPECT_EQ(*parsed.rules, want);
    // The second parse is compared with the first one's rules and not with the text, so the writer
    // is free in its spacing and key order. It must still produce a file that passes every check
    // of the parser.
    const RulesFile again = parseRules(writeRules(*parsed.rules));
    EXPECT_EQ(again.cause, "");
    EXPECT_EQ(*again.rules, *parsed.rules);
}

// The rules path is derived from the settings path by putting ".rules.json" in place of ".ini", in
// the same folder. Without a settings path there is no rules path either, and the state is Absent,
// not Invalid.
TEST(RulesFile, ReadFromBesideTheSettings) {
    EXPECT_EQ(readRulesFile(L"/opt/app/tervask.ini").path, L"/opt/app/tervask.rules.json");
    const RulesFile noSettings = readRulesFile(L"");
    EXPECT_EQ(noSettings.path, L"");
    EXPECT_EQ(noSettings.state, RulesFile::State::Absent);

    TempDir dir;
    // A file that does not exist is a normal state, kept apart from one that exists and cannot be
    // used. No .ini file is written anywhere in this test, because only its path matters.
    EXPECT_EQ(readRulesFile(dir.wpath(L"none.ini")).state, RulesFile::State::Absent);
    dir.write("good.rules.json", fileWith({R"("id": "a", "api": "vulkan", "action": "warn", "reason": "r",
                                                "os": "linux")"}));
    const RulesFile good = readRulesFile(dir.wpath(L"good.ini"));
    EXPECT_EQ(good.state, RulesFile::State::Read);
    EXPECT_EQ(good.path, dir.wpath(L"good.rules.json"));
    EXPECT_EQ(good.rules->size(), 1u);

    // One byte over the limit and nothing but spaces, which would be a syntax error if it were
    // parsed. The expected cause shows that the size is judged before the content.
    dir.write("big.rules.json", std::string(RulesFileLimit + 1, ' '));
    const RulesFile big = readRulesFile(dir.wpath(L"big.ini"));
    EXPECT_EQ(big.state, RulesFile::State::Invalid);
    EXPECT_EQ(big.cause, "larger than 1 MiB");
    EXPECT_TRUE(big.rules->empty());
}

TEST(RulesMatch, EachConditionAndUnknownFacts) {
    RuleFacts facts;
    facts.api = RuleApi::Vulkan;
    facts.vendor = GpuVendor::Nvidia;
    facts.deviceId = 0x11C0;
    facts.driverVersion = {474, 44, 0, 0};
    facts.driverDate = 20230315;
    facts.name = "NVIDIA GeForce GTX 660";
    // The os condition is compared with the system the test runs on, not with a fact set here, so
    // the names are chosen at run time for the table to hold on both systems.
    const std::string os = thisOs() == RuleOs::Windows ? "windows" : "linux";
    const std::string otherOs = thisOs() == RuleOs::Windows ? "linux" : "windows";

    struct Case {
        std::string conditions;
        bool matches;
        // True only for the matching os row, since the system is known even when nothing about the
        // driver or device is.
        bool unknownMatches;  // with every fact unknown
    };
    const Case cases[] = {
        {R"("os": ")" + os + "\"", true, true},
        {R"("os": ")" + otherOs + "\"", false, false},
        {R"("vendor": "nvidia")", true, false},
        {R"("vendor": "amd")", false, false},
        {R"("vendor": "nvidia", "deviceIds": ["0x1180", "0x11C0"])", true, false},
        {R"("vendor": "nvidia", "deviceIds": ["0x1180"])", false, false},
        {R"("driverVersion": {"from": "474", "to": "474.99"})", true, false},
        {R"("driverVersion": {"from": "474.44.0.1"})", false, false},
        {R"("driverVersion": {"to": "474.44"})", true, false},
        {R"("driverVersion": {"to": "474.43.9"})", false, false},
        {R"("driverDate": {"from": 20230315, "to": 20230315})", true, false},
        {R"("driverDate": {"to": 20230314})", false, false},
        {R"("name": "gtx 66")", true, false},
        {R"("name": "GTX 670")", false, false},
        {R"("vendor": "nvidia", "name": "gtx", "driverDate": {"from": 20240101})", false, false},
    };
    for (const Case& c : cases) {
        const RuleSet rules =
            rulesOf({R"("id": "r", "api": "vulkan", "action": "warn", "reason": "x", )" + c.conditions});
        EXPECT_EQ(matchRules(rules, facts).size(), c.matches ? 1u : 0u) << c.conditions;
        RuleFacts unknown;
        unknown.api = RuleApi::Vulkan;
        unknown.driverVersion = {0, 0, 0, 0};
        EXPECT_EQ(matchRules(rules, unknown).size(), c.unknownMatches ? 1u : 0u) << c.conditions;
        // The same facts under the other API must give no hit, even for rows whose conditions
        // hold: the API is a filter in front of the conditions.
        RuleFacts otherApi = facts;
        otherApi.api = RuleApi::OpenGl;
        EXPECT_TRUE(matchRules(rules, otherApi).empty()) << c.conditions;
    }
}

// Only the first matching reject counts, so r2 is dropped, but it does not end the search: w2
// stands after both rejects and is still reported. The rule x fails on its vendor.
TEST(RulesMatch, EveryWarnAndTheFirstRejectInFileOrder) {
    const RuleSet rules = rulesOf({
        R"("id": "w1", "api": "opengl", "action": "warn", "reason": "one", "vendor": "amd")",
        R"("id": "r1", "api": "opengl", "action": "reject", "reason": "two", "vendor": "amd", "advice": "a")",
        R"("id": "r2", "api": "opengl", "action": "reject", "reason": "three", "vendor": "amd")",
        R"("id": "w2", "api": "opengl", "action": "warn", "reason": "four", "vendor": "amd")",
        R"("id": "x", "api": "opengl", "action": "warn", "reason": "five", "vendor": "intel")",
    });
    // The API is not set, so these rules can hit only while OpenGL is the default of RuleFacts.
    RuleFacts facts;
    facts.vendor = GpuVendor::Amd;
    std::vector<std::string> ids;
    for (const RuleHit& hit : matchRules(rules, facts)) ids.push_back(hit.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"w1", "r1", "w2"}));
}

// The OpenGL judge with rules: an NVIDIA driver on its adapter, with the default policy.
class GlRules : public ::testing::Test {
protected:
    GlRecord record() const {
        GlRecord r;
        r.vendor = {true, "NVIDIA Corporation"};
        r.renderer = {true, "NVIDIA GeForce GTX 1080/PCIe/SSE2"};
        r.version = {true, "4.6.0 NVIDIA 531.41"};
        r.complete = true;
        return r;
    }
    // Driver version and device ID are chosen to meet the rules of the tests below: 531.41 lies
    // within 531.0 to 531.99, and 0x1B80 is listed as "0x1b80". Date and memory are what the cases
    // vary.
    AdapterInfo adapter(std::uint32_t date, std::uint32_t memoryMb = 8192) const {
        AdapterInfo a = adapterOf(GpuVendor::Nvidia, date);
        a.active = true;
        a.memoryMb = memoryMb;
        a.driverVersion[0] = 531;
        a.driverVersion[1] = 41;
        a.identity.pciDeviceId = 0x1B80;
        return a;
    }
    JudgedOpenGl judge(const AdapterInfo& a, const RuleSet& rules, bool activeIntel) const {
        const std::vector<AdapterInfo> adapters{a};
        RunFacts facts = runFacts(adapters, defaultPolicy(), activeIntel);
        // The judge gets its own shared copy of the set, so a caller may pass a temporary such as
        // a list of one rule.
        facts.rules = std::make_shared<const RuleSet>(rules);
        return judgedOpenGl(record(), facts);
    }
};

TEST_F(GlRules, RejectAndWarnAfterThePassedAndTheFailedDate) {
    const RuleSet rules = rulesOf({
        R"("id": "w", "api": "opengl", "action": "warn", "reason": "slow path", "vendor": "nvidia")",
        R"("id": "bad-531", "api": "opengl", "action": "reject", "reason": "breaks us", "advice": "Update.",
           "vendor": "nvidia", "deviceIds": ["0x1b80"], "driverVersion": {"from": "531.0", "to": "531.99"})",
    });
    // The lines of both hits in file order, warning first. They are the same whether the date
    // passed or failed, which is why one string serves all cases.
    const std::string hits =
        "warning: slow path (rule w)\nerror: The driver is blocked: breaks us (rule bad-531) !\nadvice: Update.\n";
    struct Case {
        std::uint32_t date;
        std::uint32_t memoryMb;
        bool activeIntel;
        ResultFlags bits;
        std::string outcome;
    };
    const Case cases[] = {
        // A passed date: the reject takes the vendor bit and the switchable-graphics line away.
        {20230301, 8192, true, GlDriverRejected, "OK\n"},
        {20230301, 3000, false, GlDriverRejected | LowMemory, "OK\n"},
        // A failed date: the reject adds only its lines.
        {20200101, 8192, true, GlDriverRejected, "Failed !\n"},
    };
    for (const Case& c : cases) {
        const JudgedOpenGl v = judge(adapter(c.date, c.memoryMb), rules, c.activeIntel);
        EXPECT_NE(v.verdict.bits & GlDriverRejected, 0u);
        EXPECT_EQ(v.verdict.bits, c.bits) << c.date;
        // The bits given as the earlier result, RemoteSession and VkNvidia, must not survive a
        // rejected OpenGL verdict: what comes out is exactly the verdict's own bits.
        EXPECT_EQ(applyGlVerdict(RemoteSession | VkNvidia, v.verdict), c.bits);
        // Searched as one unbroken piece, so nothing can stand between the date's outcome, the
        // rule lines and the closing line. A switchable-graphics line printed there would break
        // the match.
        const std::string expected = "..." + c.outcome + hits + "\n* OpenGL is NOT supported !\n";
        EXPECT_NE(v.text().find(std::to_string(c.date) + " (required 20211026)" + expected), std::string::npos)
            << v.text();
        EXPECT_EQ(findCheck(v.verdict.checks, GlCheck::SwitchableGraphics), nullptr);
        std::vector<std::string> checks;
        for (const Check<GlCheck>& check : v.verdict.checks) checks.push_back(nameOf(check.id));
        // Each hit adds its own driverRule check, hence two of them, placed after the date and
        // before the vendor check.
        EXPECT_EQ(checks, (std::vector<std::string>{"memory", "version", "driverDate", "driverRule", "driverRule",
                                                    "vendorAllowed"}));
    }

    // A warn alone changes no bit.
    const JudgedOpenGl warned = judge(adapter(20230301), {rules[0]}, true);
    // The counterpart to the first case, with the same date and active Intel adapter: without the
    // reject, the vendor bit and the switchable-graphics bit and line are back.
    EXPECT_EQ(warned.verdict.bits, GlNvidia | SwitchableGraphics);
    EXPECT_NE(warned.text().find("OK\nwarning: slow path (rule w)\n\nDynamic switchable graphics detected.\n"),
              std::string::npos);
}

TEST_F(GlRules, WindowsNumberingOfAnInactiveNvidiaAdapter) {
    // The inactive adapter keeps the system's form 31.0.15.3141; rules compare 531.41.
    AdapterInfo a = adapter(20230301);
    a.active = false;
    // NVIDIA's number is in the last five digits of the system's form: the 5 of 15 and 3141 give
    // 53141, read as 531.41.
    const std::int32_t windowsForm[4] = {31, 0, 15, 3141};
    std::copy(std::begin(windowsForm), std::end(windowsForm), a.driverVersion);
    const RuleSet rules = rulesOf(
        {R"("id": "r", "api": "opengl", "action": "reject", "reason": "x", "driverVersion": {"from": "531.41", "to": "531.41"})"});
    // Equal bounds let only 531.41 itself match. The conversion is expected on Windows alone;
    // elsewhere the leading 31 stays below 531 and the rule does not hit.
    EXPECT_EQ((judge(a, rules, false).verdict.bits & GlDriverRejected) != 0, thisOs() == RuleOs::Windows);
}

class VulkanRules : public ::testing::Test {
protected:
    JudgedVulkan judge(const VulkanDeviceRecord& d, const RuleSet& rules) const {
        // The device record carries the version and device ID, but the date comes from this
        // adapter, which is why 20230301 appears in the expected driver lines.
        const std::vector<AdapterInfo> adapters{adapterOf(GpuVendor::Nvidia, 20230301)};
        RunFacts facts = runFacts(adapters, defaultPolicy(), false, GpuVendor::Nvidia);
        facts.rules = std::make_shared<const RuleSet>(rules);
        return judgedVulkan(recordWith({d}), facts);
    }
};

TEST_F(VulkanRules, RejectFailsTheDriverCheckAndMayWithholdTheUpdateLine) {
    // 474.44 fails the version check before any rule is looked at, and 531.41 passes it, so the
    // two devices show a reject on top of a failure and a reject that overturns a pass.
    VulkanDeviceRecord kepler = goodDevice(0x10DE, "NVIDIA GeForce GTX 660", nvidiaVersion(474, 44));
    kepler.deviceId = 0x11C0;
    VulkanDeviceRecord current = goodDevice(0x10DE, "NVIDIA GeForce RTX 3060", nvidiaVersion(531, 41));
    current.deviceId = 0x2503;
    const std::string kepler_rule = R"("id": "kepler", "api": "vulkan", "action": "reject", "vendor": "nvidia",
        "deviceIds": ["0x11c0"], "reason": "too old")";
    const std::string range_rule = R"("id": "nv531", "api": "vulkan", "action": "reject", "vendor": "nvidia",
        "driverVersion": {"from": "531.0", "to": "531.99"}, "reason": "breaks us")";
    struct Case {
        VulkanDeviceRecord device;
        std::string rule;
        bool updateLine;
        ResultFlags bits;
        std::string lines;
    };
    // A reject without "driverUpdateHelps" lets the update line and VkDriverUpdate stand; setting
    // it to false removes both, though the version check failed as well. In the third row the
    // reject replaces VkNvidia with VkDriverUpdate. In the last, device 0x2503 is not in the
    // rule's list, so the passed check and VkNvidia remain.
    const Case cases[] = {
        // The version check already failed; an update would not help.
        {kepler, kepler_rule + R"(, "driverUpdateHelps": false)", false, VkDevicesFound,
         "error: wrong driver version !\nerror: The driver is blocked: too old (rule kepler) !\n"},
        {kepler, kepler_rule, true, VkDevicesFound | VkDriverUpdate,
         "error: wrong driver version !\nerror: The driver is blocked: too old (rule kepler) !\n"},
        // A passed driver check turned over by a reject.
        {current, range_rule, true, VkDevicesFound | VkDriverUpdate,
         "Checking driver date 20230301 (required 20220210)...OK\n"
         "error: The driver is blocked: breaks us (rule nv531) !\n"},
        {current, kepler_rule, false, VkDevicesFound | VkNvidia, "Checking driver date 20230301 (required 20220210)...OK\n"},
    };
    for (const Case& c : cases) {
        const JudgedVulkan v = judge(c.device, rulesOf({c.rule}));
        EXPECT_EQ(v.verdict.bits, c.bits) << c.rule;
        EXPECT_EQ(v.verdict.devices[0].driverUpdate, c.updateLine) << c.rule;
        const std::string text = v.text();
        const std::size_t from = text.find("Check driver version...\n");
        const std::size_t to = text.find("Check memory...\n");
        ASSERT_NE(to, std::string::npos);
        // The piece between the two headings must equal the expected lines in full, so an extra or
        // missing driver line fails. The update line is printed outside this piece and is
        // therefore looked for in the whole text.
        EXPECT_EQ(text.substr(from, to - from), "Check driver version...\n" + c.lines) << c.rule;
        EXPECT_EQ(text.find("* Driver update could help\n") != std::string::npos, c.updateLine) << c.rule;
    }
}

TEST_F(VulkanRules, DateOfADeviceWhoseCheckEndsBeforeIt) {
    // A device of no known vendor beside an adapter of no known vendor: its driver check reads
    // no date, so a date condition does not hold.
    const std::vector<AdapterInfo> adapters{adapterOf(GpuVendor::Unknown, 20230301)};
    RunFacts facts = runFacts(adapters, defaultPolicy());
    // The lower bound equals the adapter's own date, so the rule would hit if that date were used
    // for the device.
    facts.rules = std::make_shared<const RuleSet>(
        rulesOf({R"("id": "d", "api": "vulkan", "action": "warn", "reason": "x", "driverDate": {"from": 20230301})"}));
    const JudgedVulkan v = judgedVulkan(recordWith({goodDevice(0x1AF4, "Virtio", 1)}), facts);
    // A warn changes no bits, so the missing driverRule check is what shows that the rule did not
    // hit.
    EXPECT_EQ(findCheck(v.verdict.devices[0].checks, DeviceCheck::DriverRule), nullptr);
}

}  // namespace
