// A Vulkan driver for tests: it implements the loader's driver interface and answers from a
// JSON device profile named by the environment variable TERVASK_FAKE_ICD_PROFILE. Each instance
// reads the profile once, at vkCreateInstance, and answers from that copy; the global commands
// before an instance read it when they are called. C++ tests build profiles with
// profile_builder.h.
//
// Profile:
// {
//   "instanceExtensions": ["VK_KHR_surface", ...],
//   "instanceVersion": "1.3.0",                   (vkEnumerateInstanceVersion)
//   "createInstance": {"result": -3} | {"nullHandle": true},
//   "enumeratePhysicalDevices": {"failAtCall": 3, "result": 5},    (see faults below)
//   "coreProperties2Absent": true,                (only the KHR forms answer)
//   "die": {"at": "vkCreateInstance", "how": "crash", "exitCode": 7},
//   "delay": {"vkCreateInstance": 500},           (milliseconds slept in that command)
//   "devices": [{
//     "vendorID": 4318, "deviceID": 1, "name": "...", "apiVersion": "1.3.0",
//     "nameUnterminated": true,                   (the name repeated over all 256 bytes, no NUL)
//     "nameLatin1": true,                         (each character U+0001..U+00FF of the name is one
//                                                  byte of that value: bytes that are not UTF-8)
//     "driverVersion": 2143633408, "deviceType": 2,
//     "extensions": ["VK_KHR_swapchain", ...],
//     "features": {"wideLines": false, ...},     (every feature the probe reads is true unless set)
//     "supportedDepthResolveModes": 1,
//     "heaps": [{"size": 8589934592, "flags": 1}, {"mib": 1700, "flags": 1}],
//     "queueFamilyCount": 1,
//     "enumerateExtensions": {"failOn": "array", "result": -1},
//     "deviceLUID": [1, 0, 0, 0, 0, 0, 0, 0],     (deviceLUID of the ID properties, marked valid)
//     "pciBusInfo": "0000:01:00.0"                (answered when the PCI bus info record is chained;
//                                                 list VK_EXT_pci_bus_info for the probe to chain it)
//   }]
// }
// A key the driver does not know, at any level, or a value of the wrong kind, is a mistake
// in the test: the driver names it on stderr and aborts the process, so that a typo never
// passes as "the default".
//
// With TERVASK_FAKE_ICD_TRACE set, the driver appends the name of every command it answers
// to that file, one a line.
//
// A fault {"failAtCall": n, "result": r} makes the n-th call of the command (counted per
// instance or per device, the loader's own calls included) and every later one return r;
// {"failOn": "count" | "array", "result": r} fails every count query, or every call that
// fetches the list. With r = VK_INCOMPLETE (5) the list is still written.
//
// "die" ends the process inside a command, as a broken driver would: "at" is one of
// vkCreateInstance, vkEnumeratePhysicalDevices, vkGetPhysicalDeviceProperties2 (either form)
// and vkGetPhysicalDeviceMemoryProperties, at its first call; "how" is "crash" (a write to an
// invalid address), "hang" (sleeps forever), "abort" (std::abort) or "exit" (std::_Exit with
// "exitCode", default 1). "delay" sleeps in a command before it answers; it takes the commands
// of "die" and vkEnumerateDeviceExtensionProperties, vkGetPhysicalDeviceFeatures2 and
// vkDestroyInstance.

#include <vulkan/vk_icd.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

// Answers the Vulkan loader from a JSON profile. The loader comes in through the exported vk_icd
// functions at the end, which look command names up in static tables and return the functions
// behind them. CreateInstance parses the profile into a FakeInstance that owns one
// FakePhysicalDevice per listed device; later commands turn their handle back into these objects
// and answer from them until DestroyInstance frees all. A command writes its trace line first,
// then goes through its delay or death where it has one, then through its injected fault, and only
// then fills in the answer.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Json = nlohmann::json;

// A mistake in the profile: named on stderr, then the process ends visibly.
[[noreturn]] void profileError(const std::string& what) {
    const char* path = std::getenv("TERVASK_FAKE_ICD_PROFILE");
    std::fprintf(stderr, "fake Vulkan driver: %s (profile %s)\n", what.c_str(), path ? path : "?");
    // abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// Every key of an object must be one of 'known'; 'where' names the object in the message.
void checkKeys(const Json& node, const std::set<std::string>& known, const std::string& where) {
    // A missing optional part arrives here as null and counts as "nothing set".
    if (node.is_null()) return;
    if (!node.is_object()) profileError(where + " must be an object");
    for (const auto& item : node.items()) {
        // With "vendorId" typed for "vendorID" in the first device, the message reads: unknown key
        // "vendorId" in device 0.
        if (known.count(item.key()) == 0) profileError("unknown key \"" + item.key() + "\" in " + where);
    }
}

// The features the probe reads; the only keys of a device's "features".
const std::set<std::string> FeatureNames = {
    "descriptorBindingPartiallyBound", "descriptorBindingVariableDescriptorCount",
    "descriptorBindingSampledImageUpdateAfterBind", "separateDepthStencilLayouts",
    "shaderSampledImageArrayNonUniformIndexing", "descriptorIndexing", "multiview", "shaderDrawParameters",
    "fillModeNonSolid", "shaderFloat64", "logicOp", "geometryShader", "tessellationShader",
    "shaderTessellationAndGeometryPointSize", "shaderSampledImageArrayDynamicIndexing", "imageCubeArray",
    "sampleRateShading", "samplerAnisotropy", "fragmentStoresAndAtomics", "dualSrcBlend", "multiDrawIndirect",
    "wideLines", "independentBlend", "vertexPipelineStoresAndAtomics", "drawIndirectFirstInstance",
    "extendedDynamicState",
};

// The commands "die" can name.
const std::set<std::string> DeathPoints = {
    "vkCreateInstance", "vkEnumeratePhysicalDevices", "vkGetPhysicalDeviceProperties2",
    "vkGetPhysicalDeviceProperties2KHR", "vkGetPhysicalDeviceMemoryProperties",
};

// The commands "delay" can name.
const std::set<std::string> DelayPoints = {
    "vkCreateInstance", "vkEnumeratePhysicalDevices", "vkGetPhysicalDeviceProperties2",
    "vkGetPhysicalDeviceProperties2KHR", "vkGetPhysicalDeviceMemoryProperties", "vkEnumerateDeviceExtensionProperties",
    "vkGetPhysicalDeviceFeatures2", "vkDestroyInstance",
};

// Where and how the process should end. Parsed with the profile and tested by Profile::enter; the
// default has an empty command name, which matches no command.
struct Death {
    std::string at;      // the command; empty: never
    std::string how;     // crash, hang, abort, exit
    int exitCode = 1;

    // Null gives a Death that never strikes. A missing "at" or "how" makes node.at throw, which
    // readProfile turns into a profile error.
    static Death from(const Json& node) {
        Death d;
        if (node.is_null()) return d;
        checkKeys(node, {"at", "how", "exitCode"}, "\"die\"");
        d.at = node.at("at").get<std::string>();
        // Both forms of the command report themselves under the core name in fillProperties2, so
        // the KHR spelling is folded into it; unfolded it would never match.
        if (d.at == "vkGetPhysicalDeviceProperties2KHR") d.at = "vkGetPhysicalDeviceProperties2";
        if (DeathPoints.count(d.at) == 0) profileError("\"die\": unknown command \"" + d.at + "\"");
        d.how = node.at("how").get<std::string>();
        // Only these four words get through, which is what lets at_ treat whatever is left over as
        // "exit".
        if (d.how != "crash" && d.how != "hang" && d.how != "abort" && d.how != "exit") {
            profileError("\"die\": unknown \"how\" \"" + d.how + "\"");
        }
        d.exitCode = node.value("exitCode", 1);
        return d;
    }

    // Ends the process here when this command is the one named.
    void at_(const char* command) const {
        if (at != command) return;
        std::fprintf(stderr, "fake Vulkan driver: dying (%s) in %s\n", how.c_str(), command);
        // Neither a crash nor _Exit flushes stdio, so the line would be lost if it were still
        // buffered.
        std::fflush(stderr);
        if (how == "crash") {
            // volatile keeps the compiler from reasoning about the constant address and dropping
            // or replacing the write.
            volatile std::uintptr_t address = 0x10;  // an invalid write
            *reinterpret_cast<volatile int*>(address) = 1;
        } else if (how == "hang") {
            // The loop makes the hang endless, as a single sleep would return after an hour. The
            // process has to be ended from outside.
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        } else if (how == "abort") {
            std::abort();
        }
        // Reached for "exit". _Exit runs no atexit handlers and no static destructors, so the host
        // program gets no chance to clean up.
        std::_Exit(exitCode);
    }
};

// The rule for failing a list command, without any counter of its own. The call number is kept in
// FakeInstance::enumerateCalls or FakePhysicalDevice::extensionCalls and handed to at(), so the
// same rule can serve several objects.
struct Fault {
    enum class Calls { None, FromNumber, CountOnly, ArrayOnly };
    Calls calls = Calls::None;
    // Used only with Calls::FromNumber; 1 is the first call.
    std::uint32_t failAtCall = 0;
    VkResult result = VK_ERROR_INITIALIZATION_FAILED;

    // Null means no fault. Any object switches one on: {"result": -3} alone fails from the first
    // call, because failAtCall defaults to 1.
    static Fault from(const Json& node, const std::string& where) {
        Fault f;
        if (node.is_null()) return f;
        checkKeys(node, {"failAtCall", "result", "failOn"}, where);
        // Read as a plain int and cast, so a profile can ask for any code, positive ones such as 5
        // included.
        f.result = static_cast<VkResult>(node.value("result", static_cast<int>(VK_ERROR_INITIALIZATION_FAILED)));
        const std::string on = node.value("failOn", std::string());
        if (on == "count") {
            // With "failOn" given, the call number plays no part and "failAtCall" is not read.
            f.calls = Calls::CountOnly;
        } else if (on == "array") {
            f.calls = Calls::ArrayOnly;
        } else if (!on.empty()) {
            profileError(where + ": unknown \"failOn\" \"" + on + "\"");
        } else {
            f.calls = Calls::FromNumber;
            f.failAtCall = node.value("failAtCall", 1u);
        }
        return f;
    }
    // The injected result of call number 'call' (1-based), a count query when 'array' is
    // null; VK_SUCCESS when no fault applies.
    VkResult at(std::uint32_t call, const void* array) const {
        switch (calls) {
            // With failAtCall 3, a caller that asks for the count and then the list gets both
            // (calls 1 and 2), and the count query that starts its next round fails, as does every
            // call after it.
            case Calls::FromNumber: return call >= failAtCall ? result : VK_SUCCESS;
            case Calls::CountOnly: return array == nullptr ? result : VK_SUCCESS;
            case Calls::ArrayOnly: return array != nullptr ? result : VK_SUCCESS;
            default: return VK_SUCCESS;
        }
    }
};

// A number is taken as an already packed version. A string is split at the dots: "1.3.0" packs to
// (1 << 22) | (3 << 12) = 4206592. An absent key arrives as null and gives the fallback.
std::uint32_t versionFrom(const Json& node, std::uint32_t fallback) {
    if (node.is_number()) return node.get<std::uint32_t>();
    if (node.is_string()) {
        // Parts the text leaves out stay 0, so "1.2" reads as 1.2.0.
        unsigned major = 0, minor = 0, patch = 0;
        std::sscanf(node.get<std::string>().c_str(), "%u.%u.%u", &major, &minor, &patch);
        return VK_MAKE_API_VERSION(0, major, minor, patch);
    }
    return fallback;
}

// One device as the profile describes it. Several initial values here double as the defaults for
// absent keys, since readProfile passes the field itself as the fallback; changing one changes
// what tests get when they leave the key out.
struct DeviceProfile {
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
    std::string name;
    bool nameUnterminated = false;
    std::uint32_t apiVersion = VK_API_VERSION_1_3;
    std::uint32_t driverVersion = 0;
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    std::vector<std::string> extensions;
    std::map<std::string, bool> features;  // the features the probe reads are true unless set here
    VkResolveModeFlags depthResolveModes = VK_RESOLVE_MODE_SAMPLE_ZERO_BIT;
    std::vector<VkMemoryHeap> heaps;
    std::uint32_t queueFamilyCount = 1;
    Fault enumerateExtensions;
    std::vector<std::uint8_t> luid;  // empty: no valid LUID
    // All zero without "pciBusInfo". fillProperties2 reports these numbers whenever the PCI record
    // is chained, so such a device then answers 0000:00:00.0.
    std::uint32_t pciDomain = 0, pciBus = 0, pciDevice = 0, pciFunction = 0;

    // A name that is not in the map reads as true. The fill functions must therefore use the exact
    // spelling of FeatureNames: a name missing from that set can't be switched off, because
    // checkKeys rejects it in a profile.
    VkBool32 feature(const char* name) const {
        auto it = features.find(name);
        return it == features.end() || it->second ? VK_TRUE : VK_FALSE;
    }
};

// Everything one instance answers from. The initial values describe a working driver with no
// devices, which is also what a process without the profile variable gets.
struct Profile {
    std::vector<std::string> instanceExtensions;
    std::uint32_t instanceVersion = VK_API_VERSION_1_3;
    VkResult createResult = VK_SUCCESS;
    bool createNullHandle = false;
    Fault enumerateDevices;
    bool coreProperties2Absent = false;
    Death death;
    std::map<std::string, int> delayMs;
    std::vector<DeviceProfile> devices;

    // The command's delay, then its death, if the profile names it.
    void enter(const char* command) const {
        // The delay comes before the death, so a command with both sleeps first and then dies.
        // Looking up with find adds no entry for commands without a delay.
        auto it = delayMs.find(command);
        if (it != delayMs.end()) std::this_thread::sleep_for(std::chrono::milliseconds(it->second));
        death.at_(command);
    }
};

// Parses and checks the whole profile. The global commands call it afresh each time and
// CreateInstance keeps the result, so a mistake in the file ends the process at whichever call
// comes first.
Profile readProfile() {
    Profile p;
    const char* path = std::getenv("TERVASK_FAKE_ICD_PROFILE");
    // No variable is allowed and gives the defaults; a variable that names an unreadable file is
    // an error.
    if (path == nullptr) return p;
    std::ifstream in(path);
    if (!in) profileError("can't read the profile");
    // With exceptions off, bad syntax yields a "discarded" value. That is no object either, so the
    // next check catches both cases.
    Json root = Json::parse(in, nullptr, false);
    if (!root.is_object()) profileError("the profile is no JSON object");
    checkKeys(root, {"instanceExtensions", "instanceVersion", "createInstance", "enumeratePhysicalDevices",
                     "coreProperties2Absent", "die", "delay", "devices"},
              "the profile");

    // The typed reads below throw when a value has the wrong kind. Catching them here keeps a C++
    // exception from travelling through the Vulkan entry points into the loader.
    try {
        p.instanceExtensions = root.value("instanceExtensions", std::vector<std::string>{});
        p.instanceVersion = versionFrom(root.value("instanceVersion", Json()), p.instanceVersion);
        if (root.contains("createInstance")) {
            const Json& c = root["createInstance"];
            checkKeys(c, {"result", "nullHandle"}, "\"createInstance\"");
            // 0 is VK_SUCCESS. CreateInstance looks at the result before nullHandle, so a failing
            // result wins when both are given.
            p.createResult = static_cast<VkResult>(c.value("result", 0));
            p.createNullHandle = c.value("nullHandle", false);
        }
        p.enumerateDevices = Fault::from(root.value("enumeratePhysicalDevices", Json()), "\"enumeratePhysicalDevices\"");
        p.coreProperties2Absent = root.value("coreProperties2Absent", false);
        p.death = Death::from(root.value("die", Json()));
        // The fallback is an empty object and not null: checkKeys would accept null, but the
        // conversion to a map below needs an object.
        const Json delay = root.value("delay", Json::object());
        checkKeys(delay, DelayPoints, "\"delay\"");
        p.delayMs = delay.get<std::map<std::string, int>>();

        // Counts from 0 and only serves to name the device in error messages.
        std::size_t index = 0;
        // value() returns a copy, which the loop keeps alive until it ends.
        for (const Json& d : root.value("devices", Json::array())) {
            const std::string where = "device " + std::to_string(index++);
            checkKeys(d, {"vendorID", "deviceID", "name", "nameUnterminated", "nameLatin1", "apiVersion", "driverVersion",
                          "deviceType", "extensions", "features", "supportedDepthResolveModes", "heaps",
                          "queueFamilyCount", "enumerateExtensions", "deviceLUID", "pciBusInfo"},
                      where);
            DeviceProfile dev;
            dev.vendorId = d.value("vendorID", 0u);
            dev.deviceId = d.value("deviceID", 0u);
            dev.name = d.value("name", std::string("Fake device"));
            dev.nameUnterminated = d.value("nameUnterminated", false);
            if (d.value("nameLatin1", false)) {
                // JSON text is UTF-8: two-byte sequences (U+0080..U+00FF) become their one byte.
                std::string bytes;
                // U+0080 to U+00FF are the sequences that start with C2 or C3. For C3 A9 (U+00E9)
                // the lead byte gives (C3 & 03) << 6 = C0 and the second gives A9 & 3F = 29,
                // together the one byte E9.
                for (std::size_t i = 0; i < dev.name.size(); ++i) {
                    const auto c = static_cast<unsigned char>(dev.name[i]);
                    if ((c == 0xC2 || c == 0xC3) && i + 1 < dev.name.size()) {
                        // The ++i also consumes the second byte, which must not be looked at again
                        // as a character of its own.
                        bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(dev.name[++i]) & 0x3F));
                    } else {
                        // ASCII is already one byte per character. Sequences with any other lead
                        // byte are copied unchanged.
                        bytes += static_cast<char>(c);
                    }
                }
                dev.name = bytes;
            }
            dev.apiVersion = versionFrom(d.value("apiVersion", Json()), dev.apiVersion);
            dev.driverVersion = d.value("driverVersion", 0u);
            dev.type = static_cast<VkPhysicalDeviceType>(d.value("deviceType", static_cast<int>(dev.type)));
            dev.extensions = d.value("extensions", std::vector<std::string>{});
            const Json features = d.value("features", Json::object());
            checkKeys(features, FeatureNames, where + " \"features\"");
            dev.features = features.get<std::map<std::string, bool>>();
            dev.depthResolveModes = d.value("supportedDepthResolveModes", dev.depthResolveModes);
            for (const Json& h : d.value("heaps", Json::array())) {
                checkKeys(h, {"size", "mib", "flags"}, where + " heap");
                VkMemoryHeap heap{};
                // "mib" wins when both are given: 1700 becomes 1700 << 20 = 1782579200 bytes. The
                // shift is done in 64 bits, as 4096 MiB would already overflow 32.
                heap.size = h.contains("mib") ? h["mib"].get<std::uint64_t>() << 20 : h.value("size", std::uint64_t{0});
                // Without flags the heap is not device-local, and its memory type then comes out
                // as host-visible.
                heap.flags = h.value("flags", 0u);
                dev.heaps.push_back(heap);
            }
            dev.queueFamilyCount = d.value("queueFamilyCount", dev.queueFamilyCount);
            dev.enumerateExtensions = Fault::from(d.value("enumerateExtensions", Json()), where + " \"enumerateExtensions\"");
            dev.luid = d.value("deviceLUID", std::vector<std::uint8_t>{});
            // fillProperties2 copies VK_LUID_SIZE bytes straight out of this vector, so any other
            // length has to stop here. Empty stays allowed and means that no LUID is reported.
            if (!dev.luid.empty() && dev.luid.size() != VK_LUID_SIZE) profileError(where + ": \"deviceLUID\" needs 8 bytes");
            if (d.contains("pciBusInfo")) {
                const std::string address = d["pciBusInfo"].get<std::string>();
                // All four parts are hexadecimal, so a bus written 0a is 10. A count below 4 means
                // that the text broke off or had another form.
                if (std::sscanf(address.c_str(), "%x:%x:%x.%x", &dev.pciDomain, &dev.pciBus, &dev.pciDevice,
                                &dev.pciFunction) != 4) {
                    profileError(where + ": \"pciBusInfo\" is no PCI address");
                }
            }
            // The order of this vector is the order in which the devices are enumerated.
            p.devices.push_back(std::move(dev));
        }
    } catch (const Json::exception& e) {
        profileError(std::string("a value of the wrong kind: ") + e.what());
    }
    return p;
}

// Appends a command name to the trace file, when there is one.
void trace(const char* command) {
    // The file is opened, appended to and closed for every line. The name is thus written before
    // the command goes on, and a command that crashes or hangs afterwards still shows up in the
    // trace.
    if (const char* path = std::getenv("TERVASK_FAKE_ICD_TRACE")) {
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", command);
            std::fclose(f);
        }
    }
}

struct FakeInstance;

// Dispatchable handles begin with the loader's data slot, which holds the loader's magic
// value until the loader puts its dispatch table there.
struct FakePhysicalDevice {
    VK_LOADER_DATA loaderData;
    // Not owned: the instance owns the device and so outlives it. Physical-device commands receive
    // only the device handle and reach the profile's delays and death through this pointer.
    FakeInstance* instance = nullptr;
    DeviceProfile profile;
    // Count queries and list fetches both add to it. It is raised before the fault is asked, so
    // the first call is number 1.
    std::uint32_t extensionCalls = 0;
};

struct FakeInstance {
    VK_LOADER_DATA loaderData;
    Profile profile;
    // The devices' addresses are handed out as VkPhysicalDevice handles. Holding them by pointer
    // keeps those addresses fixed while the vector grows.
    std::vector<std::unique_ptr<FakePhysicalDevice>> devices;
    // Counted as extensionCalls is, but for the enumeration of devices and per instance.
    std::uint32_t enumerateCalls = 0;
};

// Only a cast: a null handle comes back as a null pointer, and nothing checks that the handle came
// from this driver.
FakeInstance* fromHandle(VkInstance instance) { return reinterpret_cast<FakeInstance*>(instance); }
FakePhysicalDevice* fromHandle(VkPhysicalDevice device) { return reinterpret_cast<FakePhysicalDevice*>(device); }

// Writes a two-call list: the count, or up to *count elements.
template <typename T, typename Fill>
VkResult writeList(std::uint32_t* count, T* out, std::size_t available, Fill fill) {
    // Without an array only the count is reported, and fill is never called.
    if (out == nullptr) {
        *count = static_cast<std::uint32_t>(available);
        return VK_SUCCESS;
    }
    // On entry *count is the room in the array. Room for 2 with 3 available writes 2, sets the
    // count to 2 and returns VK_INCOMPLETE; room for 5 writes 3 and succeeds.
    const std::size_t n = std::min<std::size_t>(*count, available);
    for (std::size_t i = 0; i < n; ++i) fill(out[i], i);
    *count = static_cast<std::uint32_t>(n);
    return n < available ? VK_INCOMPLETE : VK_SUCCESS;
}

VkResult writeExtensions(std::uint32_t* count, VkExtensionProperties* out, const std::vector<std::string>& names) {
    return writeList(count, out, names.size(), [&](VkExtensionProperties& e, std::size_t i) {
        // The zeroed bytes also end the name: strncpy copies at most 255 characters and adds no
        // terminator when it reaches that limit.
        std::memset(&e, 0, sizeof e);
        std::strncpy(e.extensionName, names[i].c_str(), VK_MAX_EXTENSION_NAME_SIZE - 1);
        e.specVersion = 1;
    });
}

// A failed list query: a failed count query leaves the count 0, so that a caller that reads
// it anyway (the loader does) reads no garbage.
template <typename T>
VkResult failed(std::uint32_t* count, T* out, VkResult result) {
    // When an array was passed, both the array and the caller's count stay as they were.
    if (out == nullptr) *count = 0;
    return result;
}

// ---- global commands

VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceExtensionProperties(const char* layer, std::uint32_t* count,
                                                                    VkExtensionProperties* out) {
    trace("vkEnumerateInstanceExtensionProperties");
    // The driver offers no layers, so a query for a layer's extensions has nothing to answer.
    if (layer != nullptr) return VK_ERROR_LAYER_NOT_PRESENT;
    // No instance exists yet, so the file is read for this call. The temporary profile lives until
    // the whole expression is done, which covers the use of its list.
    return writeExtensions(count, out, readProfile().instanceExtensions);
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceVersion(std::uint32_t* version) {
    trace("vkEnumerateInstanceVersion");
    *version = readProfile().instanceVersion;
    return VK_SUCCESS;
}

// Builds the instance in a fixed order: read the profile, delay or die, then the injected result,
// then the null handle, and only after these the real objects. A bad profile therefore ends the
// process before any delay.
VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo*, const VkAllocationCallbacks*,
                                              VkInstance* out) {
    trace("vkCreateInstance");
    Profile profile = readProfile();
    profile.enter("vkCreateInstance");
    // The caller's handle is not written on this path.
    if (profile.createResult != VK_SUCCESS) return profile.createResult;
    // Success without an instance, for testing how a caller copes with a driver that contradicts
    // itself.
    if (profile.createNullHandle) {
        *out = VK_NULL_HANDLE;
        return VK_SUCCESS;
    }
    // From here on the handle given to the caller is the only owner; DestroyInstance deletes the
    // object.
    auto* instance = new FakeInstance;
    // Writes the loader's magic value into loaderData at the start of the object, where the loader
    // expects it in every dispatchable handle. The same is done for each device below.
    set_loader_magic_value(instance);
    instance->profile = std::move(profile);
    // Reads the instance's copy, because the local profile was moved from in the line above.
    for (const DeviceProfile& d : instance->profile.devices) {
        auto device = std::make_unique<FakePhysicalDevice>();
        set_loader_magic_value(device.get());
        device->instance = instance;
        device->profile = d;
        instance->devices.push_back(std::move(device));
    }
    *out = reinterpret_cast<VkInstance>(instance);
    return VK_SUCCESS;
}

// ---- instance commands

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance instance, const VkAllocationCallbacks*) {
    trace("vkDestroyInstance");
    // Null is a valid argument for this command. The delay has to run before the delete, since it
    // lives in the profile that is about to go.
    if (instance != VK_NULL_HANDLE) fromHandle(instance)->profile.enter("vkDestroyInstance");
    // Takes the devices with it, so every VkPhysicalDevice handle of this instance is invalid
    // afterwards. Deleting null does nothing.
    delete fromHandle(instance);
}

VKAPI_ATTR VkResult VKAPI_CALL EnumeratePhysicalDevices(VkInstance handle, std::uint32_t* count,
                                                        VkPhysicalDevice* out) {
    trace("vkEnumeratePhysicalDevices");
    FakeInstance* instance = fromHandle(handle);
    if (instance == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
    instance->profile.enter("vkEnumeratePhysicalDevices");
    // The counter is raised even when no fault is set, and for count queries as well as fetches.
    const VkResult fault = instance->profile.enumerateDevices.at(++instance->enumerateCalls, out);
    // VK_INCOMPLETE is no error code, so for that one the list is still written below.
    if (fault != VK_SUCCESS && fault != VK_INCOMPLETE) return failed(count, out, fault);
    const VkResult written = writeList(count, out, instance->devices.size(), [&](VkPhysicalDevice& d, std::size_t i) {
        d = reinterpret_cast<VkPhysicalDevice>(instance->devices[i].get());
    });
    // The injected code replaces the real one even when the whole list fitted. A caller that
    // repeats until it sees VK_SUCCESS gets the same answer each time.
    return fault == VK_INCOMPLETE ? VK_INCOMPLETE : written;
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateDeviceExtensionProperties(VkPhysicalDevice handle, const char* layer,
                                                                  std::uint32_t* count, VkExtensionProperties* out) {
    trace("vkEnumerateDeviceExtensionProperties");
    FakePhysicalDevice* device = fromHandle(handle);
    if (layer != nullptr) return VK_ERROR_LAYER_NOT_PRESENT;
    device->instance->profile.enter("vkEnumerateDeviceExtensionProperties");
    // Same course as in EnumeratePhysicalDevices, but rule and counter belong to the device, so
    // one device can fail while its neighbour answers.
    const VkResult fault = device->profile.enumerateExtensions.at(++device->extensionCalls, out);
    if (fault != VK_SUCCESS && fault != VK_INCOMPLETE) return failed(count, out, fault);
    const VkResult written = writeExtensions(count, out, device->profile.extensions);
    return fault == VK_INCOMPLETE ? VK_INCOMPLETE : written;
}

void fillProperties(const DeviceProfile& d, VkPhysicalDeviceProperties& p) {
    // Whatever is not set below, most of the limits included, reads as zero.
    std::memset(&p, 0, sizeof p);
    p.apiVersion = d.apiVersion;
    p.driverVersion = d.driverVersion;
    p.vendorID = d.vendorId;
    p.deviceID = d.deviceId;
    p.deviceType = d.type;
    if (d.nameUnterminated) {
        // Every byte of the field, no terminator.
        const std::string name = d.name.empty() ? std::string("X") : d.name;
        // The name is repeated to fill the field: "Abc" runs AbcAbc and so on, ending with 'A' at
        // byte 255. An empty name was replaced by "X" because i % 0 is undefined.
        for (std::size_t i = 0; i < VK_MAX_PHYSICAL_DEVICE_NAME_SIZE; ++i) p.deviceName[i] = name[i % name.size()];
    } else {
        // One byte less than the field, so the zero from the memset remains as terminator; a
        // longer name is cut there.
        std::strncpy(p.deviceName, d.name.c_str(), VK_MAX_PHYSICAL_DEVICE_NAME_SIZE - 1);
    }
    // Built from the low byte of the device ID: 1 gives 2, and 0x2684 gives 0x85. IDs that share
    // their low byte get the same value.
    p.pipelineCacheUUID[0] = static_cast<std::uint8_t>(d.deviceId + 1);
    p.limits.maxImageDimension2D = 4096;
    p.limits.maxMemoryAllocationCount = 4096;
    p.limits.maxBoundDescriptorSets = 4;
    p.limits.timestampPeriod = 1.0f;
    p.limits.nonCoherentAtomSize = 64;
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties(VkPhysicalDevice handle, VkPhysicalDeviceProperties* p) {
    trace("vkGetPhysicalDeviceProperties");
    fillProperties(fromHandle(handle)->profile, *p);
}

// Shared by the core and the KHR form. Both enter under the core name, so one "die" entry covers
// whichever form the caller uses.
void fillProperties2(VkPhysicalDevice handle, VkPhysicalDeviceProperties2* p) {
    fromHandle(handle)->instance->profile.enter("vkGetPhysicalDeviceProperties2");
    const DeviceProfile& d = fromHandle(handle)->profile;
    fillProperties(d, p->properties);
    // Walks the caller's chain and sets single fields in the records it knows, skipping others.
    // The records must not be cleared as fillProperties clears its own: that would wipe sType and
    // pNext and end the walk.
    for (auto* s = static_cast<VkBaseOutStructure*>(p->pNext); s != nullptr; s = s->pNext) {
        if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES) {
            auto* v12 = reinterpret_cast<VkPhysicalDeviceVulkan12Properties*>(s);
            v12->supportedDepthResolveModes = d.depthResolveModes;
            // The same driver ID for every device, whatever vendor the profile names.
            v12->driverID = VK_DRIVER_ID_MESA_LLVMPIPE;
        } else if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_STENCIL_RESOLVE_PROPERTIES) {
            reinterpret_cast<VkPhysicalDeviceDepthStencilResolveProperties*>(s)->supportedDepthResolveModes =
                d.depthResolveModes;
        } else if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES ||
                   s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES) {
            // deviceUUID, driverUUID, deviceLUID, deviceNodeMask and deviceLUIDValid lead both
            // records in the same layout.
            auto* id = reinterpret_cast<VkPhysicalDeviceIDProperties*>(s);
            id->deviceUUID[0] = static_cast<std::uint8_t>(d.deviceId + 1);
            // Without a LUID these three fields keep what the caller put there.
            if (!d.luid.empty()) {
                std::memcpy(id->deviceLUID, d.luid.data(), VK_LUID_SIZE);
                id->deviceNodeMask = 1;
                id->deviceLUIDValid = VK_TRUE;
            }
        } else if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PCI_BUS_INFO_PROPERTIES_EXT) {
            // Filled because the record is chained, whether or not the profile lists the
            // extension.
            auto* pci = reinterpret_cast<VkPhysicalDevicePCIBusInfoPropertiesEXT*>(s);
            pci->pciDomain = d.pciDomain;
            pci->pciBus = d.pciBus;
            pci->pciDevice = d.pciDevice;
            pci->pciFunction = d.pciFunction;
        }
    }
}

// Differs from the KHR form below only in the trace line, by which a test can tell the form that
// was called.
VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties2(VkPhysicalDevice handle, VkPhysicalDeviceProperties2* p) {
    trace("vkGetPhysicalDeviceProperties2");
    fillProperties2(handle, p);
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties2KHR(VkPhysicalDevice handle, VkPhysicalDeviceProperties2* p) {
    trace("vkGetPhysicalDeviceProperties2KHR");
    fillProperties2(handle, p);
}

void fillFeatures(const DeviceProfile& d, VkPhysicalDeviceFeatures& f) {
    // Features not named below stay VK_FALSE. One that the probe starts to read has to be added
    // here or to the chain in fillFeatures2, and to FeatureNames if profiles should control it.
    std::memset(&f, 0, sizeof f);
    f.fillModeNonSolid = d.feature("fillModeNonSolid");
    f.shaderFloat64 = d.feature("shaderFloat64");
    f.logicOp = d.feature("logicOp");
    f.geometryShader = d.feature("geometryShader");
    f.tessellationShader = d.feature("tessellationShader");
    f.shaderTessellationAndGeometryPointSize = d.feature("shaderTessellationAndGeometryPointSize");
    f.shaderSampledImageArrayDynamicIndexing = d.feature("shaderSampledImageArrayDynamicIndexing");
    f.imageCubeArray = d.feature("imageCubeArray");
    f.sampleRateShading = d.feature("sampleRateShading");
    f.samplerAnisotropy = d.feature("samplerAnisotropy");
    f.fragmentStoresAndAtomics = d.feature("fragmentStoresAndAtomics");
    f.dualSrcBlend = d.feature("dualSrcBlend");
    f.multiDrawIndirect = d.feature("multiDrawIndirect");
    f.wideLines = d.feature("wideLines");
    f.independentBlend = d.feature("independentBlend");
    f.vertexPipelineStoresAndAtomics = d.feature("vertexPipelineStoresAndAtomics");
    f.drawIndirectFirstInstance = d.feature("drawIndirectFirstInstance");
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFeatures(VkPhysicalDevice handle, VkPhysicalDeviceFeatures* f) {
    trace("vkGetPhysicalDeviceFeatures");
    fillFeatures(fromHandle(handle)->profile, *f);
}

void fillFeatures2(VkPhysicalDevice handle, VkPhysicalDeviceFeatures2* f) {
    // Entered under the core name for both forms, so a delay set for it also holds back the KHR
    // call.
    fromHandle(handle)->instance->profile.enter("vkGetPhysicalDeviceFeatures2");
    const DeviceProfile& d = fromHandle(handle)->profile;
    fillFeatures(d, f->features);
    // As in fillProperties2, only single fields are set; the other features in a chained record
    // keep the caller's values.
    for (auto* s = static_cast<VkBaseOutStructure*>(f->pNext); s != nullptr; s = s->pNext) {
        if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES) {
            auto* v11 = reinterpret_cast<VkPhysicalDeviceVulkan11Features*>(s);
            v11->multiview = d.feature("multiview");
            v11->shaderDrawParameters = d.feature("shaderDrawParameters");
        } else if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES) {
            auto* v12 = reinterpret_cast<VkPhysicalDeviceVulkan12Features*>(s);
            v12->descriptorBindingPartiallyBound = d.feature("descriptorBindingPartiallyBound");
            v12->descriptorBindingVariableDescriptorCount = d.feature("descriptorBindingVariableDescriptorCount");
            v12->descriptorBindingSampledImageUpdateAfterBind = d.feature("descriptorBindingSampledImageUpdateAfterBind");
            v12->separateDepthStencilLayouts = d.feature("separateDepthStencilLayouts");
            v12->shaderSampledImageArrayNonUniformIndexing = d.feature("shaderSampledImageArrayNonUniformIndexing");
            v12->descriptorIndexing = d.feature("descriptorIndexing");
        } else if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT) {
            reinterpret_cast<VkPhysicalDeviceExtendedDynamicStateFeaturesEXT*>(s)->extendedDynamicState =
                d.feature("extendedDynamicState");
        } else if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_FEATURES_EXT) {
            // Always on. The name is not among FeatureNames, so a profile can't turn it off.
            reinterpret_cast<VkPhysicalDeviceLineRasterizationFeaturesEXT*>(s)->rectangularLines = VK_TRUE;
        }
    }
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFeatures2(VkPhysicalDevice handle, VkPhysicalDeviceFeatures2* f) {
    trace("vkGetPhysicalDeviceFeatures2");
    fillFeatures2(handle, f);
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFeatures2KHR(VkPhysicalDevice handle, VkPhysicalDeviceFeatures2* f) {
    trace("vkGetPhysicalDeviceFeatures2KHR");
    fillFeatures2(handle, f);
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceMemoryProperties(VkPhysicalDevice handle,
                                                             VkPhysicalDeviceMemoryProperties* m) {
    trace("vkGetPhysicalDeviceMemoryProperties");
    fromHandle(handle)->instance->profile.enter("vkGetPhysicalDeviceMemoryProperties");
    const DeviceProfile& d = fromHandle(handle)->profile;
    std::memset(m, 0, sizeof *m);
    // Heaps beyond the size of the Vulkan array are dropped. The array of memory types is larger
    // still, so n fits both.
    const std::size_t n = std::min<std::size_t>(d.heaps.size(), VK_MAX_MEMORY_HEAPS);
    m->memoryHeapCount = static_cast<std::uint32_t>(n);
    m->memoryTypeCount = static_cast<std::uint32_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
        m->memoryHeaps[i] = d.heaps[i];
        // One memory type per heap, and type i belongs to heap i.
        m->memoryTypes[i].heapIndex = static_cast<std::uint32_t>(i);
        // A heap with flags 1 gets a device-local type; one with flags 0 gets a host-visible and
        // coherent type. No type has both properties.
        m->memoryTypes[i].propertyFlags = (d.heaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            ? VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT
            : VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    }
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceMemoryProperties2(VkPhysicalDevice handle,
                                                              VkPhysicalDeviceMemoryProperties2* m) {
    trace("vkGetPhysicalDeviceMemoryProperties2");
    // Runs the plain command, so its delay and death apply here too and the trace shows both
    // names, this one first. The pNext chain is not looked at.
    GetPhysicalDeviceMemoryProperties(handle, &m->memoryProperties);
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice handle, std::uint32_t* count,
                                                                  VkQueueFamilyProperties* out) {
    trace("vkGetPhysicalDeviceQueueFamilyProperties");
    // Every family is alike and can do graphics, compute and transfer. The command returns
    // nothing, so the result of writeList is dropped: a short array shows only in the count.
    writeList(count, out, fromHandle(handle)->profile.queueFamilyCount, [](VkQueueFamilyProperties& q, std::size_t) {
        std::memset(&q, 0, sizeof q);
        q.queueFlags = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
        q.queueCount = 1;
        q.timestampValidBits = 64;
        q.minImageTransferGranularity = {1, 1, 1};
    });
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceQueueFamilyProperties2(VkPhysicalDevice handle, std::uint32_t* count,
                                                                   VkQueueFamilyProperties2* out) {
    trace("vkGetPhysicalDeviceQueueFamilyProperties2");
    if (out == nullptr) {
        GetPhysicalDeviceQueueFamilyProperties(handle, count, nullptr);
        return;
    }
    // The caller's elements wrap the plain struct behind sType and pNext, so the plain command
    // can't write into that array directly and fills this one first.
    std::vector<VkQueueFamilyProperties> plain(*count);
    GetPhysicalDeviceQueueFamilyProperties(handle, count, plain.data());
    // The call above has lowered *count to what was written: room for 4 with one family copies one
    // element. Only the inner struct is assigned, which leaves the caller's sType and pNext alone.
    for (std::uint32_t i = 0; i < *count; ++i) out[i].queueFamilyProperties = plain[i];
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFormatProperties(VkPhysicalDevice, VkFormat, VkFormatProperties* p) {
    trace("vkGetPhysicalDeviceFormatProperties");
    // All zero means that the format supports nothing.
    std::memset(p, 0, sizeof *p);
}

VKAPI_ATTR VkResult VKAPI_CALL GetPhysicalDeviceImageFormatProperties(VkPhysicalDevice, VkFormat, VkImageType,
                                                                      VkImageTiling, VkImageUsageFlags,
                                                                      VkImageCreateFlags, VkImageFormatProperties* p) {
    trace("vkGetPhysicalDeviceImageFormatProperties");
    std::memset(p, 0, sizeof *p);
    return VK_ERROR_FORMAT_NOT_SUPPORTED;
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceSparseImageFormatProperties(VkPhysicalDevice, VkFormat, VkImageType,
                                                                        VkSampleCountFlagBits, VkImageUsageFlags,
                                                                        VkImageTiling, std::uint32_t* count,
                                                                        VkSparseImageFormatProperties*) {
    trace("vkGetPhysicalDeviceSparseImageFormatProperties");
    *count = 0;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice, const VkDeviceCreateInfo*,
                                            const VkAllocationCallbacks*, VkDevice*) {
    trace("vkCreateDevice");
    // No logical device can be created: the driver only answers queries about its physical
    // devices.
    return VK_ERROR_INITIALIZATION_FAILED;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice, const char*) {
    trace("vkGetDeviceProcAddr");
    // As vkCreateDevice always fails, there is no device whose commands could be asked for.
    return nullptr;
}

VKAPI_ATTR void VKAPI_CALL DestroySurfaceKHR(VkInstance, VkSurfaceKHR, const VkAllocationCallbacks*) {
    trace("vkDestroySurfaceKHR");
}

// Makes the table name from the function's own: FAKE_ENTRY(CreateInstance) is "vkCreateInstance"
// with that function. A function must therefore be called exactly like its command without the
// "vk"; an alias needs a row written out.
#define FAKE_ENTRY(name) {"vk" #name, reinterpret_cast<PFN_vkVoidFunction>(&name)}

struct Entry {
    const char* name;
    PFN_vkVoidFunction function;
};

// The commands that can be called before an instance exists.
const Entry GlobalEntries[] = {
    FAKE_ENTRY(EnumerateInstanceExtensionProperties),
    FAKE_ENTRY(EnumerateInstanceVersion),
    FAKE_ENTRY(CreateInstance),
};

// Found whatever the profile says, including the KHR forms that remain when the core ones are
// withdrawn. The last two rows point KHR names at the core functions, so a call through them is
// traced under the core name.
const Entry InstanceEntries[] = {
    FAKE_ENTRY(DestroyInstance),
    FAKE_ENTRY(EnumeratePhysicalDevices),
    FAKE_ENTRY(EnumerateDeviceExtensionProperties),
    FAKE_ENTRY(GetPhysicalDeviceProperties),
    FAKE_ENTRY(GetPhysicalDeviceFeatures),
    FAKE_ENTRY(GetPhysicalDeviceMemoryProperties),
    FAKE_ENTRY(GetPhysicalDeviceMemoryProperties2),
    FAKE_ENTRY(GetPhysicalDeviceQueueFamilyProperties),
    FAKE_ENTRY(GetPhysicalDeviceQueueFamilyProperties2),
    FAKE_ENTRY(GetPhysicalDeviceFormatProperties),
    FAKE_ENTRY(GetPhysicalDeviceImageFormatProperties),
    FAKE_ENTRY(GetPhysicalDeviceSparseImageFormatProperties),
    FAKE_ENTRY(CreateDevice),
    FAKE_ENTRY(GetDeviceProcAddr),
    FAKE_ENTRY(DestroySurfaceKHR),
    FAKE_ENTRY(GetPhysicalDeviceProperties2KHR),
    FAKE_ENTRY(GetPhysicalDeviceFeatures2KHR),
    {"vkGetPhysicalDeviceMemoryProperties2KHR", reinterpret_cast<PFN_vkVoidFunction>(&GetPhysicalDeviceMemoryProperties2)},
    {"vkGetPhysicalDeviceQueueFamilyProperties2KHR",
     reinterpret_cast<PFN_vkVoidFunction>(&GetPhysicalDeviceQueueFamilyProperties2)},
};

// The core forms the profile can withdraw.
const Entry CoreProperties2Entries[] = {
    FAKE_ENTRY(GetPhysicalDeviceProperties2),
    FAKE_ENTRY(GetPhysicalDeviceFeatures2),
};

// Compares whole names and returns null for one that is not in the table.
PFN_vkVoidFunction find(const Entry* begin, const Entry* end, const char* name) {
    for (const Entry* e = begin; e != end; ++e) {
        if (std::strcmp(e->name, name) == 0) return e->function;
    }
    return nullptr;
}

// Takes the length from the array type, so a table can grow without a count to keep in step.
template <std::size_t N>
PFN_vkVoidFunction find(const Entry (&table)[N], const char* name) {
    return find(table, table + N, name);
}

}  // namespace

// The number goes both ways: the loader passes in what it offers and reads back what will be used.
// An offered 7 becomes 5, while a 4 stays 4.
FAKE_EXPORT VKAPI_ATTR VkResult VKAPI_CALL vk_icdNegotiateLoaderICDInterfaceVersion(std::uint32_t* version) {
    // Interface 5: physical-device entry points through vk_icdGetPhysicalDeviceProcAddr, and
    // the loader passes the application's API version unchanged.
    if (*version > 5) *version = 5;
    return VK_SUCCESS;
}

FAKE_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vk_icdGetInstanceProcAddr(VkInstance instance, const char* name) {
    // The tables share no name, so their order does not change what is found. Only the last one
    // depends on the profile.
    if (PFN_vkVoidFunction f = find(GlobalEntries, name)) return f;
    if (PFN_vkVoidFunction f = find(InstanceEntries, name)) return f;
    if (PFN_vkVoidFunction f = find(CoreProperties2Entries, name)) {
        // Without an instance the profile of the next instance decides.
        const bool absent = instance != VK_NULL_HANDLE ? fromHandle(instance)->profile.coreProperties2Absent
                                                       : readProfile().coreProperties2Absent;
        // With the core forms withdrawn, vkGetPhysicalDeviceProperties2 gives null here, while its
        // KHR name was already found in InstanceEntries above.
        return absent ? nullptr : f;
    }
    // Null tells the loader that the driver does not have the command.
    return nullptr;
}

FAKE_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vk_icdGetPhysicalDeviceProcAddr(VkInstance instance,
                                                                                      const char* name) {
    // Physical-device commands the loader does not know itself; this driver has none beyond
    // those of vk_icdGetInstanceProcAddr.
    if (std::strncmp(name, "vkGetPhysicalDevice", 19) != 0 && std::strncmp(name, "vkEnumerateDevice", 17) != 0) {
        return nullptr;
    }
    return vk_icdGetInstanceProcAddr(instance, name);
}
