// The settings store on Linux: an INI document with the private-profile semantics, read
// whole and written back through a temporary file and a rename.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/text.h"
#include "settings/ini_document.h"
#include "settings/profile_store.h"

namespace {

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
