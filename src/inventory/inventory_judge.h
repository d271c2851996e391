#pragma once
// The inventory's judge: from what the collector gathered to the checks, the number of
// active adapters and the adapter list of the run. Pure: no I/O, no globals.

#include <cstdint>
#include <vector>

#include "common/report.h"
#include "common/verdict.h"
#include "inventory/inventory_record.h"

// The inventory's checks, in the order the steps ran: Query (always; actual: the failed step,
// "none", or "nothingDelivered"), then per controller (its adapter index) PropertyRead for
// each property that failed to read (actual: the property's name) and DisplayLookup when the
// display devices could not be reached (actual: the lookup's name).
enum class InventoryCheck : std::uint8_t { Query, PropertyRead, DisplayLookup };
constexpr const char* nameOf(InventoryCheck check) {
    switch (check) {
        case InventoryCheck::Query: return "query";
        case InventoryCheck::PropertyRead: return "propertyRead";
        case InventoryCheck::DisplayLookup: return "displayLookup";
    }
    return nullptr;
}

struct InventoryVerdict {
    std::vector<Check<InventoryCheck>> checks;  // in report order
    // The number of active adapters when at least 1; otherwise 0, or -1 when a set-up step
    // failed, nothing was delivered or a property failed to read.
    int activeCount = 0;
    // The kept controllers in enumeration order.
    std::vector<AdapterInfo> adapters;
};

InventoryVerdict judgeInventory(const InventoryRecord& record);

// The inventory's own lines: its failures, in the order of the checks.
ReportLines renderInventory(const InventoryRecord& record, const InventoryVerdict& verdict);
