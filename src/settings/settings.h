#pragma once
// The policy of a run, kept in an INI file beside the executable: which vendors may pass
// the OpenGL and the Vulkan check, and the oldest accepted driver date per vendor and API.

#include <cstdint>
#include <string>

#include "common/adapter.h"

struct SettingsKey {
    wchar_t key[30];
    wchar_t defaultText[10];
};

inline constexpr int SettingsKeyCount = 13;
inline constexpr wchar_t SettingsSection[] = L"tervask";
inline constexpr std::size_t PathCapacity = 260;

// Keys and defaults in file order; load and save both take them from here.
extern const SettingsKey SettingsKeyTable[SettingsKeyCount];

// The settings path for an executable: the file name's last '.' and what follows become
// ".ini"; a file name without '.' gets ".ini" appended. Empty when the executable path is
// empty or the result does not fit 260 characters.
std::wstring settingsPathFor(const std::wstring& executable);

class DiagSettings {
public:
    // All fields zero; the settings path is formed beside the running executable.
    DiagSettings();
    // The same with a given settings path (tests, tools).
    explicit DiagSettings(const std::wstring& path);
    // Saves all 13 keys.
    ~DiagSettings();

    DiagSettings(const DiagSettings&) = delete;
    DiagSettings& operator=(const DiagSettings&) = delete;

    // Reads the file with the version gate and reports every key it reads.
    void load();
    // Writes all 13 keys.
    void save();
    // Sets the version, the flags and the dates to the built-in defaults of the key table.
    void applyDefaults();

    bool allowsGl(GpuVendor vendor) const;
    bool allowsVk(GpuVendor vendor) const;

    std::int32_t version = 0;
    bool allowGlIntel = false;
    bool allowGlNvidia = false;
    bool allowGlAmd = false;
    bool allowVkIntel = false;
    bool allowVkNvidia = false;
    bool allowVkAmd = false;
    std::int32_t glNvDriverDate = 0;
    std::int32_t glAmdDriverDate = 0;
    std::int32_t glIntelDriverDate = 0;
    std::int32_t vkNvDriverDate = 0;
    std::int32_t vkAmdDriverDate = 0;
    std::int32_t vkIntelDriverDate = 0;
    wchar_t iniPath[PathCapacity] = {};

private:
    std::wstring readText(const SettingsKey& entry);
    bool readFlag(const SettingsKey& entry);
    std::int32_t readNumber(const SettingsKey& entry);
    void writeFlag(const wchar_t* key, bool value);
    void writeNumber(const wchar_t* key, std::int32_t value);
};
