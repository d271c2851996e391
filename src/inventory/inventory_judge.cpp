#include "inventory/inventory_judge.h"

#include <string>

namespace {

Check<InventoryCheck> failedCheck(InventoryCheck id, const char* actual, std::size_t adapter) {
    Check<InventoryCheck> check;
    check.id = id;
    check.actual = CheckValue::of(std::string(actual));
    check.adapter = adapter;
    return check;
}

// The property a failed read check names: its actual value is the property's name.
ControllerProperty failedProperty(const Check<InventoryCheck>& check) {
    for (unsigned p = 0; p < ControllerPropertyCount; ++p) {
        const auto property = static_cast<ControllerProperty>(p);
        if (check.actual.text == nameOf(property)) return property;
    }
    return ControllerProperty::DeviceId;
}

}  // namespace

InventoryVerdict judgeInventory(const InventoryRecord& record) {
    InventoryVerdict verdict;
    int errorResult = 0;

    Check<InventoryCheck> query;
    query.id = InventoryCheck::Query;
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
                verdict.checks.push_back(failedCheck(InventoryCheck::PropertyRead, nameOf(property), index));
            }
        }
        if (c.displayLookup != DisplayLookup::Enumerated) {
            verdict.checks.push_back(failedCheck(InventoryCheck::DisplayLookup, nameOf(c.displayLookup), index));
        }
        if (c.failedReads != 0) errorResult = -1;
        if (c.adapter.active) ++active;
        verdict.adapters.push_back(c.adapter);
    }

    verdict.activeCount = active >= 1 ? active : errorResult;
    return verdict;
}

ReportLines renderInventory(const InventoryRecord& record, const InventoryVerdict& verdict) {
    ReportLines lines;
    for (const Check<InventoryCheck>& check : verdict.checks) {
        if (check.passed) continue;
        switch (check.id) {
            case InventoryCheck::Query:
                switch (record.failure) {
                    case InventoryFailure::Security: lines.print(L"Error security problem ! \n\n"); break;
                    case InventoryFailure::Locator: lines.print(L"Error connecting to WMI ! \n\n"); break;
                    case InventoryFailure::Connection: lines.print(L"Error connecting to service ! \n\n"); break;
                    case InventoryFailure::Query: lines.print(L"Error query controller ! \n\n"); break;
                    case InventoryFailure::Enumeration:
                    case InventoryFailure::None:  // nothing delivered
                        lines.print(L"Error enumerating devices ! \n\n");
                        break;
                }
                break;
            case InventoryCheck::PropertyRead:
                switch (failedProperty(check)) {
                    case ControllerProperty::Status: lines.print(L"Error get ConfigManagerErrorCode ! \n\n"); break;
                    case ControllerProperty::Caption: lines.print(L"Error get caption ! \n\n"); break;
                    case ControllerProperty::Memory: lines.print(L"Error get adapter RAM ! \n\n"); break;
                    case ControllerProperty::DriverDate: lines.print(L"Error get driver date ! \n\n"); break;
                    case ControllerProperty::DriverVersion: lines.print(L"Error get driver version !\n\n"); break;
                    case ControllerProperty::DeviceId: lines.print(L"Error get device ID ! \n\n"); break;
                }
                break;
            case InventoryCheck::DisplayLookup:
                switch (record.controllers[*check.adapter].displayLookup) {
                    case DisplayLookup::LibraryMissing: lines.print(L"dll not found !\n\n"); break;
                    case DisplayLookup::EntryPointMissing: lines.print(L"EnumDisplayDevicesW not found !\n\n"); break;
                    case DisplayLookup::Enumerated: break;  // no check
                }
                break;
        }
    }
    return lines;
}
