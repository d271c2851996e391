/*
 * Builds the default policy by applying setToDefault to each SettingsKeyTable entry.
 */
#include "settings/policy.h"

#include "settings/settings_keys.h"

Policy defaultPolicy() {
    Policy policy;
    for (const SettingsKey& entry : SettingsKeyTable) setToDefault(policy, entry);
    return policy;
}
