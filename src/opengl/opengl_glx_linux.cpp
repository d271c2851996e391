// The OpenGL probe on an X display: GLX on an unmapped window, and the window system of
// Linux: GLX when an X display is reachable, EGL otherwise. libX11 and libGL are loaded at
// run time, so a machine without them still gets its report; they stay loaded until the
// process ends.

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "opengl/opengl_platform_linux.h"

namespace {

struct XlibGlx {
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XCreateWindow) createWindow = nullptr;
    decltype(&XDestroyWindow) destroyWindow = nullptr;
    decltype(&XCreateColormap) createColormap = nullptr;
    decltype(&XFreeColormap) freeColormap = nullptr;
    decltype(&XVisualIDFromVisual) visualId = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&glXQueryExtension) queryExtension = nullptr;
    decltype(&glXChooseVisual) chooseVisual = nullptr;
    decltype(&glXCreateContext) createContext = nullptr;
    decltype(&glXMakeCurrent) makeCurrent = nullptr;
    decltype(&glXDestroyContext) destroyContext = nullptr;
    decltype(&glGetString) getString = nullptr;
    // For the device query only; a library without them still makes the probe.
    decltype(&glXQueryExtensionsString) queryExtensionsString = nullptr;
    decltype(&glXGetProcAddressARB) getProcAddress = nullptr;

    bool load() {
        const SystemLibrary& x11 = keptLibrary("libX11.so.6");
        if (!x11.loaded()) return false;
        const SystemLibrary& gl = keptLibrary("libGL.so.1");
        if (!gl.loaded()) return false;
        if (!(x11.bind("XOpenDisplay", openDisplay) && x11.bind("XCloseDisplay", closeDisplay) &&
              x11.bind("XCreateWindow", createWindow) && x11.bind("XDestroyWindow", destroyWindow) &&
              x11.bind("XCreateColormap", createColormap) && x11.bind("XFreeColormap", freeColormap) &&
              x11.bind("XVisualIDFromVisual", visualId) && x11.bind("XSync", sync) &&
              x11.bind("XSetErrorHandler", setErrorHandler) && x11.bind("XFree", free) &&
              gl.bind("glXQueryExtension", queryExtension) && gl.bind("glXChooseVisual", chooseVisual) &&
              gl.bind("glXCreateContext", createContext) && gl.bind("glXMakeCurrent", makeCurrent) &&
              gl.bind("glXDestroyContext", destroyContext) && gl.bind("glGetString", getString))) {
            return false;
        }
        gl.bind("glXQueryExtensionsString", queryExtensionsString);
        gl.bind("glXGetProcAddressARB", getProcAddress);
        return true;
    }
};

// X reports errors asynchronously to a handler whose default ends the process; the probe
// records them instead and looks after each synchronised request.
bool xErrorSeen = false;

int recordXError(Display*, XErrorEvent*) {
    xErrorSeen = true;
    return 0;
}

class GlxWindowSystem final : public GlWindowSystem {
public:
    GlxWindowSystem(const XlibGlx& x, Display* display) : x_(x), display_(display) {
        previousHandler_ = x_.setErrorHandler(recordXError);
    }

    ~GlxWindowSystem() override {
        if (visual_ != nullptr) x_.free(visual_);
        x_.closeDisplay(display_);
        x_.setErrorHandler(previousHandler_);
    }

    GlxWindowSystem(const GlxWindowSystem&) = delete;
    GlxWindowSystem& operator=(const GlxWindowSystem&) = delete;

    bool createWindow() override {
        // Never mapped, so never shown.
        xErrorSeen = false;
        window_ = x_.createWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, 0, nullptr);
        return window_ != None;
    }

    bool getDeviceContext() override {
        // The window's drawable on the display connection; it is usable once the server
        // has taken the window without an error.
        x_.sync(display_, False);
        return !xErrorSeen;
    }

    int choosePixelFormat() override {
        // Double-buffered RGBA with the largest colour buffer there is and a depth buffer
        // of at least 16 bits.
        int request[] = {GLX_RGBA,      GLX_DOUBLEBUFFER, GLX_RED_SIZE,   1, GLX_GREEN_SIZE, 1,
                         GLX_BLUE_SIZE, 1,                GLX_DEPTH_SIZE, 16, None};
        visual_ = x_.chooseVisual(display_, DefaultScreen(display_), request);
        if (visual_ == nullptr) return 0;
        return static_cast<int>(visual_->visualid);
    }

    bool setPixelFormat(int format) override {
        // X fixes a window's visual when the window is created: when the chosen visual is
        // not the one the window has, the probe window is made anew with it.
        if (visual_ == nullptr || static_cast<int>(visual_->visualid) != format) return false;
        Visual* current = DefaultVisual(display_, DefaultScreen(display_));
        if (x_.visualId(current) == visual_->visualid) return true;

        xErrorSeen = false;
        const Window root = DefaultRootWindow(display_);
        colormap_ = x_.createColormap(display_, root, visual_->visual, AllocNone);
        XSetWindowAttributes attributes = {};
        attributes.colormap = colormap_;
        attributes.border_pixel = 0;
        const Window replacement = x_.createWindow(display_, root, 0, 0, 100, 100, 0, visual_->depth, InputOutput,
                                                   visual_->visual, CWColormap | CWBorderPixel, &attributes);
        x_.sync(display_, False);
        if (replacement == None || xErrorSeen) {
            if (replacement != None) x_.destroyWindow(display_, replacement);
            return false;
        }
        x_.destroyWindow(display_, window_);
        window_ = replacement;
        return true;
    }

    bool createContext() override {
        xErrorSeen = false;
        context_ = x_.createContext(display_, visual_, nullptr, True);
        x_.sync(display_, False);
        if (context_ != nullptr && xErrorSeen) {
            x_.destroyContext(display_, context_);
            context_ = nullptr;
        }
        return context_ != nullptr;
    }

    void makeCurrent() override { x_.makeCurrent(display_, window_, context_); }

    const char* getString(unsigned name) override { return reinterpret_cast<const char*>(x_.getString(name)); }

    GlDeviceAnswers queryDevice() override {
        GlDeviceAnswers answers = GlWindowSystem::queryDevice();
        if (x_.queryExtensionsString != nullptr &&
            extensionListed(x_.queryExtensionsString(display_, DefaultScreen(display_)), "GLX_MESA_query_renderer")) {
            if (auto query = reinterpret_cast<QueryRendererIntegerFn>(procAddress("glXQueryCurrentRendererIntegerMESA"))) {
                unsigned int value = 0;
                if (query(RendererVendorId, &value)) answers.pciVendorId = value;
                value = 0;
                if (query(RendererDeviceId, &value)) answers.pciDeviceId = value;
            }
        }
        return answers;
    }

    void makeNoneCurrent() override { x_.makeCurrent(display_, None, nullptr); }

    void deleteContext() override {
        x_.destroyContext(display_, context_);
        context_ = nullptr;
    }

    void destroyWindow() override {
        if (window_ != None) x_.destroyWindow(display_, window_);
        window_ = None;
        if (colormap_ != None) x_.freeColormap(display_, colormap_);
        colormap_ = None;
        x_.sync(display_, False);
    }

private:
    using QueryRendererIntegerFn = Bool (*)(int, unsigned int*);
    static constexpr int RendererVendorId = 0x8183;  // GLX_RENDERER_VENDOR_ID_MESA
    static constexpr int RendererDeviceId = 0x8184;  // GLX_RENDERER_DEVICE_ID_MESA

    GlProc procAddress(const char* name) override {
        if (x_.getProcAddress == nullptr) return nullptr;
        return x_.getProcAddress(reinterpret_cast<const GLubyte*>(name));
    }

    XlibGlx x_;
    Display* display_;
    XErrorHandler previousHandler_ = nullptr;
    Window window_ = None;
    Colormap colormap_ = None;
    XVisualInfo* visual_ = nullptr;
    GLXContext context_ = nullptr;
};

// GLX on an unmapped X window, when an X display is reachable and offers GLX.
std::unique_ptr<GlWindowSystem> openGlxWindowSystem() {
    XlibGlx x;
    if (!x.load()) return nullptr;
    Display* display = x.openDisplay(nullptr);
    if (display == nullptr) return nullptr;
    int errorBase = 0;
    int eventBase = 0;
    if (!x.queryExtension(display, &errorBase, &eventBase)) {
        x.closeDisplay(display);
        return nullptr;
    }
    return std::make_unique<GlxWindowSystem>(x, display);
}

}  // namespace

std::unique_ptr<GlWindowSystem> openPlatformGlWindowSystem() {
    if (std::unique_ptr<GlWindowSystem> glx = openGlxWindowSystem()) return glx;
    return openEglWindowSystem();
}
