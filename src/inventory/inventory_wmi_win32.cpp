// The video controllers of Windows from WMI's Win32_VideoController, and the inventory's
// collector on Windows.

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>
#include <wbemprov.h>

#include "inventory/inventory_collect.h"
#include "inventory/inventory_device_location_win32.h"
#include "inventory/inventory_display_devices_win32.h"
#include "inventory/inventory_wmi_query.h"

namespace {

class WmiControllers final : public ControllerSource {
public:
    bool initializeSecurity() override {
        // Only a successful entry is balanced by leaving the runtime in finish().
        comEntered_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        return SUCCEEDED(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                              RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr));
    }

    bool createLocator() override {
        return SUCCEEDED(CoCreateInstance(CLSID_WbemAdministrativeLocator, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IWbemLocator, reinterpret_cast<void**>(&locator_)));
    }

    bool connectService() override {
        namespace_ = SysAllocString(L"root\\cimv2");
        if (namespace_ == nullptr) return false;
        return SUCCEEDED(locator_->ConnectServer(namespace_, nullptr, nullptr, nullptr,
                                                 WBEM_FLAG_CONNECT_USE_MAX_WAIT, nullptr, nullptr, &services_));
    }

    bool runQuery() override {
        language_ = SysAllocString(L"WQL");
        query_ = SysAllocString(L"SELECT * FROM Win32_VideoController");
        if (language_ == nullptr || query_ == nullptr) return false;
        return SUCCEEDED(services_->ExecQuery(language_, query_, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                              nullptr, &enumerator_));
    }

    NextResult next(std::uint32_t timeoutMs, std::size_t count, std::size_t& delivered) override {
        ULONG returned = 0;
        const HRESULT hr = enumerator_->Next(static_cast<LONG>(timeoutMs), static_cast<ULONG>(count), objects_, &returned);
        delivered = returned;
        // WBEM_S_TIMEDOUT is a success code: the wait ran out with fewer objects than asked.
        if (hr == WBEM_S_TIMEDOUT) return NextResult::TimedOut;
        return SUCCEEDED(hr) ? NextResult::Delivered : NextResult::Failed;
    }

    PropertyValue readProperty(std::size_t object, const wchar_t* name) override {
        VARIANT value;
        VariantInit(&value);
        if (FAILED(objects_[object]->Get(name, 0, &value, nullptr, nullptr))) return PropertyValue::failed();
        PropertyValue result;
        switch (value.vt) {
            case VT_NULL:
            case VT_EMPTY:
                result = PropertyValue::null();
                break;
            case VT_I4:
                result = PropertyValue::ofInt32(value.lVal);
                break;
            case VT_UI4:
                result = PropertyValue::ofUInt32(value.ulVal);
                break;
            case VT_BSTR:
                result = PropertyValue::ofString(value.bstrVal != nullptr
                                                     ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal))
                                                     : std::wstring());
                break;
            default: {
                VARIANT converted;
                VariantInit(&converted);
                std::optional<std::uint32_t> asUInt32;
                if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_UI4))) asUInt32 = converted.ulVal;
                VariantClear(&converted);
                result = PropertyValue::ofOther(asUInt32);
                break;
            }
        }
        VariantClear(&value);
        return result;
    }

    void releaseObject(std::size_t object) override {
        if (objects_[object] != nullptr) objects_[object]->Release();
        objects_[object] = nullptr;
    }

    void finish() override {
        SysFreeString(query_);
        SysFreeString(language_);
        query_ = language_ = nullptr;
        if (enumerator_ != nullptr) enumerator_->Release();
        enumerator_ = nullptr;
        SysFreeString(namespace_);
        namespace_ = nullptr;
        if (services_ != nullptr) services_->Release();
        services_ = nullptr;
        if (locator_ != nullptr) locator_->Release();
        locator_ = nullptr;
        if (comEntered_) CoUninitialize();
        comEntered_ = false;
    }

private:
    bool comEntered_ = false;
    IWbemLocator* locator_ = nullptr;
    IWbemServices* services_ = nullptr;
    IEnumWbemClassObject* enumerator_ = nullptr;
    IWbemClassObject* objects_[MaxControllers] = {};
    BSTR namespace_ = nullptr;
    BSTR language_ = nullptr;
    BSTR query_ = nullptr;
};

}  // namespace

InventoryRecord collectInventory() {
    WmiControllers controllers;
    Win32DisplayDevices displays;
    Win32DriverKeys keys;
    InventoryRecord record = collectWmiInventory(controllers, displays, keys);
    for (ControllerRecord& controller : record.controllers) locateAdapter(controller.adapter);
    return record;
}
