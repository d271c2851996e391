#pragma once
// The fake Vulkan driver for one test: writes the device profile and a driver manifest into
// a temporary folder and points the real Vulkan loader at them for the object's lifetime.
// Implicit layers are switched off, so the loader presents the devices in the profile's
// order and adds no calls of its own layers.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "profile_builder.h"
#include "temp_dir.h"

class FakeDriver {
public:
    explicit FakeDriver(const nlohmann::json& profile) {
        dir_.write("profile.json", profile.dump(2));
        const nlohmann::json manifest = {
            {"file_format_version", "1.0.0"},
            {"ICD", {{"library_path", TERVASK_FAKE_ICD_LIBRARY}, {"api_version", "1.3.239"}}},
        };
        dir_.write("fake_icd.json", manifest.dump(2));
        set("VK_DRIVER_FILES", dir_.file("fake_icd.json").string());
        set("TERVASK_FAKE_ICD_PROFILE", dir_.file("profile.json").string());
        set("TERVASK_FAKE_ICD_TRACE", dir_.file("trace.txt").string());
        set("VK_LOADER_LAYERS_DISABLE", "~implicit~");
        unset("VK_ICD_FILENAMES");
        unset("VK_ADD_DRIVER_FILES");
    }

    explicit FakeDriver(const FakeProfile& profile) : FakeDriver(profile.toJson()) {}

    ~FakeDriver() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->wasSet) {
                setenv(it->name.c_str(), it->value.c_str(), 1);
            } else {
                unsetenv(it->name.c_str());
            }
        }
    }

    FakeDriver(const FakeDriver&) = delete;
    FakeDriver& operator=(const FakeDriver&) = delete;

    // The commands the driver answered, in order.
    std::vector<std::string> trace() const {
        std::vector<std::string> calls;
        std::ifstream in(dir_.file("trace.txt"));
        for (std::string line; std::getline(in, line);) calls.push_back(line);
        return calls;
    }

private:
    struct Saved {
        std::string name;
        bool wasSet;
        std::string value;
    };

    void save(const char* name) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old != nullptr, old ? old : ""});
    }
    void set(const char* name, const std::string& value) {
        save(name);
        setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        save(name);
        unsetenv(name);
    }

    TempDir dir_;
    std::vector<Saved> saved_;
};
