/*
 * Finds an adapter's PCI address and its LUID, both from the plug and play identifier in
 * AdapterInfo. locateAdapter passes the upper-cased identifier to pciAddressOf, which asks the
 * configuration manager for bus and address, and to luidOf, which gets the device's display
 * interface name and opens the adapter by it through gdi32.dll. Neither lookup uses the other's
 * result, so one may be empty while the other is filled. System functions are bound at run time,
 * and a missing one gives an empty result.
 */
#include "inventory/inventory_device_location_win32.h"

#include <windows.h>
#include <cfgmgr32.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "common/system.h"

namespace {

using LocateFn = CONFIGRET(WINAPI*)(PDEVINST, DEVINSTID_W, ULONG);
using PropertyFn = CONFIGRET(WINAPI*)(DEVINST, ULONG, PULONG, PVOID, PULONG, ULONG);
using InterfaceListSizeFn = CONFIGRET(WINAPI*)(PULONG, LPGUID, DEVINSTID_W, ULONG);
using InterfaceListFn = CONFIGRET(WINAPI*)(LPGUID, DEVINSTID_W, PZZWSTR, ULONG, ULONG);

// The display kernel's adapter handles (d3dkmthk.h).
struct OpenAdapterFromDeviceName {
    // The caller sets the name and the call fills the other two, so member order and types must
    // match what gdi32.dll expects.
    const wchar_t* deviceName;
    UINT adapter;
    LUID adapterLuid;
};
struct CloseAdapter {
    UINT adapter;
};
using OpenAdapterFn = LONG(APIENTRY*)(OpenAdapterFromDeviceName*);
using CloseAdapterFn = LONG(APIENTRY*)(const CloseAdapter*);

// The interface class of display adapters that the display kernel opens by name
// (GUID_DISPLAY_DEVICE_ARRIVAL).
GUID displayDeviceArrival() {
    return {0x1CA05180, 0xA699, 0x450A, {0x9A, 0x0C, 0xDE, 0x4F, 0xBE, 0x3D, 0xDD, 0x89}};
}

// The device instance identifier in the upper case the device manager keeps it in.
std::wstring instanceIdOf(const wchar_t* lowerPnpDeviceId) {
    std::wstring id(lowerPnpDeviceId);
    for (wchar_t& c : id) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return id;
}

std::optional<PciAddress> pciAddressOf(const SystemLibrary& cfgmgr, std::wstring& id) {
    LocateFn locate = nullptr;
    PropertyFn property = nullptr;
    if (!cfgmgr.bind("CM_Locate_DevNodeW", locate) || !cfgmgr.bind("CM_Get_DevNode_Registry_PropertyW", property)) {
        return std::nullopt;
    }
    DEVINST node = 0;
    if (locate(&node, id.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return std::nullopt;
    ULONG bus = 0;
    ULONG address = 0;
    ULONG size = sizeof bus;
    if (property(node, CM_DRP_BUSNUMBER, nullptr, &bus, &size, 0) != CR_SUCCESS || size != sizeof bus) return std::nullopt;
    // The call overwrites size with the bytes it returned, so it is set again before the second
    // query.
    size = sizeof address;
    if (property(node, CM_DRP_ADDRESS, nullptr, &address, &size, 0) != CR_SUCCESS || size != sizeof address) {
        return std::nullopt;
    }
    // A PCI device's address holds its device number in the high word and its function in
    // the low word. The system does not name the PCI segment: it is taken as 0.
    PciAddress pci{0, bus, (address >> 16) & 0xFFFF, address & 0xFFFF};
    // Address 0x001F0003 is device 31, function 3; an address of all ones gives device 0xFFFF and
    // is turned away.
    if (pci.bus > 0xFF || pci.device > 0x1F || pci.function > 7) return std::nullopt;
    return pci;
}

std::optional<AdapterLuid> luidOf(const SystemLibrary& cfgmgr, std::wstring& id) {
    InterfaceListSizeFn listSize = nullptr;
    InterfaceListFn list = nullptr;
    if (!cfgmgr.bind("CM_Get_Device_Interface_List_SizeW", listSize) ||
        !cfgmgr.bind("CM_Get_Device_Interface_ListW", list)) {
        return std::nullopt;
    }
    GUID interfaceClass = displayDeviceArrival();
    ULONG length = 0;
    // The length counts characters with the list's closing NUL, so a list without names is shorter
    // than 2.
    if (listSize(&length, &interfaceClass, id.data(), CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS || length < 2) {
        return std::nullopt;
    }
    std::vector<wchar_t> names(length + 1, L'\0');
    if (list(&interfaceClass, id.data(), names.data(), length, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS ||
        names[0] == L'\0') {
        return std::nullopt;
    }

    const SystemLibrary gdi(L"gdi32.dll");
    OpenAdapterFn open = nullptr;
    CloseAdapterFn close = nullptr;
    if (!gdi.bind("D3DKMTOpenAdapterFromDeviceName", open) || !gdi.bind("D3DKMTCloseAdapter", close)) {
        return std::nullopt;
    }
    // The list holds NUL-terminated names one after another; the request reads just the first.
    OpenAdapterFromDeviceName request{names.data(), 0, {}};
    if (open(&request) != 0) return std::nullopt;
    const CloseAdapter done{request.adapter};
    // The adapter was opened only to learn its LUID, so the handle is closed before any later
    // return.
    close(&done);
    AdapterLuid luid{};
    static_assert(sizeof(LUID) == sizeof(AdapterLuid));
    std::memcpy(luid.data(), &request.adapterLuid, sizeof luid);
    if (!isLuid(luid)) return std::nullopt;
    return luid;
}

}  // namespace

void locateAdapter(AdapterInfo& info) {
    // The comparison is case-sensitive and needs the lower-case form. On this return and the next,
    // info.identity keeps what it held.
    if (std::wcsncmp(info.pnpDeviceId, L"pci\\", 4) != 0) return;
    const SystemLibrary cfgmgr(L"cfgmgr32.dll");
    if (!cfgmgr.loaded()) return;
    std::wstring id = instanceIdOf(info.pnpDeviceId);
    info.identity.pciAddress = pciAddressOf(cfgmgr, id);
    info.identity.luid = luidOf(cfgmgr, id);
}
