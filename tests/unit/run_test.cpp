#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app/run.h"
#include "report_capture.h"
#include "temp_dir.h"

namespace {

TEST(CommandLineRule, SecondArgumentDecides) {
    struct Case {
        std::vector<std::wstring> args;
        ReportTarget want;
    };
    const Case cases[] = {
        {{L"tervask"}, ReportTarget::DatedFile},
        {{L"tervask", L"anything"}, ReportTarget::NullDevice},
        {{L"tervask", L"-1"}, ReportTarget::NullDevice},
        {{L"tervask", L"x", L"-1"}, ReportTarget::DatedFile},
        {{L"tervask", L"a", L"b-1c"}, ReportTarget::DatedFile},
        {{L"tervask", L"x", L"-10"}, ReportTarget::DatedFile},
        {{L"tervask", L"x", L"y"}, ReportTarget::NullDevice},
        {{L"tervask", L"x", L"y", L"-1"}, ReportTarget::NullDevice},
        {{L"tervask", L"-1", L"y"}, ReportTarget::NullDevice},
        {{}, ReportTarget::NullDevice},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseReportTarget(c.args), c.want) << c.args.size() << " arguments";
    }
}

// A run with fake stages; the report is captured and the settings file lives in a
// temporary folder.
struct FakeRun {
    TempDir dir;
    std::vector<std::wstring> args{L"tervask", L"x", L"y"};  // null device
    bool remote = false;
    int activeCount = 0;
    std::vector<AdapterInfo> adapters;
    std::function<GpuVendor(bool, const DiagSettings&, ResultFlags&)> gl;
    ResultFlags vulkanBits = 0;
    bool seenActiveIntel = false;

    ResultFlags run() {
        RunStages stages;
        stages.arguments = [this] { return args; };
        stages.localTime = [] { return LocalTime{2024, 3, 7, 9, 5}; };
        stages.computerName = [] { return std::wstring(L"WS01"); };
        stages.remoteSession = [this] { return remote; };
        stages.settingsPath = [this] { return dir.wpath(L"tervask.ini"); };
        stages.queryControllers = [this] {
            AdapterList = adapters;
            return activeCount;
        };
        stages.probeOpenGl = [this](bool hasActiveIntel, const DiagSettings& s, ResultFlags& flags) {
            seenActiveIntel = hasActiveIntel;
            return gl ? gl(hasActiveIntel, s, flags) : GpuVendor::Unknown;
        };
        stages.checkVulkan = [this](GpuVendor, const DiagSettings&) { return vulkanBits; };
        ResultFlags flags = runDiagnostic(stages);
        AdapterList.clear();
        return flags;
    }
};

AdapterInfo adapter(bool active, GpuVendor vendor, const wchar_t* caption) {
    AdapterInfo info;
    info.active = active;
    info.vendor = vendor;
    std::wcsncpy(info.caption, caption, 255);
    return info;
}

TEST(RunSequence, ReportOfARunWithoutAdaptersOrProbes) {
    ReportCapture capture;
    FakeRun run;
    EXPECT_EQ(run.run(), 0u);
    EXPECT_EQ(capture.text(),
              "OpenGL and Vulkan test application version: 5.0\n\n"
              "Reading config file...\n"
              "version = 3\nAllow GL NVIDIA = 1\nAllow GL AMD = 1\nAllow GL Intel = 0\n"
              "Allow VK NVIDIA = 1\nAllow VK AMD = 1\nAllow VK Intel = 0\n"
              "GL NV driver date = 20211026\nGL AMD driver date = 20211203\nGL Intel driver date = 20210820\n"
              "VK NV driver date = 20220210\nVK AMD driver date = 20220428\nVK Intel driver date = 20220601\n"
              "\n"
              "Adapters test ...\n\n"
              "0 active video adapters were found.\n"
              "\n*** No supported graphics card detected ! ***\n"
              "return value: 0\n");
    EXPECT_TRUE(std::filesystem::exists(run.dir.path() / "tervask.ini"));
}

TEST(RunSequence, RemoteSessionWithoutOtherBits) {
    ReportCapture capture;
    FakeRun run;
    run.remote = true;
    run.activeCount = -1;
    EXPECT_EQ(run.run(), 0x20000u);
    const std::string& text = capture.text();
    EXPECT_NE(text.find("Adapters test ...\n\nRemote session detected \n-1 active video adapters were found.\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n*** No supported graphics card detected ! ***\nreturn value: 0x20000\n"),
              std::string::npos);
}

TEST(RunSequence, CaptionsOfActiveAdaptersAndActiveIntel) {
    ReportCapture capture;
    FakeRun run;
    run.activeCount = 1;
    run.adapters = {adapter(false, GpuVendor::Nvidia, L"nvidia geforce rtx 3060"),
                    adapter(true, GpuVendor::Intel, L"intel(r) uhd graphics 630")};
    run.run();
    EXPECT_TRUE(run.seenActiveIntel);
    EXPECT_NE(capture.text().find("1 active video adapters were found.\ncaption: intel(r) uhd graphics 630 \n\n"),
              std::string::npos);
    EXPECT_EQ(capture.text().find("rtx 3060"), std::string::npos);

    FakeRun inactiveIntel;
    inactiveIntel.adapters = {adapter(false, GpuVendor::Intel, L"intel(r) uhd graphics 630")};
    inactiveIntel.run();
    EXPECT_FALSE(inactiveIntel.seenActiveIntel);
}

TEST(RunSequence, VerdictFollowsTheSupportedMask) {
    struct Case {
        ResultFlags gl;
        ResultFlags vulkan;
        bool remote;
        ResultFlags want;
        bool supported;
    };
    const Case cases[] = {
        {0, 0x2100, false, 0x2100, true},   // only Vulkan accepts a device
        {0x21, 0x2100, false, 0x2121, true},
        {0x10, 0x2000, false, 0x2010, false},
        {0x10000 | 0x20, 0x1000 | 0x2000, true, 0x33020, false},
        {0x4, 0, false, 0x4, true},
    };
    for (const Case& c : cases) {
        ReportCapture capture;
        FakeRun run;
        run.remote = c.remote;
        run.gl = [&](bool, const DiagSettings&, ResultFlags& flags) {
            flags |= c.gl;
            return GpuVendor::Nvidia;
        };
        run.vulkanBits = c.vulkan;
        EXPECT_EQ(run.run(), c.want);
        const char* verdict = c.supported ? "\n*** Supported graphics card detected ! ***\n"
                                          : "\n*** No supported graphics card detected ! ***\n";
        EXPECT_NE(capture.text().find(verdict), std::string::npos) << std::hex << c.want;
    }
}

TEST(RunSequence, OpenGlAssignmentDropsRemoteSession) {
    ReportCapture capture;
    FakeRun run;
    run.remote = true;
    run.gl = [](bool, const DiagSettings&, ResultFlags& flags) {
        EXPECT_EQ(flags, 0x20000u);
        flags = 0;  // vendor not allowed
        return GpuVendor::Microsoft;
    };
    run.vulkanBits = 0x2000;
    EXPECT_EQ(run.run(), 0x2000u);
}

}  // namespace
