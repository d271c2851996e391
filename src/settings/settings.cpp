#include "settings/settings.h"

#include "common/report.h"
#include "common/text.h"

std::wstring settingsPathFor(const std::wstring& executable, std::size_t capacity) {
    if (executable.empty()) return {};
    const std::size_t last = executable.find_last_of(L"./\\");
    const bool dotInName = last != std::wstring::npos && executable[last] == L'.';
    const std::wstring path = executable.substr(0, dotInName ? last : std::wstring::npos) + L".ini";
    return path.size() < capacity ? path : std::wstring();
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

namespace {

// Sets the key's member from a text of the file or its default text: a flag is on unless
// the text begins with '0' (an empty text enables the vendor), a number is the text's
// leading integer.
void setFromText(Policy& policy, const SettingsKey& entry, const std::wstring& text) {
    if (entry.flag) policy.*entry.flag = text.empty() || text[0] != L'0';
    if (entry.number) policy.*entry.number = textToInt(text.c_str());
}

}  // namespace

std::wstring savedText(const Policy& policy, const SettingsKey& entry) {
    if (entry.flag) return policy.*entry.flag ? L"1" : L"0";
    return std::to_wstring(policy.*entry.number);
}

Policy defaultPolicy() {
    Policy policy;
    for (const SettingsKey& entry : SettingsKeyTable) setFromText(policy, entry, entry.defaultText);
    return policy;
}

DiagSettings::DiagSettings(const std::wstring& path) {
    if (path.size() < SettingsPathCapacity) copyWide(iniPath, SettingsPathCapacity, path);
}

DiagSettings::~DiagSettings() {
    if (!writesFile()) return;
    if (!lock_ || !lock_->held()) lock_.emplace(path());
    profileSave(path(), *this, ProfileSave::Write);
}

void DiagSettings::load() {
    const std::wstring file = path();
    if (!file.empty() && !lock_) lock_.emplace(file);
    content_ = file.empty() ? ProfileContent{} : profileRead(file);
    const Policy defaults = defaultPolicy();
    reportPrint(L"Reading config file...\n");
    // Each key is set from the file's text, or from its default text; reported exactly as
    // fetched. The version key leads the table: a file of another version gives no other key.
    for (const SettingsKey& entry : SettingsKeyTable) {
        const std::wstring text = content_.values[keyIndex(entry)].value_or(entry.defaultText);
        reportPrint(L"%s = %s\n", entry.key, text);
        setFromText(*this, entry, text);
        if (&entry == &VersionKey && version != defaults.version) {
            reportPrint(L"Wrong version, expected: %d, current version is %d \n", defaults.version, version);
            static_cast<Policy&>(*this) = defaults;
            content_ = {SettingsFileState::WrongVersion, {}};
            profileDelete(file);
            break;
        }
    }
    reportPrint(L"\n");
}

std::optional<RenderedSettings> DiagSettings::renderedSave() const {
    if (!writesFile()) return std::nullopt;
    return profileSave(path(), *this, ProfileSave::Render);
}
