#pragma once
// The policy record of a run: the Policy value, and the INI file beside the executable it is
// read from and saved to.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "settings/policy.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

// Two parts: the Policy value (its base, so that the judges take the record as it is and its
// fields read as settings.allowGlIntel) and the store of its file. The key table joins them.
class DiagSettings : public Policy {
public:
    // All fields zero; the settings path is formed beside the running executable.
    DiagSettings();
    // The same with a given settings path (tests, tools).
    explicit DiagSettings(const std::wstring& path);
    // Saves all 13 keys, then lets other runs at the file.
    ~DiagSettings();

    DiagSettings(const DiagSettings&) = delete;
    DiagSettings& operator=(const DiagSettings&) = delete;

    // Reads the file with the version gate and reports every key it reads. From here to the
    // destruction the record holds the file's lock, so that concurrent runs take turns. A
    // file that exists but can't be read gives the defaults, reported as for a missing file,
    // and is kept as it is: the user's values are never replaced by defaults the run only
    // fell back on.
    void load();
    // Writes all 13 keys; nothing when the file could not be read at load time.
    void save();
    // The settings file as save() would leave it, rendered now, for an end of the run that
    // can't call save(); empty when save() would leave the file as it is, or when that can't
    // be known ahead.
    std::optional<std::string> fileAfterSave() const;
    // The settings path every read and write uses; empty when it does not fit.
    const std::wstring& path() const { return store_.path(); }
    // Sets the version, the flags and the dates to the built-in defaults of the key table.
    void applyDefaults();

    SettingsFileState fileState() const { return store_.state(); }
    // Where the value in force for a key of SettingsKeyTable came from: the file when the
    // load read the key from a file of the expected version, else the default (no file, a
    // file without the key, one of another version or one that could not be read).
    SettingSource sourceOf(const SettingsKey& entry) const { return sources_[keyIndex(entry)]; }
    // The policy value alone, as the judges take it.
    const Policy& policy() const { return *this; }

    // The settings path in the record's fixed buffer; empty when the path does not fit it.
    // The store keeps its own copy, since on Linux the path may be longer than 260
    // characters; on Windows the two are the same.
    wchar_t iniPath[PathCapacity] = {};

private:
    SettingsStore store_;
    std::array<SettingSource, SettingsKeyCount> sources_{};

    ProfileEntries savedEntries() const;
    std::wstring readText(const SettingsKey& entry);
    bool readFlag(const SettingsKey& entry);
    std::int32_t readNumber(const SettingsKey& entry);
    void readKey(const SettingsKey& entry);
};
