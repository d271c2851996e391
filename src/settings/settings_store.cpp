/*
 * Ties a run to one settings file: works out its path beside the executable, takes a lock on it
 * and moves keys in and out of one fixed section. open() comes first, because it takes the lock
 * and sets the state that find(), write() and render() consult. An unreadable file is then neither
 * read nor written, while a missing or discarded one can still be written.
 */
#include "settings/settings_store.h"

#include "common/text.h"

std::wstring settingsPathFor(const std::wstring& executable, std::size_t capacity) {
    if (executable.empty()) return {};
    std::size_t nameStart = executable.find_last_of(L"\\/");
    nameStart = nameStart == std::wstring::npos ? 0 : nameStart + 1;
    std::size_t dot = executable.rfind(L'.');
    // A '.' counts only from the file name's start onwards: in C:\v1.2\tool the dot is at 5 and
    // the name at 8, so nothing is cut and the result is C:\v1.2\tool.ini.
    std::wstring path = (dot != std::wstring::npos && dot >= nameStart) ? executable.substr(0, dot) : executable;
    path += L".ini";
    // Equality is refused too, as the terminator needs a place: a capacity of 260 allows 259
    // characters.
    if (path.size() >= capacity) return {};
    return path;
}

std::wstring profileLockName(const std::wstring& fullPath) {
    // FNV-1a over the lower-cased UTF-16 units: the same name in every process, whatever
    // the case the path was written in.
    std::uint64_t hash = 14695981039346656037ull;
    for (wchar_t c : fullPath) {
        c = asciiLower(c);
        if (c == L'/') c = L'\\';
        const auto unit = static_cast<std::uint32_t>(c) & 0xFFFF;
        for (std::uint32_t byte : {unit & 0xFF, unit >> 8}) {
            hash ^= byte;
            hash *= 1099511628211ull;
        }
    }
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring name = L"Local\\tervask-settings-";
    for (int shift = 60; shift >= 0; shift -= 4) name += digits[(hash >> shift) & 0xF];
    return name;
}

SettingsStore::SettingsStore(const std::wstring& path) {
    if (path.size() < SettingsPathCapacity) file_ = path;
}

SettingsStore::~SettingsStore() = default;

void SettingsStore::open() {
    if (!file_.empty() && !lock_) lock_ = std::make_unique<ProfileLock>(file_);
    // Unreadable is the starting assumption, so an empty path and a failed look at the file both
    // end there without an assignment of their own.
    state_ = SettingsFileState::Unreadable;
    if (file_.empty()) return;
    switch (profileFileState(file_)) {
        case ProfileFileState::Missing: state_ = SettingsFileState::Missing; break;
        case ProfileFileState::Readable: state_ = SettingsFileState::Read; break;
        case ProfileFileState::Unreadable: break;
    }
}

std::optional<std::wstring> SettingsStore::find(const wchar_t* key) const {
    if (file_.empty() || state_ == SettingsFileState::Unreadable) return std::nullopt;
    return profileFind(file_, SettingsSection, key);
}

void SettingsStore::discardWrongVersion() {
    // writesFile() accepts this state, so a later write() can create the file anew.
    state_ = SettingsFileState::WrongVersion;
    if (!file_.empty()) profileDelete(file_);
}

bool SettingsStore::writesFile() const { return !file_.empty() && state_ != SettingsFileState::Unreadable; }

void SettingsStore::write(const ProfileEntries& entries) {
    if (!writesFile()) return;
    if (!lock_ || !lock_->held()) lock_ = std::make_unique<ProfileLock>(file_);
    profileWriteAll(file_, SettingsSection, entries);
}

std::optional<std::string> SettingsStore::render(const ProfileEntries& entries) const {
    if (!writesFile()) return std::nullopt;
    return profileRenderAll(file_, SettingsSection, entries);
}
