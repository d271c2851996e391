/*
 * Runs the adapter helpers over tables of inputs and wanted results, from vendor names and number
 * texts to the lookup in an adapter list. The tests share no state, and most failures print the
 * input of the row. The vendor match is case-sensitive, so a raw name has to pass through
 * lowerAscii before classifyVendor.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cwchar>

#include "common/adapter.h"
#include "common/text.h"

namespace {

TEST(ClassifyVendor, OrderedSubstringTests) {
    struct Case {
        const wchar_t* name;
        GpuVendor want;
    };
    // Names that match two vendors pin which one wins: "intel and amd" gives Intel, "microsoft
    // radeon" gives Microsoft.
    const Case cases[] = {
        {L"nvidia geforce rtx 3060", GpuVendor::Nvidia},
        {L"intel(r) uhd graphics 630", GpuVendor::Intel},
        {L"microsoft basic display adapter", GpuVendor::Microsoft},
        {L"amd radeon(tm) graphics", GpuVendor::Amd},
        {L"radeon rx 580 series", GpuVendor::Amd},
        {L"ati technologies inc.", GpuVendor::Amd},
        {L"corporati", GpuVendor::Unknown},  // "ati" without the blank
        {L"vmware svga 3d", GpuVendor::Unknown},
        {L"", GpuVendor::Unknown},
        {L"NVIDIA GeForce", GpuVendor::Unknown},  // the tests are case-sensitive
        {L"intel and amd", GpuVendor::Intel},
        {L"microsoft radeon", GpuVendor::Microsoft},
        {L"nvidia with intel", GpuVendor::Nvidia},
    };
    for (const Case& c : cases) EXPECT_EQ(classifyVendor(c.name), c.want) << c.name;
}

TEST(LowerAscii, OnlyLettersAToZ) {
    wchar_t text[32] = L"NVIDIA GeForce \u00C9CRAN";
    lowerAscii(text, 32);
    EXPECT_STREQ(text, L"nvidia geforce \u00C9cran");
    EXPECT_EQ(classifyVendor(text), GpuVendor::Nvidia);

    // Four letters without a terminator: with a count of 3 the D stays, so the count alone must
    // bound the work.
    wchar_t unterminated[4] = {L'A', L'B', L'C', L'D'};
    lowerAscii(unterminated, 3);
    EXPECT_EQ(std::wstring(unterminated, 4), L"abcD");
}

TEST(TextToInt, ConversionAndSaturation) {
    struct Case {
        const wchar_t* text;
        std::int32_t want;
    };
    // Reading stops at the first character that is no digit, and a sign must touch its number:
    // "2022-01-01" gives 2022, "- 5" gives 0. Values out of range saturate instead of wrapping.
    const Case cases[] = {
        {L"20211026", 20211026}, {L"03", 3},          {L"2022-01-01", 2022},
        {L"abc", 0},             {L"", 0},            {L"  -12x", -12},
        {L"+7", 7},              {L"- 5", 0},         {L"2147483647", INT_MAX},
        {L"2147483648", INT_MAX}, {L"99999999999999999999999", INT_MAX},
        {L"-2147483648", INT_MIN}, {L"-99999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(textToInt(c.text), c.want) << c.text;
}

TEST(ParseDriverVersion, PiecesOfTheVersionText) {
    struct Case {
        const wchar_t* text;
        std::int32_t want[4];
    };
    // Dots and hyphens both separate, empty pieces are skipped ("27..20" gives 27, 20), and a
    // fifth piece is dropped.
    const Case cases[] = {
        {L"31.0.15.3179", {31, 0, 15, 3179}}, {L"1.2-3.4", {1, 2, 3, 4}},    {L"27..20", {27, 20, 0, 0}},
        {L"22.20.16-2a", {22, 20, 16, 2}},    {L"no digits", {0, 0, 0, 0}}, {L"1.2.3.4.5", {1, 2, 3, 4}},
        {L".5.", {5, 0, 0, 0}},               {L"", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // A version read before: every part is written.
        std::int32_t parts[4] = {-1, -1, -1, -1};
        parseDriverVersion(c.text, parts);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(parts[i], c.want[i]) << c.text << " part " << i;
    }
    // A text longer than the work buffer is cut, not overrun.
    std::wstring longText = L"1.2.3." + std::wstring(400, L'9');
    std::int32_t parts[4] = {};
    parseDriverVersion(longText.c_str(), parts);
    EXPECT_EQ(parts[0], 1);
}

TEST(NvidiaNumbering, WindowsFormToNvidiaNumbering) {
    struct Case {
        std::int32_t in[4];
        std::int32_t want[4];
    };
    // The last digit of the third part and the four of the fourth form the number: 15 and 3179
    // give 53179, so 531.79. A version already in that form, 512.15, turns into zeros, so
    // converting twice loses it.
    const Case cases[] = {
        {{31, 0, 15, 3179}, {531, 79, 0, 0}},
        {{27, 21, 14, 5671}, {456, 71, 0, 0}},
        {{512, 15, 0, 0}, {0, 0, 0, 0}},
    };
    // Each case is copied because the conversion rewrites its argument in place.
    for (Case c : cases) {
        toNvidiaNumbering(c.in);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c.in[i], c.want[i]) << i;
    }
}

TEST(AdapterListLookup, FirstRecordOfTheVendorActiveOrNot) {
    // With two NVIDIA records the lower index wins. This lookup reports FirstOfVendor even for the
    // single Intel record.
    std::vector<AdapterInfo> list(3);
    list[0].vendor = GpuVendor::Nvidia;
    list[0].active = true;
    list[1].vendor = GpuVendor::Intel;  // inactive
    list[2].vendor = GpuVendor::Nvidia;
    EXPECT_EQ(pickAdapterOfVendor(list, GpuVendor::Intel), (AdapterPick{1, AdapterChoice::FirstOfVendor}));
    EXPECT_EQ(pickAdapterOfVendor(list, GpuVendor::Nvidia), (AdapterPick{0, AdapterChoice::FirstOfVendor}));
    EXPECT_EQ(pickAdapterOfVendor(list, GpuVendor::Amd), AdapterPick{});
}

}  // namespace
