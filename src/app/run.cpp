#include "app/run.h"

#include "app/globals.h"
#include "opengl/opengl_judge.h"
#include "vulkan/vulkan_judge.h"

ReportTarget chooseReportTarget(const std::vector<std::wstring>& arguments) {
    std::size_t count = arguments.size();
    if (count == 1) return ReportTarget::DatedFile;
    if (count >= 3 && arguments[2].find(L"-1") != std::wstring::npos) return ReportTarget::DatedFile;
    return ReportTarget::NullDevice;
}

namespace {

// The tail of a stage whose probe did not end normally: its cause, the stage's closing line,
// and ProbeFailed in place of any bit of the stage.
void reportAbnormalEnd(const wchar_t* stage, const ProbeEnd& end, ResultFlags& flags) {
    reportPrint(L"error: The %s probe ended abnormally (%s) !\n", stage, end.cause);
    reportPrint(L"\n* %s is NOT supported !\n", stage);
    flags |= ProbeFailed;
}

}  // namespace

ResultFlags runDiagnostic(const RunStages& stages) {
    ResultFlags flags = 0;

    const std::vector<std::wstring> arguments = stages.arguments();
    const LocalTime time = stages.localTime();
    const std::wstring computer = stages.computerName();
    openReport(chooseReportTarget(arguments), computer, time);

    reportPrint(L"OpenGL and Vulkan test application version: 5.0\n\n");
    if (stages.startProbes) stages.startProbes();

    {
        // The settings record lives until the end of the run; its destruction saves it,
        // after the report has been closed.
        DiagSettings settings(stages.settingsPath());
        settings.load();

        reportPrint(L"Adapters test ...\n\n");
        if (stages.remoteSession()) {
            reportPrint(L"Remote session detected \n");
            flags = RemoteSession;
        }

        const int activeCount = stages.queryControllers ? stages.queryControllers() : 0;
        reportPrint(L"%d active video adapters were found.\n", activeCount);
        bool hasActiveIntel = false;
        for (const AdapterInfo& info : AdapterList) {
            if (!info.active) continue;
            reportPrint(L"caption: %s \n", info.caption);
            if (info.vendor == GpuVendor::Intel) hasActiveIntel = true;
        }

        GpuVendor glVendor = GpuVendor::Unknown;
        if (stages.openGl) {
            GlOutcome gl = stages.openGl();
            // A probe that did not end normally vouches for nothing, whatever it sent.
            if (gl.end.abnormal) gl.record.complete = false;
            const GlVerdict verdict = judgeOpenGl(gl.record, AdapterList, hasActiveIntel, settings);
            reportPrint(verdict.lines);
            glVendor = verdict.vendor;
            if (gl.end.abnormal) {
                reportAbnormalEnd(L"OpenGL", gl.end, flags);
            } else {
                // The one place where the OpenGL verdict may replace or clear the whole mask.
                flags = applyGlVerdict(flags, verdict);
            }
        }
        if (stages.vulkan) {
            VulkanOutcome vulkan = stages.vulkan();
            if (vulkan.end.abnormal) vulkan.record.complete = false;
            const VulkanVerdict verdict = judgeVulkan(vulkan.record, glVendor, settings, AdapterList);
            reportPrint(verdict.lines);
            if (vulkan.end.abnormal) {
                reportAbnormalEnd(L"Vulkan", vulkan.end, flags);
            } else {
                flags |= verdict.bits;
            }
        }

        if ((flags & SupportedMask) == 0) {
            reportPrint(L"\n*** No supported graphics card detected ! ***\n");
        } else {
            reportPrint(L"\n*** Supported graphics card detected ! ***\n");
        }
        reportPrint(L"return value: %#x\n", flags);
        closeReport();
    }
    return flags;
}
