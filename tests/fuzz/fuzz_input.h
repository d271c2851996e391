#pragma once
// What the record targets share: the two leading bytes of an input choose the policy, the
// adapter list and the OpenGL vendor the judges see; the rest is the bytes under test. The
// checks below stop the fuzzer (abort) on a broken promise of the decoders or the judges.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/adapter.h"
#include "common/report.h"
#include "common/result_flags.h"
#include "common/text.h"
#include "common/wire.h"
#include "settings/policy.h"

#define FUZZ_CHECK(condition)                                                       \
    do {                                                                            \
        if (!(condition)) {                                                         \
            std::fprintf(stderr, "broken promise: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                           \
        }                                                                           \
    } while (0)

// The judges' surroundings chosen by two bytes.
struct JudgeScene {
    std::vector<AdapterInfo> adapters;
    bool hasActiveIntel = false;
    GpuVendor glVendor = GpuVendor::Unknown;

    // Byte 0: the six allowance flags (bits 0-5) and one of four adapter lists (bits 6-7).
    // Byte 1: the OpenGL vendor handed to the Vulkan judge (bits 0-2), whether an Intel
    // adapter is active (bit 3), and the minimum driver dates (bits 4-5: defaults, 0, the
    // largest number, a date between the adapters' dates).
    JudgeScene(std::uint8_t policy, std::uint8_t scene, Policy& settings) {
        settings = defaultPolicy();
        settings.allowGlNvidia = policy & 0x01;
        settings.allowGlAmd = policy & 0x02;
        settings.allowGlIntel = policy & 0x04;
        settings.allowVkNvidia = policy & 0x08;
        settings.allowVkAmd = policy & 0x10;
        settings.allowVkIntel = policy & 0x20;
        const std::int32_t dates[] = {0, 0, INT32_MAX, 20220301};
        if (const int mode = (scene >> 4) & 3; mode != 0) {
            for (std::int32_t* date : {&settings.glNvDriverDate, &settings.glAmdDriverDate, &settings.glIntelDriverDate,
                                       &settings.vkNvDriverDate, &settings.vkAmdDriverDate, &settings.vkIntelDriverDate}) {
                *date = dates[mode];
            }
        }
        static const GpuVendor vendors[] = {GpuVendor::Unknown, GpuVendor::Nvidia, GpuVendor::Amd,
                                            GpuVendor::Intel,   GpuVendor::Microsoft, GpuVendor::Nvidia,
                                            GpuVendor::Amd,     GpuVendor::Intel};
        glVendor = vendors[scene & 7];
        hasActiveIntel = scene & 0x08;
        switch (policy >> 6) {
            case 0: break;
            case 1:
                adapters = {adapter(GpuVendor::Intel, true, 0, 20210901), adapter(GpuVendor::Nvidia, false, 4095, 20230115)};
                break;
            case 2: adapters = {adapter(GpuVendor::Amd, true, 2048, 20220101)}; break;
            default:
                adapters = {adapter(GpuVendor::Microsoft, true, 0, 0), adapter(GpuVendor::Nvidia, true, 3999, 20211026),
                            adapter(GpuVendor::Amd, false, 8192, 20220428), adapter(GpuVendor::Intel, false, 0, 0xFFFFFFFFu)};
                break;
        }
    }

    static AdapterInfo adapter(GpuVendor vendor, bool active, std::uint32_t memoryMb, std::uint32_t date) {
        AdapterInfo a;
        a.vendor = vendor;
        a.active = active;
        a.memoryMb = memoryMb;
        a.driverDate = date;
        copyWide(a.caption, NameCapacity, L"fuzz adapter");
        return a;
    }
};

// The bits each stage may set.
inline constexpr ResultFlags OpenGlBits = GlNvidia | GlAmd | GlIntel | GlDriverRejected | SwitchableGraphics | LowMemory;
inline constexpr ResultFlags VulkanBits = VkNvidia | VkAmd | VkIntel | VkDriverUpdate | VkDevicesFound | LowMemory;

// Report text as it reaches the file: formatted and narrowed, so that the formatter runs over
// every text a record holds.
inline void renderReport(const ReportLines& lines) {
    const std::string bytes = narrowReportText(lines.text());
    FUZZ_CHECK(bytes.size() == lines.text().size());
}

// Decodes a record from the bytes under test; when it decodes, checks that the decoding is
// lenient only where the record has one meaning (any non-zero byte is true): the record
// encoded, decoded and encoded again gives the same bytes.
template <class Record, class Decode, class Encode>
bool decodeStable(std::string_view bytes, Record& record, Decode decode, Encode encode) {
    WireReader in(bytes);
    if (!decode(in, record)) return false;
    WireWriter first;
    encode(record, first);
    WireReader reread(first.bytes());
    Record copy;
    FUZZ_CHECK(decode(reread, copy) && reread.atEnd());
    WireWriter second;
    encode(copy, second);
    FUZZ_CHECK(second.bytes() == first.bytes());
    return true;
}
