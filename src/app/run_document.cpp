/*
 * Turns a finished run into one JSON text: the function at the end assembles the top-level keys,
 * and the helpers before it each build the value of one part. Facts and verdicts come from the
 * run's records as they stand; nothing is judged again here, so the mask and verdicts must be
 * final before the call. A value that was not obtained is mostly written as null, which keeps it
 * apart from a real zero or an empty list, while a few optional keys are left out instead. An
 * exception derived from std::exception anywhere in the build yields an empty string.
 */
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>
#include <sstream>
#include <utility>

#include "app/run.h"
#include "common/adapter.h"
#include "common/json_fields.h"
#include "common/system.h"
#include "common/text.h"
#include "rules/rules.h"
#include "version.h"

namespace {

// The result bits by the names the README's table gives them.
constexpr std::pair<ResultFlags, const char*> BitNames[] = {
    {GlNvidia, "GlNvidia"},           {GlAmd, "GlAmd"},
    {GlIntel, "GlIntel"},             {GlDriverRejected, "GlDriverRejected"},
    {SwitchableGraphics, "SwitchableGraphics"}, {VkNvidia, "VkNvidia"},
    {VkAmd, "VkAmd"},                 {VkIntel, "VkIntel"},
    {VkDriverUpdate, "VkDriverUpdate"}, {VkDevicesFound, "VkDevicesFound"},
    {LowMemory, "LowMemory"},         {RemoteSession, "RemoteSession"},
    {ProbeFailed, "ProbeFailed"},
};

// The names come out in table order whatever the mask: LowMemory | GlNvidia gives ["GlNvidia",
// "LowMemory"]. A bit without a table entry is dropped without notice, so a new result bit needs
// an entry above; a zero mask gives an empty array.
Json bitNames(ResultFlags flags) {
    Json names = Json::array();
    for (const auto& [bit, name] : BitNames) {
        if (flags & bit) names.push_back(name);
    }
    return names;
}

// The settings' values in file order, each under the name of the policy member it fills.
Json settingsPart(const DiagSettings& s) {
    Json values = Json::object();
    for (const SettingsKey& entry : SettingsKeyTable) {
        // An entry points at either a bool member or a number member of the policy, and the null
        // flag pointer selects the number. An entry with both pointers null would dereference a
        // null member pointer here.
        Json value = entry.flag != nullptr ? Json(s.policy().*entry.flag) : Json(s.policy().*entry.number);
        values[entry.member] = {{"key", wideToUtf8(entry.key)},
                                {"value", std::move(value)},
                                {"source", s.fromFile(entry) ? "file" : "default"}};
    }
    return {{"file", {{"path", wideToUtf8(s.path())}, {"state", nameOf(s.fileState())}}},
            {"values", std::move(values)}};
}

// A report text as its lines, each without its line end and trailing blanks; empty ones left out.
Json reportLines(const std::wstring& text) {
    Json lines = Json::array();
    std::wistringstream in(text);
    for (std::wstring line; std::getline(in, line);) {
        // On a line of blanks only, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
        // whole line is erased and the next test drops it. For "ab  " it returns 1, and erasing
        // starts at 2.
        line.erase(line.find_last_not_of(L' ') + 1);
        if (!line.empty()) lines.push_back(wideToUtf8(line));
    }
    return lines;
}

// Null says the string was not read, which keeps it distinct from one that was read and is empty.
Json glString(const GlString& s) { return s.read ? fieldToJson(s.text) : Json(nullptr); }

// A number stays a JSON number and a text a JSON string, so a reader must look at the type; a
// check without a value on that side gives null.
Json checkValue(const CheckValue& v) {
    switch (v.kind) {
        case CheckValue::Kind::Number: return v.number;
        case CheckValue::Kind::Text: return v.text;
        case CheckValue::Kind::None: break;
    }
    return nullptr;
}

// The stages whose probe did not end normally, in the run's order.
Json probeFailures(const RunRecord& run) {
    Json list = Json::array();
    const auto add = [&list](const char* stage, const ProbeEnd& end) {
        // Only the way the probe ended counts here; whether the stage ran is not consulted.
        if (end.abnormal()) list.push_back({{"stage", stage}, {"cause", wideToUtf8(end.cause())}});
    };
    add("inventory", run.inventory.end);
    add("opengl", run.openGl.end);
    add("vulkan", run.vulkan.end);
    return list;
}

// One check as the document gives it: {check, passed, detail}, the detail holding the values
// compared and, where the check has them, the memory grade, the adapter and the rule that
// chose it, and for a driverRule check the rules file's rule that matched.
template <typename Id>
Json checkToJson(const Check<Id>& c) {
    // Both compared values are present in every detail, null where the check has none; the grade,
    // adapter and rule keys added below are absent when they do not apply.
    Json detail = {{"actual", checkValue(c.actual)}, {"required", checkValue(c.required)}};
    if (c.grade) detail["grade"] = nameOf(*c.grade);
    if (c.adapter) {
        // The index refers to the document's "adapters" array, which is written in the same list
        // order. The test above is on presence, so index 0 is kept.
        detail["adapter"] = *c.adapter;
        detail["adapterChoice"] = nameOf(c.adapterChoice);
    }
    if (c.rule) {
        detail["rule"] = {{"id", c.rule->id},
                          {"action", nameOf(c.rule->action)},
                          {"reason", c.rule->reason},
                          {"advice", c.rule->advice.empty() ? Json(nullptr) : Json(c.rule->advice)}};
    }
    return {{"check", nameOf(c.id)}, {"passed", c.passed}, {"detail", std::move(detail)}};
}

// Keeps the judge's order; no checks gives an empty array, not null.
template <typename Id>
Json checksOf(const std::vector<Check<Id>>& checks) {
    Json list = Json::array();
    for (const Check<Id>& c : checks) list.push_back(checkToJson(c));
    return list;
}

// Has no test of whether the stage ran, unlike the two parts below, because the inventory is part
// of every run. The messages are rendered afresh from the record and verdict, but left empty after
// an abnormal end, when the record may be cut short.
Json inventoryPart(const RunRecord& run) {
    const StageRun<InventoryRecord, InventoryVerdict>& stage = run.inventory;
    const InventoryRecord& r = stage.record;
    return {{"failure", fieldToJson(r.failure)},
            {"delivered", r.delivered},
            {"checks", checksOf(stage.verdict.checks)},
            {"messages", stage.end.abnormal() ? Json::array() : reportLines(renderInventory(r, stage.verdict).text())}};
}

Json openGlPart(const RunRecord& run) {
    const StageRun<GlRecord, GlVerdict>& stage = run.openGl;
    // The whole part is null for a stage that was not asked for, so a reader can tell that from a
    // stage that ran and failed, which has an object with its failure.
    if (!stage.ran) return nullptr;
    const GlRecord& r = stage.record;
    const GlVerdict& v = stage.verdict;
    Json gl = Json::object();
    gl["failure"] = fieldToJson(r.failure);
    gl["complete"] = r.complete;
    gl["vendor"] = glString(r.vendor);
    gl["renderer"] = glString(r.renderer);
    gl["version"] = glString(r.version);
    gl["shadingLanguage"] = glString(r.shadingLanguage);
    gl["vendorCode"] = static_cast<std::uint32_t>(v.vendor);
    gl["vendorName"] = nameOf(v.vendor);
    gl["device"] = r.deviceRead ? fieldToJson(r.device) : Json(nullptr);
    // The adapter the checks judged: the memory check names it and the rule that chose it.
    const Check<GlCheck>* memory = findCheck(v.checks, GlCheck::Memory);
    // Without a memory check there is no judged adapter to name, and both adapter keys are null.
    // The choice is also null when the check exists but holds no adapter, so "none" is not written
    // here.
    gl["adapter"] = memory != nullptr ? fieldToJson(memory->adapter) : Json(nullptr);
    gl["adapterChoice"] = memory != nullptr && memory->adapter ? Json(nameOf(memory->adapterChoice))
                                                               : Json(nullptr);
    gl["checks"] = checksOf(v.checks);
    gl["bits"] = bitNames(v.bits);
    return gl;
}

// A device of the record with its verdict (the judge gives every device of the record one).
Json vulkanDevice(const VulkanDeviceRecord& d, const DeviceVerdict& dv) {
    Json device = Json::object();
    device["name"] = nameText(d.deviceName);
    device["vendorId"] = d.vendorId;
    device["deviceId"] = d.deviceId;
    // The type by name, or its number when it has none.
    constexpr const char* TypeNames[] = {"other", "integratedGpu", "discreteGpu", "virtualGpu", "cpu"};
    // The bounds test comes first because the type is a raw number from the driver: 2 gives
    // "discreteGpu", while 5 lies past the table and is written as 5.
    device["type"] = d.deviceType < std::size(TypeNames) ? Json(TypeNames[d.deviceType]) : Json(d.deviceType);
    const std::uint32_t api = d.apiVersion;
    // Unpacks Vulkan's version layout: seven bits of major from bit 22, ten of minor from bit 12,
    // twelve of patch. Raw 4206592 is 0x403000, which gives 1, 3 and 0. The top three bits, the
    // variant, are masked out of the text and survive only in the raw value.
    device["apiVersion"] = {{"raw", api}, {"text", versionText({api >> 22 & 0x7F, api >> 12 & 0x3FF, api & 0xFFF})}};
    // Vendors pack this number differently, so the text needs the vendor ID as well.
    device["driverVersion"] = {{"raw", d.driverVersion}, {"text", driverVersionText(d.vendorId, d.driverVersion)}};
    // The LUID bytes mean nothing unless the driver marked them valid.
    device["luid"] = d.deviceLuidValid ? fieldToJson(d.deviceLuid) : Json(nullptr);
    device["uuid"] = fieldToJson(d.deviceUuid);
    const PciAddress pci{d.pciDomain, d.pciBus, d.pciDevice, d.pciFunction};
    device["pciAddress"] = d.pciBusInfoRead ? fieldToJson(pci) : Json(nullptr);
    // The recorded count is capped at the array's size, so a larger count can't carry the copy
    // below past its end.
    const std::size_t heapCount = std::min<std::size_t>(d.memoryHeapCount, d.memoryHeaps.size());
    // The parentheses matter: with braces, std::vector would deduce a vector holding the two
    // iterators instead of copying the heaps.
    device["memoryHeaps"] = fieldToJson(std::vector(d.memoryHeaps.begin(), d.memoryHeaps.begin() + heapCount));

    device["adapter"] = fieldToJson(dv.adapter);
    device["adapterChoice"] = dv.adapter ? Json(nameOf(dv.adapterChoice)) : Json(nullptr);
    device["checks"] = checksOf(dv.checks);
    device["decisive"] = fieldToJson(dv.decisive);
    // The driver and memory checks are repeated under keys of their own, so a reader need not
    // search the list; a check the judge did not make is null.
    const Check<DeviceCheck>* driver = findCheck(dv.checks, DeviceCheck::Driver);
    device["driverCheck"] = driver != nullptr ? checkToJson(*driver) : Json(nullptr);
    const Check<DeviceCheck>* memory = findCheck(dv.checks, DeviceCheck::Memory);
    device["memoryCheck"] = memory != nullptr ? checkToJson(*memory) : Json(nullptr);
    // The heap is added only to an existing memory check, so that a missing one stays null.
    if (memory != nullptr) device["memoryCheck"]["heap"] = fieldToJson(dv.memoryHeap);
    device["verdict"] = {{"vendor", nameOf(dv.vendor)},
                         {"capable", dv.capable},
                         {"memory", nameOf(dv.memory)},
                         {"allowed", dv.allowed},
                         {"supported", dv.supported},
                         {"driverUpdate", dv.driverUpdate}};
    return device;
}

Json vulkanPart(const RunRecord& run) {
    const StageRun<VulkanRecord, VulkanVerdict>& stage = run.vulkan;
    if (!stage.ran) return nullptr;
    const VulkanRecord& r = stage.record;
    Json vk = Json::object();
    vk["step"] = fieldToJson(r.step);
    vk["complete"] = r.complete;
    vk["loader"] = fieldToJson(r.loader);
    Json extensions = Json::array();
    const auto named = [](const std::string& name) { return !name.empty(); };
    std::ranges::copy_if(r.instanceExtensions, std::back_inserter(extensions), named);
    vk["instanceExtensions"] = std::move(extensions);
    // Steps compare by their order in VulkanStep. Before the instance step there is no result to
    // report, and null keeps the field's initial value from being taken for one.
    vk["instance"] = r.step >= VulkanStep::Instance
                         ? Json{{"result", r.createResult}, {"handleNull", r.instanceNull}}
                         : Json(nullptr);
    // Null means enumeration was not reached; 0 means it was reached and counted no device.
    vk["deviceCount"] = r.step >= VulkanStep::Enumerated ? Json(r.deviceCount) : Json(nullptr);
    vk["checks"] = checksOf(stage.verdict.checks);
    Json devices = Json::array();
    // Pairs devices with verdicts by position and stops at the shorter list, so the two must stay
    // equal in length and order, or devices would be dropped or given another's verdict.
    std::ranges::transform(r.devices, stage.verdict.devices, std::back_inserter(devices), vulkanDevice);
    vk["devices"] = std::move(devices);
    vk["bits"] = bitNames(stage.verdict.bits);
    return vk;
}

}  // namespace

// The try block is the whole function body, so a failure in any helper ends in the handler below
// and no partly built document gets out.
std::string runDocument(const RunRecord& run, const DiagSettings& settings, const RulesFile& rules,
                        const std::wstring& computer, const std::string& startedAt, std::int64_t durationMs) try {
    // Room for "0x", eight hex digits and the terminator, 11 characters for a 32-bit mask; a mask
    // of 26 gives "0x1a".
    char maskHex[16];
    std::snprintf(maskHex, sizeof maskHex, "0x%x", static_cast<unsigned>(run.mask));
    Json doc = Json::object();
    // The document's identifier; its number changes whenever a key is removed or changes meaning.
    doc["schema"] = "tervask-record/1";
    doc["program"] = {{"name", "tervask"}, {"version", TERVASK_VERSION_TEXT}, {"reportVersion", "5.0"}};
    doc["computer"] = wideToUtf8(computer);
    doc["startedAt"] = startedAt;
    doc["durationMs"] = durationMs;
    doc["os"] = {{"name", osName()}, {"version", osVersionText()}};
    doc["remoteSession"] = run.remoteSession;
    doc["result"] = {{"mask", run.mask},
                     {"maskHex", maskHex},
                     {"bits", bitNames(run.mask)},
                     {"supported", (run.mask & SupportedMask) != 0},
                     {"probeFailures", probeFailures(run)}};
    doc["settings"] = settingsPart(settings);
    // Only a run that found a rules file says so.
    if (rules.state != RulesFile::State::Absent) {
        // Any state other than Absent must come with a rule list, even an empty one, since the
        // count dereferences it.
        doc["rules"] = {{"path", wideToUtf8(rules.path)},
                        {"state", nameOf(rules.state)},
                        {"cause", rules.cause.empty() ? Json(nullptr) : Json(rules.cause)},
                        {"count", rules.rules->size()}};
    }
    doc["inventory"] = inventoryPart(run);
    // Order matters here: the adapter indexes in the OpenGL and Vulkan parts count into this
    // array.
    doc["adapters"] = fieldToJson(run.facts.adapters);
    doc["opengl"] = openGlPart(run);
    doc["vulkan"] = vulkanPart(run);
    return dumpJson(doc);
} catch (const std::exception&) {
    return std::string();
}
