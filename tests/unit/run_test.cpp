#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/globals.h"
#include "app/run.h"
#include "common/json_fields.h"
#include "report_capture.h"
#include "temp_dir.h"
#include "vulkan_records.h"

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
    std::vector<AdapterInfo> adapters;
    // How the inventory ended; its record holds 'adapters'.
    InventoryFailure inventoryFailure = InventoryFailure::None;
    ProbeEnd inventoryEnd;
    int stopSignal = 0;
    std::optional<HungEnd> firstHungEnd;
    // The records the OpenGL and Vulkan collectors send, when the run has those stages, and
    // how they end.
    std::optional<GlRecord> gl;
    ProbeEnd glEnd;
    std::optional<VulkanRecord> vulkan;
    ProbeEnd vulkanEnd;
    std::vector<std::string> order;
    // With 'jsonLine' the run is asked for its document on the standard output ("--json");
    // 'document' is the line it wrote. The adapter list at the run's end.
    bool jsonLine = false;
    Json document;
    std::vector<AdapterInfo> adapterListAtEnd;

    ResultFlags run() {
        if (jsonLine) args = {L"tervask", L"--json"};
        RunStages stages;
        stages.arguments = [this] { return args; };
        stages.computerName = [] { return std::wstring(L"WS01"); };
        stages.remoteSession = [this] { return remote; };
        stages.settingsPath = [this] { return dir.wpath(L"tervask.ini"); };
        stages.startProbes = [this] { order.push_back("start probes"); };
        stages.inventory = [this](InventoryRecord& record, const std::function<HungEnd()>& hungEnd) {
            order.push_back("inventory");
            // The end of the first stage, rendered as a stage that collects in process would.
            firstHungEnd = hungEnd();
            record.failure = inventoryFailure;
            record.delivered = std::max<std::size_t>(adapters.size(), 1);
            for (const AdapterInfo& a : adapters) record.controllers.push_back({a, 0, DisplayLookup::Enumerated});
            return inventoryEnd;
        };
        if (gl) {
            stages.openGl = [this](GlRecord& record, const auto&) {
                order.push_back("opengl");
                record = *gl;
                return glEnd;
            };
        }
        if (vulkan) {
            stages.vulkan = [this](VulkanRecord& record, const auto&) {
                order.push_back("vulkan");
                record = *vulkan;
                return vulkanEnd;
            };
        }
        stages.stopSignal = [this] { return stopSignal; };
        std::optional<OutputCapture> output;
        if (jsonLine) output.emplace();
        ResultFlags flags = runDiagnostic(stages);
        if (output) document = Json::parse(output->text());
        adapterListAtEnd = AdapterList;
        AdapterList.clear();
        return flags;
    }
};

AdapterInfo adapter(bool active, GpuVendor vendor, const wchar_t* caption, std::uint32_t memoryMb = 4095,
                    std::uint32_t driverDate = 20230301) {
    AdapterInfo info;
    info.active = active;
    info.vendor = vendor;
    std::wcsncpy(info.caption, caption, 255);
    info.memoryMb = memoryMb;
    info.driverDate = driverDate;
    return info;
}

// An OpenGL record of a whole probe with these identity strings.
GlRecord glRecord(const char* vendor, const char* version = "4.6.0") {
    GlRecord record;
    record.vendor = {true, vendor};
    record.renderer = {true, "renderer"};
    record.version = {true, version};
    record.shadingLanguage = {true, "4.60"};
    record.complete = true;
    return record;
}

// Vulkan records by the bits their record earns with the default policy, given an NVIDIA
// adapter whose driver date passes.
VulkanRecord supportedNvidia() { return recordWith({goodDevice()}); }                          // 0x2100
VulkanRecord refusedIntel() { return recordWith({goodDevice(0x8086, "Fake Iris")}); }          // 0x2000
VulkanRecord oldNvidiaDriver() { return recordWith({goodDevice(0x10DE, "Fake GeForce", nvidiaVersion(500, 0))}); }  // 0x3000

GlRecord noContext() {
    GlRecord record;
    record.failure = GlFailure::Context;
    record.complete = true;
    return record;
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
    run.inventoryFailure = InventoryFailure::Security;
    EXPECT_EQ(run.run(), 0x20000u);
    const std::string& text = capture.text();
    EXPECT_NE(text.find("Adapters test ...\n\nRemote session detected \nError security problem ! \n\n"
                        "-1 active video adapters were found.\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n*** No supported graphics card detected ! ***\nreturn value: 0x20000\n"),
              std::string::npos);
}

TEST(RunSequence, CaptionsOfActiveAdaptersAndActiveIntel) {
    ReportCapture capture;
    FakeRun run;
    run.adapters = {adapter(false, GpuVendor::Nvidia, L"nvidia geforce rtx 3060"),
                    adapter(true, GpuVendor::Intel, L"intel(r) uhd graphics 630")};
    run.gl = glRecord("NVIDIA Corporation");
    // The active Intel adapter makes an accepted NVIDIA driver switchable graphics.
    EXPECT_EQ(run.run(), GlNvidia | SwitchableGraphics);
    EXPECT_NE(capture.text().find("1 active video adapters were found.\ncaption: intel(r) uhd graphics 630 \nMemory size on nvidia"),
              std::string::npos);
    EXPECT_EQ(capture.text().find("caption: nvidia"), std::string::npos);

    FakeRun inactiveIntel;
    inactiveIntel.adapters = {adapter(false, GpuVendor::Nvidia, L"nvidia geforce rtx 3060"),
                              adapter(false, GpuVendor::Intel, L"intel(r) uhd graphics 630")};
    inactiveIntel.gl = glRecord("NVIDIA Corporation");
    EXPECT_EQ(inactiveIntel.run(), GlNvidia);
}

TEST(RunSequence, VerdictFollowsTheSupportedMask) {
    struct Case {
        GlRecord gl;
        std::uint32_t nvidiaMemoryMb;
        std::uint32_t nvidiaDriverDate;
        std::optional<VulkanRecord> vulkan;
        bool remote;
        ResultFlags want;
        bool supported;
    };
    const Case cases[] = {
        {noContext(), 4095, 20230301, supportedNvidia(), false, 0x2100, true},  // only Vulkan accepts a device
        {glRecord("NVIDIA Corporation"), 4095, 20230301, supportedNvidia(), false, 0x2121, true},
        {glRecord("NVIDIA Corporation"), 4095, 20200101, refusedIntel(), false, 0x2010, false},  // driver too old
        {glRecord("NVIDIA Corporation", "4.4.0"), 4095, 20230301, oldNvidiaDriver(), true, 0x23000, false},
        {glRecord("NVIDIA Corporation"), 3000, 20230301, std::nullopt, true, 0x30021, true},  // low memory
    };
    for (const Case& c : cases) {
        ReportCapture capture;
        FakeRun run;
        run.remote = c.remote;
        run.adapters = {adapter(false, GpuVendor::Nvidia, L"nvidia", c.nvidiaMemoryMb, c.nvidiaDriverDate),
                        adapter(true, GpuVendor::Intel, L"intel")};
        run.gl = c.gl;
        run.vulkan = c.vulkan;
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
    run.gl = glRecord("Microsoft Corporation");  // vendor not allowed: the mask is cleared
    run.vulkan = refusedIntel();
    EXPECT_EQ(run.run(), 0x2000u);

    FakeRun rejected;
    rejected.remote = true;
    rejected.adapters = {adapter(true, GpuVendor::Nvidia, L"nvidia", 4095, 20200101)};
    rejected.gl = glRecord("NVIDIA Corporation");  // driver too old: the mask becomes 0x10
    EXPECT_EQ(rejected.run(), GlDriverRejected);
}

TEST(RunSequence, ProbesStartBeforeTheInventoryAndAreJudgedInReportOrder) {
    ReportCapture capture;
    FakeRun run;
    run.gl = noContext();
    run.vulkan = refusedIntel();
    run.run();
    EXPECT_EQ(run.order, (std::vector<std::string>{"start probes", "inventory", "opengl", "vulkan"}));
}

TEST(RunSequence, AnOpenGlProbeThatEndedAbnormallyEarnsNoBitAndTheRunGoesOn) {
    // The OpenGL vendor handed to the Vulkan judge is the record's: an AMD one makes the
    // NVIDIA device fail its driver check, no vendor at all (Unknown) lets it pass.
    struct Case {
        const char* name;
        GlRecord gl;
        const char* lines;
        ResultFlags vulkanBits;
    };
    GlRecord crashedBeforeAnyString;  // context made, no string read yet
    GlRecord crashedAtRelease = glRecord("ATI Technologies Inc.");
    crashedAtRelease.complete = false;
    GlRecord completeButKilled = glRecord("ATI Technologies Inc.");  // a whole record does not outweigh the end
    const char* amdLines = "\nChecking OpenGL... \nGL Vendor : ATI Technologies Inc.\nGL Renderer : renderer\n"
                           "GL Version : 4.6.0\n";

    const Case cases[] = {
        {"before the strings", crashedBeforeAnyString, "", 0x2100},
        {"at the release", crashedAtRelease, amdLines, 0x3000},
        {"after a whole record", completeButKilled, amdLines, 0x3000},
    };
    for (const Case& c : cases) {
        ReportCapture capture;
        FakeRun run;
        run.adapters = {adapter(true, GpuVendor::Nvidia, L"nvidia")};
        run.gl = c.gl;
        run.glEnd = {ProbeEnd::How::Signal, 11};
        run.vulkan = supportedNvidia();
        EXPECT_EQ(run.run(), ProbeFailed | c.vulkanBits) << c.name;
        const std::string want = std::string("caption: nvidia \n") + c.lines +
                                 "error: The OpenGL probe ended abnormally (signal 11) !\n"
                                 "\n* OpenGL is NOT supported !\n";
        EXPECT_NE(capture.text().find(want), std::string::npos) << c.name << "\n" << capture.text();
        EXPECT_NE(capture.text().find("\nreturn value: "), std::string::npos) << c.name;
    }
}

TEST(RunSequence, AVulkanProbeThatEndedAbnormallyEarnsNoBitAndTheRunGoesOn) {
    ReportCapture capture;
    FakeRun run;
    run.adapters = {adapter(true, GpuVendor::Nvidia, L"nvidia")};
    run.gl = glRecord("NVIDIA Corporation");
    // Died after reading one device whole, before the second: that device's lines stay, no bit.
    run.vulkan = recordWith({goodDevice()});
    run.vulkan->complete = false;
    run.vulkan->deviceCount = 2;
    run.vulkanEnd = {ProbeEnd::How::Exception, 0xc0000005};
    run.jsonLine = true;
    EXPECT_EQ(run.run(), GlNvidia | ProbeFailed);
    // The run's document keeps the cut record, its verdict and the failure.
    const Json& doc = run.document;
    EXPECT_EQ(doc["result"]["mask"], GlNvidia | ProbeFailed);
    EXPECT_EQ(doc["result"]["probeFailures"], Json::parse(R"([{"stage":"vulkan","cause":"exception 0xc0000005"}])"));
    EXPECT_EQ(doc["vulkan"]["complete"], false);
    ASSERT_EQ(doc["vulkan"]["devices"].size(), 1u);
    EXPECT_EQ(doc["vulkan"]["devices"][0]["verdict"]["supported"], true);
    EXPECT_EQ(doc["vulkan"]["bits"], Json::array());
    const std::string& text = capture.text();
    EXPECT_NE(text.find("\n* OpenGL is supported\n"), std::string::npos);
    EXPECT_NE(text.find("Device name: Fake GeForce\n"), std::string::npos);
    EXPECT_EQ(text.find("SupportedVendors"), std::string::npos);
    EXPECT_NE(text.find("* The device is supported\n"
                        "error: The Vulkan probe ended abnormally (exception 0xc0000005) !\n"
                        "\n* Vulkan is NOT supported !\n"
                        "\n*** Supported graphics card detected ! ***\nreturn value: 0x40001\n"),
              std::string::npos)
        << text;
}

// At its end the run writes its document from every record and verdict it kept: the facts
// every judge read (the adapter list is AdapterList), the stages and the final mask.
TEST(RunSequence, TheRunsDocumentHoldsItsRecordsAndVerdicts) {
    ReportCapture capture;
    FakeRun run;
    run.remote = true;
    run.adapters = {adapter(true, GpuVendor::Intel, L"intel uhd"), adapter(false, GpuVendor::Nvidia, L"nvidia")};
    run.gl = glRecord("NVIDIA Corporation");
    run.vulkan = supportedNvidia();
    run.jsonLine = true;
    const ResultFlags mask = run.run();
    const Json& doc = run.document;
    EXPECT_EQ(doc["result"]["mask"], mask);
    EXPECT_EQ(mask, GlNvidia | SwitchableGraphics | VkNvidia | VkDevicesFound | RemoteSession);
    EXPECT_EQ(doc["remoteSession"], true);
    EXPECT_EQ(doc["result"]["probeFailures"], Json::array());

    EXPECT_EQ(run.adapterListAtEnd, run.adapters);
    ASSERT_EQ(doc["adapters"].size(), 2u);
    EXPECT_EQ(doc["adapters"][0]["caption"], "intel uhd");
    EXPECT_EQ(doc["adapters"][1]["vendor"], "nvidia");
    EXPECT_EQ(doc["opengl"]["vendorName"], "nvidia");
    EXPECT_EQ(doc["settings"]["values"]["allowGlNvidia"]["value"], true);

    EXPECT_NE(capture.text().find("\n1 active video adapters were found.\n"), std::string::npos) << capture.text();
    EXPECT_EQ(doc["inventory"]["failure"], "none");
    EXPECT_EQ(doc["inventory"]["delivered"], 2);

    std::vector<std::string> glChecks;
    for (const Json& c : doc["opengl"]["checks"]) {
        glChecks.push_back(c["check"].get<std::string>() + (c["passed"].get<bool>() ? "+" : "-"));
    }
    // switchableGraphics passes: an Intel adapter is active.
    EXPECT_EQ(glChecks, (std::vector<std::string>{"memory+", "version+", "driverDate+", "switchableGraphics+",
                                                  "vendorAllowed+"}));
    // The NVIDIA adapter, the only one of its vendor, although it drives no display.
    EXPECT_EQ(doc["opengl"]["adapter"], 1);
    EXPECT_EQ(doc["opengl"]["adapterChoice"], "onlyOfVendor");

    EXPECT_EQ(doc["vulkan"]["bits"], Json::parse(R"(["VkNvidia","VkDevicesFound"])"));
    ASSERT_EQ(doc["vulkan"]["devices"].size(), 1u);
    EXPECT_EQ(doc["vulkan"]["devices"][0]["verdict"]["supported"], true);
    EXPECT_EQ(doc["vulkan"]["devices"][0]["memoryCheck"]["heap"], 0);
}

TEST(RunSequence, AnInventoryThatEndedAbnormallyLeavesTheJudgesAnEmptyList) {
    ReportCapture capture;
    FakeRun run;
    // Whatever the record holds, an abnormal end vouches for none of it.
    run.adapters = {adapter(true, GpuVendor::Intel, L"intel")};
    run.inventoryEnd = {ProbeEnd::How::NoAnswer};
    run.gl = glRecord("NVIDIA Corporation");
    run.vulkan = supportedNvidia();
    const ResultFlags flags = run.run();
    const std::string& text = capture.text();
    EXPECT_NE(text.find("Adapters test ...\n\n"
                        "error: The adapter inventory ended abnormally (no answer within 15 seconds) !\n\n"
                        "-1 active video adapters were found.\n"
                        "\nChecking OpenGL... \n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("caption:"), std::string::npos);
    // No adapter of the OpenGL vendor: low memory; no active Intel: no switchable graphics.
    EXPECT_TRUE(flags & ProbeFailed);
    EXPECT_TRUE(flags & LowMemory);
    EXPECT_FALSE(flags & SwitchableGraphics);
}

TEST(RunSequence, AStopRequestEndsWithProbeFailedAlone) {
    ReportCapture capture;
    FakeRun run;
    run.adapters = {adapter(true, GpuVendor::Nvidia, L"nvidia")};
    run.gl = glRecord("NVIDIA Corporation");
    run.glEnd = {ProbeEnd::How::Stopped};
    run.vulkan = supportedNvidia();
    run.vulkanEnd = {ProbeEnd::How::Stopped};
    run.stopSignal = 15;
    EXPECT_EQ(run.run(), ProbeFailed);
    EXPECT_NE(capture.text().find("error: The Vulkan probe ended abnormally (run stopped) !\n"
                                  "\n* Vulkan is NOT supported !\n"
                                  "\n*** No supported graphics card detected ! ***\nreturn value: 0x40000\n"),
              std::string::npos)
        << capture.text();
}

TEST(RunSequence, TheEndOfAStageWithoutAnswerIsRenderedAhead) {
    // What the watchdog writes should the inventory (the first stage) give no answer: the
    // stage's abnormal line, the later stages as not run, the verdict and the return value.
    ReportCapture capture;
    FakeRun run;
    run.remote = true;
    run.gl = glRecord("NVIDIA Corporation");
    run.vulkan = supportedNvidia();
    run.run();
    ASSERT_TRUE(run.firstHungEnd);
    const HungEnd& end = *run.firstHungEnd;
    EXPECT_EQ(end.flags, RemoteSession | ProbeFailed);
    EXPECT_EQ(end.reportTail.rfind("error: The adapter inventory ended abnormally (no answer within 15 seconds) !\n\n"
                                   "-1 active video adapters were found.\n", 0),
              0u)
        << end.reportTail;
    const char* closing = "error: The OpenGL probe ended abnormally (not run) !\n\n* OpenGL is NOT supported !\n";
    EXPECT_NE(end.reportTail.find(closing), std::string::npos) << end.reportTail;
    EXPECT_NE(end.reportTail.find("error: The Vulkan probe ended abnormally (not run) !\n\n* Vulkan is NOT supported !\n"
                                  "\n*** No supported graphics card detected ! ***\nreturn value: 0x60000\n"),
              std::string::npos)
        << end.reportTail;
    // Asked to stop instead: the same lines with the stop's cause, and ProbeFailed alone.
    EXPECT_NE(end.stoppedTail.find("(run stopped) !\n"), std::string::npos);
    EXPECT_NE(end.stoppedTail.find("return value: 0x40000\n"), std::string::npos);
#ifdef _WIN32
    // The profile functions write the settings file: this end writes none.
    EXPECT_FALSE(end.settings);
#else
    // The settings file as the save would leave it (all keys, the file not there yet), and
    // where it goes: over whatever stands at its path, with the mode of a new settings file.
    ASSERT_TRUE(end.settings);
    EXPECT_NE(end.settings->bytes.find("VK Intel driver date=20220601"), std::string::npos);
    EXPECT_EQ(end.settings->target.name, run.dir.file("tervask.ini").string());
    EXPECT_FALSE(end.settings->target.guarded);
    EXPECT_EQ(end.settings->target.mode, 0644u);
#endif
}

}  // namespace
