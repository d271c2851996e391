#include "opengl/opengl_collect.h"

namespace {

void read(GlWindowSystem& system, unsigned name, GlString& into) {
    const char* text = system.getString(name);
    into.read = true;
    if (text != nullptr) into.text = text;
}

// The answers without their placeholders.
DeviceIdentity identityOf(const GlDeviceAnswers& answers) {
    DeviceIdentity identity;
    if (answers.luid && isLuid(*answers.luid)) identity.luid = answers.luid;
    if (answers.pciVendorId && answers.pciDeviceId && isPciId(*answers.pciVendorId) && isPciId(*answers.pciDeviceId)) {
        identity.pciVendorId = *answers.pciVendorId;
        identity.pciDeviceId = *answers.pciDeviceId;
    }
    if (answers.pciAddress) identity.pciAddress = parsePciAddress(*answers.pciAddress);
    return identity;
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
        record.device = identityOf(system.queryDevice());
        record.deviceRead = true;
        report(progress, record);
        system.makeNoneCurrent();
        system.deleteContext();
    }
    system.destroyWindow();
    record.complete = true;
    report(progress, record);
    return record;
}

bool extensionListed(const char* list, std::string_view name) {
    if (list == nullptr || name.empty()) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        if (rest.substr(0, blank) == name) return true;
        if (blank == std::string_view::npos) break;
        rest.remove_prefix(blank + 1);
    }
    return false;
}

GlDeviceAnswers GlWindowSystem::queryDevice() {
    GlDeviceAnswers answers;
    const char* extensions = getString(GlExtensionsString);
    if (!extensionListed(extensions, "GL_EXT_memory_object_win32") &&
        !extensionListed(extensions, "GL_EXT_semaphore_win32")) {
        return answers;
    }
    // x86-64 has one calling convention, so the entry point is called alike on every platform.
    using GetUnsignedBytevFn = void (*)(unsigned int, unsigned char*);
    if (auto get = reinterpret_cast<GetUnsignedBytevFn>(procAddress("glGetUnsignedBytevEXT"))) {
        AdapterLuid luid{};
        get(0x9599, luid.data());  // GL_DEVICE_LUID_EXT
        answers.luid = luid;
    }
    return answers;
}

GlRecord collectOpenGl(const GlProgress& progress) {
    if (std::unique_ptr<GlWindowSystem> system = openPlatformGlWindowSystem()) return collectOpenGl(*system, progress);
    GlRecord record;
    record.failure = GlFailure::Window;
    record.complete = true;
    report(progress, record);
    return record;
}
