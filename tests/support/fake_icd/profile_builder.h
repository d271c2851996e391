#pragma once
// Typed builders for the fake Vulkan driver's profiles (fake_icd.cpp lists the JSON keys):
//
//   FakeProfile{}.device(FakeDevice::nvidia().noHeaps().heapMib(8192, true).feature("wideLines", false)).toJson()
//
// A fresh device passes every capability condition: the three device extensions the probe
// looks for, all features on, the sample-zero depth resolve mode, one 8 GiB device-local heap,
// one queue family. A fresh profile offers the instance extensions the native program wants.
// Each setter returns a changed copy, so that a base device can be varied in a table.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vulkan_records.h"


class FakeDevice {
public:
    FakeDevice(std::uint32_t vendorId, std::string name, std::uint32_t driverVersion) {
        json_ = {
            {"vendorID", vendorId},
            {"name", std::move(name)},
            {"apiVersion", "1.3.239"},
            {"driverVersion", driverVersion},
            {"extensions", {"VK_KHR_swapchain", "VK_EXT_line_rasterization", "VK_EXT_extended_dynamic_state"}},
            {"heaps", {{{"mib", 8192}, {"flags", 1}}}},
            {"queueFamilyCount", 1},
        };
    }

    // Devices of the three vendors with drivers the default policy accepts.
    static FakeDevice nvidia() { return {0x10DE, "Fake GeForce", nvidiaVersion(531, 41)}; }
    static FakeDevice amd() { return {0x1002, "Fake Radeon", 0x8000E0}; }
    static FakeDevice intel() { return {0x8086, "Fake Iris", 1}; }

    FakeDevice name(const std::string& v) const { return with("name", v); }
    // The name repeated over all 256 bytes of the field, without a terminator.
    FakeDevice nameUnterminated() const { return with("nameUnterminated", true); }
    FakeDevice deviceId(std::uint32_t v) const { return with("deviceID", v); }
    FakeDevice apiVersion(const std::string& v) const { return with("apiVersion", v); }
    FakeDevice extensions(const std::vector<std::string>& v) const { return with("extensions", v); }
    FakeDevice depthResolveModes(std::uint32_t v) const { return with("supportedDepthResolveModes", v); }
    FakeDevice queueFamilies(std::uint32_t v) const { return with("queueFamilyCount", v); }
    FakeDevice feature(const std::string& name, bool on) const {
        FakeDevice d = *this;
        d.json_["features"][name] = on;
        return d;
    }
    FakeDevice deviceLuid(const std::vector<std::uint8_t>& v) const { return with("deviceLUID", v); }
    // The device lists VK_EXT_pci_bus_info and answers with this address.
    FakeDevice pciBusInfo(const std::string& address) const {
        FakeDevice d = with("pciBusInfo", address);
        d.json_["extensions"].push_back("VK_EXT_pci_bus_info");
        return d;
    }
    FakeDevice deviceType(int v) const { return with("deviceType", v); }
    FakeDevice noHeaps() const { return with("heaps", nlohmann::json::array()); }
    // Adds a heap behind the others.
    FakeDevice heapMib(std::uint64_t mib, bool deviceLocal) const {
        FakeDevice d = *this;
        d.json_["heaps"].push_back({{"mib", mib}, {"flags", deviceLocal ? 1 : 0}});
        return d;
    }
    // The extension enumeration fails: on "count" or "array" queries, with 'result'.
    FakeDevice failExtensionsOn(const std::string& on, int result) const {
        return with("enumerateExtensions", {{"failOn", on}, {"result", result}});
    }

    const nlohmann::json& toJson() const { return json_; }

private:
    FakeDevice with(const char* key, nlohmann::json value) const {
        FakeDevice d = *this;
        d.json_[key] = std::move(value);
        return d;
    }
    nlohmann::json json_;
};

class FakeProfile {
public:
    FakeProfile() {
        json_ = {
            {"instanceExtensions",
             {"VK_KHR_surface", "VK_KHR_xcb_surface", "VK_KHR_xlib_surface", "VK_KHR_get_physical_device_properties2"}},
            {"devices", nlohmann::json::array()},
        };
    }

    FakeProfile device(const FakeDevice& d) const {
        FakeProfile p = *this;
        p.json_["devices"].push_back(d.toJson());
        return p;
    }
    FakeProfile instanceExtensions(const std::vector<std::string>& names) const {
        return with("instanceExtensions", names);
    }
    FakeProfile createInstanceFails(int result) const { return with("createInstance", {{"result", result}}); }
    // vkEnumeratePhysicalDevices fails from its n-th call (the loader's own calls count).
    FakeProfile failEnumerationAtCall(std::uint32_t call, int result) const {
        return with("enumeratePhysicalDevices", {{"failAtCall", call}, {"result", result}});
    }
    FakeProfile failEnumerationOn(const std::string& on, int result) const {
        return with("enumeratePhysicalDevices", {{"failOn", on}, {"result", result}});
    }
    // Only the KHR forms of the property and feature queries answer.
    FakeProfile coreProperties2Absent() const { return with("coreProperties2Absent", true); }
    FakeProfile delay(const std::string& command, int milliseconds) const {
        FakeProfile p = *this;
        p.json_["delay"][command] = milliseconds;
        return p;
    }
    // Any other key, as it is (tests of the driver's own checks).
    FakeProfile raw(const std::string& key, nlohmann::json value) const { return with(key.c_str(), std::move(value)); }

    const nlohmann::json& toJson() const { return json_; }

private:
    FakeProfile with(const char* key, nlohmann::json value) const {
        FakeProfile p = *this;
        p.json_[key] = std::move(value);
        return p;
    }
    nlohmann::json json_;
};
