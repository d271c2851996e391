/*
 * Runs the whole OpenGL check against a fake window system and compares the printed report, the
 * result flags and the vendor found. A test sets up a Probe with adapters, driver strings, policy
 * and starting flags, then calls run(), which collects the driver's answers, judges them with the
 * facts of the run, prints the judged lines into a capture and folds the verdict into the flags.
 * Inputs must be in place before run(); flags, result and report hold the outcome after it. Many
 * expectations are exact texts, so a changed word, blank line or order of lines in the report
 * breaks them.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "opengl/opengl_judge.h"
#include "opengl/opengl_collect.h"
#include "settings/policy.h"
#include "judged.h"
#include "opengl_fake.h"
#include "report_capture.h"

namespace {

using FailAt = FakeGlWindowSystem::FailAt;

// The default device id and version suit an NVIDIA adapter, so tests for other vendors pass their
// own id. Dates are plain yyyymmdd numbers, which makes a numeric comparison a comparison by
// calendar: 20211025 is less than 20211026.
AdapterInfo adapter(GpuVendor vendor, const wchar_t* caption, std::uint32_t memoryMb, std::uint32_t driverDate,
                    const wchar_t* pnp = L"pci\\ven_10de&dev_2504", std::int32_t v0 = 531, std::int32_t v1 = 79) {
    AdapterInfo info;
    info.vendor = vendor;
    // wcsncpy writes no terminator when the source fills the given count. Stopping one short of
    // NameCapacity leaves the last element as AdapterInfo initialised it.
    std::wcsncpy(info.caption, caption, NameCapacity - 1);
    info.memoryMb = memoryMb;
    info.driverDate = driverDate;
    info.driverVersion[0] = v0;
    info.driverVersion[1] = v1;
    std::wcsncpy(info.pnpDeviceId, pnp, NameCapacity - 1);
    return info;
}

// The default date lies after the 20211026 minimum that the report states for NVIDIA, so a test
// that varies only the memory gets an accepted driver.
AdapterInfo nvidia(std::uint32_t memoryMb, std::uint32_t driverDate = 20230301) {
    return adapter(GpuVendor::Nvidia, L"nvidia geforce rtx 3060", memoryMb, driverDate);
}

// One probe over the fake window system, with the default policy (NVIDIA and AMD allowed,
// Intel not) and an NVIDIA OpenGL 4.6 driver unless a test says otherwise.
struct Probe {
    FakeGlWindowSystem gl;
    std::vector<AdapterInfo> adapters;
    Policy settings = defaultPolicy();
    bool activeIntel = false;
    // Both input and output: a test may preset bits such as RemoteSession, and run() replaces the
    // value with what the verdict makes of them.
    ResultFlags flags = 0;
    GpuVendor result = GpuVendor::Unknown;
    std::string report;

    // The renderer text contains the caption that nvidia() gives its adapter, apart from letter
    // case, and the version passes the 4.5 gate. A test replaces single strings with setString or
    // all four with setIdentity.
    Probe() {
        gl.setIdentity("NVIDIA Corporation", "NVIDIA GeForce RTX 3060/PCIe/SSE2", "4.6.0 NVIDIA 531.79",
                       "4.60 NVIDIA");
    }

    void run() {
        ReportCapture capture;
        const JudgedOpenGl judged = judgedOpenGl(collectOpenGl(gl), runFacts(adapters, settings, activeIntel));
        reportPrint(judged.lines);
        // The old flags go in because the verdict does not simply add bits: a failed context
        // leaves them as they were, a rejected driver drops RemoteSession, and a vendor that is
        // not allowed clears them all.
        flags = applyGlVerdict(flags, judged.verdict);
        result = judged.verdict.vendor;
        report = capture.text();
        // Driver strings may be asked for only while a context is current; the fake counts the
        // requests that break this.
        EXPECT_EQ(gl.readsWithoutContext, 0);
        // Guards back(), which is undefined on an empty vector. A failed ASSERT leaves run() only,
        // so the calling test still goes on to its own checks.
        ASSERT_FALSE(gl.calls.empty());
        // Holds on each path a test takes through run(), including the one where creating the
        // window fails, so cleanup can't be skipped by an early exit.
        EXPECT_EQ(gl.calls.back(), "destroyWindow");
    }

    bool has(const std::string& text) const { return report.find(text) != std::string::npos; }
};

// Matches the strings set in the Probe constructor; change the two together. It starts with the
// blank line that separates this section from the memory lines before it.
const char* const IdentityLines =
    "\nChecking OpenGL... \n"
    "GL Vendor : NVIDIA Corporation\n"
    "GL Renderer : NVIDIA GeForce RTX 3060/PCIe/SSE2\n"
    "GL Version : 4.6.0 NVIDIA 531.79\n";

TEST(OpenGlProbe, AcceptedNvidiaWithActiveIntel) {
    Probe p;
    p.adapters = {adapter(GpuVendor::Intel, L"intel(r) uhd graphics 630", 1024, 20220101, L"pci\\ven_8086"),
                  nvidia(4095)};
    p.activeIntel = true;
    p.run();
    EXPECT_EQ(p.result, GpuVendor::Nvidia);
    // The switchable bit needs both halves: an active Intel adapter and an OpenGL driver of
    // another vendor that was accepted.
    EXPECT_EQ(p.flags, GlNvidia | SwitchableGraphics);
    EXPECT_EQ(p.report, std::string("Memory size on nvidia geforce rtx 3060 is : 4095 MB or more\n") + IdentityLines +
                            "GLSL version: 4.60 NVIDIA\n"
                            "\nChecking driver date...\n"
                            "Check nvidia geforce rtx 3060 (pci\\ven_10de&dev_2504) \ndriver version: 531.79.0.0\n"
                            "Checking driver date 20230301 (required 20211026)...OK\n"
                            "\nDynamic switchable graphics detected.\n\n"
                            "\n* OpenGL is supported\n");
    // The order matters as much as the set: all four strings are read between makeCurrent and
    // makeNoneCurrent, and the context is released before it is deleted, with the window destroyed
    // last.
    const std::vector<std::string> calls = {
        "createWindow",       "getDeviceContext",   "choosePixelFormat",  "setPixelFormat 7",
        "createContext",      "makeCurrent",        "getString 0x1f00",   "getString 0x1f01",
        "getString 0x1f02",   "getString 0x8b8c",   "makeNoneCurrent",    "deleteContext",
        "destroyWindow"};
    EXPECT_EQ(p.gl.calls, calls);
}

TEST(OpenGlProbe, ContextFailuresPrintOneLineAndLeaveTheFlags) {
    struct Case {
        FailAt failAt;
        const char* line;
        // Counts the calls up to and including the one that fails. With SetPixelFormat these are
        // window, device context, choose and set, so 4, and destroyWindow makes 5.
        std::size_t callsBeforeDestroy;
    };
    // A missing window and a missing device context print the same line, so only the call count
    // tells them apart. A failed context creation prints nothing at all.
    const Case cases[] = {
        {FailAt::Window, "error : Can't create window !\n", 1},
        {FailAt::DeviceContext, "error : Can't create window !\n", 2},
        {FailAt::ChoosePixelFormat, "error : ChoosePixelFormat fails !\n", 3},
        {FailAt::SetPixelFormat, "error : SetPixelFormat fails !\n", 4},
        {FailAt::Context, "", 5},
    };
    for (const Case& c : cases) {
        Probe p;
        p.adapters = {nvidia(4095)};
        p.flags = RemoteSession | LowMemory;
        p.gl.failAt = c.failAt;
        p.run();
        // The whole report is this one line: the memory line is absent too, although a matching
        // adapter is in the list.
        EXPECT_EQ(p.report, c.line);
        EXPECT_EQ(p.flags, RemoteSession | LowMemory) << c.line;
        EXPECT_EQ(p.result, GpuVendor::Unknown) << c.line;
        EXPECT_EQ(p.gl.calls.size(), c.callsBeforeDestroy + 1) << c.line;
    }
}

TEST(OpenGlProbe, MemoryGate) {
    struct Case {
        std::uint32_t memoryMb;
        const char* lines;
        ResultFlags flags;
        bool driverChecked;
    };
    // The limits are 2000 and 4000, not 2048 and 4096, and each limit itself passes: 1999 is an
    // error, 2000 to 3999 a warning, 4000 clean. From 4095 the size is printed with "or more".
    // LowMemory is set in the warning range as well, next to the vendor bit.
    const Case cases[] = {
        {1999, "Memory size on nvidia geforce rtx 3060 is : 1999 MB\nError! The memory is less than 2 GB !\n",
         LowMemory, false},
        {2000, "Memory size on nvidia geforce rtx 3060 is : 2000 MB\nWarning! The memory is less than 4 GB !\n",
         GlNvidia | LowMemory, true},
        {3999, "Memory size on nvidia geforce rtx 3060 is : 3999 MB\nWarning! The memory is less than 4 GB !\n",
         GlNvidia | LowMemory, true},
        {4000, "Memory size on nvidia geforce rtx 3060 is : 4000 MB\n", GlNvidia, true},
        {4094, "Memory size on nvidia geforce rtx 3060 is : 4094 MB\n", GlNvidia, true},
        {4095, "Memory size on nvidia geforce rtx 3060 is : 4095 MB or more\n", GlNvidia, true},
    };
    for (const Case& c : cases) {
        Probe p;
        p.adapters = {nvidia(c.memoryMb)};
        p.run();
        // Memory lines come before the OpenGL heading, so the text cut off there must hold them
        // and nothing else.
        EXPECT_EQ(p.report.substr(0, p.report.find("\nChecking OpenGL")), c.lines);
        EXPECT_EQ(p.flags, c.flags) << c.memoryMb;
        // Insufficient memory stops the checks after the version gate: no GLSL line, no
        // driver check, and the vendor bit stays clear.
        EXPECT_EQ(p.has("GLSL version: 4.60 NVIDIA\n\nChecking driver date...\n"), c.driverChecked) << c.memoryMb;
        EXPECT_EQ(p.has("Checking driver date 20230301 (required 20211026)...OK\n"), c.driverChecked);
        EXPECT_EQ(p.has(c.driverChecked ? "\n* OpenGL is supported\n" : "\n* OpenGL is NOT supported !\n"), true);
    }
}

TEST(OpenGlProbe, IntelMemoryIsAlwaysSufficient) {
    Probe p;
    // The default policy refuses Intel, which would clear the flags and hide what the memory rule
    // did.
    p.settings.allowGlIntel = true;
    p.gl.setIdentity("Intel", "Intel(R) UHD Graphics 630", "4.6.0 - Build 31.0.101.2111", "4.60 - Build 31.0.101.2111");
    p.adapters = {adapter(GpuVendor::Intel, L"intel(r) uhd graphics 630", 512, 20220101, L"pci\\ven_8086&dev_3e92", 31, 0)};
    p.activeIntel = true;
    p.run();
    EXPECT_EQ(p.result, GpuVendor::Intel);
    EXPECT_EQ(p.flags, GlIntel);  // no switchable graphics with an Intel OpenGL driver
    // 512 MB is far below the 2000 limit, yet neither error nor warning follows and LowMemory
    // stays clear.
    EXPECT_EQ(p.report.substr(0, p.report.find("\nChecking OpenGL")),
              "Memory size on intel(r) uhd graphics 630 is : 512 MB\n");
    EXPECT_TRUE(p.has("Checking driver date 20220101 (required 20210820)...OK\n\n* OpenGL is supported\n"));
}

TEST(OpenGlProbe, VersionGateComparesTheFirstAndThirdCharacters) {
    struct Case {
        const char* version;
        bool passes;
    };
    // The characters are compared by position, not parsed as numbers. "4.10" gives 4 and 1 and
    // fails, "10.0" gives 1 first and fails, while "5.0" passes because a higher first digit
    // outweighs the 0. "5" fails since it has no third character.
    const Case cases[] = {
        {"4.5.0", true}, {"4.6", true},  {"5.0", true},   {"4.5 (Compatibility Profile) Mesa 22.3.6", true},
        {"4.4.0", false}, {"3.3", false}, {"2.1", false}, {"10.0", false}, {"4.10", false},
        {"4.", false},    {"4", false},   {"5", false},   {"", false},
    };
    for (const Case& c : cases) {
        Probe p;
        p.gl.setString(GlVersionString, std::string(c.version));
        p.adapters = {nvidia(4095)};
        p.flags = RemoteSession;
        p.run();
        EXPECT_TRUE(p.has(std::string("GL Version : ") + c.version + "\n")) << c.version;
        EXPECT_EQ(p.has("\nerror: OpenGL version 4.5 is required !\n"), !c.passes) << c.version;
        // A failed gate with an allowed vendor adds no bit and keeps the earlier RemoteSession.
        EXPECT_EQ(p.flags, c.passes ? (RemoteSession | GlNvidia) : RemoteSession) << c.version;
        if (!c.passes) {
            // Straight from the error line to the closing line.
            EXPECT_TRUE(p.has("GL Version : " + std::string(c.version) +
                              "\n\nerror: OpenGL version 4.5 is required !\n\n* OpenGL is NOT supported !\n"))
                << c.version;
        }
    }
}

TEST(OpenGlProbe, FailedVersionGateWithInsufficientMemorySetsNoBit) {
    Probe p;
    p.gl.setString(GlVersionString, std::string("3.3.0"));
    p.adapters = {nvidia(1024)};
    p.run();
    // The memory error is printed, but LowMemory is not set, since the version gate ends the
    // checks first. With a version that passes, 1999 MB does set it.
    EXPECT_EQ(p.flags, 0u);
    EXPECT_TRUE(p.has("Error! The memory is less than 2 GB !\n"));
    EXPECT_TRUE(p.has("\nerror: OpenGL version 4.5 is required !\n\n* OpenGL is NOT supported !\n"));
}

TEST(OpenGlProbe, DriverDateAgainstTheVendorMinimum) {
    struct Case {
        std::uint32_t date;
        bool remote;
        std::uint32_t memoryMb;
        ResultFlags flags;
        const char* outcome;
    };
    // LowMemory is added whether the driver is accepted or rejected, as the 3000 MB rows show;
    // RemoteSession survives only acceptance.
    const Case cases[] = {
        {20211026, false, 4095, GlNvidia, "OK\n"},  // equal to the minimum
        {20211025, false, 4095, GlDriverRejected, "Failed !\n"},
        // A rejected driver is assigned: the remote-session bit goes.
        {20211025, true, 4095, GlDriverRejected, "Failed !\n"},
        {20211025, true, 3000, GlDriverRejected | LowMemory, "Failed !\n"},
        {20211026, true, 3000, RemoteSession | GlNvidia | LowMemory, "OK\n"},
    };
    for (const Case& c : cases) {
        Probe p;
        p.adapters = {nvidia(c.memoryMb, c.date)};
        p.activeIntel = true;
        if (c.remote) p.flags = RemoteSession;
        p.run();
        ResultFlags want = c.flags;
        // An Intel adapter is active in each case, so an accepted NVIDIA driver also brings the
        // switchable bit. A rejected one brings neither the bit nor the line.
        if (want & GlNvidia) want |= SwitchableGraphics;
        EXPECT_EQ(p.flags, want) << c.date << " " << c.remote << " " << c.memoryMb;
        EXPECT_TRUE(p.has("Checking driver date " + std::to_string(c.date) + " (required 20211026)..." + c.outcome));
        EXPECT_EQ(p.has("\nDynamic switchable graphics detected.\n\n"), (c.flags & GlNvidia) != 0);
        EXPECT_TRUE(p.has((c.flags & GlNvidia) ? "\n* OpenGL is supported\n" : "\n* OpenGL is NOT supported !\n"));
    }
}

TEST(OpenGlProbe, SwitchableGraphicsNeedsAnActiveIntelAdapter) {
    Probe p;
    p.adapters = {nvidia(4095)};
    p.activeIntel = false;
    p.run();
    EXPECT_EQ(p.flags, GlNvidia);
    EXPECT_FALSE(p.has("switchable"));
}

TEST(OpenGlProbe, AmdWithLowMemory) {
    Probe p;
    // A vendor text with "ATI" counts as AMD, whose driver minimum in the report is 20211203.
    p.gl.setIdentity("ATI Technologies Inc.", "AMD Radeon RX 6600", "4.6.14761 Compatibility Profile Context",
                     "4.60");
    p.adapters = {adapter(GpuVendor::Amd, L"amd radeon rx 6600", 3000, 20220315, L"pci\\ven_1002&dev_73ff", 31, 0)};
    p.activeIntel = true;
    p.run();
    EXPECT_EQ(p.result, GpuVendor::Amd);
    EXPECT_EQ(p.flags, GlAmd | SwitchableGraphics | LowMemory);
    EXPECT_EQ(p.report, "Memory size on amd radeon rx 6600 is : 3000 MB\n"
                        "Warning! The memory is less than 4 GB !\n"
                        "\nChecking OpenGL... \n"
                        "GL Vendor : ATI Technologies Inc.\n"
                        "GL Renderer : AMD Radeon RX 6600\n"
                        "GL Version : 4.6.14761 Compatibility Profile Context\n"
                        "GLSL version: 4.60\n"
                        "\nChecking driver date...\n"
                        "Check amd radeon rx 6600 (pci\\ven_1002&dev_73ff) \ndriver version: 31.0.0.0\n"
                        "Checking driver date 20220315 (required 20211203)...OK\n"
                        "\nDynamic switchable graphics detected.\n\n"
                        "\n* OpenGL is supported\n");
}

TEST(OpenGlProbe, IntelNotAllowedEndsAtZeroAfterEveryCheck) {
    Probe p;
    p.gl.setIdentity("Intel", "Intel(R) UHD Graphics 630", "4.6.0 - Build 31.0.101.2111", "4.60 - Build 31.0.101.2111");
    p.adapters = {adapter(GpuVendor::Intel, L"intel(r) uhd graphics 630", 1024, 20220101, L"pci\\ven_8086&dev_3e92", 31, 0)};
    p.flags = RemoteSession;
    p.run();
    EXPECT_EQ(p.result, GpuVendor::Intel);
    // The driver check passes and the vendor is still reported as Intel, but the policy has the
    // last word and also wipes the preset RemoteSession.
    EXPECT_EQ(p.flags, 0u);
    EXPECT_TRUE(p.has("Checking driver date 20220101 (required 20210820)...OK\n"
                      "\nerror: The vendor is not supported !\n"
                      "\n* OpenGL is NOT supported !\n"));
}

TEST(OpenGlProbe, MicrosoftVendorIsNeverAllowed) {
    // The GDI software renderer: too old for the version gate.
    Probe p;
    p.gl.setIdentity("Microsoft Corporation", "GDI Generic", "1.1.0", "");
    p.adapters = {nvidia(4095)};
    p.flags = RemoteSession;
    p.run();
    EXPECT_EQ(p.result, GpuVendor::Microsoft);
    EXPECT_EQ(p.flags, 0u);
    // No memory line appears: the only adapter is NVIDIA's, and it is not used for a Microsoft
    // driver. The vendor error follows the version error, so a failed gate does not skip the
    // policy.
    EXPECT_EQ(p.report, "\nChecking OpenGL... \n"
                        "GL Vendor : Microsoft Corporation\n"
                        "GL Renderer : GDI Generic\n"
                        "GL Version : 1.1.0\n"
                        "\nerror: OpenGL version 4.5 is required !\n"
                        "\nerror: The vendor is not supported !\n"
                        "\n* OpenGL is NOT supported !\n");

    // A Microsoft implementation that passes the gate on a Microsoft adapter: the driver is
    // rejected without a date line, then the vendor clears everything.
    Probe q;
    // The renderer names an NVIDIA card, but the vendor text decides, so the Microsoft adapter is
    // the one checked.
    q.gl.setIdentity("Microsoft Corporation", "D3D12 (NVIDIA GeForce RTX 3060)", "4.6 (Compatibility Profile) Mesa",
                     "4.60");
    q.adapters = {adapter(GpuVendor::Microsoft, L"microsoft basic render driver", 4095, 20060621, L"root\\basicrender",
                          10, 0)};
    q.run();
    EXPECT_EQ(q.flags, 0u);
    EXPECT_TRUE(q.has("Check microsoft basic render driver (root\\basicrender) \ndriver version: 10.0.0.0\n"
                      "\nerror: The vendor is not supported !\n"));
    EXPECT_FALSE(q.has("Checking driver date "));
}

TEST(OpenGlProbe, UnknownVendorWithAnAdapterOfUnknownVendor) {
    // The Unknown code looks up an adapter of unknown vendor like any other code; the
    // driver check has no minimum for it.
    Probe p;
    p.gl.setIdentity("VMware, Inc.", "SVGA3D; build: RELEASE; LLVM;", "4.5 (Compatibility Profile) Mesa 22.3.6", "4.50");
    p.adapters = {adapter(GpuVendor::Unknown, L"vmware svga 3d", 4095, 20220101, L"pci\\ven_15ad&dev_0405", 9, 17)};
    p.flags = RemoteSession;
    p.run();
    EXPECT_EQ(p.result, GpuVendor::Unknown);
    EXPECT_EQ(p.flags, 0u);
    EXPECT_TRUE(p.has("Memory size on vmware svga 3d is : 4095 MB or more\n"));
    // The version is followed directly by the vendor error, with no date line between them.
    EXPECT_TRUE(p.has("driver version: 9.17.0.0\n\nerror: The vendor is not supported !\n"));
}

TEST(OpenGlProbe, NoAdapterOfTheVendor) {
    Probe p;
    p.adapters = {adapter(GpuVendor::Intel, L"intel(r) uhd graphics 630", 1024, 20220101, L"pci\\ven_8086")};
    p.activeIntel = true;
    p.flags = RemoteSession;
    p.run();
    EXPECT_EQ(p.result, GpuVendor::Nvidia);
    // Having no adapter of the driver's vendor counts as low memory, though no memory line is
    // printed. The checks stop after the version gate, and RemoteSession stays because NVIDIA is
    // allowed.
    EXPECT_EQ(p.flags, RemoteSession | LowMemory);
    EXPECT_EQ(p.report, std::string(IdentityLines) + "\n* OpenGL is NOT supported !\n");
}

TEST(OpenGlProbe, FirstAdapterOfTheVendorInListOrder) {
    Probe p;
    p.adapters = {adapter(GpuVendor::Intel, L"intel(r) uhd graphics 630", 1024, 20220101, L"pci\\ven_8086"),
                  adapter(GpuVendor::Nvidia, L"nvidia quadro p400", 2048, 20200101, L"pci\\ven_10de&dev_1cb3"),
                  nvidia(4095)};
    // A renderer text that names neither NVIDIA adapter leaves the first of the vendor.
    p.gl.setString(GlRendererString, "NVIDIA GeForce GTX 1080/PCIe/SSE2");
    p.run();
    EXPECT_TRUE(p.has("Memory size on nvidia quadro p400 is : 2048 MB\n"));
    EXPECT_TRUE(p.has("Check nvidia quadro p400 (pci\\ven_10de&dev_1cb3) "));
    // These flags prove the choice: the first NVIDIA adapter has 2048 MB and a 2020 driver, while
    // the second would have given GlNvidia alone.
    EXPECT_EQ(p.flags, GlDriverRejected | LowMemory);
}

TEST(OpenGlProbe, MissingStringsReadAsEmptyText) {
    Probe p;
    p.gl.setString(GlVendorString, std::nullopt);
    p.gl.setString(GlRendererString, std::nullopt);
    p.gl.setString(GlVersionString, std::nullopt);
    p.adapters = {nvidia(4095)};
    p.flags = RemoteSession;
    p.run();
    EXPECT_EQ(p.result, GpuVendor::Unknown);
    // An empty vendor text is classified as Unknown, which the policy refuses, so RemoteSession is
    // cleared.
    EXPECT_EQ(p.flags, 0u);
    EXPECT_EQ(p.report, "\nChecking OpenGL... \n"
                        "GL Vendor : \n"
                        "GL Renderer : \n"
                        "GL Version : \n"
                        "\nerror: OpenGL version 4.5 is required !\n"
                        "\nerror: The vendor is not supported !\n"
                        "\n* OpenGL is NOT supported !\n");

    // No shading-language string: no GLSL line, the checks go on.
    Probe q;
    q.gl.setString(GlShadingLanguageVersionString, std::nullopt);
    q.adapters = {nvidia(4095)};
    q.run();
    EXPECT_EQ(q.flags, GlNvidia);
    EXPECT_FALSE(q.has("GLSL"));
    EXPECT_TRUE(q.has("GL Version : 4.6.0 NVIDIA 531.79\n\nChecking driver date...\n"));
}

TEST(OpenGlProbe, VendorTextIsClassifiedLoweredAndPrintedAsReturned) {
    struct Case {
        std::string vendor;
        GpuVendor want;
    };
    // 250 characters plus "NVIDIA" make 256 and fit in the copy. With four more the text is 260
    // long, so the copy ends in "NVIDI" and no longer matches.
    const std::string padding(250, 'x');
    const Case cases[] = {
        {"NVIDIA Corporation", GpuVendor::Nvidia},
        {"ATI Technologies Inc.", GpuVendor::Amd},
        {"Mesa/X.org", GpuVendor::Unknown},
        {"Intel Open Source Technology Center", GpuVendor::Intel},
        // The classification copy holds 259 characters: a name that ends inside it counts,
        // one that runs past it does not.
        {padding + "NVIDIA", GpuVendor::Nvidia},
        {padding + "xxxxNVIDIA", GpuVendor::Unknown},
    };
    for (const Case& c : cases) {
        Probe p;
        p.gl.setString(GlVendorString, c.vendor);
        // The adapter list is empty on purpose here: classification uses the driver's text alone.
        p.run();
        EXPECT_EQ(p.result, c.want) << c.vendor;
        // The report prints the full text in its original case, even where the classification copy
        // was cut.
        EXPECT_TRUE(p.has("GL Vendor : " + c.vendor + "\n")) << c.vendor;
    }
}

}  // namespace
