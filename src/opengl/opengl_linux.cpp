// The OpenGL probe on Linux: GLX on an unmapped window when an X display is reachable and
// offers GLX, else EGL on a display of its own. EGL has no window; the context is made
// current without a surface where the display allows it (EGL_KHR_surfaceless_context), else
// on a 100 by 100 pbuffer that stands for the window, and the display's device is named by
// its DRM node's PCI device in sysfs. libX11, libGL and libEGL are loaded at run time, so a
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

// The Xlib and GLX entry points, held as pointers whose types come from the system headers through
// decltype, so a signature can't drift from the library's. They start as null and are filled by
// load(). The struct is copied by value into the window system, and the copies stay valid because
// the libraries stay loaded.
struct XlibGlx {
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XCreateWindow) createWindow = nullptr;
    decltype(&XDestroyWindow) destroyWindow = nullptr;
    decltype(&XCreateColormap) createColormap = nullptr;
    decltype(&XFreeColormap) freeColormap = nullptr;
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
        const SystemLibrary& gl = keptLibrary("libGL.so.1");
        // The chain stops at the first name that doesn't bind, and load() then fails as a whole,
        // so code that runs after a successful load() may call these pointers without a null test.
        if (!(x11.bind("XOpenDisplay", openDisplay) && x11.bind("XCloseDisplay", closeDisplay) &&
              x11.bind("XCreateWindow", createWindow) && x11.bind("XDestroyWindow", destroyWindow) &&
              x11.bind("XCreateColormap", createColormap) && x11.bind("XFreeColormap", freeColormap) &&
              x11.bind("XSync", sync) && x11.bind("XSetErrorHandler", setErrorHandler) && x11.bind("XFree", free) &&
              gl.bind("glXQueryExtension", queryExtension) && gl.bind("glXChooseVisual", chooseVisual) &&
              gl.bind("glXCreateContext", createContext) && gl.bind("glXMakeCurrent", makeCurrent) &&
              gl.bind("glXDestroyContext", destroyContext) && gl.bind("glGetString", getString))) {
            return false;
        }
        // The results of these two are ignored on purpose: a missing one stays null, and
        // queryDevice() and procAddress() test for that before they call.
        gl.bind("glXQueryExtensionsString", queryExtensionsString);
        gl.bind("glXGetProcAddressARB", getProcAddress);
        return true;
    }
};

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

// Owns the display connection and the chosen visual. The steps build on each other: window, its
// check by the server, visual, context, current context. The teardown runs the other way: release
// the context, delete it, destroy the window, and last the destructor closes the display.
class GlxWindowSystem final : public GlWindowSystem {
public:
    GlxWindowSystem(const XlibGlx& x, Display* display) : x_(x), display_(display) {
        // The handler is global to the process, not bound to this display, so the previous one is
        // kept and put back in the destructor.
        previousHandler_ = x_.setErrorHandler(recordXError);
    }

    ~GlxWindowSystem() override {
        if (visual_ != nullptr) x_.free(visual_);
        // The display is closed while recordXError is still installed: closing flushes outstanding
        // requests, and an error they raise would otherwise reach the earlier handler, by default
        // the one that ends the process.
        x_.closeDisplay(display_);
        x_.setErrorHandler(previousHandler_);
    }

    bool createWindow() override {
        // Never mapped, so never shown.
        xErrorSeen = false;
        // The window takes depth and visual from the root window, that is the screen's default
        // visual, which setPixelFormat() relies on in its comparison. Xlib makes up the window ID
        // on the client side, so an ID other than None doesn't yet mean that the server accepted
        // the request; getDeviceContext() finds that out.
        window_ = x_.createWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, 0, nullptr);
        return window_ != None;
    }

    bool getDeviceContext() override {
        // The window's drawable on the display connection; it is usable once the server
        // has taken the window without an error.
        x_.sync(display_, False);
        // The flag was cleared at the start of createWindow(), so after the round trip it tells
        // about that request. Another request put between the two calls would have its errors
        // counted here as well.
        return !xErrorSeen;
    }

    int choosePixelFormat() override {
        // Double-buffered RGBA with the largest colour buffer there is and a depth buffer
        // of at least 16 bits.
        int request[] = {GLX_RGBA,      GLX_DOUBLEBUFFER, GLX_RED_SIZE,   1, GLX_GREEN_SIZE, 1,
                         GLX_BLUE_SIZE, 1,                GLX_DEPTH_SIZE, 16, None};
        // The returned structure is allocated by GLX and belongs to this object until the
        // destructor frees it. setPixelFormat() and createContext() both read it.
        visual_ = x_.chooseVisual(display_, DefaultScreen(display_), request);
        if (visual_ == nullptr) return 0;
        // X resource IDs leave the top three of 32 bits clear, so the visual ID fits a positive
        // int, and 0 remains free to mean that no visual matched.
        return static_cast<int>(visual_->visualid);
    }

    // The format number is not needed, because visual_ still holds the choice. It is dereferenced
    // without a test, so this must follow a choosePixelFormat() that returned non-zero.
    bool setPixelFormat(int) override {
        // X fixes a window's visual when the window is created: when the chosen visual is
        // not the one the window has, the probe window is made anew with it.
        if (DefaultVisual(display_, DefaultScreen(display_))->visualid == visual_->visualid) return true;

        xErrorSeen = false;
        const Window root = DefaultRootWindow(display_);
        // The colormap is stored in the member at once, so destroyWindow() frees it even when the
        // replacement window fails below.
        colormap_ = x_.createColormap(display_, root, visual_->visual, AllocNone);
        XSetWindowAttributes attributes = {};
        attributes.colormap = colormap_;
        // A window whose depth or visual differs from its parent's can't inherit the parent's
        // border or colormap: the server would answer with BadMatch. Both attributes are therefore
        // given and flagged in the value mask.
        attributes.border_pixel = 0;
        const Window replacement = x_.createWindow(display_, root, 0, 0, 100, 100, 0, visual_->depth, InputOutput,
                                                   visual_->visual, CWColormap | CWBorderPixel, &attributes);
        x_.sync(display_, False);
        // Both conditions are needed: the ID may be valid on the client side although the server
        // refused the window. On failure window_ still names the first window, which
        // destroyWindow() releases later.
        if (replacement == None || xErrorSeen) {
            if (replacement != None) x_.destroyWindow(display_, replacement);
            return false;
        }
        // The old window goes after its replacement is known to exist, so window_ names a usable
        // window at all times.
        x_.destroyWindow(display_, window_);
        window_ = replacement;
        return true;
    }

    bool createContext() override {
        xErrorSeen = false;
        // No context to share objects with, and True asks for direct rendering where it can be
        // had. The server may refuse the context after a non-null handle was returned, hence the
        // sync and the look at the flag that follow.
        context_ = x_.createContext(display_, visual_, nullptr, True);
        x_.sync(display_, False);
        if (context_ != nullptr && xErrorSeen) {
            x_.destroyContext(display_, context_);
            context_ = nullptr;
        }
        return context_ != nullptr;
    }

    void makeCurrent() override { x_.makeCurrent(display_, window_, context_); }

    // Needs a current context, so it belongs between makeCurrent() and makeNoneCurrent(). The text
    // is owned by the OpenGL library and must not be freed.
    const char* getString(unsigned name) override { return reinterpret_cast<const char*>(x_.getString(name)); }

    // Starts from the answers of the base class and overwrites the PCI IDs with those of the
    // renderer behind the current context, so a context must be current. An ID whose query fails
    // keeps the base answer.
    DeviceIdentity queryDevice() override {
        DeviceIdentity answers = GlWindowSystem::queryDevice();
        if (x_.queryExtensionsString != nullptr &&
            extensionListed(x_.queryExtensionsString(display_, DefaultScreen(display_)), "GLX_MESA_query_renderer")) {
            // The extension string is checked before this lookup because glXGetProcAddressARB may
            // return a non-null stub for a function the driver doesn't support; a pointer alone
            // proves nothing.
            const auto query = reinterpret_cast<PFNGLXQUERYCURRENTRENDERERINTEGERMESAPROC>(
                procAddress("glXQueryCurrentRendererIntegerMESA"));
            if (query != nullptr) {
                unsigned int value = 0;
                if (query(GLX_RENDERER_VENDOR_ID_MESA, &value)) answers.pciVendorId = value;
                value = 0;
                if (query(GLX_RENDERER_DEVICE_ID_MESA, &value)) answers.pciDeviceId = value;
            }
        }
        return answers;
    }

    // GLX accepts None as the drawable only together with a null context; the pair releases the
    // current context. This comes before deleteContext(), since GLX puts off destroying a context
    // that is still current.
    void makeNoneCurrent() override { x_.makeCurrent(display_, None, nullptr); }

    void deleteContext() override { x_.destroyContext(display_, context_); }

    void destroyWindow() override {
        if (window_ != None) x_.destroyWindow(display_, window_);
        if (colormap_ != None) x_.freeColormap(display_, colormap_);
        // Sends the buffered requests and waits for the server, so that errors from the teardown
        // arrive while recordXError is still in place.
        x_.sync(display_, False);
    }

private:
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

// The EGL entry points, plus the extension functions that find a display and name its device. The
// four extension pointers stay null when the client extensions don't announce them, and their
// users test for that.
struct Egl {
    decltype(&eglGetProcAddress) getProcAddress = nullptr;
    decltype(&eglQueryString) queryString = nullptr;
    decltype(&eglGetDisplay) getDisplay = nullptr;
    decltype(&eglInitialize) initialize = nullptr;
    decltype(&eglTerminate) terminate = nullptr;
    decltype(&eglChooseConfig) chooseConfig = nullptr;
    decltype(&eglGetConfigAttrib) getConfigAttrib = nullptr;
    decltype(&eglCreatePbufferSurface) createPbufferSurface = nullptr;
    decltype(&eglDestroySurface) destroySurface = nullptr;
    decltype(&eglBindAPI) bindApi = nullptr;
    decltype(&eglCreateContext) createContext = nullptr;
    decltype(&eglDestroyContext) destroyContext = nullptr;
    decltype(&eglMakeCurrent) makeCurrent = nullptr;
    decltype(&eglReleaseThread) releaseThread = nullptr;
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay = nullptr;
    PFNEGLQUERYDEVICESEXTPROC queryDevices = nullptr;
    PFNEGLQUERYDEVICESTRINGEXTPROC queryDeviceString = nullptr;
    PFNEGLQUERYDISPLAYATTRIBEXTPROC queryDisplayAttrib = nullptr;
    decltype(&glGetString) getString = nullptr;

    bool load() {
        const SystemLibrary& egl = keptLibrary("libEGL.so.1");
        if (!(egl.bind("eglGetProcAddress", getProcAddress) && egl.bind("eglQueryString", queryString) &&
              egl.bind("eglGetDisplay", getDisplay) && egl.bind("eglInitialize", initialize) &&
              egl.bind("eglTerminate", terminate) && egl.bind("eglChooseConfig", chooseConfig) &&
              egl.bind("eglGetConfigAttrib", getConfigAttrib) &&
              egl.bind("eglCreatePbufferSurface", createPbufferSurface) &&
              egl.bind("eglDestroySurface", destroySurface) && egl.bind("eglBindAPI", bindApi) &&
              egl.bind("eglCreateContext", createContext) && egl.bind("eglDestroyContext", destroyContext) &&
              egl.bind("eglMakeCurrent", makeCurrent) && egl.bind("eglReleaseThread", releaseThread))) {
            return false;
        }

        // Asked with no display, EGL lists the client extensions, which exist before a display is
        // opened; a display's own extensions are a separate list. eglGetProcAddress had to be
        // bound first, as extension() goes through it.
        const char* client = queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (extensionListed(client, "EGL_EXT_platform_base")) {
            getPlatformDisplay = extension<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
        }
        // EGL_EXT_device_base is the older extension that covers both device enumeration and
        // device query, so it satisfies this test and the next one. Listing devices serves
        // openDisplay(), while the display attribute serves queryDevice().
        if (extensionListed(client, "EGL_EXT_device_enumeration") || extensionListed(client, "EGL_EXT_device_base")) {
            queryDevices = extension<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
            queryDeviceString = extension<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
        }
        if (extensionListed(client, "EGL_EXT_device_query") || extensionListed(client, "EGL_EXT_device_base")) {
            queryDisplayAttrib = extension<PFNEGLQUERYDISPLAYATTRIBEXTPROC>("eglQueryDisplayAttribEXT");
            // Fetched in both branches, because a client may announce one of the two narrower
            // extensions without the other.
            queryDeviceString = extension<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
        }

        // glGetString of the current context: from the OpenGL library where there is one,
        // else through EGL.
        for (const char* name : {"libOpenGL.so.0", "libGL.so.1"}) {
            if (keptLibrary(name).bind("glGetString", getString)) break;
        }
        if (getString == nullptr) getString = extension<decltype(getString)>("glGetString");
        // Without glGetString there is no vendor, renderer or version text to collect, so the load
        // counts as failed even though EGL itself is complete.
        return getString != nullptr;
    }

    template <class Fn>
    Fn extension(const char* name) const {
        return reinterpret_cast<Fn>(getProcAddress(name));
    }

    // True leaves the display initialised, and whoever takes it must terminate it, as the
    // destructor of EglWindowSystem does. EGL requires the two version variables only as optional
    // outputs; their values are not used.
    bool initialized(EGLDisplay display) const {
        if (display == EGL_NO_DISPLAY) return false;
        EGLint major = 0;
        EGLint minor = 0;
        return initialize(display, &major, &minor) == EGL_TRUE;
    }

    // A display of a hardware device, of Mesa's surfaceless platform, or the default one,
    // in this order of preference; EGL_NO_DISPLAY when none can be initialised.
    EGLDisplay openDisplay() const {
        const char* client = queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (getPlatformDisplay != nullptr && queryDevices != nullptr && queryDeviceString != nullptr &&
            extensionListed(client, "EGL_EXT_platform_device")) {
            EGLDeviceEXT devices[16] = {};
            EGLint count = 0;
            // At most 16 devices are written, and count says how many. With three devices, the
            // first without a DRM node and the second failing to initialise, the loop skips both
            // and returns the third one's display.
            if (queryDevices(16, devices, &count) == EGL_TRUE) {
                for (EGLint i = 0; i < count; ++i) {
                    if (!extensionListed(queryDeviceString(devices[i], EGL_EXTENSIONS), "EGL_EXT_device_drm")) continue;
                    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                    if (initialized(display)) return display;
                }
            }
        }
        // Reached when no device display could be initialised. This platform needs neither a
        // window system nor a named device.
        if (getPlatformDisplay != nullptr && extensionListed(client, "EGL_MESA_platform_surfaceless")) {
            EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (initialized(display)) return display;
        }
        EGLDisplay display = getDisplay(EGL_DEFAULT_DISPLAY);
        if (initialized(display)) return display;
        return EGL_NO_DISPLAY;
    }
};

class EglWindowSystem final : public GlWindowSystem {
public:
    EglWindowSystem(const Egl& egl, EGLDisplay display) : egl_(egl), display_(display) {
        // Display extensions can be read only from an initialised display, which openDisplay()
        // guarantees. The answer decides in choosePixelFormat() and setPixelFormat() whether a
        // pbuffer takes part.
        surfaceless_ = extensionListed(egl_.queryString(display_, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
    }

    ~EglWindowSystem() override {
        egl_.terminate(display_);
        // Releases what EGL keeps for this thread, such as the API bound in createContext(), so
        // the probe leaves no thread state behind.
        egl_.releaseThread();
    }

    // There is no window: the initialised display stands for it and for its device context.
    bool createWindow() override { return true; }
    bool getDeviceContext() override { return true; }

    int choosePixelFormat() override {
        // A surface type of 0 puts no demand on surfaces; leaving the attribute out would ask for
        // window support, EGL's default. The renderable type must be named too, because its
        // default is OpenGL ES. A size of 1 for the colours means at least one bit, with deeper
        // colour buffers sorted first, so the single config taken is the best match.
        const EGLint request[] = {EGL_SURFACE_TYPE,      surfaceless_ ? 0 : EGL_PBUFFER_BIT,
                                  EGL_RENDERABLE_TYPE,   EGL_OPENGL_BIT,
                                  EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER,
                                  EGL_RED_SIZE,          1,
                                  EGL_GREEN_SIZE,        1,
                                  EGL_BLUE_SIZE,         1,
                                  EGL_DEPTH_SIZE,        16,
                                  EGL_NONE};
        EGLint count = 0;
        // eglChooseConfig succeeds even when nothing matches, so the count is tested besides the
        // result. Otherwise config_ would be used without having been set.
        if (egl_.chooseConfig(display_, request, &config_, 1, &count) != EGL_TRUE || count < 1) return 0;
        EGLint id = 0;
        if (egl_.getConfigAttrib(display_, config_, EGL_CONFIG_ID, &id) != EGL_TRUE || id == 0) return 0;
        return id;
    }

    // The config chosen last stands for the format.
    bool setPixelFormat(int) override {
        // surface_ stays EGL_NO_SURFACE here, and makeCurrent() then passes that for drawing and
        // reading, which the surfaceless extension permits.
        if (surfaceless_) return true;
        const EGLint size[] = {EGL_WIDTH, 100, EGL_HEIGHT, 100, EGL_NONE};
        surface_ = egl_.createPbufferSurface(display_, config_, size);
        return surface_ != EGL_NO_SURFACE;
    }

    bool createContext() override {
        // Desktop OpenGL, no version or profile asked for: the legacy context.
        if (egl_.bindApi(EGL_OPENGL_API) != EGL_TRUE) return false;
        const EGLint none[] = {EGL_NONE};
        context_ = egl_.createContext(display_, config_, EGL_NO_CONTEXT, none);
        return context_ != EGL_NO_CONTEXT;
    }

    void makeCurrent() override { egl_.makeCurrent(display_, surface_, surface_, context_); }

    const char* getString(unsigned name) override { return reinterpret_cast<const char*>(egl_.getString(name)); }

    DeviceIdentity queryDevice() override {
        DeviceIdentity answers = GlWindowSystem::queryDevice();
        // The display's device, its DRM node, and the PCI device of that node.
        EGLAttrib device = 0;
        // The attribute is an integer wide enough for a pointer and is turned back into a device
        // handle below. Zero is treated as no device, and the base answers are then returned
        // unchanged.
        if (egl_.queryDisplayAttrib != nullptr && egl_.queryDeviceString != nullptr &&
            egl_.queryDisplayAttrib(display_, EGL_DEVICE_EXT, &device) == EGL_TRUE && device != 0) {
            auto handle = reinterpret_cast<EGLDeviceEXT>(device);
            if (extensionListed(egl_.queryDeviceString(handle, EGL_EXTENSIONS), "EGL_EXT_device_drm")) {
                if (const char* node = egl_.queryDeviceString(handle, EGL_DRM_DEVICE_FILE_EXT)) {
                    answers.pciAddress = pciAddressOfDrmNode("/", node);
                }
            }
        }
        return answers;
    }

    void makeNoneCurrent() override { egl_.makeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

    void deleteContext() override { egl_.destroyContext(display_, context_); }

    void destroyWindow() override {
        // A surfaceless display never made a surface, so there may be nothing to destroy. The
        // display itself is left to the destructor.
        if (surface_ != EGL_NO_SURFACE) egl_.destroySurface(display_, surface_);
    }

private:
    GlProc procAddress(const char* name) override { return egl_.getProcAddress(name); }

    Egl egl_;
    EGLDisplay display_;
    bool surfaceless_ = false;
    EGLConfig config_ = nullptr;
    EGLSurface surface_ = EGL_NO_SURFACE;
    EGLContext context_ = EGL_NO_CONTEXT;
};

}  // namespace

// Picks the window system and hands the probe to the overload that takes one. GLX is chosen once a
// display opens and offers the extension; a GLX probe that fails later is reported as it is,
// without a second try through EGL.
GlRecord collectOpenGl(const GlProgress& progress) {
    XlibGlx x;
    if (x.load()) {
        if (Display* display = x.openDisplay(nullptr)) {
            int errorBase = 0;
            int eventBase = 0;
            if (x.queryExtension(display, &errorBase, &eventBase)) {
                // From here the window system owns the display and closes it when it leaves scope,
                // after the record has been made. On the path without GLX no owner exists, so the
                // display is closed by hand.
                GlxWindowSystem system(x, display);
                return collectOpenGl(system, progress);
            }
            x.closeDisplay(display);
        }
    }
    Egl egl;
    // openDisplay() calls through the loaded pointers, so it runs only after load() succeeded; a
    // failed load and a missing display end in the same value.
    if (EGLDisplay display = egl.load() ? egl.openDisplay() : EGL_NO_DISPLAY; display != EGL_NO_DISPLAY) {
        EglWindowSystem system(egl, display);
        return collectOpenGl(system, progress);
    }
    GlRecord record;
    record.failure = GlFailure::Window;
    // The record is finished although it holds no strings: complete separates it from one cut
    // short, and the failure makes the judge return no checks and the report print its window
    // error line.
    record.complete = true;
    progress(record);
    return record;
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
