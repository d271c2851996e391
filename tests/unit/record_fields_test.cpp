// Every record through its encoding, driven by the records' own field lists: a record with
// each listed field set away from its default comes back equal, and no shorter message
// reads as a record. The field lists themselves are checked against the aggregates at
// build time; the last part shows that check catching a member left out.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/wire.h"
#include "inventory/inventory_record.h"
#include "opengl/opengl_record.h"
#include "vulkan/vulkan_record.h"

namespace {

// Sets every listed field to a value other than its default, within the field's bounds.
struct Filler {
    template <typename T>
    void operator()(const char*, T& field, FieldBounds = {}) const {
        fill(field);
    }

    template <typename T>
    void fill(T& v) const {
        using namespace record_fields_detail;
        if constexpr (std::is_same_v<T, bool>) {
            v = !v;
        } else if constexpr (std::is_enum_v<T>) {
            const T before = v;
            for (std::uint32_t code = 1; code < 256 && v == before; ++code) {
                if (nameOf(static_cast<T>(code)) != nullptr && static_cast<T>(code) != before) v = static_cast<T>(code);
            }
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
            v = -7;
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            v = 0x123456789Aull;
        } else if constexpr (std::is_integral_v<T>) {
            v = 1;  // within every bound, and as many as a one-element list needs
        } else if constexpr (std::is_same_v<T, std::string>) {
            v = "x\xE9";
        } else if constexpr (IsInstanceOf<T, std::optional>::value) {
            fill(v.emplace());
        } else if constexpr (IsInstanceOf<T, std::vector>::value) {
            fill(v.emplace_back());
        } else if constexpr (IsStdArray<T>::value || std::is_array_v<T>) {
            using Element = std::remove_reference_t<decltype(v[0])>;
            if constexpr (IsCharacter<Element>) {
                v[0] = static_cast<Element>('x');
            } else {
                for (auto& element : v) fill(element);
            }
        } else {
            forEachField(v, *this);
        }
    }
};

template <typename T>
T filled() {
    T record{};
    Filler{}.fill(record);
    return record;
}

// Each listed field's own encoding, by name.
template <typename T>
std::map<std::string, std::string> fieldBytes(const T& record) {
    std::map<std::string, std::string> bytes;
    forEachField(record, [&bytes](const char* name, const auto& field, auto&&...) {
        WireWriter out;
        out.write(field);
        bytes[name] = out.bytes();
    });
    return bytes;
}

// The records as a probe process sends them, and the parts they are made of.
template <typename T>
struct Codec {
    static std::string encode(const T& r) {
        WireWriter out;
        out.write(r);
        return out.bytes();
    }
    static bool decode(std::string_view bytes, T& r) {
        WireReader in(bytes);
        return readFields(in, r) && in.atEnd();
    }
};
template <>
struct Codec<InventoryRecord> {
    static std::string encode(const InventoryRecord& r) {
        WireWriter out;
        encodeInventoryRecord(r, out);
        return out.bytes();
    }
    static bool decode(std::string_view bytes, InventoryRecord& r) {
        WireReader in(bytes);
        return decodeInventoryRecord(in, r);
    }
};
template <>
struct Codec<GlRecord> {
    static std::string encode(const GlRecord& r) {
        WireWriter out;
        encodeGlRecord(r, out);
        return out.bytes();
    }
    static bool decode(std::string_view bytes, GlRecord& r) {
        WireReader in(bytes);
        return decodeGlRecord(in, r) && in.atEnd();
    }
};
template <>
struct Codec<VulkanRecord> {
    static std::string encode(const VulkanRecord& r) {
        WireWriter out;
        encodeVulkanRecord(r, out);
        return out.bytes();
    }
    static bool decode(std::string_view bytes, VulkanRecord& r) {
        WireReader in(bytes);
        return decodeVulkanRecord(in, r) && in.atEnd();
    }
};

template <typename T>
class RecordFields : public ::testing::Test {};

using Records = ::testing::Types<InventoryRecord, ControllerRecord, AdapterInfo, DeviceIdentity, GlRecord, GlString,
                                 VulkanRecord, VulkanDeviceRecord, VulkanHeap>;
TYPED_TEST_SUITE(RecordFields, Records);

TYPED_TEST(RecordFields, EveryListedFieldIsSetAwayFromItsDefault) {
    const auto before = fieldBytes(TypeParam{});
    const auto after = fieldBytes(filled<TypeParam>());
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [name, bytes] : before) EXPECT_NE(bytes, after.at(name)) << name;
}

TYPED_TEST(RecordFields, RoundTripsDefaultAndFilled) {
    for (const TypeParam& record : {TypeParam{}, filled<TypeParam>()}) {
        TypeParam back{};
        ASSERT_TRUE(Codec<TypeParam>::decode(Codec<TypeParam>::encode(record), back));
        EXPECT_TRUE(back == record);
    }
}

TYPED_TEST(RecordFields, NoShorterMessageReadsAsARecord) {
    const std::string bytes = Codec<TypeParam>::encode(filled<TypeParam>());
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        TypeParam back{};
        EXPECT_FALSE(Codec<TypeParam>::decode(std::string_view(bytes).substr(0, size), back)) << size;
    }
}

// The build-time check at work. A record whose list leaves out a member, a new bool that
// would sit in padding included, fails recordListsEveryField; the static_assert next to
// every record's list turns that into a failed build.
struct PartlyListed {
    std::uint32_t count = 0;
    wchar_t name[4] = {};
    bool added = false;
};
template <typename R, typename Visit>
    requires RecordOf<R, PartlyListed>
constexpr void forEachField(R& r, Visit&& visit) {
    visit("count", r.count);
    visit("name", r.name);
}
static_assert(!recordListsEveryField<PartlyListed>(), "an unlisted member is caught");

struct WhollyListed {
    std::uint32_t count = 0;
    wchar_t name[4] = {};
    bool added = false;
};
template <typename R, typename Visit>
    requires RecordOf<R, WhollyListed>
constexpr void forEachField(R& r, Visit&& visit) {
    visit("count", r.count);
    visit("name", r.name);
    visit("added", r.added);
}
static_assert(recordListsEveryField<WhollyListed>(), "a fully listed record passes, plain arrays included");

}  // namespace
