// The OpenGL probe on Linux: GLX on an unmapped window when an X display is reachable and
// offers GLX, else EGL on a display of its own. EGL has no window; the context is made current
// without a surface where the display allows it (EGL_KHR_surfaceless_context), else on a 100 by
// 100 pbuffer that stands for the window. libX11, libGL and libEGL are loaded at run time, so a
// machine without them still gets its report; they stay loaded until the process ends.

#include <filesystem>
#include <system_error>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "common/device_identity.h"
#include "common/system.h"
#include "opengl/opengl_collect.h"

namespace fs = std::filesystem;

namespace {

// X reports errors asynchronously to a handler whose default ends the process; the probe
// records them instead and looks after each synchronised request.
bool xErrorSeen = false;

// Xlib calls this from inside whichever call reads the error from the connection, such as XSync,
// and ignores the return value. It sets a flag and no more, because an X error handler must not
// issue further requests on the display.
int recordXError(Display*, XErrorEvent*) {
    xErrorSeen = true;
    return 0;
}

class GlxWindowSystem final : public GlWindowSystem {
public:
    // True when libX11 and libGL load and an X display is reachable that offers GLX.
    bool open() {
        const SystemLibrary& x11 = keptLibrary("libX11.so.6");
        const SystemLibrary& gl = keptLibrary("libGL.so.1");
        if (!(x11.bind("XOpenDisplay", openDisplay_) && x11.bind("XCloseDisplay", closeDisplay_) &&
              x11.bind("XCreateWindow", createWindow_) && x11.bind("XDestroyWindow", destroyWindow_) &&
              x11.bind("XCreateColormap", createColormap_) && x11.bind("XFreeColormap", freeColormap_) &&
              x11.bind("XSync", sync_) && x11.bind("XSetErrorHandler", setErrorHandler_) && x11.bind("XFree", free_) &&
              gl.bind("glXQueryExtension", queryExtension_) && gl.bind("glXChooseVisual", chooseVisual_) &&
              gl.bind("glXCreateContext", createContext_) && gl.bind("glXMakeCurrent", makeCurrent_) &&
              gl.bind("glXDestroyContext", destroyContext_) && gl.bind("glGetString", getString_))) {
            return false;
        }
        gl.bind("glXQueryExtensionsString", queryExtensionsString_);
        gl.bind("glXGetProcAddressARB", getProcAddress_);
        display_ = openDisplay_(nullptr);
        int errorBase = 0;
        int eventBase = 0;
        if (display_ == nullptr || !queryExtension_(display_, &errorBase, &eventBase)) return false;
        previousHandler_ = setErrorHandler_(recordXError);
        return true;
    }

    ~GlxWindowSystem() override {
        if (display_ == nullptr) return;
        if (visual_ != nullptr) free_(visual_);
        closeDisplay_(display_);
        if (previousHandler_ != nullptr) setErrorHandler_(previousHandler_);
    }

    bool createWindow() override {
        // Never mapped, so never shown.
        xErrorSeen = false;
        window_ = createWindow_(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, CopyFromParent, InputOutput,
                                CopyFromParent, 0, nullptr);
        return window_ != None;
    }

    bool getDeviceContext() override {
        // The window's drawable on the display connection; it is usable once the server
        // has taken the window without an error.
        sync_(display_, False);
        return !xErrorSeen;
    }

    int choosePixelFormat() override {
        // Double-buffered RGBA with the largest colour buffer there is and a depth buffer
        // of at least 16 bits.
        int request[] = {GLX_RGBA,      GLX_DOUBLEBUFFER, GLX_RED_SIZE,   1, GLX_GREEN_SIZE, 1,
                         GLX_BLUE_SIZE, 1,                GLX_DEPTH_SIZE, 16, None};
        visual_ = chooseVisual_(display_, DefaultScreen(display_), request);
        return visual_ == nullptr ? 0 : static_cast<int>(visual_->visualid);
    }

    bool setPixelFormat(int) override {
        // X fixes a window's visual when the window is created: when the chosen visual is
        // not the one the window has, the probe window is made anew with it.
        if (DefaultVisual(display_, DefaultScreen(display_))->visualid == visual_->visualid) return true;

        xErrorSeen = false;
        const Window root = DefaultRootWindow(display_);
        colormap_ = createColormap_(display_, root, visual_->visual, AllocNone);
        XSetWindowAttributes attributes = {};
        attributes.colormap = colormap_;
        attributes.border_pixel = 0;
        const Window replacement = createWindow_(display_, root, 0, 0, 100, 100, 0, visual_->depth, InputOutput,
                                                 visual_->visual, CWColormap | CWBorderPixel, &attributes);
        sync_(display_, False);
        // The first window goes either way; a replacement the server refused goes with the probe window.
        destroyWindow_(display_, window_);
        window_ = replacement;
        return replacement != None && !xErrorSeen;
    }

    bool createContext() override {
        xErrorSeen = false;
        context_ = createContext_(display_, visual_, nullptr, True);
        sync_(display_, False);
        if (context_ != nullptr && xErrorSeen) {
            destroyContext_(display_, context_);
            context_ = nullptr;
        }
        return context_ != nullptr;
    }

    void makeCurrent() override { makeCurrent_(display_, window_, context_); }

    DeviceIdentity queryDevice() override {
        DeviceIdentity answers = GlWindowSystem::queryDevice();
        if (queryExtensionsString_ != nullptr &&
            extensionListed(queryExtensionsString_(display_, DefaultScreen(display_)), "GLX_MESA_query_renderer")) {
            const auto query =
                entryPoint<PFNGLXQUERYCURRENTRENDERERINTEGERMESAPROC>("glXQueryCurrentRendererIntegerMESA");
            if (query != nullptr) {
                unsigned int value = 0;
                if (query(GLX_RENDERER_VENDOR_ID_MESA, &value)) answers.pciVendorId = value;
                value = 0;
                if (query(GLX_RENDERER_DEVICE_ID_MESA, &value)) answers.pciDeviceId = value;
            }
        }
        return answers;
    }

    void makeNoneCurrent() override { makeCurrent_(display_, None, nullptr); }

    void deleteContext() override { destroyContext_(display_, context_); }

    void destroyWindow() override {
        if (window_ != None) destroyWindow_(display_, window_);
        if (colormap_ != None) freeColormap_(display_, colormap_);
        sync_(display_, False);
    }

private:
    GlProc procAddress(const char* name) override {
        return getProcAddress_ == nullptr ? nullptr : getProcAddress_(reinterpret_cast<const GLubyte*>(name));
    }

    Display* display_ = nullptr;
    XErrorHandler previousHandler_ = nullptr;
    Window window_ = None;
    Colormap colormap_ = None;
    XVisualInfo* visual_ = nullptr;
    GLXContext context_ = nullptr;
    // libX11's and libGL's entry points, bound when the window system is opened.
    decltype(&XOpenDisplay) openDisplay_ = nullptr;
    decltype(&XCloseDisplay) closeDisplay_ = nullptr;
    decltype(&XCreateWindow) createWindow_ = nullptr;
    decltype(&XDestroyWindow) destroyWindow_ = nullptr;
    decltype(&XCreateColormap) createColormap_ = nullptr;
    decltype(&XFreeColormap) freeColormap_ = nullptr;
    decltype(&XSync) sync_ = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler_ = nullptr;
    decltype(&XFree) free_ = nullptr;
    decltype(&glXQueryExtension) queryExtension_ = nullptr;
    decltype(&glXChooseVisual) chooseVisual_ = nullptr;
    decltype(&glXCreateContext) createContext_ = nullptr;
    decltype(&glXMakeCurrent) makeCurrent_ = nullptr;
    decltype(&glXDestroyContext) destroyContext_ = nullptr;
    // For the device query only; a library without them still makes the probe.
    decltype(&glXQueryExtensionsString) queryExtensionsString_ = nullptr;
    decltype(&glXGetProcAddressARB) getProcAddress_ = nullptr;
};

class EglWindowSystem final : public GlWindowSystem {
public:
    // Loads libEGL and a glGetString and initialises a display; without them there is no
    // display, and so no window.
    EglWindowSystem() {
        const SystemLibrary& egl = keptLibrary("libEGL.so.1");
        if (!(egl.bind("eglGetProcAddress", getProcAddress_) && egl.bind("eglQueryString", queryString_) &&
              egl.bind("eglGetDisplay", getDisplay_) && egl.bind("eglInitialize", initialize_) &&
              egl.bind("eglTerminate", terminate_) && egl.bind("eglChooseConfig", chooseConfig_) &&
              egl.bind("eglGetConfigAttrib", getConfigAttrib_) &&
              egl.bind("eglCreatePbufferSurface", createPbufferSurface_) &&
              egl.bind("eglDestroySurface", destroySurface_) && egl.bind("eglBindAPI", bindApi_) &&
              egl.bind("eglCreateContext", createContext_) && egl.bind("eglDestroyContext", destroyContext_) &&
              egl.bind("eglMakeCurrent", makeCurrent_) && egl.bind("eglReleaseThread", releaseThread_))) {
            return;
        }

        const char* client = queryString_(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (extensionListed(client, "EGL_EXT_platform_base")) {
            getPlatformDisplay_ = entryPoint<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
        }
        if (extensionListed(client, "EGL_EXT_device_enumeration") || extensionListed(client, "EGL_EXT_device_base")) {
            queryDevices_ = entryPoint<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
            queryDeviceString_ = entryPoint<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
        }
        if (extensionListed(client, "EGL_EXT_device_query") || extensionListed(client, "EGL_EXT_device_base")) {
            queryDisplayAttrib_ = entryPoint<PFNEGLQUERYDISPLAYATTRIBEXTPROC>("eglQueryDisplayAttribEXT");
            queryDeviceString_ = entryPoint<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
        }

        // glGetString of the current context: from the OpenGL library where there is one,
        // else through EGL.
        for (const char* name : {"libOpenGL.so.0", "libGL.so.1"}) {
            if (keptLibrary(name).bind("glGetString", getString_)) break;
        }
        if (getString_ == nullptr) getString_ = entryPoint<decltype(getString_)>("glGetString");
        if (getString_ == nullptr) return;

        display_ = openDisplay(client);
        if (display_ == EGL_NO_DISPLAY) return;
        surfaceless_ = extensionListed(queryString_(display_, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
    }

    ~EglWindowSystem() override {
        if (display_ == EGL_NO_DISPLAY) return;
        terminate_(display_);
        releaseThread_();
    }

    // There is no window: the initialised display stands for it and for its device context.
    bool createWindow() override { return display_ != EGL_NO_DISPLAY; }
    bool getDeviceContext() override { return true; }

    int choosePixelFormat() override {
        const EGLint request[] = {EGL_SURFACE_TYPE,      surfaceless_ ? 0 : EGL_PBUFFER_BIT,
                                  EGL_RENDERABLE_TYPE,   EGL_OPENGL_BIT,
                                  EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER,
                                  EGL_RED_SIZE,          1,
                                  EGL_GREEN_SIZE,        1,
                                  EGL_BLUE_SIZE,         1,
                                  EGL_DEPTH_SIZE,        16,
                                  EGL_NONE};
        EGLint count = 0;
        if (chooseConfig_(display_, request, &config_, 1, &count) != EGL_TRUE || count < 1) return 0;
        EGLint id = 0;
        return getConfigAttrib_(display_, config_, EGL_CONFIG_ID, &id) == EGL_TRUE ? id : 0;
    }

    // The config chosen last stands for the format.
    bool setPixelFormat(int) override {
        if (surfaceless_) return true;
        const EGLint size[] = {EGL_WIDTH, 100, EGL_HEIGHT, 100, EGL_NONE};
        surface_ = createPbufferSurface_(display_, config_, size);
        return surface_ != EGL_NO_SURFACE;
    }

    bool createContext() override {
        // Desktop OpenGL, no version or profile asked for: the legacy context.
        if (bindApi_(EGL_OPENGL_API) != EGL_TRUE) return false;
        const EGLint none[] = {EGL_NONE};
        context_ = createContext_(display_, config_, EGL_NO_CONTEXT, none);
        return context_ != EGL_NO_CONTEXT;
    }

    void makeCurrent() override { makeCurrent_(display_, surface_, surface_, context_); }

    DeviceIdentity queryDevice() override {
        DeviceIdentity answers = GlWindowSystem::queryDevice();
        EGLAttrib device = 0;
        if (queryDisplayAttrib_ != nullptr && queryDeviceString_ != nullptr &&
            queryDisplayAttrib_(display_, EGL_DEVICE_EXT, &device) == EGL_TRUE && device != 0) {
            auto handle = reinterpret_cast<EGLDeviceEXT>(device);
            if (extensionListed(queryDeviceString_(handle, EGL_EXTENSIONS), "EGL_EXT_device_drm")) {
                const char* node = queryDeviceString_(handle, EGL_DRM_DEVICE_FILE_EXT);
                if (node != nullptr) answers.pciAddress = pciAddressOfDrmNode("/", node);
            }
        }
        return answers;
    }

    void makeNoneCurrent() override { makeCurrent_(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

    void deleteContext() override { destroyContext_(display_, context_); }

    void destroyWindow() override {
        if (surface_ != EGL_NO_SURFACE) destroySurface_(display_, surface_);
    }

private:
    GlProc procAddress(const char* name) override { return getProcAddress_(name); }

    bool initialized(EGLDisplay display) const {
        if (display == EGL_NO_DISPLAY) return false;
        EGLint major = 0;
        EGLint minor = 0;
        return initialize_(display, &major, &minor) == EGL_TRUE;
    }

    // A display of a hardware device, of Mesa's surfaceless platform, or the default one,
    // in this order of preference; EGL_NO_DISPLAY when none can be initialised.
    EGLDisplay openDisplay(const char* client) const {
        EGLDeviceEXT devices[16] = {};
        EGLint count = 0;
        if (getPlatformDisplay_ != nullptr && queryDevices_ != nullptr && queryDeviceString_ != nullptr &&
            extensionListed(client, "EGL_EXT_platform_device") && queryDevices_(16, devices, &count) == EGL_TRUE) {
            for (EGLint i = 0; i < count; ++i) {
                if (!extensionListed(queryDeviceString_(devices[i], EGL_EXTENSIONS), "EGL_EXT_device_drm")) continue;
                EGLDisplay display = getPlatformDisplay_(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                if (initialized(display)) return display;
            }
        }
        if (getPlatformDisplay_ != nullptr && extensionListed(client, "EGL_MESA_platform_surfaceless")) {
            EGLDisplay display = getPlatformDisplay_(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (initialized(display)) return display;
        }
        const EGLDisplay display = getDisplay_(EGL_DEFAULT_DISPLAY);
        return initialized(display) ? display : EGL_NO_DISPLAY;
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    bool surfaceless_ = false;
    EGLConfig config_ = nullptr;
    EGLSurface surface_ = EGL_NO_SURFACE;
    EGLContext context_ = EGL_NO_CONTEXT;
    // libEGL's entry points, and its extensions' where it lists them.
    decltype(&eglGetProcAddress) getProcAddress_ = nullptr;
    decltype(&eglQueryString) queryString_ = nullptr;
    decltype(&eglGetDisplay) getDisplay_ = nullptr;
    decltype(&eglInitialize) initialize_ = nullptr;
    decltype(&eglTerminate) terminate_ = nullptr;
    decltype(&eglChooseConfig) chooseConfig_ = nullptr;
    decltype(&eglGetConfigAttrib) getConfigAttrib_ = nullptr;
    decltype(&eglCreatePbufferSurface) createPbufferSurface_ = nullptr;
    decltype(&eglDestroySurface) destroySurface_ = nullptr;
    decltype(&eglBindAPI) bindApi_ = nullptr;
    decltype(&eglCreateContext) createContext_ = nullptr;
    decltype(&eglDestroyContext) destroyContext_ = nullptr;
    decltype(&eglMakeCurrent) makeCurrent_ = nullptr;
    decltype(&eglReleaseThread) releaseThread_ = nullptr;
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay_ = nullptr;
    PFNEGLQUERYDEVICESEXTPROC queryDevices_ = nullptr;
    PFNEGLQUERYDEVICESTRINGEXTPROC queryDeviceString_ = nullptr;
    PFNEGLQUERYDISPLAYATTRIBEXTPROC queryDisplayAttrib_ = nullptr;
};

}  // namespace

GlRecord collectOpenGl(const GlProgress& progress) {
    if (GlxWindowSystem glx; glx.open()) return collectOpenGl(glx, progress);
    EglWindowSystem egl;
    return collectOpenGl(egl, progress);
}

// Follows a DRM node to its PCI device below root. For example, "/dev/dri/card0" gives the name
// "card0"; the link sys/class/drm/card0/device resolves to a directory such as "0000:00:02.0", and
// that last component is parsed as the address. The paths appended to root have no leading slash,
// since an absolute one would replace root.
std::optional<PciAddress> pciAddressOfDrmNode(const fs::path& root, std::string_view node) {
    const std::string name = fs::path(node).filename().string();
    // A node ending in a slash has an empty file name, and "." or ".." would lead out of the
    // node's own entry in sys/class/drm.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::error_code ec;
    // Resolves the symbolic links, as the address appears in the target's name and not in the
    // link's. A missing entry is reported through ec instead of an exception and yields no
    // address.
    const fs::path device = fs::canonical(root / "sys/class/drm" / name / "device", ec);
    if (ec) return std::nullopt;
    const std::optional<PciAddress> address = parsePciAddress(device.filename().string());
    // A PCI device is listed on the PCI bus under its address.
    if (!address || !fs::exists(root / "sys/bus/pci/devices" / device.filename(), ec)) return std::nullopt;
    return address;
}
