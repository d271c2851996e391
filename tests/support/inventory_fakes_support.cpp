/*
 * Answers the inventory's system calls from containers that a test fills beforehand, and logs each
 * call before deciding its outcome, so failed calls show up too. On the controller side, next()
 * fixes how many objects exist, and readProperty() refuses indexes beyond that, so nothing can be
 * read before a delivery. On the display side, openKey() selects the map that queryValue() reads
 * until closeKey(). The log is held by reference, so it must outlive the fakes.
 */
#include "inventory_fakes.h"

#include <algorithm>

#include "common/text.h"

namespace Value {
namespace {
PropertyValue of(PropertyValue::Kind kind) {
    PropertyValue p;
    p.kind = kind;
    return p;
}
}  // namespace
PropertyValue failed() { return of(PropertyValue::Kind::Failed); }
PropertyValue null() { return of(PropertyValue::Kind::Null); }
// The bits are kept and the sign is lost: -1 is stored as the number 4294967295.
PropertyValue ofInt32(std::int32_t v) { return ofUInt32(static_cast<std::uint32_t>(v)); }
PropertyValue ofUInt32(std::uint32_t v) {
    PropertyValue p = of(PropertyValue::Kind::Number);
    p.number = v;
    return p;
}
PropertyValue ofString(std::wstring v) {
    PropertyValue p = of(PropertyValue::Kind::String);
    p.text = std::move(v);
    return p;
}
PropertyValue ofOther(std::optional<std::uint32_t> converted) {
    PropertyValue p = of(PropertyValue::Kind::Other);
    p.number = converted;
    return p;
}
}  // namespace Value

FakeController fakeController(const std::wstring& caption, const std::wstring& pnpDeviceId,
                              const std::wstring& driverVersion, const std::wstring& driverDate,
                              std::uint32_t adapterRam) {
    // Version and date left at their defaults read as empty strings, not as null or failed. To
    // make a property fail, erase its entry from the returned map.
    return {
        {L"ConfigManagerErrorCode", Value::ofInt32(0)},
        {L"Caption", Value::ofString(caption)},
        {L"AdapterRAM", Value::ofUInt32(adapterRam)},
        {L"DriverDate", Value::ofString(driverDate)},
        {L"DriverVersion", Value::ofString(driverVersion)},
        {L"PNPDeviceID", Value::ofString(pnpDeviceId)},
    };
}

// The failing step is the last one logged: with FailAt::Locator the log ends "security",
// "locator". Next and NextTimeout pass here and take effect in next().
InventoryFailure FakeControllerSource::setUp() {
    log_.push_back("security");
    if (failAt == FailAt::Security) return InventoryFailure::Security;
    log_.push_back("locator");
    if (failAt == FailAt::Locator) return InventoryFailure::Locator;
    log_.push_back("connect");
    if (failAt == FailAt::Service) return InventoryFailure::Connection;
    log_.push_back("query");
    if (failAt == FailAt::Query) return InventoryFailure::Query;
    return InventoryFailure::None;
}

bool FakeControllerSource::next(std::uint32_t timeoutMs, std::size_t count, std::size_t& delivered) {
    log_.push_back("next " + std::to_string(count) + " wait " + std::to_string(timeoutMs));
    // Both counts stay as they were, so the caller's variable needs a value beforehand.
    if (failAt == FailAt::Next) return false;
    // Counting starts from the first controller on each call: two controllers and a count of 5
    // deliver 2, and a second call delivers the same two again. NextTimeout delivers them as well
    // but returns false.
    delivered_ = std::min(count, controllers.size());
    delivered = delivered_;
    return failAt != FailAt::NextTimeout;
}

PropertyValue FakeControllerSource::readProperty(std::size_t object, const wchar_t* name) {
    log_.push_back("get " + std::to_string(object) + " " + wideToUtf8(name));
    if (object >= delivered_) return Value::failed();
    auto found = controllers[object].find(name);
    return found == controllers[object].end() ? Value::failed() : found->second;
}

void FakeControllerSource::releaseObject(std::size_t object) { log_.push_back("release " + std::to_string(object)); }

void FakeControllerSource::finish() { log_.push_back("finish"); }

DisplayDeviceRecord fakeDisplay(std::uint32_t stateFlags, const std::wstring& deviceId, const std::wstring& deviceKey) {
    DisplayDeviceRecord record;
    record.stateFlags = stateFlags;
    record.deviceId = deviceId;
    record.deviceKey = deviceKey;
    return record;
}

DisplayLookup FakeDisplayDevices::open(const wchar_t* library, const char* entryPoint) {
    log_.push_back("load " + wideToUtf8(library));
    if (libraryMissing) return DisplayLookup::LibraryMissing;
    log_.push_back(std::string("find ") + entryPoint);
    return enumeratorMissing ? DisplayLookup::EntryPointMissing : DisplayLookup::Enumerated;
}

bool FakeDisplayDevices::enumDisplayDevice(std::uint32_t index, DisplayDeviceRecord& device) {
    log_.push_back("enum " + std::to_string(index));
    if (index >= devices.size()) return false;
    device = devices[index];
    return true;
}

void FakeDisplayDevices::close() { log_.push_back("free"); }

bool FakeDisplayDevices::openKey(const wchar_t* subkey) {
    log_.push_back("open " + wideToUtf8(subkey));
    auto found = keys.find(subkey);
    // Points into keys without copying, so the entry must stay in place while open. A failed open
    // also drops the key opened before.
    open_ = found == keys.end() ? nullptr : &found->second;
    return open_ != nullptr;
}

void FakeDisplayDevices::queryValue(const wchar_t* name, wchar_t* buffer, std::size_t capacity) {
    log_.push_back("value " + wideToUtf8(name) + " " + std::to_string(capacity));
    // Without an open key or a matching value the buffer stays untouched, so the caller must
    // initialise it.
    if (open_ == nullptr) return;
    auto found = open_->find(name);
    if (found == open_->end()) return;
    // The value's characters, at most the capacity, as the registry copies them: a
    // terminator only when the value holds one within the capacity.
    const std::wstring& text = found->second;
    // For "abc", capacity 8 writes four characters including the terminator, while capacity 3
    // writes just the letters.
    std::size_t n = std::min(capacity, text.size() + 1);
    for (std::size_t i = 0; i < n; ++i) buffer[i] = i < text.size() ? text[i] : L'\0';
}

void FakeDisplayDevices::closeKey() {
    log_.push_back("close");
    open_ = nullptr;
}
