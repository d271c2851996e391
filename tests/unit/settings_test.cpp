#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <span>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>
#endif

#include "common/text.h"
#include "settings/settings.h"
#include "report_capture.h"
#include "temp_dir.h"

namespace {

// The report lines of the 13 keys at their defaults, in the order load reports them. The heading
// before them and the blank line after them are not included, so each comparison adds both.
const char* const DefaultLines =
    "version = 3\nAllow GL NVIDIA = 1\nAllow GL AMD = 1\nAllow GL Intel = 0\n"
    "Allow VK NVIDIA = 1\nAllow VK AMD = 1\nAllow VK Intel = 0\n"
    "GL NV driver date = 20211026\nGL AMD driver date = 20211203\nGL Intel driver date = 20210820\n"
    "VK NV driver date = 20220210\nVK AMD driver date = 20220428\nVK Intel driver date = 20220601\n";

// A settings file path in a folder of its own. No file stands there until write() is called, which
// is how a test gets the missing-file case.
struct SettingsFile {
    TempDir dir;
    // Built from dir, so dir has to stay declared above it: members are initialized in the order
    // of their declaration.
    std::wstring path = dir.wpath(L"tervask.ini");

    void write(const std::string& content) const { dir.write("tervask.ini", content); }
    // A key of the table as the next load would read it from the file.
    std::wstring value(const wchar_t* key) const {
        // Finds the table entry with exactly this spelling, reads the whole file again and takes
        // the entry's slot by keyIndex. A key the file lacks gives "<missing>", which keeps it
        // apart from a key with an empty value.
        for (const SettingsKey& entry : SettingsKeyTable) {
            if (std::wstring(entry.key) == key) return profileRead(path).values[keyIndex(entry)].value_or(L"<missing>");
        }
        // A key misspelled in a test is recorded as a failure of its own; the empty string
        // returned after it only lets the test go on.
        ADD_FAILURE() << "not a key of the table";
        return {};
    }
    // Whether the file holds the line, as the save writes a key (the profile functions' form).
    bool holds(const std::string& line) const { return dir.read("tervask.ini").find(line) != std::string::npos; }
    bool exists() const { return std::filesystem::exists(dir.file("tervask.ini")); }
};

TEST(Settings, NoFileGivesDefaultsAndTheSaveCreatesIt) {
    SettingsFile file;
    ReportCapture capture;
    {
        // The block bounds the object's life: up to its closing brace only load has run, and the
        // save happens at the brace.
        DiagSettings settings(file.path);
        settings.load();
        EXPECT_EQ(capture.text(), std::string("Reading config file...\n") + DefaultLines + "\n");
        EXPECT_EQ(settings.version, 3);
        EXPECT_TRUE(settings.allowGlNvidia && settings.allowGlAmd && !settings.allowGlIntel);
        EXPECT_TRUE(settings.allowVkNvidia && settings.allowVkAmd && !settings.allowVkIntel);
        EXPECT_EQ(settings.glNvDriverDate, 20211026);
        EXPECT_EQ(settings.vkIntelDriverDate, 20220601);
        // Loading alone must not create the file; it appears only with the save.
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
    // Each text here that switches a vendor off begins with 0 once its quotes are dropped: "00"
    // and "0ff" disable just as "0" does. Words such as "no" and "false" enable, and so does an
    // empty value.
    const Case cases[] = {{"", true},    {"no", true},  {"false", true}, {" 1", true},
                          {"0", false},  {"00", false}, {"0ff", false},  {"\"0\"", false}};
    for (const Case& c : cases) {
        SettingsFile file;
        // The two keys have opposite defaults, on for VK AMD and off for GL Intel. If a text were
        // ignored and the default kept, one of the two checks would fail for either wanted result.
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
    // The report shows the text as the file held it, with nothing after the equals sign, although
    // the value in force is true. The save then writes that value, so the file ends up with 1.
    EXPECT_NE(capture.text().find("Allow GL Intel = \n"), std::string::npos);
    EXPECT_EQ(file.value(L"Allow GL Intel"), L"1");
}

TEST(Settings, VersionGate) {
    struct Case {
        const char* version;
        bool accepted;
        int current;
    };
    // The version is compared as a number, so "03" passes as 3, while "abc" and an empty text
    // count as 0 and are refused. A file with no version key at all is accepted, as other tests
    // here rely on.
    const Case cases[] = {{"03", true, 3}, {"2", false, 2}, {"abc", false, 0}, {"", false, 0}};
    for (const Case& c : cases) {
        SettingsFile file;
        file.write(std::string("[other]\nkeep=me\n[tervask]\nversion=") + c.version +
                   "\nAllow GL Intel=1\nGL NV driver date=2022-01-01\n");
        ReportCapture capture;
        {
            DiagSettings settings(file.path);
            settings.load();
            // Holds for a refused file too: the defaults are in force again by then, and the
            // file's own number is seen only in the report.
            EXPECT_EQ(settings.version, 3);
            if (c.accepted) {
                EXPECT_TRUE(settings.allowGlIntel);
                // The number ends at the first character that is not a digit: "2022-01-01" gives
                // 2022, and the save below writes 2022 back in place of the longer text.
                EXPECT_EQ(settings.glNvDriverDate, 2022);
                EXPECT_TRUE(file.exists());
            } else {
                const std::string expected = std::string("Reading config file...\nversion = ") + c.version +
                                             "\nWrong version, expected: 3, current version is " +
                                             std::to_string(c.current) + " \n\n";
                // The whole text is compared, so a refused version must also end the key list: no
                // line for a later key may follow. For "abc" the report has "version = abc" and
                // then a current version of 0.
                EXPECT_EQ(capture.text(), expected);
                EXPECT_FALSE(settings.allowGlIntel);
                EXPECT_EQ(settings.glNvDriverDate, 20211026);
                // Checked while the object is still alive, so the deletion belongs to load. The
                // save at the end of the block then creates a new file, which is why the other
                // section is gone afterwards.
                EXPECT_FALSE(file.exists()) << "a file of another version is deleted";
            }
        }
        // After the run the file holds the 13 keys; the old file's other sections are
        // kept only when its version was accepted.
        EXPECT_EQ(file.value(L"version"), L"3");
        EXPECT_EQ(file.value(L"GL NV driver date"), c.accepted ? L"2022" : L"20211026");
        EXPECT_EQ(file.holds("[other]"), c.accepted);
        EXPECT_EQ(file.holds("keep=me"), c.accepted);
    }
}

TEST(Settings, SaveKeepsOtherKeysSectionsAndComments) {
    SettingsFile file;
    // The section and two keys are spelled in another case than the table's. The comment line, the
    // unknown key and the second section are there to show that the save edits the file and does
    // not write it anew.
    file.write("; policy for the lab machines\n[Tervask]\nVERSION=3\nnote=kept\nallow vk intel=1\n\n[other]\nkey=value\n");
    {
        ReportCapture capture;
        DiagSettings settings(file.path);
        settings.load();
        EXPECT_TRUE(settings.allowVkIntel) << "keys and sections are matched without regard to case";
    }
    const std::string content = file.dir.read("tervask.ini");
    EXPECT_NE(content.find("; policy for the lab machines"), std::string::npos);
    EXPECT_TRUE(file.holds("note=kept"));
    EXPECT_TRUE(file.holds("[other]"));
    EXPECT_TRUE(file.holds("key=value"));
    EXPECT_EQ(file.value(L"Allow VK Intel"), L"1");
    // The file had no such key: the save adds the keys that are missing, with the values in force.
    EXPECT_EQ(file.value(L"VK AMD driver date"), L"20220428");
}

TEST(Settings, VendorAllowances) {
    SettingsFile file;
    file.write("[tervask]\nAllow GL NVIDIA=0\nAllow VK Intel=1\n");
    ReportCapture capture;
    // Declared after the file and the capture, so it is destroyed before them and its save still
    // finds the temporary folder.
    DiagSettings settings(file.path);
    settings.load();
    EXPECT_FALSE(settings.allowsGl(GpuVendor::Nvidia));
    EXPECT_TRUE(settings.allowsGl(GpuVendor::Amd));
    // Microsoft and Unknown have no key in the table, so no file can allow them; the answer is a
    // refusal for OpenGL and Vulkan alike.
    EXPECT_FALSE(settings.allowsGl(GpuVendor::Microsoft));
    EXPECT_FALSE(settings.allowsGl(GpuVendor::Unknown));
    EXPECT_TRUE(settings.allowsVk(GpuVendor::Intel));
    EXPECT_FALSE(settings.allowsVk(GpuVendor::Microsoft));
}

// The built-in policy, as the settings file's documentation lists it: OpenGL and Vulkan are
// allowed on NVIDIA and AMD and refused on Intel.
TEST(SettingsKeys, DefaultPolicyIsTheTablesDefaults) {
    // The values are written out and not taken from the table, so a changed default fails here
    // until this list is changed with it.
    Policy want;
    want.version = 3;
    want.allowGlNvidia = want.allowGlAmd = want.allowVkNvidia = want.allowVkAmd = true;
    want.allowGlIntel = want.allowVkIntel = false;
    want.glNvDriverDate = 20211026;
    want.glAmdDriverDate = 20211203;
    want.glIntelDriverDate = 20210820;
    want.vkNvDriverDate = 20220210;
    want.vkAmdDriverDate = 20220428;
    want.vkIntelDriverDate = 20220601;
    EXPECT_EQ(defaultPolicy(), want);
}

// Every key of the table, read from a file that holds another value than its default, is
// reported as read, lands in its member, counts as the file's, and is saved back as read.
TEST(SettingsKeys, EveryKeyRoundTripsThroughTheFile) {
    auto fileText = [](const SettingsKey& entry) -> std::wstring {
        if (entry.flag) return textToInt(entry.defaultText) != 0 ? L"0" : L"1";
        if (&entry == &VersionKey) return entry.defaultText;
        return std::to_wstring(20300101 + keyIndex(entry));
    };
    SettingsFile file;
    std::string content = "[tervask]\n";
    std::string report = "Reading config file...\n";
    for (const SettingsKey& entry : SettingsKeyTable) {
        content += wideToUtf8(entry.key) + "=" + wideToUtf8(fileText(entry)) + "\n";
        report += wideToUtf8(entry.key) + " = " + wideToUtf8(fileText(entry)) + "\n";
    }
    file.write(content);
    {
        ReportCapture capture;
        DiagSettings settings(file.path);
        settings.load();
        EXPECT_EQ(capture.text(), report + "\n");
        EXPECT_EQ(settings.fileState(), SettingsFileState::Read);
        for (const SettingsKey& entry : SettingsKeyTable) {
            const std::wstring text = fileText(entry);
            if (entry.flag) {
                EXPECT_EQ(settings.*entry.flag, text == L"1") << entry.key;
            } else {
                EXPECT_EQ(settings.*entry.number, textToInt(text.c_str())) << entry.key;
            }
            EXPECT_TRUE(settings.fromFile(entry)) << entry.key;
        }
        // Every member after the version (which the file must hold as it is) was read from its
        // own key: none kept its default.
        const Policy defaults = defaultPolicy();
        for (const SettingsKey& entry : std::span(SettingsKeyTable).subspan(1)) {
            if (entry.flag) {
                EXPECT_NE(settings.*entry.flag, defaults.*entry.flag) << entry.key;
            } else {
                EXPECT_NE(settings.*entry.number, defaults.*entry.number) << entry.key;
            }
        }
        // The file is changed between load and save: the save writes the values in force.
        file.write("[tervask]\n");
    }
    for (const SettingsKey& entry : SettingsKeyTable) EXPECT_EQ(file.value(entry.key), fileText(entry)) << entry.key;
}

// A key counts as the file's when the file holds it, whatever its value: one equal to the
// default, an empty one, one cut to 1023 characters. A line without '=' holds no value, and
// a key of another section is not this file's setting.
TEST(SettingsKeys, SourceTellsAKeyReadFromTheDefault) {
    SettingsFile file;
    // 2004 characters: four digits and 2000 letters. The value is longer than the 1023 characters
    // that are kept, yet still yields the number 2022.
    const std::string longDate = "2022" + std::string(2000, 'x');
    file.write("[tervask]\nallow gl nvidia=1\nAllow GL Intel=\nAllow VK AMD\nGL NV driver date=" + longDate +
               "\n[other]\nVK AMD driver date=20300101\n");
    ReportCapture capture;
    DiagSettings settings(file.path);
    settings.load();
    const std::set<std::wstring> fromFile = {L"Allow GL NVIDIA", L"Allow GL Intel", L"GL NV driver date"};
    for (const SettingsKey& entry : SettingsKeyTable) {
        EXPECT_EQ(settings.fromFile(entry), fromFile.count(entry.key) == 1) << entry.key;
    }
    EXPECT_TRUE(settings.allowVkAmd);
    EXPECT_EQ(settings.glNvDriverDate, 2022);
    // The two searches fix the cut from both sides: the first 1023 characters stand directly
    // before the line's end, and a run of 1024 appears nowhere.
    EXPECT_NE(capture.text().find("GL NV driver date = " + longDate.substr(0, 1023) + "\n"), std::string::npos);
    EXPECT_EQ(capture.text().find(longDate.substr(0, 1024)), std::string::npos);
}

// Without a file read at the expected version, every value in force is the default.
TEST(SettingsKeys, EveryValueIsTheDefaultWithoutAFileToRead) {
    struct Case {
        const char* what;
        std::function<void(const SettingsFile&)> make;
        SettingsFileState state;
    };
    const Case cases[] = {
        {"no file", [](const SettingsFile&) {}, SettingsFileState::Missing},
        {"another version",
         [](const SettingsFile& f) { f.write("[tervask]\nversion=2\nAllow GL Intel=1\nGL NV driver date=1\n"); },
         SettingsFileState::WrongVersion},
        {"a folder in the file's place",
         [](const SettingsFile& f) { std::filesystem::create_directory(f.dir.file("tervask.ini")); },
         SettingsFileState::Unreadable},
    };
    for (const Case& c : cases) {
        SettingsFile file;
        // Sets up what stands at the path before the object is made. A folder there counts as
        // Unreadable and not as Missing, since something does occupy the name.
        c.make(file);
        ReportCapture capture;
        DiagSettings settings(file.path);
        settings.load();
        EXPECT_EQ(settings.fileState(), c.state) << c.what;
        // For the file of another version this means that its Allow GL Intel=1 and its date of 1
        // must leave no trace in the policy.
        EXPECT_EQ(settings.policy(), defaultPolicy()) << c.what;
        for (const SettingsKey& entry : SettingsKeyTable) {
            EXPECT_FALSE(settings.fromFile(entry)) << c.what << ": " << entry.key;
        }
    }
}

TEST(Settings, FileStateAfterLoad) {
    struct Case {
        const char* content;  // null: no file
        SettingsFileState want;
    };
    // The file with only an [other] section counts as Read: a missing section or version is taken
    // as the expected version, not as version 0.
    const Case cases[] = {
        {nullptr, SettingsFileState::Missing},
        {"[tervask]\nversion=3\n", SettingsFileState::Read},
        {"[other]\nkey=value\n", SettingsFileState::Read},
        {"[tervask]\nversion=2\n", SettingsFileState::WrongVersion},
    };
    for (const Case& c : cases) {
        SettingsFile file;
        if (c.content) file.write(c.content);
        ReportCapture capture;
        DiagSettings settings(file.path);
        EXPECT_EQ(settings.fileState(), SettingsFileState::NotLoaded);
        settings.load();
        EXPECT_EQ(settings.fileState(), c.want) << (c.content ? c.content : "no file");
    }
    // No path that fits: nothing is read, nothing will be written.
    ReportCapture capture;
    // settingsPathFor returns an empty path when the result would be too long. The state must then
    // be Unreadable and not Missing, because after Missing the save creates a file.
    DiagSettings settings(std::wstring{});
    settings.load();
    EXPECT_EQ(settings.fileState(), SettingsFileState::Unreadable);
}

// A file that exists but can't be read while the run loads it: the run takes the defaults
// and reports them as for a missing file, and the file keeps the user's values, even when it
// can be read again by the time of the save. 'block' makes the file unreadable, 'unblock'
// undoes it; both run in the process that loads.
::testing::AssertionResult keptWhenUnreadable(const SettingsFile& file, const std::function<void()>& block,
                                               const std::function<void()>& unblock) {
    // Allow GL Intel=1 differs from the default, so any value taken from the file is noticed. The
    // leading comment and the few keys make a rewrite visible, as a save would add the others.
    const std::string content = "; the user's policy\n[tervask]\nversion=3\nAllow GL Intel=1\n";
    file.write(content);
    {
        ReportCapture capture;
        DiagSettings settings(file.path);
        // Blocking comes after the file is written and before load, the only step that is meant to
        // meet the obstacle.
        block();
        settings.load();
        // Undone before the first return, so that a failed check does not leave the process
        // blocked. It also comes before the save at the end of the block, which then could write
        // the file and has only the remembered state to hold it back.
        unblock();
        // Failures are returned instead of recorded with EXPECT because one caller runs this in a
        // forked child, where a recorded failure would not reach the parent; that caller turns the
        // result into an exit code.
        if (settings.fileState() != SettingsFileState::Unreadable) {
            return ::testing::AssertionFailure() << "state " << static_cast<int>(settings.fileState());
        }
        if (capture.text() != std::string("Reading config file...\n") + DefaultLines + "\n") {
            return ::testing::AssertionFailure() << "report:\n" << capture.text();
        }
        if (settings.allowGlIntel) return ::testing::AssertionFailure() << "not the defaults";
        // The end a hung run writes without the save leaves the file alone too.
        if (settings.renderedSave()) return ::testing::AssertionFailure() << "rendered for a watchdog";
    }
    // From here on the save has run, so these checks cover both deletion and rewriting.
    if (!file.exists()) return ::testing::AssertionFailure() << "deleted";
    const std::string after = file.dir.read("tervask.ini");
    if (after != content) return ::testing::AssertionFailure() << "rewritten:\n" << after;
    return ::testing::AssertionSuccess();
}

#ifdef _WIN32
TEST(SettingsStore, FileUnreadableAtLoadIsKept) {
    // Another process holds the file without sharing it.
    SettingsFile file;
    HANDLE held = INVALID_HANDLE_VALUE;
    EXPECT_TRUE(keptWhenUnreadable(
        file,
        [&] {
            // A share mode of 0 makes other opens of the file fail until the handle is closed,
            // including those from this same process, so the test needs no second one.
            held = CreateFileW(file.path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        },
        [&] { CloseHandle(held); }));
}
#endif

TEST(SettingsPath, BesideTheExecutable) {
    struct Case {
        std::wstring exe;
        std::wstring want;
    };
    // Only the last extension of the file name is replaced: "tervask.1.exe" becomes
    // "tervask.1.ini". A dot in a folder name, as in "app.v2", is not an extension, with either
    // kind of slash. A result that exceeds the limit gives an empty path, not a shortened one.
    const Case cases[] = {
        {L"D:\\Apps\\diag.exe", L"D:\\Apps\\diag.ini"},
        {L"/opt/tervask/tervask", L"/opt/tervask/tervask.ini"},
        {L"/opt/app.v2/tervask", L"/opt/app.v2/tervask.ini"},
        {L"C:\\app.v2\\tervask", L"C:\\app.v2\\tervask.ini"},
        {L"/opt/app/tervask.1.exe", L"/opt/app/tervask.1.ini"},
        {L"", L""},
        {L"/" + std::wstring(300, L'a'), L""},
    };
    for (const Case& c : cases) EXPECT_EQ(settingsPathFor(c.exe, 260), c.want);
}

TEST(SettingsPath, LinuxServesLongPaths) {
    // 309 characters, or 313 with ".ini": within a limit of 4096 but over 260, so the same path is
    // served or refused by the limit alone.
    const std::wstring deep = L"/" + std::wstring(300, L'a') + L"/tervask";
    EXPECT_EQ(settingsPathFor(deep, 4096), deep + L".ini");
    EXPECT_EQ(settingsPathFor(deep, 260), L"");
}

TEST(SettingsLock, MutexNameFollowsTheFileNotTheSpelling) {
    const std::wstring name = profileLockName(L"C:\\Apps\\Tervask.ini");
    EXPECT_EQ(name.rfind(L"Local\\tervask-settings-", 0), 0u);
    // The search starts at index 6, just behind the six characters of "Local\". Windows takes a
    // backslash in a mutex name only as the end of such a prefix, so the path's own backslashes
    // must not show up in the name.
    EXPECT_EQ(name.find(L'\\', 6), std::wstring::npos) << "no backslash after the prefix";
    // Spellings of one file must give one name; otherwise two runs would take different mutexes
    // and could write the file at the same time.
    EXPECT_EQ(profileLockName(L"c:\\apps\\TERVASK.INI"), name);
    EXPECT_EQ(profileLockName(L"C:/Apps/Tervask.ini"), name);
    EXPECT_NE(profileLockName(L"C:\\Apps2\\Tervask.ini"), name);
}

#ifndef _WIN32
// Uses lstat, so a symbolic link is described itself and not its target. If the call fails, the
// test is marked as failed and the zeroed structure is returned.
struct stat statOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// What one run does with the file: load, then destruction (the save).
std::string runOnce(const std::wstring& path) {
    // Stands outside the block so that the returned text also holds anything reported while the
    // object is destroyed.
    ReportCapture capture;
    {
        DiagSettings settings(path);
        settings.load();
    }
    return capture.text();
}

TEST(SettingsStore, SomethingElseThanAFileGivesTheDefaultsAndStays) {
    SettingsFile file;
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A load
    // that opened it like a plain file would hang the test.
    ASSERT_EQ(mkfifo(file.dir.file("tervask.ini").c_str(), 0600), 0);
    EXPECT_EQ(runOnce(file.path), std::string("Reading config file...\n") + DefaultLines + "\n");
    EXPECT_TRUE(S_ISFIFO(statOf(file.dir.file("tervask.ini")).st_mode));

    SettingsFile zero;
    // /dev/zero has no end, so reading it to the end would never finish. The link itself must
    // survive as well: a save that put a new file over the path would replace it.
    std::filesystem::create_symlink("/dev/zero", zero.dir.file("tervask.ini"));
    EXPECT_EQ(runOnce(zero.path), std::string("Reading config file...\n") + DefaultLines + "\n");
    EXPECT_TRUE(std::filesystem::is_symlink(zero.dir.file("tervask.ini")));
}

// Every descriptor the process may have is in use while it loads.
class DescriptorsUsedUp {
public:
    void take() {
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_), 0);
        rlimit low = old_;
        // Only the soft limit is lowered, which a process may raise again up to the hard limit
        // without privileges. At most 256 descriptors keep the loop below short.
        low.rlim_cur = std::min<rlim_t>(old_.rlim_cur, 256);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        // Opens until the first failure, whose errno is checked straight away, before another call
        // can change it. EMFILE confirms that the process's own limit was reached and not some
        // other error.
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fds_.push_back(fd);
        ASSERT_EQ(errno, EMFILE);
    }
    // Closes what take() opened and puts the saved limit back, so the checks that follow can open
    // files again.
    void give() {
        for (int fd : fds_) close(fd);
        fds_.clear();
        setrlimit(RLIMIT_NOFILE, &old_);
    }

private:
    rlimit old_ {};
    std::vector<int> fds_;
};

TEST(SettingsStore, FileUnreadableAtLoadIsKept) {
    {
        SCOPED_TRACE("no descriptor to spare");
        SettingsFile file;
        DescriptorsUsedUp descriptors;
        // The descriptors are used up only inside the block step, since writing the file
        // beforehand needs one itself.
        EXPECT_TRUE(keptWhenUnreadable(file, [&] { descriptors.take(); }, [&] { descriptors.give(); }));
    }
    {
        // A file without read permission, its owner's (root reads any file: the load then runs
        // as another user, in a child process).
        SCOPED_TRACE("no read permission");
        SettingsFile file;
        const auto ini = file.dir.file("tervask.ini");
        // A child process is used because root cannot take its identity back after setuid; the
        // parent has to stay as it was for the other tests.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (geteuid() == 0) {
                // The file has to exist before chown can hand it to the other user.
                file.write("");
                // The folder is opened to all so that the new user could delete or replace the
                // file, and a wrong save would show instead of being stopped by permissions. The
                // group is changed before the user, because after setuid the process may no longer
                // change it.
                if (chown(ini.c_str(), 65534, 65534) != 0 || chmod(file.dir.path().c_str(), 0777) != 0 ||
                    setgid(65534) != 0 || setuid(65534) != 0) {
                    // A code of its own for a failed set-up, apart from 1, which means that the
                    // check itself failed.
                    _exit(2);
                }
            }
            // Mode 0200 leaves the owner write access but no read access, so the load fails
            // although the file could be written; 0600 then restores both.
            const bool kept = keptWhenUnreadable(file, [&] { chmod(ini.c_str(), 0200); }, [&] { chmod(ini.c_str(), 0600); });
            // _exit ends the child without running destructors, so it does not clean up objects
            // such as the temporary folder that the parent still uses.
            _exit(kept ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the file was not kept or not reported as unreadable";
    }
}

// A read-only file is neither rewritten nor deleted, also by root (these tests run as root
// in CI); the values it holds are read as usual.
TEST(SettingsStore, ReadOnlyFileIsLeftAsItIs) {
    struct Case {
        const char* content;
        const char* reportLine;
    };
    // The first file would normally be rewritten with the missing keys and the second one deleted
    // for its version, so both ways of changing a file are covered.
    const Case cases[] = {
        {"[tervask]\nversion=3\nAllow VK Intel=1\n", "Allow VK Intel = 1\n"},
        {"[tervask]\nversion=2\nAllow VK Intel=1\n", "Wrong version, expected: 3, current version is 2 \n"},
    };
    for (const Case& c : cases) {
        SettingsFile file;
        file.write(c.content);
        // The mode alone does not stop root from writing, nor anyone with rights on the folder
        // from deleting, so the code has to respect the mode itself.
        std::filesystem::permissions(file.dir.file("tervask.ini"), std::filesystem::perms(0444));
        EXPECT_NE(runOnce(file.path).find(c.reportLine), std::string::npos) << c.content;
        ASSERT_TRUE(file.exists()) << c.content;
        EXPECT_EQ(file.dir.read("tervask.ini"), c.content);
        EXPECT_EQ(statOf(file.dir.file("tervask.ini")).st_mode & 07777, 0444u);
    }
}

TEST(SettingsStore, RewriteKeepsOwnerGroupAndMode) {
    SettingsFile file;
    file.write("[tervask]\nAllow VK Intel=1\n");
    const auto ini = file.dir.file("tervask.ini");
    // Differs from 0644, the mode of a new settings file, so a rewrite that gave the file a fresh
    // mode would be noticed.
    ASSERT_EQ(chmod(ini.c_str(), 0640), 0);
    // Root rewrites a file of another user (nobody) as that user's file.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(ini.c_str(), 65534, 65534), 0);
    }
    const struct stat before = statOf(ini);
    runOnce(file.path);
    const struct stat after = statOf(ini);
    EXPECT_EQ(file.value(L"Allow VK Intel"), L"1");
    EXPECT_EQ(file.value(L"VK Intel driver date"), L"20220601");
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // Nothing is left behind beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.dir.path()), {}), 1);
}

TEST(SettingsStore, FileInADeepFolderIsReadAndSaved) {
    TempDir dir;
    std::filesystem::path folder = dir.path();
    // Four folder names of 80 characters with their separators add 324 characters to the path,
    // while each name stays below the usual limit of 255 for a single one.
    for (int i = 0; i < 4; ++i) folder /= std::string(80, static_cast<char>('a' + i));
    std::filesystem::create_directories(folder);
    const std::filesystem::path ini = folder / "tervask.ini";
    ASSERT_GT(ini.native().size(), 300u);
    std::ofstream(ini) << "[tervask]\nAllow GL Intel=1\n";
    EXPECT_NE(runOnce(ini.wstring()).find("Allow GL Intel = 1\n"), std::string::npos);
    // The file was written without a version, so finding 3 in it proves that the save reached the
    // deep path.
    EXPECT_EQ(profileRead(ini.wstring()).values[keyIndex(VersionKey)].value_or(L""), L"3");
}

TEST(SettingsLock, RunsOfOneFileTakeTurns) {
    TempDir dir;
    const std::wstring path = dir.wpath(L"tervask.ini");
    // Through this pipe the child reports that it has the lock. The parent waits for the byte
    // before it tries the lock itself, so it cannot get there first.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        {
            // The lock has its own block because _exit below runs no destructors; the closing
            // brace is what releases it.
            ProfileLock lock(path);
            char byte = lock.held() ? 'h' : 'n';
            (void)!write(ready[1], &byte, 1);
            // Gives the parent time to reach its own lock and wait there. The marker file is
            // written after the pause but still under the lock, so a parent that got the lock too
            // early finds no marker.
            usleep(300 * 1000);
            std::ofstream(dir.file("child-done")) << "x";
        }
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'h');
    {
        // Waits until the child lets go. By then the marker must exist, which the next checks rely
        // on.
        ProfileLock lock(path);
        EXPECT_TRUE(lock.held());
        EXPECT_TRUE(std::filesystem::exists(dir.file("child-done"))) << "the lock was given only after the holder let go";
        // A second record of the same process does not wait for the first.
        ProfileLock again(path);
        EXPECT_TRUE(again.held());
    }
    int status = 0;
    // Collects the child, so that it is finished and no longer uses the folder when dir is
    // destroyed.
    waitpid(child, &status, 0);
    close(ready[0]);
    close(ready[1]);
}
#endif

}  // namespace
