#pragma once
// The settings file of a run: the one object that loads the Policy value from the INI file
// beside the executable (with where each value came from and what the file's state was) and
// saves it back, over the store's primitives (profile_store.h). The key table
// (settings_keys.h) joins the value and the file.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "settings/policy.h"
#include "settings/profile_store.h"
#include "settings/settings_keys.h"

// The longest settings path the platform serves. Windows: the 260 characters in which the
// executable's path is reported. Linux: the system's path limit, since a program installed
// in a deep folder reads its settings like any other.
#ifdef _WIN32
inline constexpr std::size_t SettingsPathCapacity = 260;
#else
inline constexpr std::size_t SettingsPathCapacity = 4096;
#endif

// The settings path for an executable: the file name's last '.' and what follows become
// ".ini"; a file name without '.' gets ".ini" appended. Empty when the executable path is
// empty or the result does not fit 'capacity' characters (with its terminator).
std::wstring settingsPathFor(const std::wstring& executable, std::size_t capacity);

// The Policy value is its base, so that the judges take the record as it is and its fields
// read as settings.allowGlIntel.
class DiagSettings : public Policy {
public:
    // All fields zero, over the settings file at 'path' (settingsPathFor gives the one beside
    // the executable). A path longer than SettingsPathCapacity allows gives a record without
    // a file: nothing is read and nothing is written.
    explicit DiagSettings(const std::wstring& path);
    // Saves all 13 keys, then lets other runs at the file.
    ~DiagSettings();

    DiagSettings(const DiagSettings&) = delete;
    DiagSettings& operator=(const DiagSettings&) = delete;

    // Reads the file with the version gate and reports every key it reads. From here to the
    // destruction the record holds the file's lock, so that concurrent runs take turns. A
    // file that exists but can't be read gives the defaults, reported as for a missing file,
    // and is kept as it is: the user's values are never replaced by defaults the run only
    // fell back on. A file of another version is deleted, and the save writes a fresh one.
    void load();
    // Writes all 13 keys; nothing without a path or when the file could not be read at load
    // time. A run that gave up waiting for the lock at load tries once more first, so that
    // it at least leaves a whole file.
    void save();
    // The settings file as save() would leave it, rendered now, for an end of the run that
    // can't call save(); empty when save() would leave the file as it is, or when that can't
    // be known ahead (Windows).
    std::optional<RenderedSettings> renderedSave() const;
    // The settings path every read and write uses; empty when it does not fit.
    std::wstring path() const { return iniPath; }

    SettingsFileState fileState() const { return state_; }
    // Where the value in force for a key of SettingsKeyTable came from: the file when the
    // load read the key from a file of the expected version, else the default (no file, a
    // file without the key, one of another version or one that could not be read).
    SettingSource sourceOf(const SettingsKey& entry) const { return sources_[keyIndex(entry)]; }
    // The policy value alone, as the judges take it.
    const Policy& policy() const { return *this; }

    // The settings path; empty when it does not fit.
    wchar_t iniPath[SettingsPathCapacity] = {};

private:
    std::unique_ptr<ProfileLock> lock_;
    SettingsFileState state_ = SettingsFileState::NotLoaded;
    std::array<SettingSource, SettingsKeyCount> sources_{};

    bool writesFile() const;
};
