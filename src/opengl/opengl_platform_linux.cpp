// The OpenGL window system on Linux: GLX when an X display is reachable, EGL otherwise.
// Without either the collector records that it can't create its window.

#include <map>
#include <string>

#include "opengl/window_system_linux.h"

namespace {

class NoWindowSystem final : public GlWindowSystem {
public:
    bool createWindow() override { return false; }
    bool getDeviceContext() override { return false; }
    int choosePixelFormat() override { return 0; }
    bool setPixelFormat(int) override { return false; }
    bool createContext() override { return false; }
    void makeCurrent() override {}
    const char* getString(unsigned) override { return nullptr; }
    void makeNoneCurrent() override {}
    void deleteContext() override {}
    void destroyWindow() override {}
};

}  // namespace

const SystemLibrary& keptLibrary(const char* soname) {
    // Drivers may keep threads and callbacks into their libraries after a context is gone,
    // so the libraries stay loaded until the process ends.
    static std::map<std::string, SystemLibrary>* libraries = new std::map<std::string, SystemLibrary>();
    auto it = libraries->find(soname);
    if (it == libraries->end()) it = libraries->emplace(soname, SystemLibrary(soname)).first;
    return it->second;
}

std::unique_ptr<GlWindowSystem> openPlatformGlWindowSystem() {
    std::unique_ptr<GlWindowSystem> system = openGlxWindowSystem();
    if (!system) system = openEglWindowSystem();
    if (!system) system = std::make_unique<NoWindowSystem>();
    return system;
}
