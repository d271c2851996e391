#include "inventory/video_controllers.h"

#include "common/report.h"
#include "common/text.h"

namespace {

// Reads one property; a failed read reports its message and marks the error result.
PropertyValue readReported(ControllerSource& source, std::size_t object, const wchar_t* name,
                           void (*reportFailure)(), int& errorResult) {
    PropertyValue value = source.readProperty(object, name);
    if (value.kind == PropertyValue::Kind::Failed) {
        reportFailure();
        errorResult = -1;
    }
    return value;
}

// Reads the six properties of one controller into 'info'. Returns false when the
// controller is to be left out of the inventory.
bool readController(ControllerSource& source, std::size_t object, AdapterInfo& info, int& errorResult) {
    using Kind = PropertyValue::Kind;

    PropertyValue v = readReported(source, object, L"ConfigManagerErrorCode",
                                   [] { reportPrint(L"Error get ConfigManagerErrorCode ! \n\n"); }, errorResult);
    // A controller the system marks with a configuration-manager error (disabled, failed,
    // no driver) is skipped. A code that fails to read, or reads as null, keeps it.
    if ((v.kind == Kind::Int32 && v.int32 != 0) || (v.kind == Kind::UInt32 && v.uint32 != 0)) return false;

    v = readReported(source, object, L"Caption", [] { reportPrint(L"Error get caption ! \n\n"); }, errorResult);
    if (v.kind == Kind::String) {
        copyWide(info.caption, NameCapacity, v.text);
        lowerAscii(info.caption, NameCapacity);
        info.vendor = classifyVendor(info.caption);
    }

    v = readReported(source, object, L"AdapterRAM", [] { reportPrint(L"Error get adapter RAM ! \n\n"); }, errorResult);
    // Sizes of 2 GB and more arrive as negative signed numbers: their 32 bits are the
    // unsigned byte count.
    if (v.kind == Kind::UInt32) info.memoryMb = v.uint32 >> 20;
    else if (v.kind == Kind::Int32) info.memoryMb = static_cast<std::uint32_t>(v.int32) >> 20;
    else if (v.kind == Kind::Other && v.asUInt32) info.memoryMb = *v.asUInt32 >> 20;

    v = readReported(source, object, L"DriverDate", [] { reportPrint(L"Error get driver date ! \n\n"); }, errorResult);
    // The date-time text begins with yyyymmdd; time and time zone are ignored.
    if (v.kind == Kind::String && v.text.size() >= 8) {
        const std::wstring date = v.text.substr(0, 8);
        info.driverDate = static_cast<std::uint32_t>(textToInt(date.c_str()));
    }

    v = readReported(source, object, L"DriverVersion", [] { reportPrint(L"Error get driver version !\n\n"); },
                     errorResult);
    if (v.kind == Kind::String) {
        const DriverVersionParts parts = parseDriverVersion(v.text.c_str());
        for (int i = 0; i < 4; ++i) info.driverVersion[i] = parts.part[i];
    }

    v = readReported(source, object, L"PNPDeviceID", [] { reportPrint(L"Error get device ID ! \n\n"); }, errorResult);
    if (v.kind == Kind::String) {
        copyWide(info.pnpDeviceId, NameCapacity, v.text);
        lowerAscii(info.pnpDeviceId, NameCapacity);
    }
    return true;
}

}  // namespace

int queryVideoControllers(ControllerSource& source, DisplayDeviceSource& displays, DriverKeyReader& keys,
                          std::vector<AdapterInfo>& list) {
    int activeCount = 0;
    int errorResult = 0;

    std::size_t delivered = 0;
    if (!source.initializeSecurity()) {
        reportPrint(L"Error security problem ! \n\n");
        errorResult = -1;
    } else if (!source.createLocator()) {
        reportPrint(L"Error connecting to WMI ! \n\n");
        errorResult = -1;
    } else if (!source.connectService()) {
        reportPrint(L"Error connecting to service ! \n\n");
        errorResult = -1;
    } else if (!source.runQuery()) {
        reportPrint(L"Error query controller ! \n\n");
        errorResult = -1;
    } else if (!source.next(MaxControllers, delivered) || delivered == 0) {
        reportPrint(L"Error enumerating devices ! \n\n");
        errorResult = -1;
        delivered = 0;
    }

    if (delivered > MaxControllers) delivered = MaxControllers;
    for (std::size_t object = 0; object < delivered; ++object) {
        AdapterInfo info;
        const bool keep = readController(source, object, info, errorResult);
        source.releaseObject(object);
        if (!keep) continue;

        if (matchDisplayDevice(info, displays, keys) != DisplayMatch::NotFound) {
            if (source.windowsDriverVersions()) normalizeNvidiaVersion(info);
            ++activeCount;
        }
        list.push_back(info);
    }

    source.finish();
    return activeCount >= 1 ? activeCount : errorResult;
}
