// The OpenGL record as a worker sends it, decoded and judged. Two leading bytes choose the
// judge's surroundings (fuzz_input.h).
//
// Promises checked: a decoded record survives its own encoding unchanged; the judge adds
// only OpenGL bits, and none for a record cut short; the verdict's lines render; the record's
// JSON encoding is valid JSON whatever bytes its strings hold.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json_fields.h"
#include "common/wire.h"
#include "fuzz_input.h"
#include "opengl/opengl_judge.h"
#include "opengl/opengl_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Policy settings;
    const JudgeScene scene(data[0], data[1], settings);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

    GlRecord record;
    if (!decodeStable(bytes, record, decodeGlRecord, encodeGlRecord)) return 0;

    const RunFacts facts{scene.adapters, scene.hasActiveIntel, scene.glVendor, settings};
    const GlVerdict verdict = judgeOpenGl(record, facts);
    FUZZ_CHECK((verdict.bits & ~OpenGlBits) == 0);
    if (!record.complete) FUZZ_CHECK(verdict.bits == 0 && findCheck(verdict.checks, GlCheck::VendorAllowed) == nullptr);
    const ResultFlags mask = applyGlVerdict(RemoteSession, verdict);
    FUZZ_CHECK((mask & ~(OpenGlBits | RemoteSession)) == 0);
    renderReport(renderOpenGl(record, verdict, facts));
    FUZZ_CHECK(Json::accept(dumpJson(fieldToJson(record))));
    return 0;
}
