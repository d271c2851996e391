/*
 * Walks a window system through set-up, stops at the first step that fails, and reads the identity
 * strings only once a context is current. The progress callback gets a snapshot before the first
 * string is asked for and after each answer, so whoever listens still knows how far the probe got
 * if a driver call never returns.
 */
#include "opengl/opengl_probe.h"

namespace {

void read(GlWindowSystem& system, unsigned name, GlString& into) {
    const char* text = system.getString(name);
    into.read = true;
    if (text != nullptr) into.text = text;
}

void report(const GlProgress& progress, const GlRecord& record) {
    if (progress) progress(record);
}

}  // namespace

GlRecord collectOpenGl(GlWindowSystem& system, const GlProgress& progress) {
    GlRecord record;
    if (!system.createWindow() || !system.getDeviceContext()) {
        record.failure = GlFailure::Window;
    } else if (const int format = system.choosePixelFormat(); format == 0) {
        record.failure = GlFailure::ChoosePixelFormat;
    } else if (!system.setPixelFormat(format)) {
        record.failure = GlFailure::SetPixelFormat;
    } else if (!system.createContext()) {
        record.failure = GlFailure::Context;
    } else {
        system.makeCurrent();
        report(progress, record);
        read(system, GlVendorString, record.vendor);
        report(progress, record);
        read(system, GlRendererString, record.renderer);
        report(progress, record);
        read(system, GlVersionString, record.version);
        report(progress, record);
        read(system, GlShadingLanguageVersionString, record.shadingLanguage);
        report(progress, record);
        system.makeNoneCurrent();
        system.deleteContext();
    }
    system.destroyWindow();
    // Set after a failed set-up step too: it marks a run that finished, and 'failure' tells
    // whether it succeeded.
    record.complete = true;
    report(progress, record);
    return record;
}

GlRecord collectOpenGl(const GlProgress& progress) {
    std::unique_ptr<GlWindowSystem> system = openPlatformGlWindowSystem();
    return collectOpenGl(*system, progress);
}
