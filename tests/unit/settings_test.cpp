#include <gtest/gtest.h>

#include <filesystem>

#include "settings/profile_store.h"
#include "settings/settings.h"
#include "report_capture.h"
#include "temp_dir.h"

namespace {

const char* const DefaultLines =
    "version = 3\nAllow GL NVIDIA = 1\nAllow GL AMD = 1\nAllow GL Intel = 0\n"
    "Allow VK NVIDIA = 1\nAllow VK AMD = 1\nAllow VK Intel = 0\n"
    "GL NV driver date = 20211026\nGL AMD driver date = 20211203\nGL Intel driver date = 20210820\n"
    "VK NV driver date = 20220210\nVK AMD driver date = 20220428\nVK Intel driver date = 20220601\n";

struct SettingsFile {
    TempDir dir;
    std::wstring path = dir.wpath(L"tervask.ini");

    void write(const std::string& content) const { dir.write("tervask.ini", content); }
    std::wstring value(const wchar_t* key) const { return profileRead(path, L"tervask", key, L"<missing>"); }
    bool exists() const { return std::filesystem::exists(dir.file("tervask.ini")); }
};

TEST(Settings, NoFileGivesDefaultsAndTheSaveCreatesIt) {
    SettingsFile file;
    ReportCapture capture;
    {
        DiagSettings settings(file.path);
        settings.load();
        EXPECT_EQ(capture.text(), std::string("Reading config file...\n") + DefaultLines + "\n");
        EXPECT_EQ(settings.version, 3);
        EXPECT_TRUE(settings.allowGlNvidia && settings.allowGlAmd && !settings.allowGlIntel);
        EXPECT_TRUE(settings.allowVkNvidia && settings.allowVkAmd && !settings.allowVkIntel);
        EXPECT_EQ(settings.glNvDriverDate, 20211026);
        EXPECT_EQ(settings.vkIntelDriverDate, 20220601);
        EXPECT_FALSE(file.exists());
    }
    ASSERT_TRUE(file.exists());
    for (const SettingsKey& entry : SettingsKeyTable) EXPECT_EQ(file.value(entry.key), entry.defaultText) << entry.key;
}

TEST(Settings, FlagTexts) {
    struct Case {
        const char* text;
        bool want;
    };
    const Case cases[] = {{"", true},    {"no", true},  {"false", true}, {" 1", true},
                          {"0", false},  {"00", false}, {"0ff", false},  {"\"0\"", false}};
    for (const Case& c : cases) {
        SettingsFile file;
        file.write(std::string("[tervask]\nAllow VK AMD=") + c.text + "\nAllow GL Intel=" + c.text + "\n");
        ReportCapture capture;
        {
            DiagSettings settings(file.path);
            settings.load();
            EXPECT_EQ(settings.allowVkAmd, c.want) << "'" << c.text << "'";
            EXPECT_EQ(settings.allowGlIntel, c.want) << "'" << c.text << "'";
        }
        // Written back as 1 or 0, whatever the text was.
        EXPECT_EQ(file.value(L"Allow VK AMD"), c.want ? L"1" : L"0");
    }
}

TEST(Settings, EmptyValueIsReportedAsReadAndEnablesTheVendor) {
    SettingsFile file;
    file.write("[tervask]\nAllow GL Intel=\n");
    ReportCapture capture;
    {
        DiagSettings settings(file.path);
        settings.load();
        EXPECT_TRUE(settings.allowGlIntel);
        EXPECT_TRUE(settings.allowsGl(GpuVendor::Intel));
    }
    EXPECT_NE(capture.text().find("Allow GL Intel = \n"), std::string::npos);
    EXPECT_EQ(file.value(L"Allow GL Intel"), L"1");
}

TEST(Settings, VersionGate) {
    struct Case {
        const char* version;
        bool accepted;
        int current;
    };
    const Case cases[] = {{"03", true, 3}, {"2", false, 2}, {"abc", false, 0}, {"", false, 0}};
    for (const Case& c : cases) {
        SettingsFile file;
        file.write(std::string("[other]\nkeep=me\n[tervask]\nversion=") + c.version +
                   "\nAllow GL Intel=1\nGL NV driver date=2022-01-01\n");
        ReportCapture capture;
        {
            DiagSettings settings(file.path);
            settings.load();
            EXPECT_EQ(settings.version, 3);
            if (c.accepted) {
                EXPECT_TRUE(settings.allowGlIntel);
                EXPECT_EQ(settings.glNvDriverDate, 2022);
                EXPECT_TRUE(file.exists());
            } else {
                const std::string expected = std::string("Reading config file...\nversion = ") + c.version +
                                             "\nWrong version, expected: 3, current version is " +
                                             std::to_string(c.current) + " \n\n";
                EXPECT_EQ(capture.text(), expected);
                EXPECT_FALSE(settings.allowGlIntel);
                EXPECT_EQ(settings.glNvDriverDate, 20211026);
                EXPECT_FALSE(file.exists()) << "a file of another version is deleted";
            }
        }
        // After the run the file holds the 13 keys; the old file's other sections are
        // kept only when its version was accepted.
        EXPECT_EQ(file.value(L"version"), L"3");
        EXPECT_EQ(file.value(L"GL NV driver date"), c.accepted ? L"2022" : L"20211026");
        EXPECT_EQ(profileRead(file.path, L"other", L"keep", L"<gone>"), c.accepted ? L"me" : L"<gone>");
    }
}

TEST(Settings, SaveKeepsOtherKeysSectionsAndComments) {
    SettingsFile file;
    file.write("; policy for the lab machines\n[Tervask]\nVERSION=3\nnote=kept\nallow vk intel=1\n\n[other]\nkey=value\n");
    {
        ReportCapture capture;
        DiagSettings settings(file.path);
        settings.load();
        EXPECT_TRUE(settings.allowVkIntel) << "keys and sections are matched without regard to case";
    }
    const std::string content = file.dir.read("tervask.ini");
    EXPECT_NE(content.find("; policy for the lab machines"), std::string::npos);
    EXPECT_EQ(file.value(L"note"), L"kept");
    EXPECT_EQ(profileRead(file.path, L"other", L"key", L""), L"value");
    EXPECT_EQ(file.value(L"Allow VK Intel"), L"1");
    EXPECT_EQ(file.value(L"VK AMD driver date"), L"20220428");
}

TEST(Settings, VendorAllowances) {
    SettingsFile file;
    file.write("[tervask]\nAllow GL NVIDIA=0\nAllow VK Intel=1\n");
    ReportCapture capture;
    DiagSettings settings(file.path);
    settings.load();
    EXPECT_FALSE(settings.allowsGl(GpuVendor::Nvidia));
    EXPECT_TRUE(settings.allowsGl(GpuVendor::Amd));
    EXPECT_FALSE(settings.allowsGl(GpuVendor::Microsoft));
    EXPECT_FALSE(settings.allowsGl(GpuVendor::Unknown));
    EXPECT_TRUE(settings.allowsVk(GpuVendor::Intel));
    EXPECT_FALSE(settings.allowsVk(GpuVendor::Microsoft));
}

TEST(SettingsPath, BesideTheExecutable) {
    struct Case {
        std::wstring exe;
        std::wstring want;
    };
    const Case cases[] = {
        {L"D:\\Apps\\diag.exe", L"D:\\Apps\\diag.ini"},
        {L"/opt/tervask/tervask", L"/opt/tervask/tervask.ini"},
        {L"/opt/app.v2/tervask", L"/opt/app.v2/tervask.ini"},
        {L"C:\\app.v2\\tervask", L"C:\\app.v2\\tervask.ini"},
        {L"/opt/app/tervask.1.exe", L"/opt/app/tervask.1.ini"},
        {L"", L""},
        {L"/" + std::wstring(300, L'a'), L""},
    };
    for (const Case& c : cases) EXPECT_EQ(settingsPathFor(c.exe), c.want);
}

}  // namespace
