#pragma once
// The byte encoding of the records a probe process hands to the run, driven by each record's
// field list (record_fields.h): each listed field in list order, by its type. An integer, a
// bool or an enumeration takes as many bytes as its type, little-endian; a text is its length
// and its characters; an optional value a presence byte and the value; a list its count and
// its elements; an array of characters or bytes its raw bytes, any other array its elements;
// a record with a field list its fields.
//
// Parent and probe are the same executable, so a record's layout is known to both sides; the
// reader still checks every length, because a probe that dies mid-write leaves a message cut
// anywhere. It also checks an enumeration against the values its type names (those the
// nameOf beside the enumeration has a name for), and the bounds a list names before
// anything is allocated for the elements a count announces.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/record_fields.h"

class WireWriter {
public:
    template <typename T>
    void fixed(T v) {
        const auto bits = static_cast<std::uint64_t>(v);
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes_.push_back(static_cast<char>(bits >> (8 * i)));
    }

    // Any value a record holds, by its type.
    template <typename T>
    void write(const T& v) {
        using namespace record_fields_detail;
        if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            fixed(v);
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
            fixed(static_cast<std::uint32_t>(v.size()));
            bytes_.append(v);
        } else if constexpr (IsInstanceOf<T, std::optional>::value) {
            fixed(v.has_value());
            if (v) write(*v);
        } else if constexpr (IsInstanceOf<T, std::vector>::value) {
            fixed(static_cast<std::uint32_t>(v.size()));
            for (const auto& element : v) write(element);
        } else if constexpr (IsStdArray<T>::value || std::is_array_v<T>) {
            using Element = std::remove_cv_t<std::remove_reference_t<decltype(v[0])>>;
            if constexpr (IsCharacter<Element>) {
                bytes_.append(reinterpret_cast<const char*>(&v[0]), sizeof v);
            } else {
                for (const auto& element : v) write(element);
            }
        } else {
            forEachField(v, [this](const char*, const auto& field, auto&&...) { write(field); });
        }
    }

    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

class WireReader {
public:
    explicit WireReader(std::string_view bytes) : bytes_(bytes) {}

    // False once anything was missing; every later read then fails too.
    bool ok() const { return ok_; }
    // Marks the message as not whole, for a value that was read but is out of its range.
    void fail() { ok_ = false; }
    bool atEnd() const { return pos_ == bytes_.size(); }
    // Whether 'count' elements of at least 'minSize' bytes each can still follow in the bytes
    // not yet read: a count read from the message is checked before anything is allocated
    // for the elements it announces.
    bool mayHold(std::uint64_t count, std::size_t minSize) {
        if (ok_ && count > (bytes_.size() - pos_) / (minSize == 0 ? 1 : minSize)) ok_ = false;
        return ok_;
    }

    template <typename T>
    bool fixed(T& v) {
        if (!mayHold(sizeof(T), 1)) return false;
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bits |= std::uint64_t{static_cast<std::uint8_t>(bytes_[pos_++])} << (8 * i);
        }
        v = static_cast<T>(bits);
        return true;
    }
    bool text(std::string& s) {
        read(s);
        return ok_;
    }

    // Any value a record holds, by its type, within the bounds its field names.
    template <typename T>
    void read(T& v, FieldBounds bounds = {}) {
        using namespace record_fields_detail;
        if (!ok_) return;
        if constexpr (std::is_enum_v<T>) {
            static_assert(NamedEnum<T>, "an enumeration a record holds: declare its nameOf beside it");
            if (fixed(v) && nameOf(v) == nullptr) fail();
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            if (fixed(v) && v > bounds.count) fail();
        } else if constexpr (std::is_integral_v<T>) {
            fixed(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
            std::uint32_t n = 0;
            if (!fixed(n) || n > bounds.length || !mayHold(n, 1)) return fail();
            v = bytes_.substr(pos_, n);
            pos_ += n;
        } else if constexpr (IsInstanceOf<T, std::optional>::value) {
            // The record was reset before it is read: an absent value stays empty.
            bool present = false;
            if (fixed(present) && present) read(v.emplace(), bounds);
        } else if constexpr (IsInstanceOf<T, std::vector>::value) {
            using Element = typename T::value_type;
            // The fewest bytes an element takes: its encoding with every list empty and every
            // optional value absent.
            WireWriter least;
            least.write(Element{});
            std::uint32_t n = 0;
            if (!fixed(n) || n > bounds.count || !mayHold(n, least.bytes().size())) return fail();
            v.assign(n, Element{});
            for (Element& element : v) read(element, FieldBounds{.length = bounds.length});
        } else if constexpr (IsStdArray<T>::value || std::is_array_v<T>) {
            using Element = std::remove_reference_t<decltype(v[0])>;
            if constexpr (IsCharacter<Element>) {
                if (!mayHold(sizeof v, 1)) return;
                std::memcpy(&v[0], bytes_.data() + pos_, sizeof v);
                pos_ += sizeof v;
                // A name field of the platform's own text stays terminated whatever came in.
                if constexpr (std::is_same_v<Element, wchar_t>) v[std::size(v) - 1] = L'\0';
            } else {
                for (auto& element : v) read(element);
            }
        } else {
            forEachField(v, [this](const char*, auto& field, FieldBounds bounds = {}) { read(field, bounds); });
        }
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Reads the record's fields in list order; false when the bytes ran out or a value broke
// its bounds ('record' is then unspecified).
template <typename T>
bool readFields(WireReader& in, T& record) {
    record = T{};
    in.read(record);
    return in.ok();
}

// The record after a tag that marks its start, so that a reader never takes other bytes for
// one; and back.
template <typename T>
void writeTagged(std::uint32_t tag, const T& record, WireWriter& out) {
    out.fixed(tag);
    out.write(record);
}

template <typename T>
bool readTagged(WireReader& in, std::uint32_t tag, T& record) {
    std::uint32_t found = 0;
    return in.fixed(found) && found == tag && readFields(in, record);
}
