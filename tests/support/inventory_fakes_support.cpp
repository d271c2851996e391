#include "inventory_fakes.h"

#include <algorithm>

#include "common/text.h"

FakeController fakeController(const std::wstring& caption, const std::wstring& pnpDeviceId,
                              const std::wstring& driverVersion, const std::wstring& driverDate,
                              std::uint32_t adapterRam) {
    return {
        {L"ConfigManagerErrorCode", PropertyValue::ofInt32(0)},
        {L"Caption", PropertyValue::ofString(caption)},
        {L"AdapterRAM", PropertyValue::ofUInt32(adapterRam)},
        {L"DriverDate", PropertyValue::ofString(driverDate)},
        {L"DriverVersion", PropertyValue::ofString(driverVersion)},
        {L"PNPDeviceID", PropertyValue::ofString(pnpDeviceId)},
    };
}

bool FakeControllerSource::initializeSecurity() {
    log_.push_back("security");
    return failAt != FailAt::Security;
}

bool FakeControllerSource::createLocator() {
    log_.push_back("locator");
    return failAt != FailAt::Locator;
}

bool FakeControllerSource::connectService() {
    log_.push_back("connect");
    return failAt != FailAt::Service;
}

bool FakeControllerSource::runQuery() {
    log_.push_back("query");
    return failAt != FailAt::Query;
}

NextResult FakeControllerSource::next(std::uint32_t timeoutMs, std::size_t count, std::size_t& delivered) {
    log_.push_back("next " + std::to_string(count) + " wait " + std::to_string(timeoutMs));
    if (failAt == FailAt::Next) return NextResult::Failed;
    delivered_ = std::min(count, controllers.size());
    delivered = delivered_;
    return failAt == FailAt::NextTimeout ? NextResult::TimedOut : NextResult::Delivered;
}

PropertyValue FakeControllerSource::readProperty(std::size_t object, const wchar_t* name) {
    log_.push_back("get " + std::to_string(object) + " " + wideToUtf8(name));
    if (object >= delivered_) return PropertyValue::failed();
    auto found = controllers[object].find(name);
    return found == controllers[object].end() ? PropertyValue::failed() : found->second;
}

void FakeControllerSource::releaseObject(std::size_t object) { log_.push_back("release " + std::to_string(object)); }

void FakeControllerSource::finish() { log_.push_back("finish"); }

DisplayDeviceRecord fakeDisplay(std::uint32_t stateFlags, const std::wstring& deviceId, const std::wstring& deviceKey) {
    DisplayDeviceRecord record;
    record.stateFlags = stateFlags;
    copyWide(record.deviceId, DisplayTextCapacity, deviceId);
    copyWide(record.deviceKey, DisplayTextCapacity, deviceKey);
    return record;
}

bool FakeDisplayDevices::loadLibrary(const wchar_t* name) {
    log_.push_back("load " + wideToUtf8(name));
    return !libraryMissing;
}

bool FakeDisplayDevices::findEnumerator(const char* name) {
    log_.push_back(std::string("find ") + name);
    return !enumeratorMissing;
}

bool FakeDisplayDevices::enumDisplayDevice(std::uint32_t index, DisplayDeviceRecord& device) {
    log_.push_back("enum " + std::to_string(index));
    if (index >= devices.size()) return false;
    device = devices[index];
    return true;
}

void FakeDisplayDevices::freeLibrary() { log_.push_back("free"); }

bool FakeDriverKeys::openKey(const wchar_t* subkey) {
    log_.push_back("open " + wideToUtf8(subkey));
    auto found = keys.find(subkey);
    open_ = found == keys.end() ? nullptr : &found->second;
    return open_ != nullptr;
}

void FakeDriverKeys::queryValue(const wchar_t* name, wchar_t* buffer, std::size_t capacity) {
    log_.push_back("value " + wideToUtf8(name) + " " + std::to_string(capacity));
    if (open_ == nullptr) return;
    auto found = open_->find(name);
    if (found == open_->end()) return;
    // The value's characters, at most the capacity, as the registry copies them: a
    // terminator only when the value holds one within the capacity.
    const std::wstring& text = found->second;
    std::size_t n = std::min(capacity, text.size() + 1);
    for (std::size_t i = 0; i < n; ++i) buffer[i] = i < text.size() ? text[i] : L'\0';
}

void FakeDriverKeys::closeKey() {
    log_.push_back("close");
    open_ = nullptr;
}
