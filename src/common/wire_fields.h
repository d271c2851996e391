#pragma once
// The wire encoding of any record with a field list (record_fields.h): each listed field in
// list order, by its type. Numbers are fixed-width little-endian; a bool is one byte; an
// enumeration takes the width of its underlying type and is checked on reading against the
// values its type names (isKnownValue, from the nameOf beside the enumeration); a text is its
// length and its characters; an optional value a presence byte and the value; a list its
// count and its elements; an array of characters or bytes its raw bytes, any other array
// its elements; a record with a field list its fields. The bounds a list names are checked
// on reading, before anything is allocated for the elements a count announces.

#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>

#include "common/record_fields.h"
#include "common/wire.h"

struct WireFieldWriter {
    WireWriter& out;

    template <typename T>
    void operator()(const char*, const T& field, FieldBounds = {}) const {
        write(field);
    }

    template <typename T>
    void write(const T& v) const {
        using namespace record_fields_detail;
        if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            out.fixed(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
            out.text(std::string_view(v));
        } else if constexpr (std::is_same_v<T, std::wstring>) {
            out.fixed(static_cast<std::uint32_t>(v.size()));
            out.raw(v.data(), v.size() * sizeof(wchar_t));
        } else if constexpr (IsOptional<T>::value) {
            out.fixed(v.has_value());
            if (v) write(*v);
        } else if constexpr (IsVector<T>::value) {
            out.fixed(static_cast<std::uint32_t>(v.size()));
            for (const auto& element : v) write(element);
        } else if constexpr (IsStdArray<T>::value || std::is_array_v<T>) {
            using Element = std::remove_cv_t<std::remove_reference_t<decltype(v[0])>>;
            if constexpr (IsCharacter<Element>) {
                out.raw(&v[0], sizeof v);
            } else {
                for (const auto& element : v) write(element);
            }
        } else {
            forEachField(v, *this);
        }
    }
};

// The fewest bytes a T takes on the wire: its encoding with every list empty and every
// optional value absent.
template <typename T>
std::size_t wireMinimumSize() {
    WireWriter out;
    WireFieldWriter{out}.write(T{});
    return out.bytes().size();
}

struct WireFieldReader {
    WireReader& in;

    template <typename T>
    void operator()(const char*, T& field, FieldBounds bounds = {}) const {
        read(field, bounds);
    }

    template <typename T>
    void read(T& v, FieldBounds bounds = {}) const {
        using namespace record_fields_detail;
        if (!in.ok()) return;
        if constexpr (std::is_enum_v<T>) {
            static_assert(NamedEnum<T>, "an enumeration a record holds: declare its nameOf beside it");
            if (in.fixed(v) && !isKnownValue(v)) in.fail();
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            if (in.fixed(v) && v > bounds.count) in.fail();
        } else if constexpr (std::is_integral_v<T>) {
            in.fixed(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (in.text(v) && v.size() > bounds.length) in.fail();
        } else if constexpr (std::is_same_v<T, std::wstring>) {
            std::uint32_t n = 0;
            if (!in.fixed(n) || n > bounds.length || !in.mayHold(n, sizeof(wchar_t))) return in.fail();
            v.assign(n, L'\0');
            in.raw(v.data(), n * sizeof(wchar_t));
        } else if constexpr (IsOptional<T>::value) {
            // The record was reset before it is read: an absent value stays empty.
            bool present = false;
            if (in.fixed(present) && present) read(v.emplace(), bounds);
        } else if constexpr (IsVector<T>::value) {
            using Element = typename T::value_type;
            std::uint32_t n = 0;
            if (!in.fixed(n) || n > bounds.count || !in.mayHold(n, wireMinimumSize<Element>())) return in.fail();
            v.assign(n, Element{});
            for (Element& element : v) read(element, FieldBounds{.length = bounds.length});
        } else if constexpr (IsStdArray<T>::value || std::is_array_v<T>) {
            using Element = std::remove_reference_t<decltype(v[0])>;
            if constexpr (IsCharacter<Element>) {
                in.raw(&v[0], sizeof v);
                // A name field of the platform's own text stays terminated whatever came in.
                if constexpr (std::is_same_v<Element, wchar_t>) v[std::size(v) - 1] = L'\0';
            } else {
                for (auto& element : v) read(element);
            }
        } else {
            forEachField(v, *this);
        }
    }
};

// The record's fields in list order.
template <typename T>
void writeFields(const T& record, WireWriter& out) {
    forEachField(record, WireFieldWriter{out});
}

// Reads the record's fields in list order; false when the bytes ran out or a value broke
// its bounds ('record' is then unspecified).
template <typename T>
bool readFields(WireReader& in, T& record) {
    record = T{};
    forEachField(record, WireFieldReader{in});
    return in.ok();
}

// The record after a tag that marks its start, so that a reader never takes other bytes for
// one; and back.
template <typename T>
void writeTagged(std::uint32_t tag, const T& record, WireWriter& out) {
    out.fixed(tag);
    writeFields(record, out);
}

template <typename T>
bool readTagged(WireReader& in, std::uint32_t tag, T& record) {
    std::uint32_t found = 0;
    return in.fixed(found) && found == tag && readFields(in, record);
}
