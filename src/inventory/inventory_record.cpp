#include "inventory/inventory_record.h"

#include "common/wire_fields.h"

namespace {

// Marks the start of an inventory record, so that a reader never takes other bytes for one.
constexpr std::uint32_t RecordTag = 0x494E5631;  // "INV1"

}  // namespace

void encodeInventoryRecord(const InventoryRecord& record, WireWriter& out) {
    out.u32(RecordTag);
    writeFields(record, out);
}

bool decodeInventoryRecord(WireReader& in, InventoryRecord& record) {
    std::uint32_t tag = 0;
    if (!in.u32(tag) || tag != RecordTag || !readFields(in, record)) return false;
    // No more controllers are kept than were delivered.
    return record.controllers.size() <= record.delivered && in.atEnd();
}
