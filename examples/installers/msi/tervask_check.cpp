// Custom action of the MSI recipe: runs tervask.exe before anything is installed and puts its
// verdict into properties that the package's conditions read.
//
// An exe custom action only sees zero versus non-zero, which reads a bit mask backwards, so this
// small DLL does the run. It must run immediate (only immediate actions may set properties), that
// is before the files are installed: it takes tervask.exe from the package's Binary table.
//
// Binary table entries it reads:
//   TervaskExe   tervask.exe (required)
//   TervaskIni   a settings file with your policy, written beside the program as tervask.ini
//   TervaskRules a rules file with driver rules of your own (docs/rules.md), written beside the
//                program as tervask.rules.json
// Properties it reads:
//   TERVASK_TIMEOUT      seconds to wait for the run (default 90; the program ends within 45)
//   TERVASK_REPORT_DIR   folder that keeps the report (default: the user's temporary folder)
// Properties it sets:
//   TERVASK_RESULT       pass | fail | unknown (unknown: the run did not finish, no verdict)
//   TERVASK_MASK         the result mask in hexadecimal, as the report prints it (finished runs)
//   TERVASK_REPORT       the kept report's path, when the run wrote one
// The decoded bits go to the installer's log. The action itself never fails the installation.
//
// Build: x86_64-w64-mingw32-g++ -std=c++17 -shared -O2 -static -o tervask_check.dll tervask_check.cpp -lmsi

#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring getProperty(MSIHANDLE install, const wchar_t* name) {
    DWORD size = 0;
    wchar_t empty[1] = L"";
    if (MsiGetPropertyW(install, name, empty, &size) != ERROR_MORE_DATA) return L"";
    std::wstring value(size + 1, L'\0');
    size = static_cast<DWORD>(value.size());
    if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return L"";
    value.resize(size);
    return value;
}

void log(MSIHANDLE install, const std::wstring& text) {
    PMSIHANDLE record = MsiCreateRecord(0);
    MsiRecordSetStringW(record, 0, (L"tervask check: " + text).c_str());
    MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
}

// Writes the stream of one Binary table row into a file; false when the row is missing.
bool extractBinary(MSIHANDLE install, const wchar_t* name, const std::wstring& path) {
    PMSIHANDLE database = MsiGetActiveDatabase(install);
    if (!database) return false;
    PMSIHANDLE view;
    if (MsiDatabaseOpenViewW(database, L"SELECT `Data` FROM `Binary` WHERE `Name` = ?", &view) != ERROR_SUCCESS) {
        return false;
    }
    PMSIHANDLE parameters = MsiCreateRecord(1);
    MsiRecordSetStringW(parameters, 1, name);
    if (MsiViewExecute(view, parameters) != ERROR_SUCCESS) return false;
    PMSIHANDLE row;
    if (MsiViewFetch(view, &row) != ERROR_SUCCESS) return false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        DWORD got = static_cast<DWORD>(buffer.size());
        if (MsiRecordReadStream(row, 1, buffer.data(), &got) != ERROR_SUCCESS) {
            ok = false;
            break;
        }
        if (got == 0) break;
        DWORD written = 0;
        if (!WriteFile(file, buffer.data(), got, &written, nullptr) || written != got) {
            ok = false;
            break;
        }
    }
    CloseHandle(file);
    if (!ok) DeleteFileW(path.c_str());
    return ok;
}

// A new, empty folder of this run inside the temporary folder.
std::wstring makeRunFolder() {
    wchar_t temp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return L"";
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[64];
        std::swprintf(name, 64, L"tervask-check-%lu-%lu-%u", GetCurrentProcessId(), GetTickCount(), attempt);
        std::wstring folder = std::wstring(temp) + name;
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return L"";
    }
    return L"";
}

std::wstring findReport(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\tervask_*.txt").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return L"";
    FindClose(search);
    return found.cFileName;
}

std::string readFile(const std::wstring& path) {
    std::string text;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    char buffer[16384];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return text;
}

// The value of the report's "return value: ..." line, the proof that the run finished.
bool reportedMask(const std::string& report, DWORD& mask) {
    const std::string key = "return value: ";
    for (std::size_t at = 0; at < report.size();) {
        std::size_t end = report.find('\n', at);
        if (end == std::string::npos) end = report.size();
        std::string line = report.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, key.size(), key) == 0) {
            std::string value = line.substr(key.size());
            char* rest = nullptr;
            unsigned long parsed = std::strtoul(value.c_str(), &rest, 0);
            if (value.empty() || *rest != '\0') return false;
            mask = static_cast<DWORD>(parsed);
            return true;
        }
        at = end + 1;
    }
    return false;
}

// The mask's bits as messages for the log.
void logBits(MSIHANDLE install, DWORD mask) {
    static const struct {
        DWORD bit;
        const wchar_t* text;
    } bits[] = {
        {0x1, L"OpenGL accepted with an NVIDIA driver"},
        {0x2, L"OpenGL accepted with an AMD driver"},
        {0x4, L"OpenGL accepted with an Intel driver"},
        {0x10, L"the OpenGL driver was rejected: a driver update would help"},
        {0x20, L"switchable graphics: the application must run on the NVIDIA or AMD adapter"},
        {0x100, L"Vulkan accepted on an NVIDIA device"},
        {0x200, L"Vulkan accepted on an AMD device"},
        {0x400, L"Vulkan accepted on an Intel device"},
        {0x1000, L"no Vulkan device accepted, but a driver update could help"},
        {0x10000, L"low adapter memory"},
        {0x20000, L"remote session: the check saw the remote session's graphics"},
        {0x40000, L"a graphics driver crashed or did not answer during the check"},
    };
    for (const auto& b : bits) {
        if (mask & b.bit) log(install, b.text);
    }
}

void setResult(MSIHANDLE install, const wchar_t* result, const std::wstring& mask, const std::wstring& report) {
    MsiSetPropertyW(install, L"TERVASK_RESULT", result);
    MsiSetPropertyW(install, L"TERVASK_MASK", mask.c_str());
    MsiSetPropertyW(install, L"TERVASK_REPORT", report.c_str());
    log(install, std::wstring(L"result ") + result + (mask.empty() ? L"" : L", mask " + mask) +
                     (report.empty() ? L"" : L", report " + report));
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall CheckGraphics(MSIHANDLE install) {
    std::wstring folder = makeRunFolder();
    if (folder.empty()) {
        log(install, L"no temporary folder");
        setResult(install, L"unknown", L"", L"");
        return ERROR_SUCCESS;
    }
    const std::wstring exe = folder + L"\\tervask.exe";
    const std::wstring ini = folder + L"\\tervask.ini";
    const std::wstring rules = folder + L"\\tervask.rules.json";
    if (!extractBinary(install, L"TervaskExe", exe)) {
        log(install, L"tervask.exe is missing from the Binary table");
        RemoveDirectoryW(folder.c_str());
        setResult(install, L"unknown", L"", L"");
        return ERROR_SUCCESS;
    }
    extractBinary(install, L"TervaskIni", ini);
    extractBinary(install, L"TervaskRules", rules);

    DWORD timeoutSeconds = 90;
    std::wstring timeoutText = getProperty(install, L"TERVASK_TIMEOUT");
    if (!timeoutText.empty()) timeoutSeconds = static_cast<DWORD>(std::wcstoul(timeoutText.c_str(), nullptr, 10));

    // No arguments: the report goes to the working folder, this run's own folder.
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    bool finished = false;
    DWORD exitCode = 0;
    if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                       folder.c_str(), &startup, &process)) {
        CloseHandle(process.hThread);
        if (WaitForSingleObject(process.hProcess, timeoutSeconds * 1000) == WAIT_OBJECT_0) {
            finished = GetExitCodeProcess(process.hProcess, &exitCode) != 0;
        } else {
            log(install, L"no answer within " + std::to_wstring(timeoutSeconds) + L" seconds; the run is ended");
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, 5000);
        }
        CloseHandle(process.hProcess);
    } else {
        log(install, L"tervask.exe could not be started (error " + std::to_wstring(GetLastError()) + L")");
    }

    // Keep the report (and the JSON document beside it, when there is one).
    std::wstring keptReport;
    DWORD mask = 0;
    bool reported = false;
    const std::wstring reportName = findReport(folder);
    if (!reportName.empty()) {
        reported = reportedMask(readFile(folder + L"\\" + reportName), mask);
        std::wstring keep = getProperty(install, L"TERVASK_REPORT_DIR");
        if (keep.empty()) {
            wchar_t temp[MAX_PATH + 1];
            DWORD n = GetTempPathW(MAX_PATH + 1, temp);
            if (n > 0 && n <= MAX_PATH) keep = temp;
        }
        if (!keep.empty() && keep.back() != L'\\') keep += L'\\';
        CreateDirectoryW(keep.c_str(), nullptr);
        const std::wstring stem = reportName.substr(0, reportName.size() - 4);
        if (CopyFileW((folder + L"\\" + reportName).c_str(), (keep + reportName).c_str(), FALSE)) {
            keptReport = keep + reportName;
        }
        CopyFileW((folder + L"\\" + stem + L".json").c_str(), (keep + stem + L".json").c_str(), FALSE);
        DeleteFileW((folder + L"\\" + reportName).c_str());
        DeleteFileW((folder + L"\\" + stem + L".json").c_str());
    }
    DeleteFileW(exe.c_str());
    DeleteFileW(ini.c_str());
    DeleteFileW(rules.c_str());
    RemoveDirectoryW(folder.c_str());

    // Only a report with its return value line proves a finished run; the exit code must agree.
    if (!finished || !reported || mask != exitCode) {
        log(install, L"the run did not finish: no verdict");
        setResult(install, L"unknown", L"", keptReport);
        return ERROR_SUCCESS;
    }
    wchar_t maskText[16];
    if (mask == 0) std::swprintf(maskText, 16, L"0");
    else std::swprintf(maskText, 16, L"0x%lx", static_cast<unsigned long>(mask));
    logBits(install, mask);
    setResult(install, (mask & 0x707) ? L"pass" : L"fail", maskText, keptReport);
    return ERROR_SUCCESS;
}
