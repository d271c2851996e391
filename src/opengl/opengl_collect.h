#pragma once
// The OpenGL collector: a hidden window with a legacy OpenGL context, and the
// implementation's identity strings read from it. It prints nothing and judges nothing;
// opengl_judge.h turns its record into report lines and bits.
//
// The collector is platform-free: it asks the window system and the OpenGL implementation for
// what it needs through GlWindowSystem, which opengl_wgl_win32.cpp and opengl_linux.cpp provide.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "opengl/opengl_record.h"

// The strings the collector reads with glGetString.
enum : unsigned {
    GlVendorString = 0x1F00,
    GlRendererString = 0x1F01,
    GlVersionString = 0x1F02,
    GlShadingLanguageVersionString = 0x8B8C,
    GlExtensionsString = 0x1F03,
};

// Whole-word match in a blank-separated extension list; a null list lists nothing.
bool extensionListed(const char* list, std::string_view name);

// The window system and the OpenGL implementation, as the collector uses them, in the
// order of its calls. Each implementation keeps its own handles.
class GlWindowSystem {
public:
    GlWindowSystem() = default;
    GlWindowSystem(const GlWindowSystem&) = delete;
    GlWindowSystem& operator=(const GlWindowSystem&) = delete;
    virtual ~GlWindowSystem() = default;

    // The hidden probe window: never shown, 100 by 100 at 0, 0.
    virtual bool createWindow() = 0;
    virtual bool getDeviceContext() = 0;
    // The pixel format for a double-buffered RGBA window with 32 colour bits and a 16-bit
    // depth buffer; 0 when the system offers none.
    virtual int choosePixelFormat() = 0;
    virtual bool setPixelFormat(int format) = 0;
    // A legacy rendering context on the device context (no version or profile asked for).
    virtual bool createContext() = 0;
    // Makes the context current on the calling thread; the outcome is not looked at.
    virtual void makeCurrent() = 0;
    // glGetString of the current context; null when the implementation returns no string.
    virtual const char* getString(unsigned name) { return reinterpret_cast<const char*>(getString_(name)); }
    // The device the current context runs on (GlRecord::device) as the implementation answered:
    // the collector drops the placeholders. This one answers the LUID; a window system with
    // queries of its own adds their answers.
    virtual DeviceIdentity queryDevice();
    virtual void makeNoneCurrent() = 0;
    virtual void deleteContext() = 0;
    // Destroys the probe window; called on every path, also when creating it failed.
    virtual void destroyWindow() = 0;

protected:
    using GlProc = void (*)();
    // An extension entry point by name (an OpenGL one of the current context); null where there is none.
    virtual GlProc procAddress(const char*) { return nullptr; }
    template <class Fn>
    Fn entryPoint(const char* name) { return reinterpret_cast<Fn>(procAddress(name)); }
    // glGetString of the window system's OpenGL library, bound before a context is made. x86-64 has
    // one calling convention, so this and the entry points that entryPoint casts are typed alike everywhere.
    const unsigned char* (*getString_)(unsigned int) = nullptr;
};

// Called with the record each time it has grown, so that a caller in another process can
// pass it on before the next driver call.
using GlProgress = std::function<void(const GlRecord&)>;

// Creates the window and the context, reads the four identity strings and then asks for the
// device the context runs on while the context is current, releases context and window. The
// shading-language string is read whatever the judge will make of it, because the judge
// needs the adapter list, which the collector does not have.
GlRecord collectOpenGl(GlWindowSystem& system, const GlProgress& progress = [](const GlRecord&) {});

// The collector over this platform's window system: WGL on Windows; GLX when an X display is
// reachable, else EGL, on Linux. Without one, the window could not be made.
GlRecord collectOpenGl(const GlProgress& progress = [](const GlRecord&) {});

#ifndef _WIN32
// The PCI address of the device that a DRM node ("/dev/dri/card1", "/dev/dri/renderD128")
// belongs to: its entry in /sys/class/drm leads to the device's folder, whose name is the
// address ("0000:01:00.0") when the device sits on the PCI bus. Nothing for a node of another
// bus or one sysfs does not know. Files are read below 'root' ("/" for the system).
std::optional<PciAddress> pciAddressOfDrmNode(const std::filesystem::path& root, std::string_view node);
#endif
