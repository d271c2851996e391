#pragma once
// A plain byte encoding for records that a probe process hands to the run: fixed-width
// little-endian integers and length-prefixed texts. Parent and probe are the same
// executable, so a record's layout is known to both sides; the reader still checks every
// length, because a probe that dies mid-write leaves a message cut anywhere.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class WireWriter {
public:
    // An integer, a bool or an enumeration: as many bytes as its type takes, little-endian.
    template <typename T>
    void fixed(T v) {
        const auto bits = static_cast<std::uint64_t>(v);
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes_.push_back(static_cast<char>(bits >> (8 * i)));
    }
    void text(std::string_view s) {
        fixed(static_cast<std::uint32_t>(s.size()));
        bytes_.append(s.data(), s.size());
    }
    // The bytes of a plain value of a fixed layout (no pointers followed on the other side).
    void raw(const void* data, std::size_t size) { bytes_.append(static_cast<const char*>(data), size); }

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
        if (!need(sizeof(T))) return false;
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) bits |= std::uint64_t{static_cast<std::uint8_t>(bytes_[pos_++])} << (8 * i);
        v = static_cast<T>(bits);
        return true;
    }
    bool text(std::string& s) {
        std::uint32_t n = 0;
        if (!fixed(n) || !need(n)) return false;
        s.assign(bytes_.substr(pos_, n));
        pos_ += n;
        return true;
    }
    bool raw(void* data, std::size_t size) {
        if (!need(size)) return false;
        std::memcpy(data, bytes_.data() + pos_, size);
        pos_ += size;
        return true;
    }

private:
    bool need(std::size_t n) {
        if (!ok_ || bytes_.size() - pos_ < n) ok_ = false;
        return ok_;
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};
