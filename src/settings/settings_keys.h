#pragma once
// The keys of the settings file: one table, in file order, of each key's text, its default
// text and the Policy member it fills, all in the one section SettingsSection. Load, save,
// the lines the load reports and the default policy all walk this table; nothing else names
// a key or its position. Beside it, the names the record gives to where a value came from
// and to what the load found.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "settings/policy.h"

inline constexpr wchar_t SettingsSection[] = L"tervask";

struct SettingsKey {
    wchar_t key[30];
    wchar_t defaultText[10];
    // The member the key fills: a flag or a number, exactly one of the two.
    bool Policy::*flag = nullptr;
    std::int32_t Policy::*number = nullptr;
    // The member's name, as the machine-readable record spells the key.
    const char* member = nullptr;
};

inline constexpr int SettingsKeyCount = 13;

// Within each API the flags are declared Intel, NVIDIA, AMD; the file goes NVIDIA, AMD, Intel.
inline constexpr SettingsKey SettingsKeyTable[SettingsKeyCount] = {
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

// The version key leads the file and gates the rest; the policy keys follow it.
inline constexpr const SettingsKey& VersionKey = SettingsKeyTable[0];
inline constexpr std::span<const SettingsKey> PolicyKeys{SettingsKeyTable + 1, SettingsKeyCount - 1};

static_assert(VersionKey.number == &Policy::version, "the version key leads the table");
static_assert([] {
    for (const SettingsKey& entry : SettingsKeyTable) {
        if ((entry.flag == nullptr) == (entry.number == nullptr) || entry.member == nullptr) return false;
    }
    return true;
}(), "every key fills exactly one member and names it");

// The position of a key of the table, for records kept in table order.
inline std::size_t keyIndex(const SettingsKey& entry) { return static_cast<std::size_t>(&entry - SettingsKeyTable); }

// The text the save writes for the key: "1" or "0" for a flag, signed decimal for a number.
std::wstring savedText(const Policy& policy, const SettingsKey& entry);

// Where the value in force for a key came from.
enum class SettingSource { Default, File };
// The source's name as the machine-readable record spells it.
constexpr const char* nameOf(SettingSource source) {
    switch (source) {
        case SettingSource::Default: return "default";
        case SettingSource::File: return "file";
    }
    return nullptr;
}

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
