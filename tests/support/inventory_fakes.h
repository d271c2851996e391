#pragma once
// Fakes of the Windows inventory's system seams: the controller source, and the display
// devices with their device keys. Both write what is asked of them into one shared call log, so that
// tests see the order of the calls.

#include <map>
#include <string>
#include <vector>

#include "inventory/inventory_wmi_query.h"

using CallLog = std::vector<std::string>;

// Property values as the system delivers them.
namespace Value {
PropertyValue failed();
PropertyValue null();
PropertyValue ofInt32(std::int32_t v);
PropertyValue ofUInt32(std::uint32_t v);
PropertyValue ofString(std::wstring v);
PropertyValue ofOther(std::optional<std::uint32_t> converted);
}  // namespace Value

// One controller object: its properties by name; a property not listed fails to read.
using FakeController = std::map<std::wstring, PropertyValue>;

// A controller with all six properties readable and configuration code 0.
FakeController fakeController(const std::wstring& caption, const std::wstring& pnpDeviceId,
                              const std::wstring& driverVersion = L"", const std::wstring& driverDate = L"",
                              std::uint32_t adapterRam = 0);

class FakeControllerSource : public ControllerSource {
public:
    // NextTimeout: the request runs out of time after delivering what the system holds.
    enum class FailAt { None, Security, Locator, Service, Query, Next, NextTimeout };

    explicit FakeControllerSource(CallLog& log) : log_(log) {}

    FailAt failAt = FailAt::None;
    std::vector<FakeController> controllers;  // what the system holds, in delivery order

    InventoryFailure setUp() override;
    bool next(std::uint32_t timeoutMs, std::size_t count, std::size_t& delivered) override;
    PropertyValue readProperty(std::size_t object, const wchar_t* name) override;
    void releaseObject(std::size_t object) override;
    void finish() override;

private:
    CallLog& log_;
    std::size_t delivered_ = 0;
};

// A display device as the system enumerates it.
DisplayDeviceRecord fakeDisplay(std::uint32_t stateFlags, const std::wstring& deviceId, const std::wstring& deviceKey = L"");

class FakeDisplayDevices : public DisplayDeviceSource {
public:
    explicit FakeDisplayDevices(CallLog& log) : log_(log) {}

    bool libraryMissing = false;
    bool enumeratorMissing = false;
    std::vector<DisplayDeviceRecord> devices;
    // Sub key (as opened under the local-machine hive) -> value name -> text.
    std::map<std::wstring, std::map<std::wstring, std::wstring>> keys;

    DisplayLookup open(const wchar_t* library, const char* entryPoint) override;
    bool enumDisplayDevice(std::uint32_t index, DisplayDeviceRecord& device) override;
    void close() override;
    bool openKey(const wchar_t* subkey) override;
    void queryValue(const wchar_t* name, wchar_t* buffer, std::size_t capacity) override;
    void closeKey() override;

private:
    CallLog& log_;
    const std::map<std::wstring, std::wstring>* open_ = nullptr;
};
