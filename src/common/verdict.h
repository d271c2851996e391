#pragma once
// The one shape of a check, shared by the judges of every stage: which check it is, whether it
// passed and the values it compared. Each stage's verdict (inventory_judge.h, opengl_judge.h,
// vulkan_judge.h) holds its checks as data in the report's order, each identified by the
// stage's own enumeration of checks with its nameOf table beside it (the names the record
// spells). The report lines of a stage are rendered from its record and its verdict by a
// switch over that enumeration, so that a check without its case fails the build, and any
// other encoding of a run reads the same checks and never judges again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/adapter.h"
#include "common/result_flags.h"

// A value a check compared: a number, a text, or nothing (the check compares no value, or
// the value was not there).
struct CheckValue {
    enum class Kind : std::uint8_t { None, Number, Text };
    Kind kind = Kind::None;
    std::int64_t number = 0;
    std::string text;

    static CheckValue of(std::int64_t n) { return {Kind::Number, n, {}}; }
    static CheckValue of(std::string t) { return {Kind::Text, 0, std::move(t)}; }
    bool operator==(const CheckValue&) const = default;
};

// What a rule of the rules file does when it matches (rules.h).
enum class RuleAction : std::uint8_t { Reject, Warn };
constexpr const char* nameOf(RuleAction action) { return action == RuleAction::Reject ? "reject" : "warn"; }

// A rule that matched, as the report and the record show it.
struct RuleHit {
    std::string id;
    RuleAction action = RuleAction::Warn;
    std::string reason;
    std::string advice;
    // False only for a Vulkan reject that says an update would not help.
    bool driverUpdateHelps = true;
    bool operator==(const RuleHit&) const = default;
};

// One check of a judge, identified by a value of its stage's enumeration 'Id'; an id is
// unique within its scope (the stage, or one Vulkan device).
template <typename Id>
struct Check {
    Id id{};
    bool passed = false;
    CheckValue actual;
    CheckValue required;
    // The memory checks' grade: Insufficient fails, Low passes with a warning.
    std::optional<MemoryVerdict> grade;
    // The adapter the check concerns (an index into the run's adapter list) and how it was
    // chosen; nothing when it concerns none or none was found.
    std::optional<std::size_t> adapter;
    AdapterChoice adapterChoice = AdapterChoice::None;
    // A driverRule check: the rule that matched (passed: it warns; failed: it rejects).
    std::optional<RuleHit> rule;
    bool operator==(const Check&) const = default;
};

// Adds a check, with the values it compared, to a list and hands it back for the rest.
template <typename Id>
Check<Id>& addCheck(std::vector<Check<Id>>& checks, Id id, bool passed, CheckValue actual = {}, CheckValue required = {}) {
    Check<Id>& check = checks.emplace_back();
    check.id = id;
    check.passed = passed;
    check.actual = std::move(actual);
    check.required = std::move(required);
    return check;
}

// The first check of this id in the list, or null.
template <typename Id>
const Check<Id>* findCheck(const std::vector<Check<Id>>& checks, Id id) {
    const auto it = std::ranges::find(checks, id, &Check<Id>::id);
    return it == checks.end() ? nullptr : &*it;
}
