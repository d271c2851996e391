/*
 * Walks a GlWindowSystem through window, pixel format and context, and stores the driver's answers
 * in a GlRecord. The first step that fails sets the failure and skips the rest, but the window is
 * still destroyed and progress called a last time. The base queryDevice supplies the LUID, which
 * collectOpenGl then filters.
 */
#include "opengl/opengl_collect.h"

#include <string>
#include <utility>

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
        progress(record);
        for (const auto& [name, field] : {std::pair{GlVendorString, &GlRecord::vendor},
                                          std::pair{GlRendererString, &GlRecord::renderer},
                                          std::pair{GlVersionString, &GlRecord::version},
                                          std::pair{GlShadingLanguageVersionString, &GlRecord::shadingLanguage}}) {
            GlString& into = record.*field;
            const char* text = system.getString(name);
            // Set even for a null answer, which tells a driver that returned no string from a call
            // that never came back.
            into.read = true;
            if (text != nullptr) into.text = text;
            progress(record);
        }
        // A placeholder is no identity: an all-zero LUID, or IDs that are not both PCI IDs.
        record.device = system.queryDevice();
        if (record.device.luid && !isLuid(*record.device.luid)) record.device.luid.reset();
        // One bad ID clears both, so a vendor is never kept without its device.
        if (!isPciId(record.device.pciVendorId) || !isPciId(record.device.pciDeviceId)) {
            record.device.pciVendorId = 0;
            record.device.pciDeviceId = 0;
        }
        record.deviceRead = true;
        progress(record);
        system.makeNoneCurrent();
        system.deleteContext();
    }
    system.destroyWindow();
    // Set after a failed step too: the run reached its end, whether or not it succeeded.
    record.complete = true;
    progress(record);
    return record;
}

bool extensionListed(const char* list, std::string_view name) {
    if (list == nullptr || name.empty()) return false;
    // The added blanks let the first and last words match, while "GL_EXT_semaphore" is not found
    // inside "GL_EXT_semaphore_win32".
    return (' ' + std::string(list) + ' ').find(' ' + std::string(name) + ' ') != std::string::npos;
}

DeviceIdentity GlWindowSystem::queryDevice() {
    DeviceIdentity answers;
    const char* extensions = getString(GlExtensionsString);
    // Either extension brings the LUID query, so only the absence of both ends here.
    if (!extensionListed(extensions, "GL_EXT_memory_object_win32") &&
        !extensionListed(extensions, "GL_EXT_semaphore_win32")) {
        return answers;
    }
    if (auto get = entryPoint<void (*)(unsigned int, unsigned char*)>("glGetUnsignedBytevEXT")) {
        AdapterLuid luid{};
        get(0x9599, luid.data());  // GL_DEVICE_LUID_EXT
        answers.luid = luid;
    }
    return answers;
}
