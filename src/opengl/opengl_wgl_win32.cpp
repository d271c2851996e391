// The OpenGL probe on Windows: WGL on a hidden "STATIC" window.
//
// opengl32.dll is not one of the system's known DLLs, so an import of it would be looked up
// in the program's folder first. It is loaded at run time from the system folder instead,
// and the wgl* functions and glGetString are taken from it. It is loaded before the pixel
// format is chosen, so that GDI's ChoosePixelFormat and SetPixelFormat, which call into
// opengl32.dll, find the copy already loaded; it stays loaded until the process ends.

#include <windows.h>

#include <cstdint>

#include "common/system.h"
#include "opengl/opengl_collect.h"

namespace {

using WglCreateContextFn = HGLRC(WINAPI*)(HDC);
using WglMakeCurrentFn = BOOL(WINAPI*)(HDC, HGLRC);
using WglDeleteContextFn = BOOL(WINAPI*)(HGLRC);
using GlGetStringFn = const unsigned char*(WINAPI*)(unsigned int);
using WglGetProcAddressFn = PROC(WINAPI*)(LPCSTR);

struct OpenGl32 {
    WglCreateContextFn createContext = nullptr;
    WglMakeCurrentFn makeCurrent = nullptr;
    WglDeleteContextFn deleteContext = nullptr;
    GlGetStringFn getString = nullptr;
    // For the device query only.
    WglGetProcAddressFn getProcAddress = nullptr;

    bool complete() const { return createContext && makeCurrent && deleteContext && getString; }
};

// opengl32.dll from the system folder; all entry points null when it can't be loaded.
OpenGl32 loadOpenGl32() {
    const SystemLibrary& module = keptLibrary(L"opengl32.dll");
    OpenGl32 gl;
    if (!module.loaded()) return gl;
    module.bind("wglCreateContext", gl.createContext);
    module.bind("wglMakeCurrent", gl.makeCurrent);
    module.bind("wglDeleteContext", gl.deleteContext);
    module.bind("glGetString", gl.getString);
    module.bind("wglGetProcAddress", gl.getProcAddress);
    return gl;
}

class WglWindowSystem final : public GlWindowSystem {
public:
    explicit WglWindowSystem(HINSTANCE instance) : instance_(instance) {}

    bool createWindow() override {
        window_ = CreateWindowExW(0, L"STATIC", L"tervask", 0, 0, 0, 100, 100, nullptr, nullptr, instance_, nullptr);
        return window_ != nullptr;
    }

    bool getDeviceContext() override {
        dc_ = GetDC(window_);
        return dc_ != nullptr;
    }

    int choosePixelFormat() override {
        // Without opengl32.dll GDI can offer no OpenGL pixel format either.
        gl_ = loadOpenGl32();
        if (!gl_.complete()) return 0;
        return ChoosePixelFormat(dc_, &request_);
    }

    bool setPixelFormat(int format) override { return SetPixelFormat(dc_, format, &request_) != FALSE; }

    bool createContext() override {
        context_ = gl_.createContext(dc_);
        return context_ != nullptr;
    }

    void makeCurrent() override { gl_.makeCurrent(dc_, context_); }

    const char* getString(unsigned name) override { return reinterpret_cast<const char*>(gl_.getString(name)); }

    void makeNoneCurrent() override { gl_.makeCurrent(nullptr, nullptr); }

    void deleteContext() override {
        gl_.deleteContext(context_);
        context_ = nullptr;
    }

    void destroyWindow() override {
        if (window_ != nullptr) DestroyWindow(window_);
        window_ = nullptr;
        dc_ = nullptr;
    }

private:
    GlProc procAddress(const char* name) override {
        if (gl_.getProcAddress == nullptr) return nullptr;
        const PROC entry = gl_.getProcAddress(name);
        // Some drivers answer a missing entry point with a small number or -1 instead of null.
        const auto value = reinterpret_cast<std::intptr_t>(entry);
        if (value >= -1 && value <= 3) return nullptr;
        return reinterpret_cast<GlProc>(entry);
    }

    static PIXELFORMATDESCRIPTOR pixelFormatRequest() {
        PIXELFORMATDESCRIPTOR pfd = {};
        pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
        pfd.nVersion = 1;
        pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        pfd.iPixelType = PFD_TYPE_RGBA;
        pfd.cColorBits = 32;
        pfd.cDepthBits = 16;
        pfd.iLayerType = PFD_MAIN_PLANE;
        return pfd;
    }

    HINSTANCE instance_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    OpenGl32 gl_;
    PIXELFORMATDESCRIPTOR request_ = pixelFormatRequest();
};

static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);
static_assert((PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER) == 0x25);

}  // namespace

std::unique_ptr<GlWindowSystem> openPlatformGlWindowSystem() {
    return std::make_unique<WglWindowSystem>(GetModuleHandleW(nullptr));
}
