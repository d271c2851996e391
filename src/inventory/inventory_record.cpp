#include "inventory/inventory_record.h"

#include "common/wire.h"

// Marks the start of an inventory record.
constexpr std::uint32_t RecordTag = 0x494E5631;  // "INV1"

void encodeInventoryRecord(const InventoryRecord& record, WireWriter& out) {
    writeTagged(RecordTag, record, out);
}

bool decodeInventoryRecord(WireReader& in, InventoryRecord& record) {
    if (!readTagged(in, RecordTag, record)) return false;
    // No more controllers are kept than were delivered.
    return record.controllers.size() <= record.delivered && in.atEnd();
}
