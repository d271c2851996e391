#include "common/vendor.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cwchar>
#include <string>

GpuVendor classifyVendor(const wchar_t* text) {
    auto has = [text](const wchar_t* part) { return std::wcsstr(text, part) != nullptr; };
    if (has(L"nvidia")) return GpuVendor::Nvidia;
    if (has(L"intel")) return GpuVendor::Intel;
    if (has(L"microsoft")) return GpuVendor::Microsoft;
    if (has(L"amd") || has(L"ati ") || has(L"radeon")) return GpuVendor::Amd;
    return GpuVendor::Unknown;
}

std::int32_t textToInt(const wchar_t* text) {
    const wchar_t* p = text;
    while (*p == L' ' || *p == L'\t' || *p == L'\n' || *p == L'\r' || *p == L'\v' || *p == L'\f') ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-') {
        negative = *p == L'-';
        ++p;
    }
    // Held at 2^31 at most (INT_MIN's magnitude), so that no run of digits overflows.
    const long long most = 1ll << 31;
    long long value = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) value = std::min(value * 10 + (*p - L'0'), most);
    return static_cast<std::int32_t>(negative ? -value : std::min<long long>(value, INT_MAX));
}

void parseDriverVersion(const wchar_t* text, std::int32_t (&version)[4]) {
    // Longer texts are cut: no vendor writes one of this length.
    std::wstring work(text, std::min<std::size_t>(std::wcslen(text), 255));
    std::replace(work.begin(), work.end(), L'-', L'.');
    std::ranges::fill(version, 0);
    // Runs of separators count as one, none at the start; textToInt stops at the separator
    // after its number ('.' is neither a blank, a sign nor a digit).
    std::size_t i = work.find_first_not_of(L'.');
    for (int index = 0; index < 4 && i != std::wstring::npos; ++index) {
        version[index] = textToInt(work.c_str() + i);
        i = work.find_first_not_of(L'.', work.find(L'.', i));
    }
}

void toNvidiaNumbering(std::int32_t (&version)[4]) {
    auto c = static_cast<std::uint32_t>(version[2]);
    auto d = static_cast<std::uint32_t>(version[3]);
    version[0] = static_cast<std::int32_t>((c % 10) * 100 + d / 100);
    version[1] = static_cast<std::int32_t>(d % 100);
    version[2] = 0;
    version[3] = 0;
}
