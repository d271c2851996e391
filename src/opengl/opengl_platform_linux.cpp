// The OpenGL probe on Linux: GLX when an X display is reachable, EGL otherwise. Without
// either the probe reports that it can't create its window.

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

GpuVendor probeOpenGl(void*, bool hasActiveIntel, const DiagSettings& settings, ResultFlags& flags) {
    std::unique_ptr<GlWindowSystem> system = openGlxWindowSystem();
    if (!system) system = openEglWindowSystem();
    if (!system) system = std::make_unique<NoWindowSystem>();
    return probeOpenGl(*system, AdapterList, hasActiveIntel, settings, flags);
}
