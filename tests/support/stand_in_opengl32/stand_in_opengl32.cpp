// A stand-in opengl32.dll for tests under Wine: placed in the prefix's system folder and
// chosen with WINEDLLOVERRIDES=opengl32=n, it answers the pixel-format and context calls as
// a working driver would, without drawing anything, and fails in one chosen entry point on
// request, as a broken driver would:
//
//   TERVASK_STAND_IN_GL_FAULT=<how>:<entry point>    how: crash | hang | helper
//
// for example "crash:wglCreateContext" or "hang:glGetString". "helper" starts a process that
// inherits every inheritable handle of this one and lives for a minute (this library again,
// through rundll32), then goes on as usual.

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#define STAND_IN_EXPORT extern "C" __declspec(dllexport)

namespace {

void faultAt(const char* entryPoint) {
    char fault[64] = {};
    if (GetEnvironmentVariableA("TERVASK_STAND_IN_GL_FAULT", fault, sizeof fault) == 0) return;
    const char* colon = std::strchr(fault, ':');
    if (colon == nullptr || std::strcmp(colon + 1, entryPoint) != 0) return;
    if (std::strncmp(fault, "crash:", 6) == 0) {
        volatile std::uintptr_t address = 0x10;  // an invalid write
        *reinterpret_cast<volatile int*>(address) = 1;
    } else if (std::strncmp(fault, "hang:", 5) == 0) {
        for (;;) Sleep(INFINITE);
    } else if (std::strncmp(fault, "helper:", 7) == 0) {
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        std::wstring program = std::wstring(system) + L"\\rundll32.exe";
        std::wstring commandLine = L"rundll32.exe opengl32.dll,StandInLinger";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &info)) {
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
        }
    }
}

// One pixel format: double-buffered RGBA with 32 colour bits and a 24-bit depth buffer.
int describe(PIXELFORMATDESCRIPTOR* pfd) {
    if (pfd != nullptr) {
        *pfd = PIXELFORMATDESCRIPTOR{};
        pfd->nSize = sizeof(PIXELFORMATDESCRIPTOR);
        pfd->nVersion = 1;
        pfd->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        pfd->iPixelType = PFD_TYPE_RGBA;
        pfd->cColorBits = 32;
        pfd->cDepthBits = 24;
    }
    return 1;
}

int currentFormat = 0;
bool current = false;

}  // namespace

STAND_IN_EXPORT int WINAPI wglChoosePixelFormat(HDC, const PIXELFORMATDESCRIPTOR*) {
    faultAt("wglChoosePixelFormat");
    return 1;
}

STAND_IN_EXPORT int WINAPI wglDescribePixelFormat(HDC, int, UINT, PIXELFORMATDESCRIPTOR* pfd) { return describe(pfd); }

STAND_IN_EXPORT int WINAPI wglGetPixelFormat(HDC) { return currentFormat; }

STAND_IN_EXPORT BOOL WINAPI wglSetPixelFormat(HDC, int format, const PIXELFORMATDESCRIPTOR*) {
    faultAt("wglSetPixelFormat");
    currentFormat = format;
    return TRUE;
}

STAND_IN_EXPORT HGLRC WINAPI wglCreateContext(HDC) {
    faultAt("wglCreateContext");
    return reinterpret_cast<HGLRC>(static_cast<std::uintptr_t>(0x1234));
}

STAND_IN_EXPORT BOOL WINAPI wglMakeCurrent(HDC, HGLRC context) {
    faultAt("wglMakeCurrent");
    current = context != nullptr;
    return TRUE;
}

STAND_IN_EXPORT BOOL WINAPI wglDeleteContext(HGLRC) {
    faultAt("wglDeleteContext");
    return TRUE;
}

STAND_IN_EXPORT BOOL WINAPI wglSwapBuffers(HDC) { return TRUE; }

STAND_IN_EXPORT PROC WINAPI wglGetProcAddress(LPCSTR) { return nullptr; }

STAND_IN_EXPORT const unsigned char* WINAPI glGetString(unsigned int name) {
    faultAt("glGetString");
    if (!current) return nullptr;
    switch (name) {
        case 0x1F00: return reinterpret_cast<const unsigned char*>("NVIDIA Corporation");
        case 0x1F01: return reinterpret_cast<const unsigned char*>("Stand-in GeForce/PCIe/SSE2");
        case 0x1F02: return reinterpret_cast<const unsigned char*>("4.6.0 Stand-in");
        case 0x8B8C: return reinterpret_cast<const unsigned char*>("4.60 Stand-in");
        default: return nullptr;
    }
}

// Not used by the program's OpenGL probe; Wine's Direct3D layer, which its WMI reaches, asks
// it first: a fault here breaks the adapter inventory alone.
STAND_IN_EXPORT HDC WINAPI wglGetCurrentDC() {
    faultAt("wglGetCurrentDC");
    return nullptr;
}

// The helper's body: lingers a minute, holding what it inherited.
STAND_IN_EXPORT void CALLBACK StandInLinger(HWND, HINSTANCE, LPSTR, int) { Sleep(60000); }
