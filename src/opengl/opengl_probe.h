#pragma once
// The OpenGL probe: a hidden window with a legacy OpenGL context, the implementation's
// identity strings, and the acceptance checks that set the OpenGL bits of the result mask.
//
// The probe itself is platform-free; it asks the window system and the OpenGL
// implementation for what it needs through GlWindowSystem. Windows provides it with WGL
// (wgl_context_win32.cpp), Linux with GLX or EGL (glx_context_linux.cpp,
// egl_context_linux.cpp).

#include <vector>

#include "common/result_flags.h"
#include "settings/settings.h"
#include "common/adapter.h"

// The strings the probe reads with glGetString.
enum : unsigned {
    GlVendorString = 0x1F00,
    GlRendererString = 0x1F01,
    GlVersionString = 0x1F02,
    GlShadingLanguageVersionString = 0x8B8C,
};

// The window system and the OpenGL implementation, as the probe uses them, in the order
// of the probe's calls. Each implementation keeps its own handles.
class GlWindowSystem {
public:
    virtual ~GlWindowSystem() = default;

    // The hidden probe window: never shown, 100 by 100 at 0, 0.
    virtual bool createWindow() = 0;
    // The window's device context.
    virtual bool getDeviceContext() = 0;
    // The pixel format for a double-buffered RGBA window with 32 colour bits and a 16-bit
    // depth buffer; 0 when the system offers none.
    virtual int choosePixelFormat() = 0;
    // Sets the chosen format on the device context.
    virtual bool setPixelFormat(int format) = 0;
    // A legacy rendering context on the device context (no version or profile asked for).
    virtual bool createContext() = 0;
    // Makes the context current on the calling thread; the probe does not look at the outcome.
    virtual void makeCurrent() = 0;
    // glGetString of the current context; null when the implementation returns no string.
    virtual const char* getString(unsigned name) = 0;
    // Makes no context current.
    virtual void makeNoneCurrent() = 0;
    virtual void deleteContext() = 0;
    // Destroys the probe window; called on every path, also when creating it failed.
    virtual void destroyWindow() = 0;
};

// Runs the probe over a window system: creates the window and the context, classifies the
// vendor text, judges the first adapter of that vendor in 'adapters' against the settings,
// changes 'flags' and returns the OpenGL vendor code (Unknown when no context was made).
GpuVendor probeOpenGl(GlWindowSystem& system, const std::vector<AdapterInfo>& adapters, bool hasActiveIntel,
                      const DiagSettings& settings, ResultFlags& flags);

// The probe on this platform's window system, judging AdapterList. 'instance' is the
// program's instance handle (Windows); other platforms ignore it.
GpuVendor probeOpenGl(void* instance, bool hasActiveIntel, const DiagSettings& settings, ResultFlags& flags);
