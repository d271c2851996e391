#pragma once
// A scripted window system for the OpenGL probe: it can fail at any step, serves the
// identity strings it is given (or none), and logs every call.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "opengl/opengl_collect.h"

class FakeGlWindowSystem final : public GlWindowSystem {
public:
    enum class FailAt { Nothing, Window, DeviceContext, ChoosePixelFormat, SetPixelFormat, Context };

    FailAt failAt = FailAt::Nothing;

    // Identity strings; a name without a text makes glGetString return null. Each text is
    // kept in a buffer of exactly its size, so that a read past its end is caught by the
    // address sanitizer.
    void setString(unsigned name, std::optional<std::string> text);
    void setIdentity(const std::string& vendor, const std::string& renderer, const std::string& version,
                     const std::string& shadingLanguage = "4.60");

    // The answers to the device query (none by default). The query is not logged in 'calls'.
    DeviceIdentity deviceAnswers;
    // Device queries made, and those made while no context was current.
    int deviceQueries = 0;
    int deviceQueriesWithoutContext = 0;

    // Every call in order: "createWindow", "getString 0x1f00", "setPixelFormat 7", ...
    std::vector<std::string> calls;
    // glGetString calls made while no context was current.
    int readsWithoutContext = 0;

    bool createWindow() override;
    bool getDeviceContext() override;
    int choosePixelFormat() override;
    bool setPixelFormat(int format) override;
    bool createContext() override;
    void makeCurrent() override;
    const char* getString(unsigned name) override;
    DeviceIdentity queryDevice() override;
    void makeNoneCurrent() override;
    void deleteContext() override;
    void destroyWindow() override;

private:
    std::map<unsigned, std::unique_ptr<char[]>> strings_;
    bool current_ = false;
};
