#include "vulkan/vulkan_record.h"

#include "common/text.h"
#include "common/wire_fields.h"

std::string nameText(const char* field, std::size_t size) { return textUpToNul(field, size); }

std::string nameText(const VulkanName& field) { return nameText(field.data(), field.size()); }

// Marks the start of a Vulkan record.
constexpr std::uint32_t RecordTag = 0x564B5231;  // "VKR1"

void encodeVulkanRecord(const VulkanRecord& record, WireWriter& out) {
    writeTagged(RecordTag, record, out);
}

bool decodeVulkanRecord(WireReader& in, VulkanRecord& record) {
    if (!readTagged(in, RecordTag, record)) return false;
    // The collector reads no more devices than the enumeration listed.
    return record.devices.size() <= record.deviceListCount;
}
