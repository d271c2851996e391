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

// The caller's standard output, kept before the report's redirection takes its place; empty
// when there is none.
class KeptOutput {
public:
    KeptOutput() = default;
    ~KeptOutput();
    KeptOutput(KeptOutput&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    KeptOutput& operator=(KeptOutput&&) = delete;
    KeptOutput(const KeptOutput&) = delete;

    // A duplicate of the standard output as it is now (Linux: dup of descriptor 1, not
    // inherited by probes; Windows: a duplicate of the standard output handle, not inheritable).
    static KeptOutput keepStandardOutput();
    bool kept() const { return handle_ != -1; }
    // Writes all of 'bytes'; false when that failed or nothing is kept.
    bool write(std::string_view bytes) const;

private:
    std::intptr_t handle_ = -1;
};

// Local time now as "2024-03-07T09:05:12+01:00".
std::string localTimestamp();
// "windows" or "linux", and the system's version text.
std::string osName();
std::string osVersionText();

// The document file's name for a report file name: ".txt" replaced by ".json".
std::wstring documentFileName(const std::wstring& reportFileName);
