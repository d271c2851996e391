// Run control on Linux: argv, local time, host name, remote-session detection, the
// executable path, the standard-output redirection and the INI settings store.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/ini_document.h"
#include "app/platform.h"
#include "app/text.h"

namespace {
std::vector<std::wstring> processArguments;

bool nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Writes the file through a temporary file in the same folder and a rename, so that the
// settings file is either the old one or the new one, never torn or empty.
void writeFileAtomically(const std::string& path, const std::string& content) {
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return;
    struct stat st {};
    mode_t mode;
    if (stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    const char* p = content.data();
    std::size_t left = content.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) unlink(temp.c_str());
}
}  // namespace

void setProcessArguments(int argc, char** argv) {
    processArguments.clear();
    for (int i = 0; i < argc; ++i) processArguments.push_back(utf8ToWide(argv[i]));
}

std::vector<std::wstring> commandLineArguments() { return processArguments; }

LocalTime readLocalTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

std::wstring readComputerName() {
    // The short host name, cut to the 15 characters of a NetBIOS name. It becomes part of
    // the report's file name, so path separators are replaced.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return L"unknown";
    std::string name(host);
    name = name.substr(0, name.find('.'));
    if (name.empty()) return L"unknown";
    if (name.size() > 15) name.resize(15);
    for (char& c : name) {
        if (c == '/' || c == '\\') c = '_';
    }
    return utf8ToWide(name);
}

bool isRemoteSession() {
    // A session reached over the network: an SSH login (OpenSSH sets SSH_CONNECTION,
    // SSH_CLIENT and SSH_TTY for every session), an xrdp desktop (XRDP_SESSION), or a
    // login session that systemd-logind records as remote.
    if (nonEmptyEnv("SSH_CONNECTION") || nonEmptyEnv("SSH_CLIENT") || nonEmptyEnv("SSH_TTY") ||
        nonEmptyEnv("XRDP_SESSION")) {
        return true;
    }
    const char* session = std::getenv("XDG_SESSION_ID");
    if (session == nullptr || session[0] == '\0' || std::strchr(session, '/') != nullptr) return false;
    const std::string state = readWholeFile(std::string("/run/systemd/sessions/") + session).value_or("");
    return state.find("\nREMOTE=1\n") != std::string::npos || state.rfind("REMOTE=1\n", 0) == 0;
}

std::wstring executablePath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    return utf8ToWide(path);
}

std::FILE* reopenStandardOutput(ReportTarget target, const std::wstring& fileName) {
    if (target == ReportTarget::NullDevice) return std::freopen("/dev/null", "w", stdout);
    return std::freopen(wideToUtf8(fileName).c_str(), "w", stdout);
}

std::wstring profileRead(const std::wstring& path, const wchar_t* section, const wchar_t* key,
                         const wchar_t* defaultText) {
    if (std::optional<std::string> content = readWholeFile(wideToUtf8(path))) {
        if (auto value = IniDocument::parse(*content).get(section, key)) return *value;
    }
    std::wstring fallback(defaultText);
    if (fallback.size() > ProfileValueCapacity - 1) fallback.resize(ProfileValueCapacity - 1);
    return fallback;
}

void profileWrite(const std::wstring& path, const wchar_t* section, const wchar_t* key, const wchar_t* value) {
    const std::string file = wideToUtf8(path);
    const std::optional<std::string> content = readWholeFile(file);
    struct stat st {};
    // A settings file that exists but can't be read is left alone rather than replaced.
    if (!content && stat(file.c_str(), &st) == 0) return;
    IniDocument doc = IniDocument::parse(content.value_or(""));
    doc.set(section, key, value);
    writeFileAtomically(file, doc.serialize());
}

void profileDelete(const std::wstring& path) { unlink(wideToUtf8(path).c_str()); }

bool restrictDllSearch() { return true; }
