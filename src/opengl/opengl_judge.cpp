#include "opengl/opengl_judge.h"

#include <cstring>

#include "common/text.h"

namespace {

// Memory thresholds in MB.
constexpr std::uint32_t OrMoreThresholdMb = 4095;  // the largest size a 32-bit byte count gives
constexpr std::uint32_t ErrorThresholdMb = 2000;
constexpr std::uint32_t WarningThresholdMb = 4000;

// An implementation that returns no string is read as the empty text.
const char* textOf(const GlString& s) { return s.text ? s.text->c_str() : ""; }

// True when the version text is 4.5 or later. Characters, not numbers, are compared: the
// first and the third, so "10.0" and "4.10" fail; the second (normally the point) is not
// looked at, and a text shorter than three characters fails.
bool versionAccepted(const char* version) {
    const auto* v = reinterpret_cast<const unsigned char*>(version);
    return std::strlen(version) >= 3 && (v[0] > '4' || (v[0] == '4' && v[2] >= '5'));
}

// The oldest accepted driver date of the vendor; nothing for vendors without one.
std::optional<std::int32_t> minimumDriverDate(GpuVendor vendor, const Policy& policy) {
    switch (vendor) {
        case GpuVendor::Nvidia: return policy.glNvDriverDate;
        case GpuVendor::Amd: return policy.glAmdDriverDate;
        case GpuVendor::Intel: return policy.glIntelDriverDate;
        default: return std::nullopt;
    }
}

// What the driver rules are matched against: the judged adapter's device ID, driver version
// and date, the OpenGL vendor and the renderer text. An NVIDIA adapter on Windows that kept the
// system's version form (an inactive one) is compared in NVIDIA's numbering, like the others.
RuleFacts glRuleFacts(const GlRecord& record, const AdapterInfo& adapter, GpuVendor vendor) {
    RuleFacts facts;
    facts.api = RuleApi::OpenGl;
    facts.vendor = vendor;
    facts.deviceId = adapter.identity.pciDeviceId;
    AdapterInfo numbered = adapter;
    if (thisOs() == RuleOs::Windows && !adapter.active && adapter.vendor == GpuVendor::Nvidia) {
        toNvidiaNumbering(numbered.driverVersion);
    }
    for (const std::int32_t part : numbered.driverVersion) facts.driverVersion.push_back(static_cast<std::uint32_t>(part));
    facts.driverDate = adapter.driverDate;
    facts.name = textOf(record.renderer);
    return facts;
}

// The memory gate of the OpenGL adapter, added to the verdict: Insufficient without an adapter;
// an Intel driver is Sufficient whatever the memory. It runs before the renderer string is
// printed, but the record already holds everything that names the adapter.
Check<GlCheck> judgeMemory(const GlRecord& record, const std::vector<AdapterInfo>& adapters, GlVerdict& verdict) {
    const AdapterPick pick = pickAdapterOfDriver(adapters, verdict.vendor, record.device, record.renderer.text);
    Check<GlCheck>& check = addCheck(verdict.checks, GlCheck::Memory, false);
    check.adapter = pick.index;
    check.adapterChoice = pick.choice;
    check.grade = MemoryVerdict::Insufficient;
    if (pick.index) {
        const std::uint32_t memoryMb = adapters[*pick.index].memoryMb;
        check.actual = CheckValue::of(memoryMb);
        if (verdict.vendor == GpuVendor::Intel) {
            check.grade = MemoryVerdict::Sufficient;
        } else {
            check.required = CheckValue::of(ErrorThresholdMb);
            if (memoryMb >= WarningThresholdMb) check.grade = MemoryVerdict::Sufficient;
            else if (memoryMb >= ErrorThresholdMb) check.grade = MemoryVerdict::Low;
        }
    }
    check.passed = check.grade != MemoryVerdict::Insufficient;
    return check;
}

// The version gate, the driver-date check and the switchable-graphics rule.
void judgeVersionAndDriver(const GlRecord& record, const RunFacts& facts, const Check<GlCheck>& memory,
                           GlVerdict& verdict) {
    const bool versionPassed = versionAccepted(textOf(record.version));
    addCheck(verdict.checks, GlCheck::Version, versionPassed, CheckValue::of(textOf(record.version)),
             CheckValue::of("4.5"));
    if (!versionPassed) return;

    // No adapter of the vendor also ends here: its verdict is Insufficient.
    if (*memory.grade == MemoryVerdict::Insufficient) {
        verdict.bits |= LowMemory;
        return;
    }

    const AdapterInfo& adapter = facts.adapters[*memory.adapter];
    const std::optional<std::int32_t> minimum = minimumDriverDate(verdict.vendor, facts.policy);
    const bool datePassed = minimum && adapter.driverDate >= static_cast<std::uint32_t>(*minimum);
    Check<GlCheck>& date = addCheck(verdict.checks, GlCheck::DriverDate, datePassed, CheckValue::of(adapter.driverDate),
                                    minimum ? CheckValue::of(*minimum) : CheckValue{});
    date.adapter = memory.adapter;
    date.adapterChoice = memory.adapterChoice;

    // The driver rules that match this driver: a reject fails the driver as a failed date does.
    bool ruleRejected = false;
    for (RuleHit& hit : matchRules(*facts.rules, glRuleFacts(record, adapter, verdict.vendor))) {
        Check<GlCheck>& rule = addCheck(verdict.checks, GlCheck::DriverRule, hit.action != RuleAction::Reject);
        ruleRejected = ruleRejected || !rule.passed;
        rule.rule = std::move(hit);
    }

    if (datePassed && !ruleRejected) {
        verdict.bits |= static_cast<ResultFlags>(verdict.vendor);
        // An NVIDIA or AMD OpenGL driver while an Intel adapter is active.
        const bool switchable =
            facts.hasActiveIntel && (verdict.vendor == GpuVendor::Nvidia || verdict.vendor == GpuVendor::Amd);
        addCheck(verdict.checks, GlCheck::SwitchableGraphics, switchable);
        if (switchable) verdict.bits |= SwitchableGraphics;
    } else {
        verdict.bits = GlDriverRejected;
    }

    if (*memory.grade == MemoryVerdict::Low) verdict.bits |= LowMemory;
}

}  // namespace

GlVerdict judgeOpenGl(const GlRecord& record, const RunFacts& facts) {
    GlVerdict verdict;
    if (record.vendor.read) {
        // The vendor code of the vendor text, lowered and classified from its first 259
        // characters; a null string reads as the empty text.
        wchar_t copy[260] = {};
        copyWide(copy, std::size(copy), widenBytes(textOf(record.vendor)));
        lowerAscii(copy, std::size(copy));
        verdict.vendor = classifyVendor(copy);
    }
    if (record.failure != GlFailure::Nothing || !record.vendor.read) return verdict;

    const Check<GlCheck> memory = judgeMemory(record, facts.adapters, verdict);
    if (!record.renderer.read || !record.version.read || !record.complete) return verdict;

    judgeVersionAndDriver(record, facts, memory, verdict);
    const bool allowed = facts.policy.allowsGl(verdict.vendor);
    addCheck(verdict.checks, GlCheck::VendorAllowed, allowed, CheckValue::of(nameOf(verdict.vendor)));
    if (!allowed) verdict.bits = 0;
    return verdict;
}

ReportLines renderOpenGl(const GlRecord& record, const GlVerdict& verdict, const RunFacts& facts) {
    ReportLines lines;
    switch (record.failure) {
        case GlFailure::Window: lines.print(L"error : Can't create window !\n"); return lines;
        case GlFailure::ChoosePixelFormat: lines.print(L"error : ChoosePixelFormat fails !\n"); return lines;
        case GlFailure::SetPixelFormat: lines.print(L"error : SetPixelFormat fails !\n"); return lines;
        case GlFailure::Context: return lines;  // no line
        case GlFailure::Nothing: break;
    }
    if (!record.vendor.read) return lines;

    // The memory lines come before the identity lines; nothing without an adapter.
    const Check<GlCheck>* memory = findCheck(verdict.checks, GlCheck::Memory);
    if (memory != nullptr && memory->adapter) {
        const AdapterInfo& adapter = facts.adapters[*memory->adapter];
        lines.print(L"Memory size on %s is : %d MB", adapter.caption, static_cast<std::int32_t>(adapter.memoryMb));
        if (adapter.memoryMb >= OrMoreThresholdMb) lines.print(L" or more");
        lines.print(L"\n");
        // An Intel driver is compared with no size.
        if (memory->required.kind != CheckValue::Kind::None) {
            if (memory->grade == MemoryVerdict::Insufficient) lines.print(L"Error! The memory is less than 2 GB !\n");
            if (memory->grade == MemoryVerdict::Low) lines.print(L"Warning! The memory is less than 4 GB !\n");
        }
    }
    lines.print(L"\nChecking OpenGL... \n");
    lines.print(L"GL Vendor : %S\n", textOf(record.vendor));
    if (record.renderer.read) lines.print(L"GL Renderer : %S\n", textOf(record.renderer));
    if (record.renderer.read && record.version.read) lines.print(L"GL Version : %S\n", textOf(record.version));

    for (const Check<GlCheck>& check : verdict.checks) {
        switch (check.id) {
            case GlCheck::Memory:
                break;  // above
            case GlCheck::Version:
                if (!check.passed) lines.print(L"\nerror: OpenGL version 4.5 is required !\n");
                break;
            case GlCheck::DriverDate: {
                // Judged only with an adapter: the memory check's.
                const AdapterInfo& adapter = facts.adapters[*check.adapter];
                if (record.shadingLanguage.text) lines.print(L"GLSL version: %S\n", record.shadingLanguage.text->c_str());
                lines.print(L"\nChecking driver date...\n");
                lines.print(L"Check %s (%s) \ndriver version: %d.%d.%d.%d\n", adapter.caption, adapter.pnpDeviceId,
                            adapter.driverVersion[0], adapter.driverVersion[1], adapter.driverVersion[2],
                            adapter.driverVersion[3]);
                // A vendor without a minimum date shows no date line.
                if (check.required.kind != CheckValue::Kind::Number) break;
                lines.print(L"Checking driver date %d (required %d)...", static_cast<std::int32_t>(check.actual.number),
                            static_cast<std::int32_t>(check.required.number));
                if (check.passed) lines.print(L"OK\n");
                else lines.print(L"Failed !\n");
                break;
            }
            case GlCheck::DriverRule:
                renderRuleHit(*check.rule, lines);
                break;
            case GlCheck::SwitchableGraphics:
                if (check.passed) lines.print(L"\nDynamic switchable graphics detected.\n\n");
                break;
            case GlCheck::VendorAllowed:
                if (!check.passed) lines.print(L"\nerror: The vendor is not supported !\n");
                // A rejected driver's bits hold no vendor.
                if (check.passed && (verdict.bits & (GlNvidia | GlAmd | GlIntel)) != 0) {
                    lines.print(L"\n* OpenGL is supported\n");
                } else {
                    lines.print(L"\n* OpenGL is NOT supported !\n");
                }
                break;
        }
    }
    return lines;
}

ResultFlags applyGlVerdict(ResultFlags flags, const GlVerdict& verdict) {
    const Check<GlCheck>* allowed = findCheck(verdict.checks, GlCheck::VendorAllowed);
    if (allowed != nullptr && !allowed->passed) return 0;
    if (verdict.bits & GlDriverRejected) return verdict.bits;
    return flags | verdict.bits;
}
