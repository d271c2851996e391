#pragma once
// The inventory's judge: from what the collector gathered to the checks (the failed set-up
// step, each failed property read, each display lookup that could not be made), the number
// of active adapters and the adapter list of the run. Pure: no I/O, no globals.
// renderInventory turns the record and the verdict into the inventory's failure lines.

#include "common/report.h"
#include "common/verdict.h"
#include "inventory/inventory_record.h"
#include "settings/run_facts.h"

// Checks, in the order the steps ran: "query" (always; actual: the failed step, "none",
// or "nothingDelivered"), then per controller (its adapter index) "propertyRead" for each
// property that failed to read (actual: "status", "caption", "memory", "driverDate",
// "driverVersion" or "deviceId") and "displayLookup" when the display devices could not be
// reached (actual: "libraryMissing" or "entryPointMissing"). The facts are not read: the
// inventory is the first stage.
StageVerdict judgeInventory(const InventoryRecord& record, const RunFacts& facts = {});

// The inventory's own lines: its failures, in the order of the checks.
ReportLines renderInventory(const InventoryRecord& record, const StageVerdict& verdict);
