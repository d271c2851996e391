#pragma once
// The settings file's store, what each OS offers to read, save and guard the file with the
// semantics of the Windows private-profile functions: the functions themselves on Windows
// (profile_store_win32.cpp), an INI document read whole and replaced atomically on Linux
// (profile_store_linux.cpp). The settings record (settings.h) is the one caller.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/report.h"
#include "settings/policy.h"
#include "settings/settings_keys.h"

// What a load finds at a settings path: no file (Missing; the save may create one), a file
// read whole (Read), or something that can't be read (Unreadable: no right to read it, no
// descriptor to spare, an I/O error, a FIFO or a device; it must not be replaced by the
// defaults the run fell back on). For a file read, the value of each key of SettingsKeyTable
// in its section; nothing for a key it doesn't hold (a line without '=' holds no value). A
// longer value is cut to 1023 characters.
struct ProfileContent {
    SettingsFileState state = SettingsFileState::Unreadable;
    std::array<std::optional<std::wstring>, SettingsKeyCount> values;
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
// lock on the file's folder, shared (counted) within one process. The wait is bounded
// (ProfileLockWaitMs): a holder that never lets go costs the other runs their exclusion,
// never their completion.
class ProfileLock {
public:
    explicit ProfileLock(const std::wstring& path);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    // Whether the lock was obtained (false after a timeout or when the OS refused).
    bool held() const { return held_; }

private:
    std::intptr_t handle_ = -1;
    std::string key_;
    bool held_ = false;
};

inline constexpr unsigned ProfileLockWaitMs = 10000;

// The name of the mutex that guards a settings file on Windows: the prefix and a hash of the
// lower-cased full path (a backslash may not follow the prefix).
std::wstring profileLockName(const std::wstring& fullPath);
