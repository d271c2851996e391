#pragma once
// The policy of a run, kept in an INI file beside the executable: which vendors may pass
// the OpenGL and the Vulkan check, and the oldest accepted driver date per vendor and API.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "settings/policy.h"
#include "settings/profile_store.h"

struct SettingsKey {
    wchar_t key[30];
    wchar_t defaultText[10];
};

inline constexpr int SettingsKeyCount = 13;
inline constexpr wchar_t SettingsSection[] = L"tervask";
inline constexpr std::size_t PathCapacity = 260;

// The longest settings path the platform serves. Windows: the 260 characters in which the
// executable's path is reported. Linux: the system's path limit, since a program installed
// in a deep folder reads its settings like any other.
#ifdef _WIN32
inline constexpr std::size_t SettingsPathCapacity = PathCapacity;
#else
inline constexpr std::size_t SettingsPathCapacity = 4096;
#endif

class ProfileLock;

// What the load found at the settings path.
enum class SettingsFileState {
    NotLoaded,     // load has not run
    Read,          // the file was read with the expected version
    Missing,       // no file: the defaults, and the save creates it
    WrongVersion,  // a file of another version: deleted, the defaults, a fresh file saved
    Unreadable,    // a file that could not be read (or no path for one): the defaults for
                   // this run, and the file is neither rewritten nor deleted
};

// Keys and defaults in file order; load and save both take them from here.
extern const SettingsKey SettingsKeyTable[SettingsKeyCount];

// The settings path for an executable: the file name's last '.' and what follows become
// ".ini"; a file name without '.' gets ".ini" appended. Empty when the executable path is
// empty or the result does not fit 'capacity' characters (with its terminator).
std::wstring settingsPathFor(const std::wstring& executable, std::size_t capacity = PathCapacity);

// The policy record of a run: the Policy value, with the settings file it is read from
// and saved to.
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
    const std::wstring& path() const { return settingsFile_; }
    // Sets the version, the flags and the dates to the built-in defaults of the key table.
    void applyDefaults();

    SettingsFileState fileState() const { return fileState_; }

    // The settings path in the record's fixed buffer; empty when the path does not fit it.
    wchar_t iniPath[PathCapacity] = {};

private:
    // The settings path every read and write uses. It is held apart from iniPath because
    // on Linux it may be longer than 260 characters; on Windows the two are the same.
    std::wstring settingsFile_;
    std::unique_ptr<ProfileLock> lock_;
    SettingsFileState fileState_ = SettingsFileState::NotLoaded;

    ProfileEntries savedEntries() const;
    bool writesFile() const;
    std::wstring readText(const SettingsKey& entry);
    bool readFlag(const SettingsKey& entry);
    std::int32_t readNumber(const SettingsKey& entry);
};
