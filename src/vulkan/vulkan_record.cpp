#include "vulkan/vulkan_record.h"

#include <cstring>

#include "common/wire_fields.h"

std::string nameText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

std::string nameText(const VulkanName& field) { return nameText(field.data(), field.size()); }

namespace {

// Marks the start of a Vulkan record, so that a reader never takes other bytes for one.
constexpr std::uint32_t RecordTag = 0x564B5231;  // "VKR1"

}  // namespace

void encodeVulkanRecord(const VulkanRecord& record, WireWriter& out) {
    out.u32(RecordTag);
    writeFields(record, out);
}

bool decodeVulkanRecord(WireReader& in, VulkanRecord& record) {
    std::uint32_t tag = 0;
    if (!in.u32(tag) || tag != RecordTag || !readFields(in, record)) return false;
    // The collector reads no more devices than the enumeration listed.
    return record.devices.size() <= record.deviceListCount;
}
