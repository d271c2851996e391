// Driver rules: reading the file beside the settings, its checks and the matching (rules.h).

#include "rules/rules.h"

#include <algorithm>
#include <charconv>
#include <compare>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "common/system.h"
#include "common/text.h"

namespace {

using JsonValue = nlohmann::ordered_json;

// A problem with the file, at a key path, thrown as the cause; the first one thrown ends the check.
[[noreturn]] void fail(const std::string& path, const std::string& what) { throw path + ": " + what; }

// Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they exceed
// 0x7E).
bool printable(char c) { return c >= 0x20 && c <= 0x7E; }

// A key of the file as a cause may show it: printable ASCII only, at most 64 characters, so
// that whatever the file holds, the report line stays one short line of plain text.
std::string shownKey(const std::string& key) {
    std::string out = key.substr(0, 64);
    std::replace_if(out.begin(), out.end(), [](char c) { return !printable(c); }, '?');
    return key.size() > 64 ? out + "..." : out;
}

// Versions compare part by part; missing parts compare as 0.
std::strong_ordering compareVersions(VersionParts a, VersionParts b) {
    const std::size_t size = std::max(a.size(), b.size());
    a.resize(size);
    b.resize(size);
    return a <=> b;
}

// The reference points into the JSON value, so it is good only while the document lives; callers
// that keep the text copy it.
const std::string& textAt(const JsonValue& value, const std::string& path) {
    if (!value.is_string()) fail(path, "not a text");
    return value.get_ref<const std::string&>();
}

// reason and advice: 1 to 200 characters of printable ASCII.
std::string messageAt(const JsonValue& value, const std::string& path) {
    const std::string& text = textAt(value, path);
    if (text.empty() || text.size() > 200 || !std::all_of(text.begin(), text.end(), printable)) {
        fail(path, "not 1 to 200 characters of printable ASCII");
    }
    return text;
}

// "1", "531.99", "31.0.101.4502": 1 to 4 decimal parts, each within 32 bits.
VersionParts versionAt(const JsonValue& value, const std::string& path) {
    const std::string& text = textAt(value, path);
    const char* const end = text.data() + text.size();
    VersionParts parts;
    for (const char* start = text.data();;) {
        std::uint32_t part = 0;
        const auto [stop, error] = std::from_chars(start, end, part);
        if (error != std::errc() || (stop != end && *stop != '.') || parts.size() == 4) {
            fail(path, "not a version of 1 to 4 dotted decimal numbers");
        }
        parts.push_back(part);
        if (stop == end) return parts;
        start = stop + 1;
    }
}

// yyyymmdd as a number, month 1 to 12 and day 1 to 31.
std::uint32_t dateAt(const JsonValue& value, const std::string& path) {
    const std::uint64_t date = value.is_number_unsigned() ? value.get<std::uint64_t>() : 0;
    const std::uint64_t month = date / 100 % 100;
    const std::uint64_t day = date % 100;
    if (date < 10000101 || date > 99991231 || month < 1 || month > 12 || day < 1 || day > 31) {
        fail(path, "not a date yyyymmdd");
    }
    return static_cast<std::uint32_t>(date);
}

// "0x" and 1 to 4 hexadecimal digits, in either case.
std::uint32_t deviceIdAt(const JsonValue& value, const std::string& path) {
    const std::string& text = textAt(value, path);
    std::uint32_t id = 0;
    if (text.size() >= 3 && text.size() <= 6 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const auto [stop, error] = std::from_chars(text.data() + 2, text.data() + text.size(), id, 16);
        if (error == std::errc() && stop == text.data() + text.size()) return id;
    }
    fail(path, "not a device ID \"0x\" and 1 to 4 hexadecimal digits");
}

// A { "from": ..., "to": ... } range: at least one end, from <= to.
template <typename T, typename Read, typename Compare>
void rangeAt(const JsonValue& value, const std::string& path, std::optional<T>& from, std::optional<T>& to, Read read,
             Compare compare) {
    if (!value.is_object()) fail(path, "not an object with \"from\" and/or \"to\"");
    // Either end may come first in the file, so the two are compared only after the loop. An empty
    // object passes through the loop and fails on the check for a missing range.
    for (const auto& [key, end] : value.items()) {
        if (key == "from") from = read(end, path + ".from");
        else if (key == "to") to = read(end, path + ".to");
        else fail(path + "." + shownKey(key), "unknown key");
    }
    if (!from && !to) fail(path, "neither \"from\" nor \"to\" given");
    // Equal ends are allowed and make a range of one value; for versions "531" and "531.0" count
    // as equal.
    if (from && to && compare(*from, *to) > 0) fail(path, "\"from\" is after \"to\"");
}

constexpr std::string_view IdCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";

// The value among 'choices' whose name (nameOf) the text at 'item' is.
template <typename E>
E choiceAt(const JsonValue& item, const std::string& at, std::initializer_list<E> choices, const char* expected) {
    const std::string& text = textAt(item, at);
    const auto named = std::ranges::find_if(choices, [&](E choice) { return text == nameOf(choice); });
    if (named == choices.end()) fail(at, expected);
    return *named;
}

Rule ruleAt(const JsonValue& value, const std::string& path) {
    if (!value.is_object()) fail(path, "not an object");
    Rule rule;
    for (const auto& [key, item] : value.items()) {
        const std::string at = path + "." + shownKey(key);
        if (key == "id") {
            rule.id = textAt(item, at);
            if (rule.id.empty() || rule.id.size() > 64 ||
                rule.id.find_first_not_of(IdCharacters) != std::string::npos) {
                fail(at, "not 1 to 64 characters of A-Z a-z 0-9 . _ -");
            }
        } else if (key == "api") {
            rule.api = choiceAt(item, at, {RuleApi::OpenGl, RuleApi::Vulkan}, "not \"opengl\" or \"vulkan\"");
        } else if (key == "action") {
            rule.action = choiceAt(item, at, {RuleAction::Reject, RuleAction::Warn}, "not \"reject\" or \"warn\"");
        } else if (key == "reason") {
            rule.reason = messageAt(item, at);
        } else if (key == "advice") {
            rule.advice = messageAt(item, at);
        } else if (key == "driverUpdateHelps") {
            if (!item.is_boolean()) fail(at, "not true or false");
            rule.driverUpdateHelps = item.get<bool>();
        } else if (key == "os") {
            rule.os = choiceAt(item, at, {RuleOs::Windows, RuleOs::Linux}, "not \"windows\" or \"linux\"");
        } else if (key == "vendor") {
            rule.vendor = choiceAt(item, at, {GpuVendor::Nvidia, GpuVendor::Amd, GpuVendor::Intel},
                                   "not \"nvidia\", \"amd\" or \"intel\"");
        } else if (key == "deviceIds") {
            if (!item.is_array() || item.empty()) fail(at, "not a list of one or more device IDs");
            for (std::size_t i = 0; i < item.size(); ++i) {
                rule.deviceIds.push_back(deviceIdAt(item[i], at + "[" + std::to_string(i) + "]"));
            }
        } else if (key == "driverVersion") {
            rangeAt(item, at, rule.versionFrom, rule.versionTo, versionAt, compareVersions);
        } else if (key == "driverDate") {
            rangeAt(item, at, rule.dateFrom, rule.dateTo, dateAt, std::compare_three_way());
        } else if (key == "name") {
            rule.name = textAt(item, at);
            if (rule.name.empty()) fail(at, "empty");
        } else {
            fail(at, "unknown key");
        }
    }
    for (const char* key : {"id", "api", "action", "reason"}) {
        if (!value.contains(key)) fail(path + "." + key, "missing");
    }
    // Each condition given narrows what the rule matches (a list, a range or a name is never
    // empty once read); a rule gives at least one.
    if (!rule.os && !rule.vendor && rule.deviceIds.empty() && !rule.versionFrom && !rule.versionTo && !rule.dateFrom &&
        !rule.dateTo && rule.name.empty()) {
        fail(path, "no condition (os, vendor, deviceIds, driverVersion, driverDate or name)");
    }
    if (!rule.deviceIds.empty() && !rule.vendor) fail(path + ".deviceIds", "given without \"vendor\"");
    if (rule.driverUpdateHelps && (rule.api != RuleApi::Vulkan || rule.action != RuleAction::Reject)) {
        fail(path + ".driverUpdateHelps", "allowed only on Vulkan rejects");
    }
    return rule;
}

// Always writes four lowercase digits, so 0x1F comes out as "0x001f". Bits above the lowest 16 are
// dropped; deviceIdAt lets none in.
std::string deviceIdText(std::uint32_t id) {
    static constexpr char digits[] = "0123456789abcdef";
    return std::string("0x") + digits[id >> 12 & 0xF] + digits[id >> 8 & 0xF] + digits[id >> 4 & 0xF] +
           digits[id & 0xF];
}

// Whether a fact lies within a rule's range of it (from and to included, either end open): a
// range not given holds for every fact, a range given for no unknown fact (one that compares
// equal to zero: a date of 0, a version whose parts are all 0).
template <typename T, typename Compare>
bool inRange(const T& fact, const std::optional<T>& from, const std::optional<T>& to, Compare compare) {
    if (!from && !to) return true;
    return compare(fact, T{}) != 0 && (!from || compare(fact, *from) >= 0) && (!to || compare(fact, *to) <= 0);
}

// The rule's conditions all hold for these facts (each unknown fact fails its condition).
bool matches(const Rule& rule, const RuleFacts& facts) {
    if (rule.api != facts.api) return false;
    if (rule.os && *rule.os != facts.os) return false;
    if (rule.vendor && *rule.vendor != facts.vendor) return false;
    if (!rule.deviceIds.empty() && (facts.deviceId == 0 || std::ranges::count(rule.deviceIds, facts.deviceId) == 0)) {
        return false;
    }
    if (!inRange(facts.driverVersion, rule.versionFrom, rule.versionTo, compareVersions)) return false;
    if (!inRange(facts.driverDate, rule.dateFrom, rule.dateTo, std::compare_three_way())) return false;
    if (rule.name.empty()) return true;
    // The name anywhere in the fact's text, ignoring ASCII case.
    const auto sameLetter = [](char a, char b) { return asciiLower(a) == asciiLower(b); };
    return std::search(facts.name.begin(), facts.name.end(), rule.name.begin(), rule.name.end(), sameLetter) !=
           facts.name.end();
}

}  // namespace

// Joins the parts with dots, {31, 0, 101, 4502} giving "31.0.101.4502", a form versionAt reads
// back. No parts give an empty text.
std::string versionText(const VersionParts& parts) {
    std::string out;
    for (const std::uint32_t part : parts) {
        if (!out.empty()) out += '.';
        out += std::to_string(part);
    }
    return out;
}

// The library's own tree builder, which also keeps where a text that is not JSON stops and
// why: a syntax error, or a number too large for a double (such as 3E927), which is refused as
// out of range. Nothing is thrown.
struct JsonReader : nlohmann::detail::json_sax_dom_parser<JsonValue> {
    // The false turns off the base builder's exceptions; errors arrive in parse_error instead.
    explicit JsonReader(JsonValue& document) : json_sax_dom_parser(document, false) {}
    std::string problem;  // empty for JSON

    // Hides the base's function rather than overriding a virtual one. It is found because
    // sax_parse is a template on the reader's type, so the reader must be passed as a JsonReader
    // pointer. Returning false ends the parse.
    bool parse_error(std::size_t position, const std::string&, const JsonValue::exception& error) {
        const bool outOfRange = dynamic_cast<const JsonValue::out_of_range*>(&error) != nullptr;
        problem = (outOfRange ? "number out of range at byte " : "syntax error at byte ") + std::to_string(position);
        return false;
    }
};

RulesFile parseRules(std::string_view text) {
    RulesFile out;
    out.state = RulesFile::State::Invalid;
    try {
        JsonValue document;
        JsonReader reader(document);
        JsonValue::sax_parse(text.begin(), text.end(), &reader);
        if (!reader.problem.empty()) throw "not JSON: " + reader.problem;
        if (!document.is_object()) fail("(top)", "not an object");
        for (const auto& [key, item] : document.items()) {
            if (key == "schema") {
                if (item != RulesSchema) fail("schema", std::string("not \"") + RulesSchema + "\"");
            } else if (key == "rules") {
                if (!item.is_array()) fail("rules", "not a list");
                if (item.size() > RulesLimit) fail("rules", "more than 1000 rules");
            } else {
                fail(shownKey(key), "unknown key");
            }
        }
        if (!document.contains("schema")) fail("schema", "missing");
        if (!document.contains("rules")) fail("rules", "missing");
        const JsonValue& list = document.at("rules");
        std::unordered_set<std::string> ids;
        RuleSet rules;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string path = "rules[" + std::to_string(i) + "]";
            Rule rule = ruleAt(list[i], path);
            if (!ids.insert(rule.id).second) fail(path + ".id", "\"" + rule.id + "\" given before");
            rules.push_back(std::move(rule));
        }
        out.state = RulesFile::State::Read;
        out.rules = std::make_shared<const RuleSet>(std::move(rules));
    } catch (const std::string& cause) {
        out.cause = cause;
    }
    return out;
}

std::string writeRules(const RuleSet& rules) {
    JsonValue document = {{"schema", RulesSchema}, {"rules", JsonValue::array()}};
    for (const Rule& r : rules) {
        // Each value as the file spells it; a list or a range comes into being with its first
        // element or end, so one the rule doesn't give stays out of the file.
        JsonValue rule = {{"id", r.id}, {"api", nameOf(r.api)}, {"action", nameOf(r.action)}};
        if (r.driverUpdateHelps) rule["driverUpdateHelps"] = *r.driverUpdateHelps;
        if (r.os) rule["os"] = nameOf(*r.os);
        if (r.vendor) rule["vendor"] = nameOf(*r.vendor);
        for (const std::uint32_t id : r.deviceIds) rule["deviceIds"].push_back(deviceIdText(id));
        if (r.versionFrom) rule["driverVersion"]["from"] = versionText(*r.versionFrom);
        if (r.versionTo) rule["driverVersion"]["to"] = versionText(*r.versionTo);
        if (r.dateFrom) rule["driverDate"]["from"] = *r.dateFrom;
        if (r.dateTo) rule["driverDate"]["to"] = *r.dateTo;
        if (!r.name.empty()) rule["name"] = r.name;
        rule["reason"] = r.reason;
        if (!r.advice.empty()) rule["advice"] = r.advice;
        document["rules"].push_back(std::move(rule));
    }
    return document.dump(2) + "\n";
}

// Hits keep the order of the rules, so order in the file decides which reject is reported. If
// reject A, warning B and reject C all match, the result is A and B: only the first matching
// reject is kept, while warnings are collected before and after it.
std::vector<RuleHit> matchRules(const RuleSet& rules, const RuleFacts& facts) {
    std::vector<RuleHit> hits;
    bool rejected = false;
    for (const Rule& rule : rules) {
        if (rule.action == RuleAction::Reject && rejected) continue;
        if (!matches(rule, facts)) continue;
        rejected = rejected || rule.action == RuleAction::Reject;
        hits.push_back({rule.id, rule.action, rule.reason, rule.advice, rule.driverUpdateHelps.value_or(true)});
    }
    return hits;
}

void renderRuleHit(const RuleHit& hit, ReportLines& lines) {
    if (hit.action == RuleAction::Reject) {
        lines.print(L"error: The driver is blocked: %S (rule %S) !\n", hit.reason.c_str(), hit.id.c_str());
    } else {
        lines.print(L"warning: %S (rule %S)\n", hit.reason.c_str(), hit.id.c_str());
    }
    // Advice is optional, so a rule without it prints a single line.
    if (!hit.advice.empty()) lines.print(L"advice: %S\n", hit.advice.c_str());
}

RulesFile readRulesFile(const std::wstring& settingsPath) {
    static constexpr std::wstring_view Ini = L".ini";
    RulesFile file;
    // The comparison is case-sensitive: "app.ini" leads to "app.rules.json", while a path ending
    // in ".INI" returns here with no path set.
    if (!settingsPath.ends_with(Ini)) return file;
    file.path = settingsPath.substr(0, settingsPath.size() - Ini.size()) + L".rules.json";
#ifdef _WIN32
    const std::filesystem::path where(file.path);
#else
    // File names are bytes here, so the wide path is converted to UTF-8 explicitly instead of
    // leaving the conversion to std::filesystem.
    const std::filesystem::path where(wideToUtf8(file.path));
#endif
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(where, error);
    // Only a file that is not there ends quietly, with its path filled in. Any other trouble goes
    // on to the read below, so that a rules file that exists but can't be used is reported.
    if (status.type() == std::filesystem::file_type::not_found) return file;

    if (const std::optional<std::string> text = readWholeFile(where, RulesFileLimit)) {
        RulesFile parsed = parseRules(*text);
        // parseRules sees only the text, so the path is added to its result here, for valid and
        // invalid files alike.
        parsed.path = std::move(file.path);
        return parsed;
    }
    file.state = RulesFile::State::Invalid;
    const bool regular = status.type() == std::filesystem::file_type::regular;
    // Only finds out why the read gave nothing. The size is asked for regular files alone, as a
    // folder has no meaningful one, and if asking fails the cause falls back to "can't be read".
    const std::uintmax_t size = regular ? std::filesystem::file_size(where, error) : 0;
    file.cause = regular && !error && size > RulesFileLimit ? "larger than 1 MiB" : "can't be read";
    return file;
}
