/*
 * Turns a GL record into wire fields and reads it back.
 */
#include "opengl/opengl_record.h"

#include "common/wire.h"

void encodeGlRecord(const GlRecord& record, WireWriter& out) { writeFields(record, out); }

bool decodeGlRecord(WireReader& in, GlRecord& record) { return readFields(in, record); }
