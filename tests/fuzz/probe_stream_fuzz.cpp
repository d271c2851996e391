// What a worker's pipe delivers to the run: a stream of framed messages, possibly cut
// anywhere, of which the run keeps the last whole one and decodes it as the worker's record
// (OpenGL or Vulkan, by the low bit of the first byte), then judges it. The first two bytes
// choose the judge's surroundings (fuzz_input.h).
//
// Promises checked: the last whole message framed again and followed by any cut frame is
// found again; a decoded record is judged within its stage's bits.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/probe_process.h"
#include "common/wire.h"
#include "fuzz_input.h"
#include "opengl/opengl_judge.h"
#include "opengl/opengl_record.h"
#include "vulkan/vulkan_judge.h"
#include "vulkan/vulkan_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Policy settings;
    const JudgeScene scene(data[0], data[1], settings);
    const bool vulkan = data[0] & 1;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

    const std::optional<std::string> last = lastWholeMessage(stream);
    if (!last) return 0;
    // The same message framed again, then a frame that claims more than follows.
    const std::string reframed = frameMessage(*last) + frameMessage(*last).substr(0, 5);
    FUZZ_CHECK(lastWholeMessage(reframed) == last);

    WireReader in(*last);
    if (vulkan) {
        VulkanRecord record;
        if (!decodeVulkanRecord(in, record)) return 0;
        const VulkanVerdict verdict = judgeVulkan(record, RunFacts{scene.adapters, scene.hasActiveIntel, scene.glVendor, settings});
        FUZZ_CHECK((verdict.bits & ~VulkanBits) == 0);
        renderReport(renderVulkan(record, verdict));
    } else {
        GlRecord record;
        if (!decodeGlRecord(in, record)) return 0;
        const RunFacts facts{scene.adapters, scene.hasActiveIntel, scene.glVendor, settings};
        const GlVerdict verdict = judgeOpenGl(record, facts);
        FUZZ_CHECK((verdict.bits & ~OpenGlBits) == 0);
        renderReport(renderOpenGl(record, verdict, facts));
    }
    return 0;
}
