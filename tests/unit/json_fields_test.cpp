// The field-list encoder of the run's document: every kind of member a record holds, and
// driver texts with hostile bytes, come out as one line of valid JSON that reads back to the
// values put in; an enumeration is written by the names beside it, wherever it is encoded.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/adapter.h"
#include "common/json_fields.h"

namespace {

enum class Shade : std::uint8_t { Dark = 0, Light = 1 };
constexpr const char* nameOf(Shade s) { return s == Shade::Dark ? "dark" : s == Shade::Light ? "light" : nullptr; }
static_assert(nameOf(Shade::Light) != nullptr && nameOf(static_cast<Shade>(2)) == nullptr);
// An enumeration without names can't be held by a record that is encoded: fieldToJson and
// the wire reader reject it when the build instantiates them.
enum class Plain : std::uint8_t { A = 3 };
static_assert(!NamedEnum<Plain>);

struct Inner {
    std::uint32_t id = 0;
    bool operator==(const Inner&) const = default;
};
template <typename R, typename Visit>
    requires RecordOf<R, Inner>
constexpr void forEachField(R& r, Visit&& visit) {
    visit("id", r.id);
}

struct Sample {
    bool flag = false;
    std::int32_t negative = 0;
    std::uint64_t large = 0;
    Shade shade = Shade::Dark;
    Shade unnamed = Shade::Dark;
    std::string text;
    wchar_t wide[4] = {};
    wchar_t caption[8] = {};
    std::array<char, 4> name = {};
    std::array<std::uint8_t, 3> bytes = {};
    std::optional<Inner> missing;
    std::optional<Inner> present;
    std::vector<std::string> list;
    std::int32_t parts[2] = {};
};
template <typename R, typename Visit>
    requires RecordOf<R, Sample>
constexpr void forEachField(R& r, Visit&& visit) {
    visit("flag", r.flag);
    visit("negative", r.negative);
    visit("large", r.large);
    visit("shade", r.shade);
    visit("unnamed", r.unnamed);
    visit("text", r.text);
    visit("wide", r.wide);
    visit("caption", r.caption);
    visit("name", r.name);
    visit("bytes", r.bytes);
    visit("missing", r.missing);
    visit("present", r.present);
    visit("list", r.list, FieldBounds{.count = 4});
    visit("parts", r.parts);
}
static_assert(recordListsEveryField<Sample>());

}  // namespace

TEST(JsonFields, EveryKindOfMemberAndHostileBytesGiveOneValidLine) {
    Sample s;
    s.flag = true;
    s.negative = -5;
    s.large = 0x123456789Aull;
    s.shade = Shade::Light;
    s.unnamed = static_cast<Shade>(9);
    // Quotes, a backslash, control characters, a lone continuation byte, a cut sequence and a
    // byte that is never UTF-8.
    s.text = "Ge\"Force\\ \x01\n\t\x7f|\x80|\xe2\x82|\xff|\xc3\xa9";
    // A lone UTF-16 surrogate.
    s.wide[0] = L'a';
    s.wide[1] = static_cast<wchar_t>(0xD800);
    s.wide[2] = L'b';
    s.caption[0] = L'x';
    s.caption[1] = static_cast<wchar_t>(0xE9);
    s.name = {'a', 'b', 'c', 'd'};  // no terminator: all four
    s.bytes = {0x00, 0xAB, 0x10};
    s.present = Inner{7};
    s.list = {"one", std::string("t\0o", 3)};
    s.parts[0] = 1;
    s.parts[1] = -1;

    const std::string text = dumpJson(fieldToJson(s));
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    for (unsigned char c : text) EXPECT_GE(c, 0x20) << text;

    const auto back = nlohmann::ordered_json::parse(text);  // throws on invalid JSON or UTF-8
    std::vector<std::string> keys;
    for (const auto& [key, value] : back.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"flag", "negative", "large", "shade", "unnamed", "text",
                                              "wide", "caption", "name", "bytes", "missing", "present", "list",
                                              "parts"}));
    EXPECT_EQ(back["flag"], true);
    EXPECT_EQ(back["negative"], -5);
    EXPECT_EQ(back["large"], 0x123456789Aull);
    EXPECT_EQ(back["shade"], "light");
    EXPECT_EQ(back["unnamed"], 9);  // outside the enumeration: no reader lets it through
    EXPECT_EQ(back["text"], "Ge\"Force\\ \x01\n\t\x7f|\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbd|\xc3\xa9");
    EXPECT_EQ(back["wide"], "a\xef\xbf\xbd" "b");
    EXPECT_EQ(back["caption"], "x\xc3\xa9");
    EXPECT_EQ(back["name"], "abcd");
    EXPECT_EQ(back["bytes"], "00ab10");
    EXPECT_TRUE(back["missing"].is_null());
    EXPECT_EQ(back["present"]["id"], 7);
    EXPECT_EQ(back["list"][1], std::string("t\0o", 3));
    EXPECT_EQ(back["parts"], nlohmann::ordered_json::parse("[1,-1]"));
}

TEST(JsonFields, AnAdapterWithItsIdentity) {
    AdapterInfo a;
    a.active = true;
    a.vendor = GpuVendor::Nvidia;
    a.memoryMb = 4095;
    a.identity.luid = AdapterLuid{1, 2, 3, 4, 0, 0, 0, 0};
    a.identity.pciAddress = PciAddress{0, 1, 0, 0};
    a.identity.pciVendorId = 0x10DE;
    const auto back = nlohmann::ordered_json::parse(dumpJson(fieldToJson(a)));
    EXPECT_EQ(back["vendor"], "nvidia");
    EXPECT_EQ(back["identity"]["luid"], "0102030400000000");
    EXPECT_EQ(back["identity"]["pciAddress"]["bus"], 1);
    EXPECT_EQ(back["identity"]["pciVendorId"], 0x10DE);
    EXPECT_EQ(back["caption"], "");
}
