#pragma once
// The settings file of a run: where it is, the lock that lets concurrent runs take turns at
// it, and what the load found there. It reads and writes keys through the profile functions
// (profile_store.h) and knows nothing of what the keys mean: that is the key table's part
// (settings_keys.h).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "settings/profile_store.h"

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

// The settings path for an executable: the file name's last '.' and what follows become
// ".ini"; a file name without '.' gets ".ini" appended. Empty when the executable path is
// empty or the result does not fit 'capacity' characters (with its terminator).
std::wstring settingsPathFor(const std::wstring& executable, std::size_t capacity = PathCapacity);

// What the load found at the settings path.
enum class SettingsFileState {
    NotLoaded,     // load has not run
    Read,          // the file was read with the expected version
    Missing,       // no file: the defaults, and the save creates it
    WrongVersion,  // a file of another version: deleted, the defaults, a fresh file saved
    Unreadable,    // a file that could not be read (or no path for one): the defaults for
                   // this run, and the file is neither rewritten nor deleted
};
// The state's name as the machine-readable record spells it.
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

class SettingsStore {
public:
    // A path longer than SettingsPathCapacity allows gives a store without a file: nothing
    // is read and nothing is written.
    explicit SettingsStore(const std::wstring& path);
    ~SettingsStore();

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Takes the file's lock, held from here to the store's end, and looks at what is at the
    // path: a file to read, none, or one that can't be read.
    void open();
    // The key's value in the file; nothing when the key, its section or the file is missing,
    // or when the file could not be read at open().
    std::optional<std::wstring> find(const wchar_t* key) const;
    // The version gate refused the file: it is deleted, and the save writes a fresh one.
    void discardWrongVersion();

    // Writes the keys in order; nothing when writesFile() is false. A run that gave up
    // waiting for the lock at open() tries once more first, so that it at least leaves a
    // whole file.
    void write(const ProfileEntries& entries);
    // The file as write() would leave it, rendered now; empty when write() would leave the
    // file as it is, or when that can't be known ahead.
    std::optional<std::string> render(const ProfileEntries& entries) const;
    // False without a path, or for a file that could not be read at open() and so keeps the
    // user's values.
    bool writesFile() const;

    // The path every read and write uses; empty when it does not fit.
    const std::wstring& path() const { return file_; }
    SettingsFileState state() const { return state_; }

private:
    std::wstring file_;
    std::unique_ptr<ProfileLock> lock_;
    SettingsFileState state_ = SettingsFileState::NotLoaded;
};
