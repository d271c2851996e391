#include "settings/settings.h"

#include "common/report.h"
#include "common/system.h"
#include "common/text.h"

DiagSettings::DiagSettings() : DiagSettings(settingsPathFor(executablePath(), SettingsPathCapacity)) {}

DiagSettings::DiagSettings(const std::wstring& path) : store_(path) {
    if (path.size() < PathCapacity) copyWide(iniPath, PathCapacity, path);
}

// The store, and with it the file's lock, ends after the save.
DiagSettings::~DiagSettings() { save(); }

// The key's text as the file gives it, or its default text; reported exactly as fetched.
std::wstring DiagSettings::readText(const SettingsKey& entry) {
    const std::optional<std::wstring> found = store_.find(entry.key);
    sources_[keyIndex(entry)] = found ? SettingSource::File : SettingSource::Default;
    const std::wstring text = found ? *found : std::wstring(entry.defaultText);
    reportPrint(L"%s = %s\n", entry.key, text);
    return text;
}

// True unless the text begins with '0': an empty text enables the vendor.
bool DiagSettings::readFlag(const SettingsKey& entry) {
    const std::wstring text = readText(entry);
    return text.empty() || text[0] != L'0';
}

std::int32_t DiagSettings::readNumber(const SettingsKey& entry) { return textToInt(readText(entry).c_str()); }

void DiagSettings::readKey(const SettingsKey& entry) {
    if (entry.flag) this->*entry.flag = readFlag(entry);
    if (entry.number) this->*entry.number = readNumber(entry);
}

void DiagSettings::load() {
    store_.open();
    sources_.fill(SettingSource::Default);
    reportPrint(L"Reading config file...\n");
    const std::int32_t fileVersion = readNumber(VersionKey);
    setToDefault(*this, VersionKey);
    if (fileVersion == version) {
        for (const SettingsKey& entry : PolicyKeys) readKey(entry);
    } else {
        applyDefaults();
        reportPrint(L"Wrong version, expected: %d, current version is %d \n", version, fileVersion);
        store_.discardWrongVersion();
    }
    reportPrint(L"\n");
}

void DiagSettings::applyDefaults() {
    for (const SettingsKey& entry : SettingsKeyTable) setToDefault(*this, entry);
    sources_.fill(SettingSource::Default);
}

// Thirteen keys in file order, handed to the store at once.
void DiagSettings::save() { store_.write(savedEntries()); }

ProfileEntries DiagSettings::savedEntries() const {
    ProfileEntries entries;
    for (const SettingsKey& entry : SettingsKeyTable) entries.emplace_back(entry.key, savedText(*this, entry));
    return entries;
}

std::optional<std::string> DiagSettings::fileAfterSave() const { return store_.render(savedEntries()); }
