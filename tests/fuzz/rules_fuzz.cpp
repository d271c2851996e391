// A rules file as an installer author (or anything else) left it beside the program: checked,
// written back and matched as a run does.
//
// Promises checked: a file is either usable or has exactly one cause, never both; a usable
// file written back reads as the same rules, and writing those again gives the same text;
// each rule matches the facts its own conditions describe (on this system, for its API);
// the hits keep file order and hold at most one reject.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "rules/rules.h"

namespace {

// Facts for which every condition of the rule holds.
RuleFacts factsOf(const Rule& rule) {
    RuleFacts facts;
    facts.api = rule.api;
    facts.os = rule.os.value_or(thisOs());
    facts.vendor = rule.vendor.value_or(GpuVendor::Nvidia);
    facts.deviceId = rule.deviceIds.empty() ? 0x1234 : rule.deviceIds.back();
    facts.driverVersion = rule.versionFrom ? *rule.versionFrom : rule.versionTo ? *rule.versionTo : VersionParts{1};
    facts.driverDate = rule.dateTo.value_or(rule.dateFrom.value_or(20240101));
    facts.name = "<" + rule.name + ">";
    return facts;
}

bool allZero(const VersionParts& parts) {
    for (const std::uint32_t part : parts) {
        if (part != 0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const RulesFile file = parseRules(text);
    const RuleSet& rules = *file.rules;
    FUZZ_CHECK((file.state == RulesFile::State::Read) == file.cause.empty());
    if (!file.cause.empty()) {
        FUZZ_CHECK(rules.empty());
        FUZZ_CHECK(file.cause.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(rules.size() <= RulesLimit);
    const std::string written = writeRules(rules);
    const RulesFile again = parseRules(written);
    FUZZ_CHECK(again.cause.empty());
    FUZZ_CHECK(*again.rules == rules);
    FUZZ_CHECK(writeRules(*again.rules) == written);

    for (std::size_t i = 0; i < rules.size() && i < 64; ++i) {
        const Rule& rule = rules[i];
        const RuleFacts facts = factsOf(rule);
        // Facts that read as unknown (a zero version or device ID) match nothing.
        const bool known = (!(rule.versionFrom || rule.versionTo) || !allZero(facts.driverVersion)) &&
                           (rule.deviceIds.empty() || facts.deviceId != 0);
        const std::vector<RuleHit> alone = matchRules(RuleSet{rule}, facts);
        FUZZ_CHECK(alone.size() == (known ? 1u : 0u));
        if (known) FUZZ_CHECK(alone[0].id == rule.id && alone[0].action == rule.action);

        int rejects = 0;
        std::size_t at = 0;
        for (const RuleHit& hit : matchRules(rules, facts)) {
            if (hit.action == RuleAction::Reject) ++rejects;
            // File order: each hit comes later in the file than the one before.
            while (at < rules.size() && rules[at].id != hit.id) ++at;
            FUZZ_CHECK(at < rules.size());
            ++at;
        }
        FUZZ_CHECK(rejects <= 1);
    }
    return 0;
}
