#include "opengl/opengl_probe.h"

#include <string_view>

#include "common/report.h"
#include "common/text.h"
#include "opengl/opengl_checks.h"

namespace {

// The vendor text is copied for classification into this many wide characters.
constexpr std::size_t VendorCopyCapacity = 260;

// An implementation that returns no string is read as the empty text.
const char* textOrEmpty(const char* text) { return text != nullptr ? text : ""; }

GpuVendor classifyGlVendor(const char* vendorText) {
    wchar_t copy[VendorCopyCapacity] = {};
    copyWide(copy, VendorCopyCapacity, widenBytes(vendorText));  // cut at 259 characters
    lowerAscii(copy, VendorCopyCapacity);
    return classifyVendor(copy);
}

// From the current context to the released one: identity, checks, release, allowance.
GpuVendor identifyAndCheck(GlWindowSystem& system, const std::vector<AdapterInfo>& adapters, bool hasActiveIntel,
                           const DiagSettings& settings, ResultFlags& flags) {
    const char* vendorText = textOrEmpty(system.getString(GlVendorString));
    const GpuVendor glVendor = classifyGlVendor(vendorText);

    const GlMemoryGate memory = checkGlMemory(adapters, glVendor, hasActiveIntel);

    reportPrint(L"\nChecking OpenGL... \n");
    reportPrint(L"GL Vendor : %S\n", vendorText);
    reportPrint(L"GL Renderer : %S\n", textOrEmpty(system.getString(GlRendererString)));
    const char* version = textOrEmpty(system.getString(GlVersionString));
    reportPrint(L"GL Version : %S\n", version);

    checkGlVersionAndDriver(system, adapters, glVendor, version, memory, settings, flags);

    system.makeNoneCurrent();
    system.deleteContext();

    checkGlVendorAllowance(glVendor, settings, flags);
    return glVendor;
}

}  // namespace

GpuVendor probeOpenGl(GlWindowSystem& system, const std::vector<AdapterInfo>& adapters, bool hasActiveIntel,
                      const DiagSettings& settings, ResultFlags& flags) {
    GpuVendor glVendor = GpuVendor::Unknown;
    if (!system.createWindow() || !system.getDeviceContext()) {
        reportPrint(L"error : Can't create window !\n");
    } else if (const int format = system.choosePixelFormat(); format == 0) {
        reportPrint(L"error : ChoosePixelFormat fails !\n");
    } else if (!system.setPixelFormat(format)) {
        reportPrint(L"error : SetPixelFormat fails !\n");
    } else if (system.createContext()) {
        system.makeCurrent();
        glVendor = identifyAndCheck(system, adapters, hasActiveIntel, settings, flags);
    }
    system.destroyWindow();
    return glVendor;
}
