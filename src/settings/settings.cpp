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

std::wstring settingsPathFor(const std::wstring& executable) {
    if (executable.empty()) return {};
    std::size_t nameStart = executable.find_last_of(L"\\/");
    nameStart = nameStart == std::wstring::npos ? 0 : nameStart + 1;
    std::size_t dot = executable.rfind(L'.');
    std::wstring path = (dot != std::wstring::npos && dot >= nameStart) ? executable.substr(0, dot) : executable;
    path += L".ini";
    if (path.size() >= PathCapacity) return {};
    return path;
}

DiagSettings::DiagSettings() : DiagSettings(settingsPathFor(executablePath())) {}

DiagSettings::DiagSettings(const std::wstring& path) {
    if (path.size() < PathCapacity) copyWide(iniPath, PathCapacity, path);
}

DiagSettings::~DiagSettings() { save(); }

namespace {

bool* flagField(DiagSettings& s, int index) {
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

std::int32_t* dateField(DiagSettings& s, int index) {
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
    std::wstring text = iniPath[0] ? profileRead(iniPath, SettingsSection, entry.key, entry.defaultText)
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
        if (iniPath[0]) profileDelete(iniPath);
    }
    reportPrint(L"\n");
}

void DiagSettings::applyDefaults() {
    version = textToInt(SettingsKeyTable[0].defaultText);
    for (int i = 1; i <= 6; ++i) *flagField(*this, i) = textToInt(SettingsKeyTable[i].defaultText) != 0;
    for (int i = 7; i <= 12; ++i) *dateField(*this, i) = textToInt(SettingsKeyTable[i].defaultText);
}

void DiagSettings::writeFlag(const wchar_t* key, bool value) {
    if (iniPath[0]) profileWrite(iniPath, SettingsSection, key, value ? L"1" : L"0");
}

void DiagSettings::writeNumber(const wchar_t* key, std::int32_t value) {
    if (iniPath[0]) profileWrite(iniPath, SettingsSection, key, std::to_wstring(value).c_str());
}

void DiagSettings::save() {
    writeNumber(SettingsKeyTable[0].key, version);
    for (int i = 1; i <= 6; ++i) writeFlag(SettingsKeyTable[i].key, *flagField(*this, i));
    for (int i = 7; i <= 12; ++i) writeNumber(SettingsKeyTable[i].key, *dateField(*this, i));
}

bool DiagSettings::allowsGl(GpuVendor vendor) const {
    switch (vendor) {
        case GpuVendor::Nvidia: return allowGlNvidia;
        case GpuVendor::Amd: return allowGlAmd;
        case GpuVendor::Intel: return allowGlIntel;
        default: return false;
    }
}

bool DiagSettings::allowsVk(GpuVendor vendor) const {
    switch (vendor) {
        case GpuVendor::Nvidia: return allowVkNvidia;
        case GpuVendor::Amd: return allowVkAmd;
        case GpuVendor::Intel: return allowVkIntel;
        default: return false;
    }
}
