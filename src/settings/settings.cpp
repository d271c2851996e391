#include "settings/settings.h"

#include "common/system.h"
#include "settings/profile_store.h"
#include "common/report.h"
#include "common/text.h"

const SettingsKey SettingsKeyTable[SettingsKeyCount] = {
    {L"version", L"3"},
    {L"Allow GL NVIDIA", L"1"},
    {L"Allow GL AMD", L"1"},
    {L"Allow GL Intel", L"0"},
    {L"Allow VK NVIDIA", L"1"},
    {L"Allow VK AMD", L"1"},
    {L"Allow VK Intel", L"0"},
    {L"GL NV driver date", L"20211026"},
    {L"GL AMD driver date", L"20211203"},
    {L"GL Intel driver date", L"20210820"},
    {L"VK NV driver date", L"20220210"},
    {L"VK AMD driver date", L"20220428"},
    {L"VK Intel driver date", L"20220601"},
};

std::wstring settingsPathFor(const std::wstring& executable, std::size_t capacity) {
    if (executable.empty()) return {};
    std::size_t nameStart = executable.find_last_of(L"\\/");
    nameStart = nameStart == std::wstring::npos ? 0 : nameStart + 1;
    std::size_t dot = executable.rfind(L'.');
    std::wstring path = (dot != std::wstring::npos && dot >= nameStart) ? executable.substr(0, dot) : executable;
    path += L".ini";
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

DiagSettings::DiagSettings() : DiagSettings(settingsPathFor(executablePath(), SettingsPathCapacity)) {}

DiagSettings::DiagSettings(const std::wstring& path) {
    if (path.size() < SettingsPathCapacity) settingsFile_ = path;
    if (path.size() < PathCapacity) copyWide(iniPath, PathCapacity, path);
}

DiagSettings::~DiagSettings() {
    save();
    lock_.reset();
}

namespace {

// The flag or date of a key index, of a record that may be read-only.
template <class Settings>
auto flagField(Settings& s, int index) -> decltype(&s.allowGlNvidia) {
    switch (index) {
        case 1: return &s.allowGlNvidia;
        case 2: return &s.allowGlAmd;
        case 3: return &s.allowGlIntel;
        case 4: return &s.allowVkNvidia;
        case 5: return &s.allowVkAmd;
        case 6: return &s.allowVkIntel;
        default: return nullptr;
    }
}

template <class Settings>
auto dateField(Settings& s, int index) -> decltype(&s.glNvDriverDate) {
    switch (index) {
        case 7: return &s.glNvDriverDate;
        case 8: return &s.glAmdDriverDate;
        case 9: return &s.glIntelDriverDate;
        case 10: return &s.vkNvDriverDate;
        case 11: return &s.vkAmdDriverDate;
        case 12: return &s.vkIntelDriverDate;
        default: return nullptr;
    }
}

}  // namespace

std::wstring DiagSettings::readText(const SettingsKey& entry) {
    std::wstring text = fileState_ != SettingsFileState::Unreadable
                            ? profileRead(settingsFile_, SettingsSection, entry.key, entry.defaultText)
                            : std::wstring(entry.defaultText);
    reportPrint(L"%s = %s\n", entry.key, text);
    return text;
}

bool DiagSettings::readFlag(const SettingsKey& entry) {
    std::wstring text = readText(entry);
    return text.empty() || text[0] != L'0';
}

std::int32_t DiagSettings::readNumber(const SettingsKey& entry) { return textToInt(readText(entry).c_str()); }

void DiagSettings::load() {
    if (!settingsFile_.empty() && !lock_) lock_ = std::make_unique<ProfileLock>(settingsFile_);
    fileState_ = SettingsFileState::Unreadable;
    if (!settingsFile_.empty()) {
        const ProfileFileState found = profileFileState(settingsFile_);
        fileState_ = found == ProfileFileState::Missing    ? SettingsFileState::Missing
                     : found == ProfileFileState::Readable ? SettingsFileState::Read
                                                           : SettingsFileState::Unreadable;
    }
    reportPrint(L"Reading config file...\n");
    const SettingsKey& versionKey = SettingsKeyTable[0];
    std::int32_t fileVersion = readNumber(versionKey);
    version = textToInt(versionKey.defaultText);
    if (fileVersion == version) {
        for (int i = 1; i <= 6; ++i) *flagField(*this, i) = readFlag(SettingsKeyTable[i]);
        for (int i = 7; i <= 12; ++i) *dateField(*this, i) = readNumber(SettingsKeyTable[i]);
    } else {
        applyDefaults();
        reportPrint(L"Wrong version, expected: %d, current version is %d \n", version, fileVersion);
        fileState_ = SettingsFileState::WrongVersion;
        profileDelete(settingsFile_);
    }
    reportPrint(L"\n");
}

void DiagSettings::applyDefaults() {
    version = textToInt(SettingsKeyTable[0].defaultText);
    for (int i = 1; i <= 6; ++i) *flagField(*this, i) = textToInt(SettingsKeyTable[i].defaultText) != 0;
    for (int i = 7; i <= 12; ++i) *dateField(*this, i) = textToInt(SettingsKeyTable[i].defaultText);
}

void DiagSettings::save() {
    // Thirteen keys in file order, handed to the store at once.
    if (!writesFile()) return;
    // A run that gave up waiting for the file at load time tries once more before it writes,
    // so that it at least leaves a whole file.
    if (!lock_ || !lock_->held()) lock_ = std::make_unique<ProfileLock>(settingsFile_);
    profileWriteAll(settingsFile_, SettingsSection, savedEntries());
}

// No file to write, or one that could not be read and so keeps the user's values.
bool DiagSettings::writesFile() const {
    return !settingsFile_.empty() && fileState_ != SettingsFileState::Unreadable;
}

ProfileEntries DiagSettings::savedEntries() const {
    ProfileEntries entries;
    entries.emplace_back(SettingsKeyTable[0].key, std::to_wstring(version));
    for (int i = 1; i <= 6; ++i) entries.emplace_back(SettingsKeyTable[i].key, *flagField(*this, i) ? L"1" : L"0");
    for (int i = 7; i <= 12; ++i) entries.emplace_back(SettingsKeyTable[i].key, std::to_wstring(*dateField(*this, i)));
    return entries;
}

std::optional<std::string> DiagSettings::fileAfterSave() const {
    if (!writesFile()) return std::nullopt;
    return profileRenderAll(settingsFile_, SettingsSection, savedEntries());
}
