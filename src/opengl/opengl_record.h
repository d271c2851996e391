#pragma once
// What the OpenGL collector brings back: how far the hidden window and its context got,
// and the implementation's identity strings as returned. Plain data: the judge reads it,
// and a probe process hands it to the run through the record encoding.

#include <cstdint>
#include <optional>
#include <string>

#include "common/device_identity.h"
#include "common/record_fields.h"
#include "common/wire.h"

// The step of the window and context set-up that failed.
enum class GlFailure : std::uint8_t {
    Nothing = 0,              // every step succeeded and a context was made current
    Window = 1,             // Windows: CreateWindowExW or GetDC; Linux: the X window (GLX) or the EGL display
    ChoosePixelFormat = 2,  // Windows: ChoosePixelFormat gave 0 (or opengl32.dll missing); Linux: no GLX visual / EGL config
    SetPixelFormat = 3,     // Windows: SetPixelFormat; Linux: the window re-created with the visual (GLX) or the pbuffer (EGL)
    Context = 4,            // Windows: wglCreateContext; Linux: glXCreateContext / eglCreateContext
};
constexpr const char* nameOf(GlFailure failure) {
    switch (failure) {
        case GlFailure::Nothing: return "none";
        case GlFailure::Window: return "window";
        case GlFailure::ChoosePixelFormat: return "choosePixelFormat";
        case GlFailure::SetPixelFormat: return "setPixelFormat";
        case GlFailure::Context: return "context";
    }
    return nullptr;
}

// One glGetString answer. 'read' tells a string not asked for yet (a record cut short) from
// one asked for; 'text' is empty (nullopt) when the implementation returned a null pointer.
struct GlString {
    bool read = false;
    std::optional<std::string> text;
    bool operator==(const GlString&) const = default;
};

template <typename R, typename Visit>
    requires RecordOf<R, GlString>
constexpr void forEachField(R& s, Visit&& visit) {
    visit("read", s.read);
    visit("text", s.text);
}
static_assert(recordListsEveryField<GlString>());

struct GlRecord {
    GlFailure failure = GlFailure::Nothing;  // the set-up step that failed, if any (see GlFailure)
    GlString vendor;                      // glGetString(GL_VENDOR); Windows through opengl32.dll, Linux through libGL/libOpenGL or EGL
    GlString renderer;                    // glGetString(GL_RENDERER), same source
    GlString version;                     // glGetString(GL_VERSION), same source
    GlString shadingLanguage;             // glGetString(GL_SHADING_LANGUAGE_VERSION), same source
    // The device the context runs on, asked after the strings while the context is current
    // ('deviceRead' once asked); every part empty that the implementation does not offer or
    // answers with a placeholder:
    //   luid: glGetUnsignedBytevEXT(GL_DEVICE_LUID_EXT), when GL_EXT_memory_object_win32 or
    //         GL_EXT_semaphore_win32 is listed in GL_EXTENSIONS (any platform);
    //   pciVendorId, pciDeviceId: GLX_MESA_query_renderer's glXQueryCurrentRendererIntegerMESA
    //         (GLX_RENDERER_VENDOR_ID_MESA, GLX_RENDERER_DEVICE_ID_MESA), Linux with GLX;
    //   pciAddress: the EGL display's device (EGL_EXT_device_query), its DRM device file
    //         (EGL_EXT_device_drm) and that node's PCI device in sysfs, Linux with EGL.
    bool deviceRead = false;
    DeviceIdentity device;
    bool complete = false;                // the collector returned normally: context and window released
    bool operator==(const GlRecord&) const = default;
};

// Every field of the record, once, in wire order.
template <typename R, typename Visit>
    requires RecordOf<R, GlRecord>
constexpr void forEachField(R& r, Visit&& visit) {
    visit("failure", r.failure);
    visit("vendor", r.vendor);
    visit("renderer", r.renderer);
    visit("version", r.version);
    visit("shadingLanguage", r.shadingLanguage);
    visit("deviceRead", r.deviceRead);
    visit("device", r.device);
    visit("complete", r.complete);
}
static_assert(recordListsEveryField<GlRecord>());

inline void encodeGlRecord(const GlRecord& record, WireWriter& out) { out.write(record); }
// False when the bytes do not hold a whole record.
inline bool decodeGlRecord(WireReader& in, GlRecord& record) { return readFields(in, record); }
