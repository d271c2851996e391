#pragma once
// The default policy, without a file behind it, for judge tests.

#include "settings/settings.h"

inline const DiagSettings& defaultPolicy() {
    struct DefaultPolicy {
        DiagSettings settings{L""};
        DefaultPolicy() { settings.applyDefaults(); }
    };
    static const DefaultPolicy policy;
    return policy.settings;
}
