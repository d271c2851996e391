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

class WglWindowSystem final : public GlWindowSystem {
public:
    WglWindowSystem() {
        request_.nSize = sizeof(PIXELFORMATDESCRIPTOR);
        request_.nVersion = 1;
        request_.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        request_.iPixelType = PFD_TYPE_RGBA;
        request_.cColorBits = 32;
        request_.cDepthBits = 16;
        request_.iLayerType = PFD_MAIN_PLANE;
    }

    bool createWindow() override {
        window_ = CreateWindowExW(0, L"STATIC", L"tervask", 0, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        return window_ != nullptr;
    }

    bool getDeviceContext() override {
        dc_ = GetDC(window_);
        return dc_ != nullptr;
    }

    int choosePixelFormat() override {
        // Without opengl32.dll GDI can offer no OpenGL pixel format either.
        const SystemLibrary& gl = keptLibrary(L"opengl32.dll");
        gl.bind("wglGetProcAddress", getProcAddress_);  // for the device query only
        if (!(gl.bind("wglCreateContext", createContext_) && gl.bind("wglMakeCurrent", makeCurrent_) &&
              gl.bind("wglDeleteContext", deleteContext_) && gl.bind("glGetString", getString_))) {
            return 0;
        }
        return ChoosePixelFormat(dc_, &request_);
    }

    bool setPixelFormat(int format) override { return SetPixelFormat(dc_, format, &request_) != FALSE; }

    bool createContext() override {
        context_ = createContext_(dc_);
        return context_ != nullptr;
    }

    void makeCurrent() override { makeCurrent_(dc_, context_); }

    void makeNoneCurrent() override { makeCurrent_(nullptr, nullptr); }

    void deleteContext() override { deleteContext_(context_); }

    void destroyWindow() override {
        if (window_ != nullptr) DestroyWindow(window_);
    }

private:
    GlProc procAddress(const char* name) override {
        if (getProcAddress_ == nullptr) return nullptr;
        const PROC entry = getProcAddress_(name);
        // Some drivers answer a missing entry point with a small number or -1 instead of null.
        const auto value = reinterpret_cast<std::intptr_t>(entry);
        if (value >= -1 && value <= 3) return nullptr;
        return reinterpret_cast<GlProc>(entry);
    }

    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    // opengl32.dll's entry points, bound when the pixel format is chosen.
    decltype(&wglCreateContext) createContext_ = nullptr;
    decltype(&wglMakeCurrent) makeCurrent_ = nullptr;
    decltype(&wglDeleteContext) deleteContext_ = nullptr;
    decltype(&wglGetProcAddress) getProcAddress_ = nullptr;
    PIXELFORMATDESCRIPTOR request_ = {};  // the pixel format asked for, filled in by the constructor
};

static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);
static_assert((PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER) == 0x25);

}  // namespace

GlRecord collectOpenGl(const GlProgress& progress) {
    WglWindowSystem system;
    return collectOpenGl(system, progress);
}
