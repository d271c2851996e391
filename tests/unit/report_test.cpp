#include <gtest/gtest.h>

#include "common/report.h"
#include "report_capture.h"

namespace {

using report_detail::makeArg;

TEST(ReportFormat, ConversionsOfTheReportFormats) {
    struct Case {
        std::wstring got;
        std::wstring want;
    };
    const wchar_t* wide = L"nvidia geforce";
    const char* narrow = "NVIDIA Corporation";
    const Case cases[] = {
        {formatReport(L"caption: %s \n", {makeArg(wide)}), L"caption: nvidia geforce \n"},
        {formatReport(L"GL Vendor : %S\n", {makeArg(narrow)}), L"GL Vendor : NVIDIA Corporation\n"},
        {formatReport(L"%d active", {makeArg(-1)}), L"-1 active"},
        {formatReport(L"%d", {makeArg(0x80000000u)}), L"-2147483648"},
        {formatReport(L"%02d%02d", {makeArg(9), makeArg(5)}), L"0905"},
        {formatReport(L"%02d", {makeArg(123)}), L"123"},
        {formatReport(L"return value: %#x\n", {makeArg(0u)}), L"return value: 0\n"},
        {formatReport(L"return value: %#x\n", {makeArg(0x20000u)}), L"return value: 0x20000\n"},
        {formatReport(L"%#x", {makeArg(0xFFFFFFFFu)}), L"0xffffffff"},
        {formatReport(L"100%% done", {}), L"100% done"},
        {formatReport(L"%S", {makeArg(static_cast<const char*>(nullptr))}), L"(null)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ReportFormat, MismatchedRuntimeArgumentPrintsNothingForIt) {
    EXPECT_EQ(formatReport(L"[%s]", {makeArg(5)}), L"[]");
    EXPECT_EQ(formatReport(L"[%d]", {}), L"[]");
}

TEST(ReportFormat, CompileTimeCheckOfFormats) {
    using report_detail::ArgKind;
    static constexpr ArgKind wideInt[] = {ArgKind::Wide, ArgKind::Integer};
    static_assert(report_detail::formatMatches(L"Memory size on %s is : %d MB", wideInt, 2));
    static_assert(!report_detail::formatMatches(L"%S %d", wideInt, 2));
    static_assert(!report_detail::formatMatches(L"%s", wideInt, 2));
    static_assert(!report_detail::formatMatches(L"%x", wideInt, 0));
    SUCCEED();
}

TEST(ReportPrint, NarrowsEachCharacterToOneByte) {
    ReportCapture capture;
    reportPrint(L"caption: %s \n", L"caf\u00e9 \u0394");
    EXPECT_EQ(capture.text(), std::string("caption: caf\xE9 ? \n"));
}

TEST(ReportPrint, WideAndNarrowArgumentsOfOneLine) {
    ReportCapture capture;
    char deviceName[256] = "llvmpipe (LLVM 15.0.6, 256 bits)";
    wchar_t caption[256] = L"nvidia geforce rtx 3060";
    reportPrint(L"%s | %S | %d.%d.%d\n", caption, deviceName, 1, 3, 238);
    EXPECT_EQ(capture.text(), "nvidia geforce rtx 3060 | llvmpipe (LLVM 15.0.6, 256 bits) | 1.3.238\n");
}

TEST(ReportFileName, DatedNameOfComputerAndLocalTime) {
    EXPECT_EQ(reportFileName(L"WS01", LocalTime{2024, 3, 7, 9, 5}), L"tervask_WS01_2024-3-7_0905.txt");
    EXPECT_EQ(reportFileName(L"BUILD-PC", LocalTime{2026, 12, 31, 23, 59}), L"tervask_BUILD-PC_2026-12-31_2359.txt");
}

}  // namespace
