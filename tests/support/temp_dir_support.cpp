/*
 * Makes a uniquely named folder under the system's temporary directory, reads and writes its files
 * byte for byte, and deletes the tree in the destructor.
 */
#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include "temp_dir.h"

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("tervask-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
        // False means the folder already exists, so a name in use leads to another try; other
        // errors throw.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Entries of a folder without owner write permission can't be removed, so the rights come back
    // first.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::wstring TempDir::wpath(const std::wstring& name) const { return (path_ / name).wstring(); }

void TempDir::write(const std::string& name, const std::string& content) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out << content;
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
