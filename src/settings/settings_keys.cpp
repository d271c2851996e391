/*
 * Converts between a key's text and its Policy member, using the member pointers in the key table.
 */
#include "settings/settings_keys.h"

#include "common/adapter.h"

void setToDefault(Policy& policy, const SettingsKey& entry) {
    const std::int32_t value = textToInt(entry.defaultText);
    if (entry.flag) policy.*entry.flag = value != 0;
    if (entry.number) policy.*entry.number = value;
}

std::wstring savedText(const Policy& policy, const SettingsKey& entry) {
    if (entry.flag) return policy.*entry.flag ? L"1" : L"0";
    // Not a flag, so number is set: the table's static_assert allows exactly one.
    return std::to_wstring(policy.*entry.number);
}

Policy defaultPolicy() {
    Policy policy;
    for (const SettingsKey& entry : SettingsKeyTable) setToDefault(policy, entry);
    return policy;
}
