#pragma once
// Driver rules: the optional rules file beside the program (the settings path with ".ini"
// replaced by ".rules.json"), in which an installer author names drivers and devices known to
// be bad, each with a reason, and says whether the program rejects them or only warns.
//
// The stage judges call matchRules where their driver check runs and turn each hit into a
// driverRule check. A file that can't be used gives no rules at all and one cause, naming the
// first problem with its key path (for example "rules[3].driverVersion.from: ...").

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/adapter.h"
#include "common/report.h"
#include "common/verdict.h"

inline constexpr char RulesSchema[] = "tervask-rules/1";
inline constexpr std::size_t RulesFileLimit = 1u << 20;  // bytes
inline constexpr std::size_t RulesLimit = 1000;

enum class RuleApi : std::uint8_t { OpenGl, Vulkan };
enum class RuleOs : std::uint8_t { Windows, Linux };

constexpr const char* nameOf(RuleApi api) { return api == RuleApi::OpenGl ? "opengl" : "vulkan"; }
constexpr const char* nameOf(RuleOs os) { return os == RuleOs::Windows ? "windows" : "linux"; }

// The system this program was built for.
constexpr RuleOs thisOs() {
#ifdef _WIN32
    return RuleOs::Windows;
#else
    return RuleOs::Linux;
#endif
}

// A dotted decimal version, part by part.
using VersionParts = std::vector<std::uint32_t>;
// "31.0.101" from (31, 0, 101).
std::string versionText(const VersionParts& parts);

// One rule as the file gives it. Conditions not given are empty; at least one is given.
struct Rule {
    std::string id;
    RuleApi api = RuleApi::OpenGl;
    RuleAction action = RuleAction::Warn;
    std::string reason;
    std::string advice;              // empty: none given
    std::optional<bool> driverUpdateHelps;  // given only on Vulkan rejects
    std::optional<RuleOs> os;
    std::optional<GpuVendor> vendor;  // Nvidia, Amd or Intel
    std::vector<std::uint32_t> deviceIds;
    std::optional<VersionParts> versionFrom, versionTo;
    std::optional<std::uint32_t> dateFrom, dateTo;  // yyyymmdd
    std::string name;                // as given; matched ignoring ASCII case
    bool operator==(const Rule&) const = default;
};

// The rules of a usable file, in file order.
using RuleSet = std::vector<Rule>;

// The rules file of a run: where it is, whether it was there and usable, and its rules.
struct RulesFile {
    enum class State : std::uint8_t { Absent, Read, Invalid };
    State state = State::Absent;
    std::wstring path;
    std::string cause;  // Invalid: why the file can't be used
    // The usable file's rules; never null (empty without a usable file).
    std::shared_ptr<const RuleSet> rules = std::make_shared<const RuleSet>();
};
constexpr const char* nameOf(RulesFile::State state) {
    switch (state) {
        case RulesFile::State::Absent: return "absent";
        case RulesFile::State::Read: return "read";
        case RulesFile::State::Invalid: return "invalid";
    }
    return nullptr;
}

// A file's text checked: Read with its rules, or Invalid with the one cause that makes it
// unusable and no rules. The path is left to the caller.
RulesFile parseRules(std::string_view text);

// The rule set as a file's text that parseRules reads back to the same rules.
std::string writeRules(const RuleSet& rules);

// What one stage knows about the driver it judges. Unknown facts are zero (or empty) and
// make the conditions that ask for them fail.
struct RuleFacts {
    RuleApi api = RuleApi::OpenGl;
    RuleOs os = thisOs();
    GpuVendor vendor = GpuVendor::Unknown;
    std::uint32_t deviceId = 0;
    VersionParts driverVersion;  // all parts zero (or none): unknown
    std::uint32_t driverDate = 0;
    std::string name;            // the GL renderer or the Vulkan device name
};

// The hits for one stage's facts in file order: every matching warn and the first matching
// reject (later rejects are left out).
std::vector<RuleHit> matchRules(const RuleSet& rules, const RuleFacts& facts);

// A hit's report lines: "error: The driver is blocked: <reason> (rule <id>) !" for a reject,
// "warning: <reason> (rule <id>)" for a warn, then "advice: <advice>" when the rule gives one.
void renderRuleHit(const RuleHit& hit, ReportLines& lines);

// Reads the rules file beside the settings file at 'settingsPath'; never writes, creates or
// deletes it. Without a settings path or without the file: Absent.
RulesFile readRulesFile(const std::wstring& settingsPath);
