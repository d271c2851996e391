#pragma once
// The inventory's judge: from what the collector gathered to the report lines, the number
// of active adapters and the adapter list of the run. Pure: no I/O, no globals.

#include <vector>

#include "common/adapter.h"
#include "common/report.h"
#include "inventory/inventory_record.h"

struct InventoryVerdict {
    // The inventory's failure lines in the order the steps ran.
    ReportLines lines;
    // The number of active adapters when at least 1; otherwise 0, or -1 when a set-up step
    // failed, nothing was delivered or a property failed to read.
    int activeCount = 0;
    // The kept controllers in enumeration order; active NVIDIA records in NVIDIA numbering.
    std::vector<AdapterInfo> adapters;
};

InventoryVerdict judgeInventory(const InventoryRecord& record);
