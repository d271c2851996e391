// The video controllers of Windows from WMI's Win32_VideoController, and the inventory's
// collector on Windows. Each controller kept is then located as Windows knows it without
// privileges: its PCI address from the configuration manager (bus number and device address
// of its device node) and its adapter LUID from the display kernel, opened through the
// device's display-adapter interface. cfgmgr32.dll and gdi32.dll are loaded at run time from
// the system folder.

#include <windows.h>
#include <cfgmgr32.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>
#include <wbemprov.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "common/system.h"
#include "inventory/inventory_display_devices_win32.h"
#include "inventory/inventory_wmi_query.h"

namespace {

// The display kernel's adapter handles (d3dkmthk.h).
struct OpenAdapterFromDeviceName {
    const wchar_t* deviceName;
    UINT adapter;
    LUID adapterLuid;
};
struct CloseAdapter {
    UINT adapter;
};

std::optional<PciAddress> pciAddressOf(const SystemLibrary& cfgmgr, std::wstring& id) {
    CONFIGRET(WINAPI * locate)(PDEVINST, DEVINSTID_W, ULONG) = nullptr;
    CONFIGRET(WINAPI * property)(DEVINST, ULONG, PULONG, PVOID, PULONG, ULONG) = nullptr;
    if (!cfgmgr.bind("CM_Locate_DevNodeW", locate) || !cfgmgr.bind("CM_Get_DevNode_Registry_PropertyW", property)) {
        return std::nullopt;
    }
    DEVINST node = 0;
    if (locate(&node, id.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return std::nullopt;
    ULONG bus = 0;
    ULONG address = 0;
    ULONG size = sizeof bus;
    if (property(node, CM_DRP_BUSNUMBER, nullptr, &bus, &size, 0) != CR_SUCCESS || size != sizeof bus) return std::nullopt;
    size = sizeof address;
    if (property(node, CM_DRP_ADDRESS, nullptr, &address, &size, 0) != CR_SUCCESS || size != sizeof address) {
        return std::nullopt;
    }
    // A PCI device's address holds its device number in the high word and its function in
    // the low word. The system does not name the PCI segment: it is taken as 0.
    PciAddress pci{0, bus, (address >> 16) & 0xFFFF, address & 0xFFFF};
    if (pci.bus > 0xFF || pci.device > 0x1F || pci.function > 7) return std::nullopt;
    return pci;
}

std::optional<AdapterLuid> luidOf(const SystemLibrary& cfgmgr, std::wstring& id) {
    CONFIGRET(WINAPI * listSize)(PULONG, LPGUID, DEVINSTID_W, ULONG) = nullptr;
    CONFIGRET(WINAPI * list)(LPGUID, DEVINSTID_W, PZZWSTR, ULONG, ULONG) = nullptr;
    if (!cfgmgr.bind("CM_Get_Device_Interface_List_SizeW", listSize) ||
        !cfgmgr.bind("CM_Get_Device_Interface_ListW", list)) {
        return std::nullopt;
    }
    // The interface class of display adapters that the display kernel opens by name
    // (GUID_DISPLAY_DEVICE_ARRIVAL).
    GUID interfaceClass = {0x1CA05180, 0xA699, 0x450A, {0x9A, 0x0C, 0xDE, 0x4F, 0xBE, 0x3D, 0xDD, 0x89}};
    ULONG length = 0;
    if (listSize(&length, &interfaceClass, id.data(), CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS || length < 2) {
        return std::nullopt;
    }
    std::vector<wchar_t> names(length + 1, L'\0');
    if (list(&interfaceClass, id.data(), names.data(), length, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS ||
        names[0] == L'\0') {
        return std::nullopt;
    }

    const SystemLibrary gdi(L"gdi32.dll");
    LONG(APIENTRY * open)(OpenAdapterFromDeviceName*) = nullptr;
    LONG(APIENTRY * close)(const CloseAdapter*) = nullptr;
    if (!gdi.bind("D3DKMTOpenAdapterFromDeviceName", open) || !gdi.bind("D3DKMTCloseAdapter", close)) {
        return std::nullopt;
    }
    OpenAdapterFromDeviceName request{names.data(), 0, {}};
    if (open(&request) != 0) return std::nullopt;
    const CloseAdapter done{request.adapter};
    close(&done);
    AdapterLuid luid{};
    static_assert(sizeof(LUID) == sizeof(AdapterLuid));
    std::memcpy(luid.data(), &request.adapterLuid, sizeof luid);
    if (!isLuid(luid)) return std::nullopt;
    return luid;
}

// Fills the PCI address and the LUID of a controller's identity from its (lower-cased)
// Plug and Play identifier, where the system gives them; leaves them empty otherwise.
void locateAdapter(AdapterInfo& info) {
    if (std::wcsncmp(info.pnpDeviceId, L"pci\\", 4) != 0) return;
    const SystemLibrary cfgmgr(L"cfgmgr32.dll");
    // The device instance identifier in the upper case the device manager keeps it in.
    std::wstring id(info.pnpDeviceId);
    for (wchar_t& c : id) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    info.identity.pciAddress = pciAddressOf(cfgmgr, id);
    info.identity.luid = luidOf(cfgmgr, id);
}

class WmiControllers final : public ControllerSource {
public:
    InventoryFailure setUp() override {
        // Only a successful entry is balanced by leaving the runtime in finish().
        comEntered_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        if (FAILED(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                        RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr))) {
            return InventoryFailure::Security;
        }
        if (FAILED(CoCreateInstance(CLSID_WbemAdministrativeLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                    reinterpret_cast<void**>(&locator_)))) {
            return InventoryFailure::Locator;
        }
        namespace_ = SysAllocString(L"root\\cimv2");
        if (namespace_ == nullptr ||
            FAILED(locator_->ConnectServer(namespace_, nullptr, nullptr, nullptr, WBEM_FLAG_CONNECT_USE_MAX_WAIT,
                                           nullptr, nullptr, &services_))) {
            return InventoryFailure::Connection;
        }
        language_ = SysAllocString(L"WQL");
        query_ = SysAllocString(L"SELECT * FROM Win32_VideoController");
        if (language_ == nullptr || query_ == nullptr ||
            FAILED(services_->ExecQuery(language_, query_, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                        nullptr, &enumerator_))) {
            return InventoryFailure::Query;
        }
        return InventoryFailure::None;
    }

    bool next(std::uint32_t timeoutMs, std::size_t count, std::size_t& delivered) override {
        ULONG returned = 0;
        const HRESULT hr = enumerator_->Next(static_cast<LONG>(timeoutMs), static_cast<ULONG>(count), objects_, &returned);
        delivered = returned;
        // WBEM_S_TIMEDOUT is a success code: the wait ran out with fewer objects than asked.
        return SUCCEEDED(hr) && hr != WBEM_S_TIMEDOUT;
    }

    PropertyValue readProperty(std::size_t object, const wchar_t* name) override {
        VARIANT value;
        VariantInit(&value);
        using Kind = PropertyValue::Kind;
        if (FAILED(objects_[object]->Get(name, 0, &value, nullptr, nullptr))) return {Kind::Failed, std::nullopt, {}};
        PropertyValue result;
        switch (value.vt) {
            case VT_NULL:
            case VT_EMPTY:
                break;
            case VT_I4:
            case VT_UI4:
                result.kind = Kind::Number;
                result.number = value.vt == VT_I4 ? static_cast<std::uint32_t>(value.lVal) : value.ulVal;
                break;
            case VT_BSTR:
                result.kind = Kind::String;
                if (value.bstrVal != nullptr) result.text.assign(value.bstrVal, SysStringLen(value.bstrVal));
                break;
            default: {
                VARIANT converted;
                VariantInit(&converted);
                result.kind = Kind::Other;
                if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_UI4))) result.number = converted.ulVal;
                VariantClear(&converted);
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
        if (enumerator_ != nullptr) enumerator_->Release();
        SysFreeString(namespace_);
        if (services_ != nullptr) services_->Release();
        if (locator_ != nullptr) locator_->Release();
        if (comEntered_) CoUninitialize();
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
    InventoryRecord record = collectWmiInventory(controllers, displays);
    for (ControllerRecord& controller : record.controllers) locateAdapter(controller.adapter);
    return record;
}
