/*
 * Decides whether an OpenGL implementation is accepted, from its vendor, its version text and the
 * memory and driver date of the vendor's adapter, and prints the report lines on the way. The
 * result of checkGlMemory is handed to checkGlVersionAndDriver, which sets the vendor bit that
 * checkGlVendorAllowance looks for at the end, so the three run in that order. They share the
 * caller's flags: some steps add a bit, others assign the whole set and so discard what earlier
 * steps stored.
 */
#include "opengl/opengl_checks.h"

#include <cstring>

#include "common/report.h"
#include "opengl/opengl_probe.h"

namespace {

// Memory thresholds in MB.
constexpr std::uint32_t OrMoreThresholdMb = 4095;  // the largest size a 32-bit byte count gives
// An adapter of 1999 MB is Insufficient, one of 2000 to 3999 MB is Low, and 4000 MB is enough. A 4
// GB card whose size was capped at 4095 MB therefore still passes.
constexpr std::uint32_t ErrorThresholdMb = 2000;
constexpr std::uint32_t WarningThresholdMb = 4000;

// One of these bits in the flags means that a vendor's driver passed the date check.
constexpr ResultFlags GlVendorBits = GlNvidia | GlAmd | GlIntel;

// The oldest accepted driver date of the vendor; false for vendors without one.
bool minimumDriverDate(GpuVendor vendor, const DiagSettings& settings, std::int32_t& minimum) {
    switch (vendor) {
        case GpuVendor::Nvidia: minimum = settings.glNvDriverDate; return true;
        case GpuVendor::Amd: minimum = settings.glAmdDriverDate; return true;
        case GpuVendor::Intel: minimum = settings.glIntelDriverDate; return true;
        default: return false;
    }
}

}  // namespace

GlMemoryGate checkGlMemory(const std::vector<AdapterInfo>& adapters, GpuVendor glVendor, bool hasActiveIntel) {
    GlMemoryGate gate;
    // Set before the adapter lookup, so the early return below carries it too.
    gate.switchableCandidate = hasActiveIntel && (glVendor == GpuVendor::Nvidia || glVendor == GpuVendor::Amd);

    const AdapterInfo* adapter = findAdapterOfVendor(adapters, glVendor);
    if (adapter == nullptr) return gate;  // Insufficient, nothing printed

    reportPrint(L"Memory size on %s is : %d MB", adapter->caption, static_cast<std::int32_t>(adapter->memoryMb));
    if (adapter->memoryMb >= OrMoreThresholdMb) reportPrint(L" or more");
    reportPrint(L"\n");

    // Intel is exempt from both thresholds: 128 MB still counts as Sufficient.
    if (glVendor == GpuVendor::Intel) {
        gate.verdict = MemoryVerdict::Sufficient;
    } else if (adapter->memoryMb < ErrorThresholdMb) {
        reportPrint(L"Error! The memory is less than 2 GB !\n");
        gate.verdict = MemoryVerdict::Insufficient;
    } else if (adapter->memoryMb < WarningThresholdMb) {
        reportPrint(L"Warning! The memory is less than 4 GB !\n");
        gate.verdict = MemoryVerdict::Low;
    } else {
        gate.verdict = MemoryVerdict::Sufficient;
    }
    return gate;
}

bool glVersionAccepted(const char* version) {
    // Characters, not numbers, are compared: "10.0" and "4.10" fail. The second character
    // (normally the point) is not looked at.
    if (version == nullptr || std::strlen(version) < 3) return false;
    // Unsigned, so that a byte above 0x7F does not compare as negative. "4.6.0" passes on its '6',
    // "5.0" passes on its '5' alone, and "4.4" fails.
    const auto c0 = static_cast<unsigned char>(version[0]);
    const auto c2 = static_cast<unsigned char>(version[2]);
    if (c0 < '4') return false;
    if (c0 == '4' && c2 < '5') return false;
    return true;
}

void checkGlVersionAndDriver(GlWindowSystem& system, const std::vector<AdapterInfo>& adapters, GpuVendor glVendor,
                             const char* version, const GlMemoryGate& memory, const DiagSettings& settings,
                             ResultFlags& flags) {
    if (!glVersionAccepted(version)) {
        reportPrint(L"\nerror: OpenGL version 4.5 is required !\n");
        return;
    }

    // No adapter of the vendor also ends here: its verdict is Insufficient.
    const AdapterInfo* adapter = findAdapterOfVendor(adapters, glVendor);
    // The null test also protects the adapter reads below.
    if (memory.verdict == MemoryVerdict::Insufficient || adapter == nullptr) {
        flags |= LowMemory;
        return;
    }

    if (const char* glsl = system.getString(GlShadingLanguageVersionString)) {
        reportPrint(L"GLSL version: %S\n", glsl);
    }

    reportPrint(L"\nChecking driver date...\n");
    reportPrint(L"Check %s (%s) \ndriver version: %d.%d.%d.%d\n", adapter->caption, adapter->pnpDeviceId,
                adapter->driverVersion[0], adapter->driverVersion[1], adapter->driverVersion[2],
                adapter->driverVersion[3]);

    std::int32_t minimum = 0;
    if (!minimumDriverDate(glVendor, settings, minimum)) {
        // A vendor without a minimum date is rejected, and the assignment discards the earlier
        // bits.
        flags = GlDriverRejected;
    } else {
        reportPrint(L"Checking driver date %d (required %d)...", static_cast<std::int32_t>(adapter->driverDate),
                    minimum);
        // Dates are yyyymmdd numbers, so numeric order is calendar order: 20211231 fails against a
        // minimum of 20220101.
        if (adapter->driverDate < static_cast<std::uint32_t>(minimum)) {
            reportPrint(L"Failed !\n");
            flags = GlDriverRejected;  // drops every bit set before, RemoteSession included
        } else {
            reportPrint(L"OK\n");
            // The vendor's enum value is used directly as its result bit.
            flags |= static_cast<ResultFlags>(glVendor);
            if (memory.switchableCandidate) {
                flags |= SwitchableGraphics;
                reportPrint(L"\nDynamic switchable graphics detected.\n\n");
            }
        }
    }

    // Comes after the date check, whose assignment would otherwise erase the bit: a rejected
    // driver on a 3000 MB adapter ends with GlDriverRejected and LowMemory.
    if (memory.verdict == MemoryVerdict::Low) flags |= LowMemory;
}

void checkGlVendorAllowance(GpuVendor glVendor, const DiagSettings& settings, ResultFlags& flags) {
    if (!settings.allowsGl(glVendor)) {
        flags = 0;  // every bit set so far, RemoteSession included
        reportPrint(L"\nerror: The vendor is not supported !\n");
        reportPrint(L"\n* OpenGL is NOT supported !\n");
    } else if ((flags & GlVendorBits) != 0) {
        reportPrint(L"\n* OpenGL is supported\n");
    } else {
        reportPrint(L"\n* OpenGL is NOT supported !\n");
    }
}
