/*
 * Turns what the collector gathered into a verdict, and the verdict's failures into printed lines.
 * The judging function records one check for the query, then walks the controllers, adding a check
 * for each failed read or unreachable display lookup while it counts the active ones and copies
 * their adapters. The rendering function walks those checks in order and prints a line for each
 * failed one, going back to the record for details the check does not carry. It must therefore get
 * the same record that was judged. One table of properties fixes both the order of the property
 * checks and their wording.
 */
#include "inventory/inventory_judge.h"

#include <iterator>
#include <string>
#include <utility>

namespace {

// Every property in reading order, with the line it prints when its read failed.
constexpr std::pair<ControllerProperty, const wchar_t*> Properties[] = {
    {ControllerProperty::Status, L"Error get ConfigManagerErrorCode ! \n\n"},
    {ControllerProperty::Caption, L"Error get caption ! \n\n"},
    {ControllerProperty::Memory, L"Error get adapter RAM ! \n\n"},
    {ControllerProperty::DriverDate, L"Error get driver date ! \n\n"},
    {ControllerProperty::DriverVersion, L"Error get driver version !\n\n"},
    {ControllerProperty::DeviceId, L"Error get device ID ! \n\n"},
};
static_assert(std::size(Properties) == ControllerPropertyCount, "a property without its line");

}  // namespace

InventoryVerdict judgeInventory(const InventoryRecord& record) {
    InventoryVerdict verdict;

    // The request succeeded but there is no controller at all.
    const bool nothing = record.failure == InventoryFailure::None && record.delivered == 0;
    const bool queried = record.failure == InventoryFailure::None && record.delivered != 0;
    addCheck(verdict.checks, InventoryCheck::Query, queried,
             CheckValue::of(std::string(nothing ? "nothingDelivered" : nameOf(record.failure))));
    // Used only when no adapter is active. A failed property read also turns it to -1, but a
    // failed display lookup alone leaves it at 0.
    int errorResult = queried ? 0 : -1;

    int active = 0;
    for (std::size_t index = 0; index < record.controllers.size(); ++index) {
        const ControllerRecord& c = record.controllers[index];
        // A failed check of this controller; its actual value is a name.
        const auto failed = [&](InventoryCheck id, const char* name) {
            // The index ties the check to its controller; renderInventory uses it to find the
            // lookup result again.
            addCheck(verdict.checks, id, false, CheckValue::of(std::string(name))).adapter = index;
        };
        for (const auto& [property, line] : Properties) {
            // One check per set bit, in table order: failedReads 0x12 (bits 1 and 4) gives
            // caption, then driverVersion.
            if (c.failedReads & propertyBit(property)) failed(InventoryCheck::PropertyRead, nameOf(property));
        }
        if (c.displayLookup != DisplayLookup::Enumerated) failed(InventoryCheck::DisplayLookup, nameOf(c.displayLookup));
        if (c.failedReads != 0) errorResult = -1;
        if (c.adapter.active) ++active;
        // Kept even when reads failed, so that a check's adapter index fits this list as well as
        // the record's.
        verdict.adapters.push_back(c.adapter);
    }

    // One active adapter outweighs errors: with two controllers, one active and one with a failed
    // caption, the result is 1, not -1.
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
                    // Reached only when delivered is 0, since otherwise the query check passed and
                    // was skipped above.
                    case InventoryFailure::None:  // nothing delivered
                        lines.print(L"Error enumerating devices ! \n\n");
                        break;
                }
                break;
            case InventoryCheck::PropertyRead:
                // The check's actual value is the name of the property that failed to read.
                for (const auto& [property, line] : Properties) {
                    if (check.actual.text == nameOf(property)) lines.print(L"%s", line);
                }
                break;
            case InventoryCheck::DisplayLookup:
                // The adapter index is present here because judgeInventory sets it on every check
                // of this kind.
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
