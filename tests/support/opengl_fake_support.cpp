/*
 * Plays back a window system from what a test has set: each window, format and context step logs
 * its name first and only then reports failure if failAt names it, so a failed step still shows in
 * the log. No order of calls is enforced. Making the context current or not just sets a flag,
 * against which string reads and device queries are counted.
 */
#include "opengl_fake.h"

#include <cstdio>
#include <cstring>

void FakeGlWindowSystem::setString(unsigned name, std::optional<std::string> text) {
    if (!text) {
        strings_.erase(name);
        return;
    }
    // The extra byte holds the terminator, so "4.60" takes five. An empty text is still stored,
    // and getString then returns "" rather than null.
    auto buffer = std::make_unique<char[]>(text->size() + 1);
    std::memcpy(buffer.get(), text->c_str(), text->size() + 1);
    // Replacing a text frees its old buffer, which ends the life of any pointer getString gave for
    // that name.
    strings_[name] = std::move(buffer);
}

void FakeGlWindowSystem::setIdentity(const std::string& vendor, const std::string& renderer,
                                     const std::string& version, const std::string& shadingLanguage) {
    setString(GlVendorString, vendor);
    setString(GlRendererString, renderer);
    setString(GlVersionString, version);
    setString(GlShadingLanguageVersionString, shadingLanguage);
}

bool FakeGlWindowSystem::createWindow() {
    calls.push_back("createWindow");
    return failAt != FailAt::Window;
}

bool FakeGlWindowSystem::getDeviceContext() {
    calls.push_back("getDeviceContext");
    return failAt != FailAt::DeviceContext;
}

int FakeGlWindowSystem::choosePixelFormat() {
    calls.push_back("choosePixelFormat");
    return failAt == FailAt::ChoosePixelFormat ? 0 : 7;  // the one pixel format the fake offers
}

bool FakeGlWindowSystem::setPixelFormat(int chosen) {
    calls.push_back("setPixelFormat " + std::to_string(chosen));
    return failAt != FailAt::SetPixelFormat;
}

bool FakeGlWindowSystem::createContext() {
    calls.push_back("createContext");
    return failAt != FailAt::Context;
}

void FakeGlWindowSystem::makeCurrent() {
    calls.push_back("makeCurrent");
    current_ = true;
}

const char* FakeGlWindowSystem::getString(unsigned name) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "getString %#x", name);
    calls.push_back(entry);
    // A read without a context is counted but still answered.
    if (!current_) ++readsWithoutContext;
    auto found = strings_.find(name);
    return found == strings_.end() ? nullptr : found->second.get();
}

DeviceIdentity FakeGlWindowSystem::queryDevice() {
    ++deviceQueries;
    if (!current_) ++deviceQueriesWithoutContext;
    return deviceAnswers;
}

void FakeGlWindowSystem::makeNoneCurrent() {
    calls.push_back("makeNoneCurrent");
    // Only this call clears the flag; deleteContext leaves it as it is.
    current_ = false;
}

void FakeGlWindowSystem::deleteContext() { calls.push_back("deleteContext"); }

void FakeGlWindowSystem::destroyWindow() { calls.push_back("destroyWindow"); }
