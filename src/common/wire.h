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
    void u8(std::uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void text(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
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

    bool u8(std::uint8_t& v) {
        if (!need(1)) return false;
        v = static_cast<std::uint8_t>(bytes_[pos_++]);
        return true;
    }
    bool boolean(bool& v) {
        std::uint8_t b = 0;
        if (!u8(b)) return false;
        v = b != 0;
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (!need(4)) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes_[pos_++])) << (8 * i);
        return true;
    }
    bool i32(std::int32_t& v) {
        std::uint32_t u = 0;
        if (!u32(u)) return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool u64(std::uint64_t& v) {
        std::uint32_t lo = 0, hi = 0;
        if (!u32(lo) || !u32(hi)) return false;
        v = (static_cast<std::uint64_t>(hi) << 32) | lo;
        return true;
    }
    bool text(std::string& s) {
        std::uint32_t n = 0;
        if (!u32(n) || !need(n)) return false;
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
