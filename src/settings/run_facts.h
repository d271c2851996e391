#pragma once
// What every judge reads besides its own record, computed once by the run. A plain value that
// refers to the adapter list it is built with: judges and their tests build it without any
// file or global.

#include <memory>
#include <vector>

#include "common/adapter.h"
#include "rules/rules.h"
#include "settings/policy.h"

struct RunFacts {
    // The controllers of this run in enumeration order, read only: in the run, AdapterList,
    // filled from the inventory's verdict.
    const std::vector<AdapterInfo>& adapters;
    // Some active adapter is of vendor Intel.
    bool hasActiveIntel = false;
    // The OpenGL vendor code (the OpenGL verdict's), Unknown until the OpenGL stage has run.
    GpuVendor glVendor = GpuVendor::Unknown;
    Policy policy;
    // The rules of the run's rules file; none without a usable file.
    std::shared_ptr<const RuleSet> rules = std::make_shared<const RuleSet>();
};
