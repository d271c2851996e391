// The Vulkan record as a worker sends it, decoded and judged. Two leading bytes choose the
// judge's surroundings (fuzz_input.h).
//
// Promises checked: a decoded record survives its own encoding unchanged; the judge adds
// only Vulkan bits, none for a record cut short, and a device bit only with "devices found";
// the verdict's lines render; the record's JSON encoding is valid JSON whatever bytes its
// strings hold.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json_fields.h"
#include "common/wire.h"
#include "fuzz_input.h"
#include "vulkan/vulkan_judge.h"
#include "vulkan/vulkan_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Policy settings;
    const JudgeScene scene(data[0], data[1], settings);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

    VulkanRecord record;
    if (!decodeStable(bytes, record, decodeVulkanRecord, encodeVulkanRecord)) return 0;

    const VulkanVerdict verdict = judgeVulkan(record, RunFacts{scene.adapters, scene.hasActiveIntel, scene.glVendor, settings});
    FUZZ_CHECK((verdict.bits & ~VulkanBits) == 0);
    if (!record.complete) FUZZ_CHECK(verdict.bits == 0);
    if (verdict.bits & (VkNvidia | VkAmd | VkIntel)) FUZZ_CHECK(verdict.bits & VkDevicesFound);
    renderReport(renderVulkan(record, verdict));
    FUZZ_CHECK(Json::accept(dumpJson(fieldToJson(record))));
    return 0;
}
