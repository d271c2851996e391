#pragma once
// The default policy for judge tests: defaultPolicy() gives it as a plain value, from the key
// table alone, with no settings file and no folder behind it.

#include "settings/policy.h"
