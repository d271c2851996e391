// The floor of a capability check: only the driver calls that finding out what the OpenGL and
// Vulkan drivers offer cannot do without, in one process, one after the other. No report, no
// settings, no adapter inventory, no judging. The benchmark sets tervask's whole-process cost
// against this program's.
//
// OpenGL: over GLX when DISPLAY is set, otherwise over EGL on Mesa's surfaceless platform.
// Libraries are loaded at run time, as tervask loads them. Prints one line per API; the exit
// status is 0 when the probes got their answers.
//
// "floor opengl" and "floor vulkan" make one probe alone: the slower of the two is the limit
// of any design that runs the probes side by side.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <vulkan/vulkan.h>

namespace {

// A library that failed to load gives null here, so callers test the function pointers alone. The
// check also keeps a null handle from dlsym, which on glibc would search the global scope instead.
template <class Fn>
Fn sym(void* lib, const char* name) {
    return lib ? reinterpret_cast<Fn>(dlsym(lib, name)) : nullptr;
}
// Declares a local pointer that shadows the header's function of the same name. The :: makes
// decltype read the header's declaration, and since decltype evaluates nothing, no link-time
// reference to the library arises.
#define BIND(lib, fn) auto fn = sym<decltype(&::fn)>(lib, #fn)

using GetString = const GLubyte* (*)(GLenum);

// Needs a current context on the calling thread. A string the driver answers with null prints as
// empty brackets, so the line keeps its four fields.
void printStrings(const char* api, GetString getString) {
    const GLenum names[] = {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION};
    std::printf("%s:", api);
    for (GLenum n : names) {
        const GLubyte* s = getString(n);
        std::printf(" [%s]", s ? reinterpret_cast<const char*>(s) : "");
    }
    std::printf("\n");
}

// True only when a context became current and its strings were printed; a missing library,
// display, visual or context gives false. The libraries stay loaded until the process exits.
bool glxProbe() {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
    BIND(x11, XOpenDisplay); BIND(x11, XCloseDisplay); BIND(x11, XCreateWindow); BIND(x11, XDestroyWindow);
    BIND(x11, XCreateColormap); BIND(x11, XFreeColormap); BIND(x11, XFree);
    BIND(gl, glXChooseVisual); BIND(gl, glXCreateContext); BIND(gl, glXMakeCurrent); BIND(gl, glXDestroyContext);
    auto getString = sym<GetString>(gl, "glGetString");
    if (!XOpenDisplay || !glXChooseVisual || !getString) return false;

    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    // GLX_RGBA and GLX_DOUBLEBUFFER stand alone, the sizes are name and value pairs, and None ends
    // the list.
    int request[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1,
                     GLX_DEPTH_SIZE, 16, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), request);
    bool ok = false;
    if (visual) {
        const Window root = DefaultRootWindow(display);
        XSetWindowAttributes attributes = {};
        // The chosen visual can differ from the root window's, and then an inherited colormap or
        // border pixmap would make XCreateWindow fail with BadMatch. Hence the own colormap and
        // the explicit border pixel, zero from the initializer. The window is never mapped, so
        // nothing appears on screen.
        attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
        const Window window = XCreateWindow(display, root, 0, 0, 100, 100, 0, visual->depth, InputOutput,
                                            visual->visual, CWColormap | CWBorderPixel, &attributes);
        GLXContext context = glXCreateContext(display, visual, nullptr, True);
        if (context && glXMakeCurrent(display, window, context)) {
            printStrings("glx", getString);
            // Releases the context first, because GLX defers the destruction of a context that is
            // still current.
            glXMakeCurrent(display, None, nullptr);
            ok = true;
        }
        if (context) glXDestroyContext(display, context);
        XDestroyWindow(display, window);
        XFreeColormap(display, attributes.colormap);
        XFree(visual);
    }
    XCloseDisplay(display);
    return ok;
}

bool eglProbe() {
    void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    void* gl = dlopen("libOpenGL.so.0", RTLD_NOW | RTLD_LOCAL);
    BIND(egl, eglGetProcAddress); BIND(egl, eglInitialize); BIND(egl, eglTerminate); BIND(egl, eglChooseConfig);
    BIND(egl, eglBindAPI); BIND(egl, eglCreateContext); BIND(egl, eglDestroyContext); BIND(egl, eglMakeCurrent);
    BIND(egl, eglReleaseThread);
    auto getString = sym<GetString>(gl, "glGetString");
    if (!eglGetProcAddress || !getString) return false;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return false;

    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return false;
    // A surface type of 0 drops the default demand for window support, which configs on a
    // surfaceless platform need not meet. EGL_OPENGL_BIT replaces the default, which asks for
    // OpenGL ES.
    const EGLint request[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 1,
                              EGL_GREEN_SIZE, 1, EGL_BLUE_SIZE, 1, EGL_DEPTH_SIZE, 16, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    bool ok = false;
    // eglChooseConfig succeeds even with no match, so the count is tested too. eglBindAPI must
    // come before eglCreateContext, which would otherwise create an OpenGL ES context.
    if (eglChooseConfig(display, request, &config, 1, &count) && count > 0 && eglBindAPI(EGL_OPENGL_API)) {
        const EGLint none[] = {EGL_NONE};
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, none);
        // The strings need a context but no drawable, so both surfaces are left out.
        if (context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            printStrings("egl", getString);
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            ok = true;
        }
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    }
    eglTerminate(display);
    eglReleaseThread();
    return ok;
}

bool vulkanProbe() {
    void* lib = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    auto gipa = sym<PFN_vkGetInstanceProcAddr>(lib, "vkGetInstanceProcAddr");
    if (!gipa) return false;
// GLOBAL resolves with a null instance, which serves only the commands that work before one
// exists. INSTANCE captures the local 'instance', so it can be used only after vkCreateInstance
// has succeeded.
#define GLOBAL(fn) auto fn = reinterpret_cast<PFN_##fn>(gipa(nullptr, #fn))
#define INSTANCE(fn) auto fn = reinterpret_cast<PFN_##fn>(gipa(instance, #fn))
    GLOBAL(vkEnumerateInstanceExtensionProperties);
    GLOBAL(vkCreateInstance);

    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> available(count);
    // The list is fetched for the cost of the call; its names are not compared with 'wanted'. An
    // extension the runtime lacks shows as a failed vkCreateInstance, and so as false.
    vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());

    const char* wanted[] = {"VK_KHR_surface", "VK_KHR_xcb_surface", "VK_EXT_debug_utils",
                            "VK_KHR_get_physical_device_properties2"};
    VkApplicationInfo app = {};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    // Must equal the number of entries in 'wanted'.
    info.enabledExtensionCount = 4;
    info.ppEnabledExtensionNames = wanted;
    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) return false;

    INSTANCE(vkDestroyInstance);
    INSTANCE(vkEnumeratePhysicalDevices);
    INSTANCE(vkGetPhysicalDeviceProperties);
    INSTANCE(vkGetPhysicalDeviceFeatures);
    INSTANCE(vkEnumerateDeviceExtensionProperties);
    INSTANCE(vkGetPhysicalDeviceQueueFamilyProperties);
    INSTANCE(vkGetPhysicalDeviceMemoryProperties);

    // Reuses 'count', which until here held the number of instance extensions. With zero devices
    // the loop is skipped and the probe still returns true.
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    std::printf("vulkan: %u device(s)", count);
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(device, &properties);
        VkPhysicalDeviceFeatures features;
        vkGetPhysicalDeviceFeatures(device, &features);
        uint32_t n = 0;
        vkEnumerateDeviceExtensionProperties(device, nullptr, &n, nullptr);
        // Extensions and queue families are read in full although only their counts are printed,
        // so that the driver does the work of listing them.
        std::vector<VkExtensionProperties> extensions(n);
        vkEnumerateDeviceExtensionProperties(device, nullptr, &n, extensions.data());
        uint32_t families = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(device, &families, nullptr);
        std::vector<VkQueueFamilyProperties> queues(families);
        vkGetPhysicalDeviceQueueFamilyProperties(device, &families, queues.data());
        VkPhysicalDeviceMemoryProperties memory;
        vkGetPhysicalDeviceMemoryProperties(device, &memory);
        std::printf(" [%s: %u extensions, %u queue families, %u heaps]", properties.deviceName, n, families,
                    memory.memoryHeapCount);
    }
    std::printf("\n");
    // Comes after the loop, since the physical device handles belong to the instance.
    vkDestroyInstance(instance, nullptr);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    // An empty argument is the same as none and runs both probes. Status 4 lies outside the 0 to 3
    // that the probes can produce.
    if (only != "" && only != "opengl" && only != "vulkan") {
        std::fprintf(stderr, "usage: %s [opengl|vulkan]\n", argv[0]);
        return 4;
    }
    const char* display = std::getenv("DISPLAY");
    // A probe that was not asked for counts as passed and is not run. An empty DISPLAY is treated
    // as unset.
    const bool gl = only == "vulkan" || ((display && *display) ? glxProbe() : eglProbe());
    const bool vk = only == "opengl" || vulkanProbe();
    // One bit per failed API: 1 for OpenGL alone, 2 for Vulkan alone, 1 | 2 = 3 for both.
    return (gl ? 0 : 1) | (vk ? 0 : 2);
}
