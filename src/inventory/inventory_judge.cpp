#include "inventory/inventory_judge.h"

namespace {

Check failedCheck(const char* name, const char* actual, std::size_t adapter) {
    Check check;
    check.name = name;
    check.actual = CheckValue::of(std::string(actual));
    check.adapter = adapter;
    return check;
}

}  // namespace

StageVerdict judgeInventory(const InventoryRecord& record, const RunFacts&) {
    StageVerdict verdict;
    int errorResult = 0;

    Check query;
    query.name = "query";
    query.passed = record.failure == InventoryFailure::None && record.delivered != 0;
    // The request succeeded but there is no controller at all.
    const bool nothing = record.failure == InventoryFailure::None && record.delivered == 0;
    query.actual = CheckValue::of(std::string(nothing ? "nothingDelivered" : nameOf(record.failure)));
    if (!query.passed) errorResult = -1;
    verdict.checks.push_back(query);

    int active = 0;
    for (std::size_t index = 0; index < record.controllers.size(); ++index) {
        const ControllerRecord& c = record.controllers[index];
        for (unsigned p = 0; p < ControllerPropertyCount; ++p) {
            const auto property = static_cast<ControllerProperty>(p);
            if (c.failedReads & propertyBit(property)) {
                verdict.checks.push_back(failedCheck("propertyRead", nameOf(property), index));
            }
        }
        if (c.displayLookup != DisplayLookup::Enumerated) {
            verdict.checks.push_back(failedCheck("displayLookup", nameOf(c.displayLookup), index));
        }
        if (c.failedReads != 0) errorResult = -1;

        AdapterInfo adapter = c.adapter;
        if (adapter.active) {
            // Only records that drive the desktop carry NVIDIA's numbering; inactive ones
            // keep the form the system reported.
            if (record.windowsVersionForm) normalizeNvidiaVersion(adapter);
            ++active;
        }
        verdict.adapters.push_back(adapter);
    }

    verdict.activeCount = active >= 1 ? active : errorResult;
    return verdict;
}

ReportLines renderInventory(const InventoryRecord& record, const StageVerdict& verdict) {
    ReportLines lines;
    for (const Check& check : verdict.checks) {
        if (check.passed) continue;
        const std::string& what = check.actual.text;
        if (check.name == "query") {
            if (what == "security") lines.print(L"Error security problem ! \n\n");
            else if (what == "locator") lines.print(L"Error connecting to WMI ! \n\n");
            else if (what == "connection") lines.print(L"Error connecting to service ! \n\n");
            else if (what == "query") lines.print(L"Error query controller ! \n\n");
            else lines.print(L"Error enumerating devices ! \n\n");  // enumeration, nothingDelivered
        } else if (check.name == "propertyRead") {
            if (what == "status") lines.print(L"Error get %s ! \n\n", record.statusPropertyName);
            else if (what == "caption") lines.print(L"Error get caption ! \n\n");
            else if (what == "memory") lines.print(L"Error get adapter RAM ! \n\n");
            else if (what == "driverDate") lines.print(L"Error get driver date ! \n\n");
            else if (what == "driverVersion") lines.print(L"Error get driver version !\n\n");
            else lines.print(L"Error get device ID ! \n\n");
        } else if (check.name == "displayLookup") {
            if (what == "libraryMissing") lines.print(L"dll not found !\n\n");
            else lines.print(L"%s not found !\n\n", record.displayEntryPointName);
        }
    }
    return lines;
}
