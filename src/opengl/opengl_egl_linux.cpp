// The OpenGL probe without a window system: EGL on a display of its own. There is no
// window; the context is made current without a surface where the display allows it
// (EGL_KHR_surfaceless_context), else on a 100 by 100 pbuffer that stands for the window.
// libEGL is loaded at run time and stays loaded until the process ends. The display's device
// is named by its DRM node's PCI device in sysfs.

#include <system_error>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "common/device_identity.h"
#include "opengl/opengl_platform_linux.h"

namespace fs = std::filesystem;

namespace {

using GlGetStringFn = const unsigned char* (*)(unsigned int);

// The table of EGL entry points, filled by load(), which must return true before the other methods
// are used. After that the core pointers and getString are set, while the four extension pointers
// may still be null and are tested before use.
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
    GlGetStringFn getString = nullptr;

    bool load() {
        // The kept library outlives this object, so copies of the table stay valid.
        const SystemLibrary& egl = keptLibrary("libEGL.so.1");
        if (!egl.loaded()) return false;
        // Every core function is required; the chain stops at the first one that is absent.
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

        // Without a display this asks for the client extensions. An EGL that has none to report
        // returns null, which extensionListed treats as an empty list.
        const char* client = queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        // The extension list is consulted before each lookup because eglGetProcAddress may return
        // a non-null pointer even for a function that is not supported.
        if (extensionListed(client, "EGL_EXT_platform_base")) {
            getPlatformDisplay = extension<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
        }
        if (extensionListed(client, "EGL_EXT_device_enumeration") || extensionListed(client, "EGL_EXT_device_base")) {
            queryDevices = extension<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
            queryDeviceString = extension<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
        }
        // EGL_EXT_device_base covers both enumeration and query, and newer implementations may
        // list the two separately. Either block can supply queryDeviceString, so fetching it twice
        // is harmless.
        if (extensionListed(client, "EGL_EXT_device_query") || extensionListed(client, "EGL_EXT_device_base")) {
            queryDisplayAttrib = extension<PFNEGLQUERYDISPLAYATTRIBEXTPROC>("eglQueryDisplayAttribEXT");
            queryDeviceString = extension<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
        }

        // glGetString of the current context: from the OpenGL library where there is one,
        // else through EGL.
        for (const char* name : {"libOpenGL.so.0", "libGL.so.1"}) {
            // Stops at the first library that has the function; a name that cannot be bound just
            // moves on to the next.
            if (keptLibrary(name).bind("glGetString", getString)) break;
        }
        if (getString == nullptr) getString = extension<GlGetStringFn>("glGetString");
        return getString != nullptr;
    }

    // The caller names the function type; nothing checks that it fits the entry point.
    template <class Fn>
    Fn extension(const char* name) const {
        return reinterpret_cast<Fn>(getProcAddress(name));
    }

    // EGL_NO_DISPLAY is turned away first, so the result of a display lookup can be passed in
    // directly. The version numbers are requested but not used.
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
            // At most 16 devices are considered; 'count' is the number actually written.
            EGLDeviceEXT devices[16] = {};
            EGLint count = 0;
            if (queryDevices(16, devices, &count) == EGL_TRUE) {
                for (EGLint i = 0; i < count; ++i) {
                    // A device without a DRM node, such as a software renderer, is passed over
                    // here. It can still be reached through the later choices.
                    if (!extensionListed(queryDeviceString(devices[i], EGL_EXTENSIONS), "EGL_EXT_device_drm")) continue;
                    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                    // The first device that initialises wins. A failing one does not end the
                    // search, so a machine whose first GPU is unusable goes on to the second.
                    if (initialized(display)) return display;
                }
            }
        }
        if (getPlatformDisplay != nullptr && extensionListed(client, "EGL_MESA_platform_surfaceless")) {
            EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (initialized(display)) return display;
        }
        EGLDisplay display = getDisplay(EGL_DEFAULT_DISPLAY);
        if (initialized(display)) return display;
        return EGL_NO_DISPLAY;
    }
};

// Carries the collector's window-system calls over to EGL. choosePixelFormat stores the config
// that setPixelFormat and createContext then use, so the calls must keep the collector's order.
// The object owns the initialised display, and its surface and context have to be released before
// it is destroyed.
class EglWindowSystem final : public GlWindowSystem {
public:
    // Needs an initialised display, since the extension list of the display is read at once. The
    // answer decides whether a pbuffer is requested and created later.
    EglWindowSystem(const Egl& egl, EGLDisplay display) : egl_(egl), display_(display) {
        surfaceless_ = extensionListed(egl_.queryString(display_, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
    }

    // Terminates the display that openDisplay initialised, then frees the state EGL keeps for this
    // thread; it should therefore run on the thread that made the calls.
    ~EglWindowSystem() override {
        egl_.terminate(display_);
        egl_.releaseThread();
    }

    EglWindowSystem(const EglWindowSystem&) = delete;
    EglWindowSystem& operator=(const EglWindowSystem&) = delete;

    // There is no window: the initialised display stands for it and for its device context.
    bool createWindow() override { return true; }
    bool getDeviceContext() override { return true; }

    int choosePixelFormat() override {
        // Surface type and renderable type are spelled out because the EGL defaults ask for window
        // surfaces and OpenGL ES. A surface mask of 0 places no demand on the config. The colour
        // and depth sizes are minimums, so a 24-bit depth buffer also fits.
        const EGLint request[] = {EGL_SURFACE_TYPE,
                                  surfaceless_ ? 0 : EGL_PBUFFER_BIT,
                                  EGL_RENDERABLE_TYPE,
                                  EGL_OPENGL_BIT,
                                  EGL_COLOR_BUFFER_TYPE,
                                  EGL_RGB_BUFFER,
                                  EGL_RED_SIZE,
                                  1,
                                  EGL_GREEN_SIZE,
                                  1,
                                  EGL_BLUE_SIZE,
                                  1,
                                  EGL_DEPTH_SIZE,
                                  16,
                                  EGL_NONE};
        EGLint count = 0;
        // The call can succeed with no match, hence the separate test of 'count'.
        if (egl_.chooseConfig(display_, request, &config_, 1, &count) != EGL_TRUE || count < 1) return 0;
        EGLint id = 0;
        // The config's ID serves as the format number, and 0 is kept for failure, as the interface
        // requires.
        if (egl_.getConfigAttrib(display_, config_, EGL_CONFIG_ID, &id) != EGL_TRUE || id == 0) return 0;
        configId_ = id;
        return id;
    }

    bool setPixelFormat(int format) override {
        // Only the config chosen last is stored, so no other number can be honoured.
        if (format != configId_) return false;
        // surface_ stays EGL_NO_SURFACE here, and makeCurrent passes it on as it is.
        if (surfaceless_) return true;
        const EGLint size[] = {EGL_WIDTH, 100, EGL_HEIGHT, 100, EGL_NONE};
        surface_ = egl_.createPbufferSurface(display_, config_, size);
        return surface_ != EGL_NO_SURFACE;
    }

    // The API binding belongs to the thread and starts as OpenGL ES, so it has to come before
    // eglCreateContext, which creates a context for the bound API.
    bool createContext() override {
        // Desktop OpenGL, no version or profile asked for: the legacy context.
        if (egl_.bindApi(EGL_OPENGL_API) != EGL_TRUE) return false;
        const EGLint none[] = {EGL_NONE};
        context_ = egl_.createContext(display_, config_, EGL_NO_CONTEXT, none);
        return context_ != EGL_NO_CONTEXT;
    }

    // One call serves both cases: the pbuffer for drawing and reading, or no surface at all.
    void makeCurrent() override { egl_.makeCurrent(display_, surface_, surface_, context_); }

    const char* getString(unsigned name) override { return reinterpret_cast<const char*>(egl_.getString(name)); }

    // Takes the base class's LUID answer first and adds the PCI address when each link of the
    // chain from display to node is present. A missing link leaves the address empty.
    GlDeviceAnswers queryDevice() override {
        GlDeviceAnswers answers = GlWindowSystem::queryDevice();
        // The display's device, its DRM node, and the PCI device of that node.
        EGLAttrib device = 0;
        // The pointers are tested first because the extensions are optional; a device of 0 counts
        // as no answer.
        if (egl_.queryDisplayAttrib != nullptr && egl_.queryDeviceString != nullptr &&
            egl_.queryDisplayAttrib(display_, EGL_DEVICE_EXT, &device) == EGL_TRUE && device != 0) {
            auto handle = reinterpret_cast<EGLDeviceEXT>(device);
            if (extensionListed(egl_.queryDeviceString(handle, EGL_EXTENSIONS), "EGL_EXT_device_drm")) {
                if (const char* node = egl_.queryDeviceString(handle, EGL_DRM_DEVICE_FILE_EXT)) {
                    // A node "/dev/dri/card0" is looked up as /sys/class/drm/card0/device, whose
                    // target folder may be named "0000:01:00.0".
                    answers.pciAddress = pciAddressOfDrmNode("/", node);
                }
            }
        }
        return answers;
    }

    void makeNoneCurrent() override { egl_.makeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

    // Follows makeNoneCurrent: EGL puts off destroying a context that is still current.
    void deleteContext() override {
        egl_.destroyContext(display_, context_);
        context_ = EGL_NO_CONTEXT;
    }

    void destroyWindow() override {
        // The test covers the surfaceless case and set-ups that ended before a pbuffer existed.
        // The reset makes a second call do nothing.
        if (surface_ != EGL_NO_SURFACE) egl_.destroySurface(display_, surface_);
        surface_ = EGL_NO_SURFACE;
    }

private:
    GlProc procAddress(const char* name) override { return egl_.getProcAddress(name); }

    // A copy, because the table in openEglWindowSystem is a local that ends with that function.
    Egl egl_;
    EGLDisplay display_;
    bool surfaceless_ = false;
    EGLConfig config_ = nullptr;
    EGLint configId_ = 0;
    EGLSurface surface_ = EGL_NO_SURFACE;
    EGLContext context_ = EGL_NO_CONTEXT;
};

}  // namespace

// Returns null when the library, a required function or a usable display is lacking, so a non-null
// result holds a display ready for use.
std::unique_ptr<GlWindowSystem> openEglWindowSystem() {
    Egl egl;
    if (!egl.load()) return nullptr;
    EGLDisplay display = egl.openDisplay();
    if (display == EGL_NO_DISPLAY) return nullptr;
    return std::make_unique<EglWindowSystem>(egl, display);
}

std::optional<std::string> pciAddressOfDrmNode(const fs::path& root, std::string_view node) {
    const std::string name = fs::path(node).filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    // With the error code, a missing entry gives an empty result instead of an exception.
    std::error_code ec;
    const fs::path device = fs::canonical(root / "sys/class/drm" / name / "device", ec);
    if (ec) return std::nullopt;
    const std::string address = device.filename().string();
    // The link of a device on another bus ends at a folder whose name is no PCI address.
    if (!parsePciAddress(address)) return std::nullopt;
    // A PCI device is listed on the PCI bus under its address.
    if (!fs::exists(root / "sys/bus/pci/devices" / address, ec)) return std::nullopt;
    return address;
}
