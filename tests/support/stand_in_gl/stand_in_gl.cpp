// A stand-in libGL.so.1 for tests: put first on LD_LIBRARY_PATH, it forwards the GLX and
// OpenGL entry points the program uses to the system's libGL, and fails in one of them on
// request, as a broken driver would:
//
//   TERVASK_STAND_IN_GL_FAULT=<how>:<entry point>    how: crash | hang | abort | flood | helper
//
// for example "crash:glXCreateContext" or "hang:glGetString". "flood" writes without end to
// descriptor 3 (where a probe process has its pipe); "helper" leaves a process behind that
// holds every descriptor this one has, for a minute, and writes its id to the file named by
// TERVASK_STAND_IN_HELPER_PID, then goes on as usual.
//
// It also stands for another GPU's driver on request, answering in place of the system's:
//
//   TERVASK_STAND_IN_GL_VENDOR, _RENDERER, _VERSION    the glGetString texts
//   TERVASK_STAND_IN_GL_RENDERER_IDS=<vendor>:<device> (hexadecimal) the PCI IDs that
//       GLX_MESA_query_renderer's glXQueryCurrentRendererIntegerMESA gives
//
// And it tells what the process asking for the vendor string has loaded:
//
//   TERVASK_STAND_IN_GL_MAPS=<file>    /proc/self/maps is copied there at glGetString(GL_VENDOR)

#include <GL/glx.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

#include "../stand_in_fault.h"

namespace {

void* realLibrary() {
    static void* library = dlopen(TERVASK_REAL_LIBGL, RTLD_NOW | RTLD_LOCAL);
    return library;
}

template <class Fn>
Fn real(const char* name) {
    void* library = realLibrary();
    return library != nullptr ? reinterpret_cast<Fn>(dlsym(library, name)) : nullptr;
}

// Fails the way the test asked for, if it asked for this entry point.
void faultAt(const char* entryPoint) {
    const std::string_view how = requestedFault("TERVASK_STAND_IN_GL_FAULT", entryPoint);
    if (how.empty() || failCommonly(how)) return;
    if (how == "abort") {
        std::abort();
    } else if (how == "flood") {
        static char block[65536];
        std::memset(block, 'x', sizeof block);
        for (;;) {
            if (write(3, block, sizeof block) < 0) pause();
        }
    } else if (how == "helper") {
        const pid_t helper = fork();
        if (helper == 0) {
            for (int i = 0; i < 60; ++i) sleep(1);
            _exit(0);
        }
        if (const char* pidFile = std::getenv("TERVASK_STAND_IN_HELPER_PID")) {
            if (FILE* f = std::fopen(pidFile, "w")) {
                std::fprintf(f, "%d\n", static_cast<int>(helper));
                std::fclose(f);
            }
        }
    }
}

}  // namespace

STAND_IN_EXPORT Bool glXQueryExtension(Display* display, int* errorBase, int* eventBase) {
    faultAt("glXQueryExtension");
    auto fn = real<Bool (*)(Display*, int*, int*)>("glXQueryExtension");
    return fn ? fn(display, errorBase, eventBase) : False;
}

STAND_IN_EXPORT XVisualInfo* glXChooseVisual(Display* display, int screen, int* attributes) {
    faultAt("glXChooseVisual");
    auto fn = real<XVisualInfo* (*)(Display*, int, int*)>("glXChooseVisual");
    return fn ? fn(display, screen, attributes) : nullptr;
}

STAND_IN_EXPORT GLXContext glXCreateContext(Display* display, XVisualInfo* visual, GLXContext share, Bool direct) {
    faultAt("glXCreateContext");
    auto fn = real<GLXContext (*)(Display*, XVisualInfo*, GLXContext, Bool)>("glXCreateContext");
    return fn ? fn(display, visual, share, direct) : nullptr;
}

STAND_IN_EXPORT Bool glXMakeCurrent(Display* display, GLXDrawable drawable, GLXContext context) {
    faultAt("glXMakeCurrent");
    auto fn = real<Bool (*)(Display*, GLXDrawable, GLXContext)>("glXMakeCurrent");
    return fn ? fn(display, drawable, context) : False;
}

STAND_IN_EXPORT void glXDestroyContext(Display* display, GLXContext context) {
    faultAt("glXDestroyContext");
    if (auto fn = real<void (*)(Display*, GLXContext)>("glXDestroyContext")) fn(display, context);
}

STAND_IN_EXPORT const GLubyte* glGetString(GLenum name) {
    faultAt("glGetString");
    if (const char* mapsFile = std::getenv("TERVASK_STAND_IN_GL_MAPS"); mapsFile != nullptr && name == GL_VENDOR) {
        if (std::FILE* in = std::fopen("/proc/self/maps", "r")) {
            if (std::FILE* out = std::fopen(mapsFile, "w")) {
                char buffer[4096];
                std::size_t n;
                while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
                std::fclose(out);
            }
            std::fclose(in);
        }
    }
    const char* asked = name == GL_VENDOR     ? std::getenv("TERVASK_STAND_IN_GL_VENDOR")
                        : name == GL_RENDERER ? std::getenv("TERVASK_STAND_IN_GL_RENDERER")
                        : name == GL_VERSION  ? std::getenv("TERVASK_STAND_IN_GL_VERSION")
                                              : nullptr;
    if (asked != nullptr) return reinterpret_cast<const GLubyte*>(asked);
    auto fn = real<const GLubyte* (*)(GLenum)>("glGetString");
    return fn ? fn(name) : nullptr;
}

STAND_IN_EXPORT const char* glXQueryExtensionsString(Display* display, int screen) {
    auto fn = real<const char* (*)(Display*, int)>("glXQueryExtensionsString");
    return fn ? fn(display, screen) : nullptr;
}

namespace {

constexpr int RendererVendorId = 0x8183;  // GLX_RENDERER_VENDOR_ID_MESA
constexpr int RendererDeviceId = 0x8184;  // GLX_RENDERER_DEVICE_ID_MESA

using QueryRendererFn = Bool (*)(int, unsigned int*);
QueryRendererFn realQueryRenderer = nullptr;

Bool queryCurrentRenderer(int attribute, unsigned int* value) {
    const char* ids = std::getenv("TERVASK_STAND_IN_GL_RENDERER_IDS");
    unsigned int vendor = 0, device = 0;
    if (ids != nullptr && std::sscanf(ids, "%x:%x", &vendor, &device) == 2 &&
        (attribute == RendererVendorId || attribute == RendererDeviceId)) {
        *value = attribute == RendererVendorId ? vendor : device;
        return True;
    }
    return realQueryRenderer != nullptr ? realQueryRenderer(attribute, value) : False;
}

}  // namespace

STAND_IN_EXPORT __GLXextFuncPtr glXGetProcAddressARB(const GLubyte* name) {
    auto fn = real<__GLXextFuncPtr (*)(const GLubyte*)>("glXGetProcAddressARB");
    __GLXextFuncPtr found = fn ? fn(name) : nullptr;
    if (std::strcmp(reinterpret_cast<const char*>(name), "glXQueryCurrentRendererIntegerMESA") == 0) {
        realQueryRenderer = reinterpret_cast<QueryRendererFn>(found);
        return reinterpret_cast<__GLXextFuncPtr>(queryCurrentRenderer);
    }
    return found;
}
