#include "opengl/opengl_record.h"

#include "common/wire.h"

namespace {

void encodeString(const GlString& s, WireWriter& out) {
    out.boolean(s.read);
    out.text(s.text);
}

bool decodeString(WireReader& in, GlString& s) { return in.boolean(s.read) && in.text(s.text); }

}  // namespace

void encodeGlRecord(const GlRecord& record, WireWriter& out) {
    out.u8(static_cast<std::uint8_t>(record.failure));
    encodeString(record.vendor, out);
    encodeString(record.renderer, out);
    encodeString(record.version, out);
    encodeString(record.shadingLanguage, out);
    out.boolean(record.deviceRead);
    encodeDeviceIdentity(record.device, out);
    out.boolean(record.complete);
}

bool decodeGlRecord(WireReader& in, GlRecord& record) {
    std::uint8_t failure = 0;
    if (!in.u8(failure) || failure > static_cast<std::uint8_t>(GlFailure::Context)) return false;
    record.failure = static_cast<GlFailure>(failure);
    return decodeString(in, record.vendor) && decodeString(in, record.renderer) &&
           decodeString(in, record.version) && decodeString(in, record.shadingLanguage) &&
           in.boolean(record.deviceRead) && decodeDeviceIdentity(in, record.device) && in.boolean(record.complete);
}
