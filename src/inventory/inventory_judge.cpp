#include "inventory/inventory_judge.h"

namespace {

void printSetupFailure(InventoryFailure failure, ReportLines& lines) {
    switch (failure) {
        case InventoryFailure::None:
            break;
        case InventoryFailure::Security:
            lines.print(L"Error security problem ! \n\n");
            break;
        case InventoryFailure::Locator:
            lines.print(L"Error connecting to WMI ! \n\n");
            break;
        case InventoryFailure::Connection:
            lines.print(L"Error connecting to service ! \n\n");
            break;
        case InventoryFailure::Query:
            lines.print(L"Error query controller ! \n\n");
            break;
        case InventoryFailure::Enumeration:
            lines.print(L"Error enumerating devices ! \n\n");
            break;
    }
}

// The failed reads of one controller, in the order the properties are read.
void printFailedReads(const InventoryRecord& record, std::uint32_t failed, ReportLines& lines) {
    if (failed & propertyBit(ControllerProperty::Status)) {
        lines.print(L"Error get %s ! \n\n", record.statusPropertyName);
    }
    if (failed & propertyBit(ControllerProperty::Caption)) lines.print(L"Error get caption ! \n\n");
    if (failed & propertyBit(ControllerProperty::Memory)) lines.print(L"Error get adapter RAM ! \n\n");
    if (failed & propertyBit(ControllerProperty::DriverDate)) lines.print(L"Error get driver date ! \n\n");
    if (failed & propertyBit(ControllerProperty::DriverVersion)) lines.print(L"Error get driver version !\n\n");
    if (failed & propertyBit(ControllerProperty::DeviceId)) lines.print(L"Error get device ID ! \n\n");
}

void printDisplayLookup(const InventoryRecord& record, DisplayLookup lookup, ReportLines& lines) {
    if (lookup == DisplayLookup::LibraryMissing) lines.print(L"dll not found !\n\n");
    if (lookup == DisplayLookup::EntryPointMissing) {
        lines.print(L"%s not found !\n\n", record.displayEntryPointName);
    }
}

}  // namespace

InventoryVerdict judgeInventory(const InventoryRecord& record) {
    InventoryVerdict verdict;
    int errorResult = 0;

    printSetupFailure(record.failure, verdict.lines);
    if (record.failure != InventoryFailure::None) {
        errorResult = -1;
    } else if (record.delivered == 0) {
        // The request succeeded but there is no controller at all.
        verdict.lines.print(L"Error enumerating devices ! \n\n");
        errorResult = -1;
    }

    int active = 0;
    for (const ControllerRecord& c : record.controllers) {
        printFailedReads(record, c.failedReads, verdict.lines);
        printDisplayLookup(record, c.displayLookup, verdict.lines);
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
