#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/report.h"
#include "report_capture.h"
#include "temp_dir.h"

namespace {

TEST(ReportFormat, ConversionsOfTheReportFormats) {
    struct Case {
        std::wstring got;
        std::wstring want;
    };
    const wchar_t* wide = L"nvidia geforce";
    const char* narrow = "NVIDIA Corporation";
    const Case cases[] = {
        {formatReport(L"caption: %s \n", wide), L"caption: nvidia geforce \n"},
        {formatReport(L"GL Vendor : %S\n", narrow), L"GL Vendor : NVIDIA Corporation\n"},
        {formatReport(L"%d active", -1), L"-1 active"},
        {formatReport(L"%d", 0x80000000u), L"-2147483648"},
        {formatReport(L"%02d%02d", 9, 5), L"0905"},
        {formatReport(L"%02d", 123), L"123"},
        {formatReport(L"return value: %#x\n", 0u), L"return value: 0\n"},
        {formatReport(L"return value: %#x\n", 0x20000u), L"return value: 0x20000\n"},
        {formatReport(L"%#x", 0xFFFFFFFFu), L"0xffffffff"},
        {formatReport(L"100%% done"), L"100% done"},
        {formatReport(L"%S", static_cast<const char*>(nullptr)), L"(null)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// A format that does not match its arguments does not build: no mismatched argument
// reaches the formatter.
TEST(ReportFormat, CompileTimeCheckOfFormats) {
    using report_detail::ArgKind;
    static constexpr ArgKind wideInt[] = {ArgKind::Wide, ArgKind::Integer};
    static_assert(report_detail::formatMatches(L"Memory size on %s is : %d MB", wideInt, 2));
    static_assert(!report_detail::formatMatches(L"%S %d", wideInt, 2));
    static_assert(!report_detail::formatMatches(L"%s", wideInt, 2));
    static_assert(!report_detail::formatMatches(L"%x", wideInt, 0));
    static_assert(!report_detail::formatMatches(L"[%s]", wideInt + 1, 1), "an integer for a text");
    static_assert(!report_detail::formatMatches(L"[%d]", wideInt, 0), "a conversion without its argument");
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
    EXPECT_EQ(reportFileName(L"WS01", "2024-03-07T09:05:12+01:00"), L"tervask_WS01_2024-3-7_0905.txt");
    EXPECT_EQ(reportFileName(L"BUILD-PC", "2026-12-31T23:59:59-05:30"), L"tervask_BUILD-PC_2026-12-31_2359.txt");
}

// A folder of its own as the current folder, where files are published, for one test.
class InFolder {
public:
    InFolder() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir.path()); }
    ~InFolder() { std::filesystem::current_path(old_); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    TempDir dir;

private:
    std::filesystem::path old_;
};

const char* const DocumentName = "tervask_WS01_2024-3-7_0905.json";

// The commit is the step the watchdog's end takes with what it prepared when it was armed:
// what is planted under the name after the preparation is refused there, nothing is written
// through it and no temporary file is left.
TEST(FilePublication, CommitRefusesWhatStandsUnderTheName) {
    using Plant = std::function<void(const std::filesystem::path& name, const std::filesystem::path& target)>;
    const std::vector<std::pair<const char*, Plant>> plants = {
        {"a folder", [](const auto& name, const auto&) { std::filesystem::create_directory(name); }},
        {"a hard link", [](const auto& name, const auto& target) { std::filesystem::create_hard_link(target, name); }},
#ifndef _WIN32
        {"a symbolic link", [](const auto& name, const auto& target) { std::filesystem::create_symlink(target, name); }},
#endif
    };
    for (const auto& [what, plant] : plants) {
        InFolder here;
        here.dir.write("secret", "the user's\n");
        const FilePublication file = preparePublication(L"tervask_WS01_2024-3-7_0905.json");
        plant(here.dir.file(DocumentName), here.dir.file("secret"));
        const auto planted = std::filesystem::symlink_status(here.dir.file(DocumentName)).type();
        EXPECT_FALSE(commitPublication(file, std::string_view("{}\n"))) << what;
        // The name still leads where it was planted to, and that file is as it was.
        EXPECT_EQ(std::filesystem::symlink_status(here.dir.file(DocumentName)).type(), planted) << what;
        if (planted != std::filesystem::file_type::directory) {
            EXPECT_EQ(here.dir.read(DocumentName), "the user's\n") << what;
        }
        EXPECT_EQ(here.dir.read("secret"), "the user's\n") << what;
        EXPECT_EQ(here.names(), (std::vector<std::string>{"secret", DocumentName})) << what;
    }
}

// The user's own file of the name is replaced whole; without bytes, the temporary file the
// report's stream wrote is what takes the name.
TEST(FilePublication, CommitReplacesTheUsersOwnFileWhole) {
    InFolder here;
    here.dir.write(DocumentName, std::string(4096, 'o'));
    const FilePublication file = preparePublication(L"tervask_WS01_2024-3-7_0905.json");
    EXPECT_TRUE(file.guarded);
    EXPECT_TRUE(commitPublication(file, std::string_view("{}\n")));
    EXPECT_EQ(here.dir.read(DocumentName), "{}\n");
    std::ofstream(std::filesystem::path(file.temporary), std::ios::binary) << "report\n";
    EXPECT_TRUE(commitPublication(file, std::nullopt));
    EXPECT_EQ(here.dir.read(DocumentName), "report\n");
    EXPECT_EQ(here.names(), std::vector<std::string>{DocumentName});
}

}  // namespace
