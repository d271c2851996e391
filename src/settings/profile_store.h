#pragma once
// The settings store, with the semantics of the Windows private-profile functions: the
// functions themselves on Windows (profile_store_win32.cpp), an INI document written
// atomically elsewhere (profile_store_linux.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The key's value; nothing when the file, the section or the key is missing (a line without
// '=' holds no value). A longer value is cut to 1023 characters.
std::optional<std::wstring> profileFind(const std::wstring& path, const wchar_t* section, const wchar_t* key);
void profileWrite(const std::wstring& path, const wchar_t* section, const wchar_t* key, const wchar_t* value);

// Writes several keys of one section, in order. Windows: one profile write per key. Linux:
// the file is read once, changed and replaced once, so a reader sees either the old file or
// the new one with every key written.
using ProfileEntries = std::vector<std::pair<std::wstring, std::wstring>>;
void profileWriteAll(const std::wstring& path, const wchar_t* section, const ProfileEntries& entries);

// The bytes the file would hold after profileWriteAll with these entries, read and rendered
// now; empty when that write would leave the file as it is or the store can't say ahead
// (Windows: the profile functions write the file themselves).
std::optional<std::string> profileRenderAll(const std::wstring& path, const wchar_t* section,
                                            const ProfileEntries& entries);

void profileDelete(const std::wstring& path);

// What the store finds at a settings path before a run reads it: no file (the save may
// create one), a file read whole, or something it can't read (no right to read it, no
// descriptor to spare, an I/O error, a FIFO or a device). A file that can't be read must not
// be replaced by the defaults the run fell back on.
enum class ProfileFileState { Missing, Readable, Unreadable };
ProfileFileState profileFileState(const std::wstring& path);

// Serialises the use of one settings file across processes, so that runs started at once
// from the same folder each read and leave a whole file: held from the construction to the
// destruction. Windows: a named mutex derived from the file's full path. Linux: an advisory
// lock on the file's folder. The wait is bounded (ProfileLockWaitMs): a holder that never
// lets go costs the other runs their exclusion, never their completion.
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
// lower-cased full path (a backslash may not follow the prefix). Exposed for tests.
std::wstring profileLockName(const std::wstring& fullPath);
