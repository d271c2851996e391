#pragma once
// The window systems the OpenGL probe can use on Linux. Each opener loads its libraries at
// run time and returns null when they, or a display, are not there.

#include <memory>

#include "common/system.h"
#include "opengl/opengl_collect.h"

// GLX on an unmapped X window, when an X display is reachable and offers GLX.
std::unique_ptr<GlWindowSystem> openGlxWindowSystem();

// EGL without a window, for machines without an X display: a hardware device, else Mesa's
// surfaceless platform, else the default display.
std::unique_ptr<GlWindowSystem> openEglWindowSystem();
