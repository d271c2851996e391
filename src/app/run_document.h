#pragma once
// The run's machine-readable record: one JSON document built from the records and verdicts
// the run already holds, written beside the report as <dated name>.json and, when the one
// argument is "--json", as one line on the caller's standard output. docs/record.md
// describes it; docs/record.schema.json is its schema.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "common/json_fields.h"
#include "inventory/inventory_judge.h"
#include "opengl/opengl_judge.h"
#include "rules/rules.h"
#include "settings/settings.h"
#include "vulkan/vulkan_judge.h"

// The document's identifier; its number changes whenever a key is removed or changes meaning.
inline constexpr char RunDocumentSchema[] = "tervask-record/1";

// The 13 settings as used and where each came from.
struct SettingsSnapshot {
    SettingsFileState state = SettingsFileState::NotLoaded;
    std::wstring path;
    Policy values;
    // Per key in file order: where the value in force came from.
    std::array<SettingSource, SettingsKeyCount> sources{};
};
SettingsSnapshot snapshotSettings(const DiagSettings& settings);

struct RunDocumentInput {
    std::wstring computer;
    std::string startedAt;  // local time, ISO 8601 with the offset
    std::int64_t durationMs = 0;
    SettingsSnapshot settings;
    // The run's rules file; null or Absent: the document has no "rules" key.
    const RulesFile* rules = nullptr;
    // Every stage's record and verdict, the adapter list and the final mask, as the run kept
    // them; never null when the document is built.
    const RunRecord* run = nullptr;
};

// The whole document.
Json buildRunDocument(const RunDocumentInput& input);

// Whether the command line is exactly one argument "--json" (the program, then "--json").
bool asksForJsonLine(const std::vector<std::wstring>& arguments);

// The document file's name for a report file name: ".txt" replaced by ".json".
std::wstring documentFileName(const std::wstring& reportFileName);
