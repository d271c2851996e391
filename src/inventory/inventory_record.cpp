#include "inventory/inventory_record.h"

#include "common/wire.h"

namespace {

// Marks the start of an inventory record, so that a reader never takes other bytes for one.
constexpr std::uint32_t RecordTag = 0x494E5631;  // "INV1"

// The fields of an adapter, in one fixed order for both directions: the one place that
// lists them.
template <typename Adapter, typename Visit>
void forEachAdapterField(Adapter& a, Visit visit) {
    visit(a.active);
    visit(a.vendor);
    visit(a.caption);
    visit(a.memoryMb);
    visit(a.driverVersion);
    visit(a.driverDate);
    visit(a.pnpDeviceId);
    visit(a.identity);
}

struct FieldWriter {
    WireWriter& out;
    void operator()(bool v) const { out.boolean(v); }
    void operator()(GpuVendor v) const { out.u32(static_cast<std::uint32_t>(v)); }
    void operator()(std::uint32_t v) const { out.u32(v); }
    void operator()(std::int32_t v) const { out.i32(v); }
    void operator()(const std::int32_t (&v)[4]) const {
        for (std::int32_t part : v) out.i32(part);
    }
    void operator()(const wchar_t (&v)[NameCapacity]) const { out.raw(v, sizeof v); }
    void operator()(const DeviceIdentity& v) const { encodeDeviceIdentity(v, out); }
};

struct FieldReader {
    WireReader& in;
    void operator()(bool& v) const { in.boolean(v); }
    void operator()(GpuVendor& v) const {
        std::uint32_t code = 0;
        in.u32(code);
        v = static_cast<GpuVendor>(code);
    }
    void operator()(std::uint32_t& v) const { in.u32(v); }
    void operator()(std::int32_t& v) const { in.i32(v); }
    void operator()(std::int32_t (&v)[4]) const {
        for (std::int32_t& part : v) in.i32(part);
    }
    void operator()(wchar_t (&v)[NameCapacity]) const {
        in.raw(v, sizeof v);
        v[NameCapacity - 1] = L'\0';
    }
    void operator()(DeviceIdentity& v) const {
        if (!decodeDeviceIdentity(in, v)) in.fail();
    }
};

// The fewest bytes an encoded controller takes (an identity that knows nothing is its
// shortest form; every other field is of fixed size).
std::size_t encodedControllerSize() {
    WireWriter out;
    ControllerRecord c;
    forEachAdapterField(c.adapter, FieldWriter{out});
    out.u32(c.failedReads);
    out.u8(0);
    return out.bytes().size();
}

void encodeWide(const std::wstring& text, WireWriter& out) {
    out.u32(static_cast<std::uint32_t>(text.size()));
    out.raw(text.data(), text.size() * sizeof(wchar_t));
}

bool decodeWide(WireReader& in, std::wstring& text) {
    std::uint32_t n = 0;
    if (!in.u32(n) || n > NameCapacity || !in.mayHold(n, sizeof(wchar_t))) return false;
    text.assign(n, L'\0');
    return in.raw(text.data(), n * sizeof(wchar_t));
}

}  // namespace

void encodeInventoryRecord(const InventoryRecord& record, WireWriter& out) {
    out.u32(RecordTag);
    out.u8(static_cast<std::uint8_t>(record.failure));
    out.u32(static_cast<std::uint32_t>(record.delivered));
    out.u32(static_cast<std::uint32_t>(record.controllers.size()));
    for (const ControllerRecord& c : record.controllers) {
        forEachAdapterField(c.adapter, FieldWriter{out});
        out.u32(c.failedReads);
        out.u8(static_cast<std::uint8_t>(c.displayLookup));
    }
    out.boolean(record.windowsVersionForm);
    encodeWide(record.statusPropertyName, out);
    encodeWide(record.displayEntryPointName, out);
}

bool decodeInventoryRecord(WireReader& in, InventoryRecord& record) {
    record = InventoryRecord{};
    std::uint32_t tag = 0;
    std::uint8_t failure = 0;
    std::uint32_t delivered = 0;
    std::uint32_t count = 0;
    if (!in.u32(tag) || tag != RecordTag || !in.u8(failure) ||
        failure > static_cast<std::uint8_t>(InventoryFailure::Enumeration) || !in.u32(delivered) ||
        delivered > MaxControllers || !in.u32(count) || count > delivered ||
        !in.mayHold(count, encodedControllerSize())) {
        return false;
    }
    record.failure = static_cast<InventoryFailure>(failure);
    record.delivered = delivered;
    record.controllers.resize(count);
    for (ControllerRecord& c : record.controllers) {
        forEachAdapterField(c.adapter, FieldReader{in});
        std::uint8_t lookup = 0;
        in.u32(c.failedReads);
        if (!in.u8(lookup) || lookup > static_cast<std::uint8_t>(DisplayLookup::EntryPointMissing)) return false;
        c.displayLookup = static_cast<DisplayLookup>(lookup);
    }
    return in.boolean(record.windowsVersionForm) && decodeWide(in, record.statusPropertyName) &&
           decodeWide(in, record.displayEntryPointName) && in.atEnd();
}
