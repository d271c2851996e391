#include "opengl/opengl_judge.h"

#include <cstring>

#include "common/text.h"

namespace {

// Memory thresholds in MB.
constexpr std::uint32_t OrMoreThresholdMb = 4095;  // the largest size a 32-bit byte count gives
constexpr std::uint32_t ErrorThresholdMb = 2000;
constexpr std::uint32_t WarningThresholdMb = 4000;

// The vendor text is copied for classification into this many wide characters.
constexpr std::size_t VendorCopyCapacity = 260;

constexpr ResultFlags GlVendorBits = GlNvidia | GlAmd | GlIntel;

// An implementation that returns no string is read as the empty text.
const char* textOf(const GlString& s) { return s.text ? s.text->c_str() : ""; }

// The oldest accepted driver date of the vendor; false for vendors without one.
bool minimumDriverDate(GpuVendor vendor, const Policy& settings, std::int32_t& minimum) {
    switch (vendor) {
        case GpuVendor::Nvidia: minimum = settings.glNvDriverDate; return true;
        case GpuVendor::Amd: minimum = settings.glAmdDriverDate; return true;
        case GpuVendor::Intel: minimum = settings.glIntelDriverDate; return true;
        default: return false;
    }
}

// The version gate, the shading-language line, the driver-date check and the
// switchable-graphics rule.
void judgeVersionAndDriver(const GlRecord& record, const std::vector<AdapterInfo>& adapters, const GlMemoryGate& memory,
                           const Policy& settings, GlVerdict& verdict) {
    ReportLines& lines = verdict.lines;
    if (!glVersionAccepted(textOf(record.version))) {
        lines.print(L"\nerror: OpenGL version 4.5 is required !\n");
        return;
    }

    // No adapter of the vendor also ends here: its verdict is Insufficient.
    const AdapterInfo* adapter = findGlAdapter(adapters, record, verdict.vendor);
    if (memory.verdict == MemoryVerdict::Insufficient || adapter == nullptr) {
        verdict.bits |= LowMemory;
        return;
    }

    if (record.shadingLanguage.text) lines.print(L"GLSL version: %S\n", record.shadingLanguage.text->c_str());

    lines.print(L"\nChecking driver date...\n");
    lines.print(L"Check %s (%s) \ndriver version: %d.%d.%d.%d\n", adapter->caption, adapter->pnpDeviceId,
                adapter->driverVersion[0], adapter->driverVersion[1], adapter->driverVersion[2],
                adapter->driverVersion[3]);

    std::int32_t minimum = 0;
    if (!minimumDriverDate(verdict.vendor, settings, minimum)) {
        verdict.driverRejected = true;
    } else {
        lines.print(L"Checking driver date %d (required %d)...", static_cast<std::int32_t>(adapter->driverDate),
                    minimum);
        if (adapter->driverDate < static_cast<std::uint32_t>(minimum)) {
            lines.print(L"Failed !\n");
            verdict.driverRejected = true;
        } else {
            lines.print(L"OK\n");
            verdict.bits |= static_cast<ResultFlags>(verdict.vendor);
            if (memory.switchableCandidate) {
                verdict.bits |= SwitchableGraphics;
                lines.print(L"\nDynamic switchable graphics detected.\n\n");
            }
        }
    }
    // A rejected driver drops every bit set before it, this stage's included.
    if (verdict.driverRejected) verdict.bits = GlDriverRejected;

    if (memory.verdict == MemoryVerdict::Low) verdict.bits |= LowMemory;
}

// The vendor allowance and the closing line.
void judgeVendorAllowance(const Policy& settings, GlVerdict& verdict) {
    if (!settings.allowsGl(verdict.vendor)) {
        verdict.vendorRefused = true;
        verdict.bits = 0;
        verdict.lines.print(L"\nerror: The vendor is not supported !\n");
        verdict.lines.print(L"\n* OpenGL is NOT supported !\n");
    } else if (!verdict.driverRejected && (verdict.bits & GlVendorBits) != 0) {
        verdict.lines.print(L"\n* OpenGL is supported\n");
    } else {
        verdict.lines.print(L"\n* OpenGL is NOT supported !\n");
    }
}

}  // namespace

GpuVendor classifyGlVendor(const std::optional<std::string>& vendorText) {
    wchar_t copy[VendorCopyCapacity] = {};
    copyWide(copy, VendorCopyCapacity, widenBytes(vendorText ? *vendorText : std::string()));  // cut at 259
    lowerAscii(copy, VendorCopyCapacity);
    return classifyVendor(copy);
}

const AdapterInfo* findGlAdapter(const std::vector<AdapterInfo>& adapters, const GlRecord& record, GpuVendor glVendor) {
    return findAdapterOfDriver(adapters, glVendor, record.device, record.renderer.text);
}

GlMemoryGate judgeGlMemory(const AdapterInfo* adapter, GpuVendor glVendor, bool hasActiveIntel, ReportLines& lines) {
    GlMemoryGate gate;
    gate.switchableCandidate = hasActiveIntel && (glVendor == GpuVendor::Nvidia || glVendor == GpuVendor::Amd);

    if (adapter == nullptr) return gate;  // Insufficient, nothing printed

    lines.print(L"Memory size on %s is : %d MB", adapter->caption, static_cast<std::int32_t>(adapter->memoryMb));
    if (adapter->memoryMb >= OrMoreThresholdMb) lines.print(L" or more");
    lines.print(L"\n");

    if (glVendor == GpuVendor::Intel) {
        gate.verdict = MemoryVerdict::Sufficient;
    } else if (adapter->memoryMb < ErrorThresholdMb) {
        lines.print(L"Error! The memory is less than 2 GB !\n");
        gate.verdict = MemoryVerdict::Insufficient;
    } else if (adapter->memoryMb < WarningThresholdMb) {
        lines.print(L"Warning! The memory is less than 4 GB !\n");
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
    const auto c0 = static_cast<unsigned char>(version[0]);
    const auto c2 = static_cast<unsigned char>(version[2]);
    if (c0 < '4') return false;
    if (c0 == '4' && c2 < '5') return false;
    return true;
}

GlVerdict judgeOpenGl(const GlRecord& record, const std::vector<AdapterInfo>& adapters, bool hasActiveIntel,
                      const Policy& settings) {
    GlVerdict verdict;
    ReportLines& lines = verdict.lines;
    if (record.vendor.read) verdict.vendor = classifyGlVendor(record.vendor.text);

    switch (record.failure) {
        case GlFailure::Window: lines.print(L"error : Can't create window !\n"); return verdict;
        case GlFailure::ChoosePixelFormat: lines.print(L"error : ChoosePixelFormat fails !\n"); return verdict;
        case GlFailure::SetPixelFormat: lines.print(L"error : SetPixelFormat fails !\n"); return verdict;
        case GlFailure::Context: return verdict;  // no line, no bit
        case GlFailure::Nothing: break;
    }
    if (!record.vendor.read) return verdict;

    // The memory gate runs before the renderer string is printed, but the record already
    // holds everything that names the adapter.
    const GlMemoryGate memory =
        judgeGlMemory(findGlAdapter(adapters, record, verdict.vendor), verdict.vendor, hasActiveIntel, lines);
    lines.print(L"\nChecking OpenGL... \n");
    lines.print(L"GL Vendor : %S\n", textOf(record.vendor));
    if (!record.renderer.read) return verdict;
    lines.print(L"GL Renderer : %S\n", textOf(record.renderer));
    if (!record.version.read) return verdict;
    lines.print(L"GL Version : %S\n", textOf(record.version));
    if (!record.complete) return verdict;

    judgeVersionAndDriver(record, adapters, memory, settings, verdict);
    judgeVendorAllowance(settings, verdict);
    return verdict;
}

ResultFlags applyGlVerdict(ResultFlags flags, const GlVerdict& verdict) {
    if (verdict.vendorRefused) return 0;
    if (verdict.driverRejected) return verdict.bits;
    return flags | verdict.bits;
}
