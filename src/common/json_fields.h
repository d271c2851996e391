#pragma once
// A record as JSON, driven by its field list (record_fields.h): one object per record, one
// key per listed field, under the field's own name, in list order.
//
// How each kind of member is written:
//   bool                        true / false
//   integers                    numbers
//   enums                       the name nameOf(value) gives (record_fields.h); a value outside
//                               the enumeration, which no reader lets through, as its number
//   wchar_t[N]                  UTF-8 up to the terminator (a lone UTF-16 surrogate becomes
//                               U+FFFD)
//   char[N], std::array<char,N> the bytes up to the first NUL (all N when there is none)
//   std::string                 the bytes as they are
//   std::array<uint8_t,N>       lower-case hexadecimal, two digits per byte in memory order
//   std::optional<T>            null when empty, else T
//   std::vector<T>, T[N],
//   std::array<T,N>             arrays
//   records                     objects
// Texts are put into the JSON value as bytes: whatever a driver handed out, the document is
// made valid when it is dumped (dumpJson replaces invalid UTF-8 with U+FFFD and escapes
// control characters), never by escaping here.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "common/record_fields.h"
#include "common/text.h"

using Json = nlohmann::ordered_json;

// The document as text, one line: invalid UTF-8 in any text becomes U+FFFD.
inline std::string dumpJson(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A record, or any value a record holds, as JSON.
template <typename T>
Json fieldToJson(const T& value) {
    using namespace record_fields_detail;
    if constexpr (std::is_enum_v<T>) {
        static_assert(NamedEnum<T>, "an enumeration the document writes: declare its nameOf beside it");
        if (const char* name = nameOf(value)) return name;
        return static_cast<std::underlying_type_t<T>>(value);
    } else if constexpr (std::is_integral_v<T> || std::is_same_v<T, std::string>) {
        return value;
    } else if constexpr (IsInstanceOf<T, std::optional>::value) {
        if (!value) return nullptr;
        return fieldToJson(*value);
    } else if constexpr (IsInstanceOf<T, std::vector>::value || IsStdArray<T>::value || std::is_array_v<T>) {
        using Element = std::remove_cvref_t<decltype(value[0])>;
        if constexpr (std::is_same_v<Element, wchar_t>) {
            return wideToUtf8(textUpToNul(std::data(value), std::size(value)));
        } else if constexpr (std::is_same_v<Element, char>) {
            return textUpToNul(std::data(value), std::size(value));
        } else if constexpr (std::is_same_v<Element, std::uint8_t>) {
            static constexpr char digits[] = "0123456789abcdef";
            std::string hex;
            for (const std::uint8_t byte : value) {
                hex += digits[byte >> 4];
                hex += digits[byte & 0xF];
            }
            return hex;
        } else {
            Json list = Json::array();
            for (const auto& element : value) list.push_back(fieldToJson(element));
            return list;
        }
    } else {
        Json object = Json::object();
        forEachField(value, [&object](const char* name, const auto& member, auto&&...) {
            object[name] = fieldToJson(member);
        });
        return object;
    }
}
