// The OpenGL window system on Linux: GLX when an X display is reachable, EGL otherwise.
// Without either the collector records that it can't create its window.

#include "opengl/opengl_platform_linux.h"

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

std::unique_ptr<GlWindowSystem> openPlatformGlWindowSystem() {
    std::unique_ptr<GlWindowSystem> system = openGlxWindowSystem();
    if (!system) system = openEglWindowSystem();
    if (!system) system = std::make_unique<NoWindowSystem>();
    return system;
}
