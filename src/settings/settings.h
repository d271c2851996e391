#pragma once
// The settings file of a run: the one table of its keys, the record that loads the Policy
// value from the INI file beside the executable (with where each value came from and what
// the file's state was) and saves it back, and the per-OS store under it
// (profile_store_win32.cpp, profile_store_linux.cpp), each of which says how it keeps the file.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/report.h"
#include "settings/policy.h"

inline constexpr wchar_t SettingsSection[] = L"tervask";

// A key of the file, all in the one section SettingsSection.
struct SettingsKey {
    wchar_t key[30];
    wchar_t defaultText[10];
    // The member the key fills: a flag or a number, exactly one of the two.
    bool Policy::*flag = nullptr;
    std::int32_t Policy::*number = nullptr;
    // The member's name, as the machine-readable record spells the key.
    const char* member = nullptr;
};

// The keys in file order. Load, save, the lines the load reports and the default policy all
// walk this table; nothing else names a key or its position. Within each API the flags are
// declared Intel, NVIDIA, AMD; the file goes NVIDIA, AMD, Intel.
inline constexpr SettingsKey SettingsKeyTable[] = {
    {L"version", L"3", nullptr, &Policy::version, "version"},
    {L"Allow GL NVIDIA", L"1", &Policy::allowGlNvidia, nullptr, "allowGlNvidia"},
    {L"Allow GL AMD", L"1", &Policy::allowGlAmd, nullptr, "allowGlAmd"},
    {L"Allow GL Intel", L"0", &Policy::allowGlIntel, nullptr, "allowGlIntel"},
    {L"Allow VK NVIDIA", L"1", &Policy::allowVkNvidia, nullptr, "allowVkNvidia"},
    {L"Allow VK AMD", L"1", &Policy::allowVkAmd, nullptr, "allowVkAmd"},
    {L"Allow VK Intel", L"0", &Policy::allowVkIntel, nullptr, "allowVkIntel"},
    {L"GL NV driver date", L"20211026", nullptr, &Policy::glNvDriverDate, "glNvDriverDate"},
    {L"GL AMD driver date", L"20211203", nullptr, &Policy::glAmdDriverDate, "glAmdDriverDate"},
    {L"GL Intel driver date", L"20210820", nullptr, &Policy::glIntelDriverDate, "glIntelDriverDate"},
    {L"VK NV driver date", L"20220210", nullptr, &Policy::vkNvDriverDate, "vkNvDriverDate"},
    {L"VK AMD driver date", L"20220428", nullptr, &Policy::vkAmdDriverDate, "vkAmdDriverDate"},
    {L"VK Intel driver date", L"20220601", nullptr, &Policy::vkIntelDriverDate, "vkIntelDriverDate"},
};

// The version key leads the file and gates the rest.
inline constexpr const SettingsKey& VersionKey = SettingsKeyTable[0];

static_assert(VersionKey.number == &Policy::version, "the version key leads the table");
static_assert(std::ranges::all_of(SettingsKeyTable, [](const SettingsKey& entry) {
    return (entry.flag == nullptr) != (entry.number == nullptr) && entry.member != nullptr;
}), "every key fills exactly one member and names it");

// The position of a key of the table, for records kept in table order.
inline std::size_t keyIndex(const SettingsKey& entry) { return static_cast<std::size_t>(&entry - SettingsKeyTable); }

// The text the save writes for the key: "1" or "0" for a flag, signed decimal for a number.
std::wstring savedText(const Policy& policy, const SettingsKey& entry);

// What the load found at the settings path.
enum class SettingsFileState {
    NotLoaded,     // load has not run
    Read,          // the file was read with the expected version
    Missing,       // no file: the defaults, and the save creates it
    WrongVersion,  // a file of another version: deleted, the defaults, a fresh file saved
    Unreadable,    // a file that could not be read (no right to read it, no descriptor to
                   // spare, an I/O error, a FIFO or a device; or no path for one): the
                   // defaults for this run, and the file is neither rewritten nor deleted,
                   // so that the user's values never give way to defaults the run fell back on
};
constexpr const char* nameOf(SettingsFileState state) {
    switch (state) {
        case SettingsFileState::NotLoaded: return "notLoaded";
        case SettingsFileState::Read: return "read";
        case SettingsFileState::Missing: return "missing";
        case SettingsFileState::WrongVersion: return "wrongVersion";
        case SettingsFileState::Unreadable: return "unreadable";
    }
    return nullptr;
}

// What a load finds at a settings path (Missing, Read or Unreadable) and, for a file read,
// the value of each key of the table in its section; nothing for a key it doesn't hold (a
// line without '=' holds no value). A longer value is cut to 1023 characters.
struct ProfileContent {
    SettingsFileState state = SettingsFileState::Unreadable;
    std::array<std::optional<std::wstring>, std::size(SettingsKeyTable)> values;
};
ProfileContent profileRead(const std::wstring& path);

// The settings file as the save leaves it, and how the watchdog's end publishes it (not
// guarded, with the mode of the file it replaces).
struct RenderedSettings {
    FilePublication target;
    std::string bytes;
};

// The save of every key of the table with the policy's values, in one step: the file is
// rendered from what is at the path now, and with ProfileSave::Write it is then replaced.
// Returns the rendered file; nothing when the save leaves the file as it is (a file that
// can't be read, one the user may not write, or one the save would not change) and, on
// Windows, always: there the profile functions write each key themselves.
enum class ProfileSave { Render, Write };
std::optional<RenderedSettings> profileSave(const std::wstring& path, const Policy& policy, ProfileSave step);

// Deletes the file, unless the user may not write it.
void profileDelete(const std::wstring& path);

// Serialises the use of one settings file across processes, so that runs started at once
// from the same folder each read and leave a whole file: held from the construction to the
// destruction. Windows: a named mutex derived from the file's full path. Linux: an advisory
// lock on the file's folder (profile_store_linux.cpp). The wait is bounded
// (ProfileLockWaitMs): a holder that never lets go costs the other runs their exclusion,
// never their completion.
class ProfileLock {
public:
    explicit ProfileLock(const std::wstring& path);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    // Whether the lock was obtained (false after a timeout or when the OS refused).
    bool held() const { return handle_ != -1; }

private:
    // Windows: the mutex. Linux: the folder's descriptor. -1 when not held.
    std::intptr_t handle_ = -1;
};

inline constexpr unsigned ProfileLockWaitMs = 10000;

// The name of the mutex that guards a settings file on Windows: the prefix and a hash of the
// lower-cased full path (a backslash may not follow the prefix).
std::wstring profileLockName(const std::wstring& fullPath);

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
    // All fields zero, over the settings file at 'path'. A path longer than
    // SettingsPathCapacity allows gives a record without a file: nothing is read and nothing
    // is written.
    explicit DiagSettings(const std::wstring& path);
    // Saves all 13 keys, then lets other runs at the file; nothing is written without a path
    // or when the file could not be read at load time. A run that gave up waiting for the
    // lock at load tries once more first, so that it at least leaves a whole file.
    ~DiagSettings();

    // Reads the file with the version gate and reports every key it reads; a file that can't
    // be read is reported as a missing one, and SettingsFileState says what becomes of the
    // file. From here to the destruction the record holds the file's lock, so that
    // concurrent runs take turns.
    void load();
    // The settings file as the save would leave it, rendered now, for an end of the run that
    // can't wait for the save; empty when the save would leave the file as it is, or when
    // that can't be known ahead (Windows).
    std::optional<RenderedSettings> renderedSave() const;
    std::wstring path() const { return iniPath; }

    SettingsFileState fileState() const { return content_.state; }
    // Whether the value in force for a key came from the file (the load read the key from a
    // file of the expected version); else it is the key's default.
    bool fromFile(const SettingsKey& entry) const { return content_.values[keyIndex(entry)].has_value(); }
    // The policy value alone, as the judges take it.
    const Policy& policy() const { return *this; }

    // The settings path every read and write uses; empty when it does not fit.
    wchar_t iniPath[SettingsPathCapacity] = {};

private:
    std::optional<ProfileLock> lock_;
    // What the load found; a file of another version counts as holding no key.
    ProfileContent content_{SettingsFileState::NotLoaded, {}};

    bool writesFile() const { return iniPath[0] != L'\0' && content_.state != SettingsFileState::Unreadable; }
};
