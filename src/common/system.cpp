#include "common/system.h"

#include <map>

const SystemLibrary& keptLibrary(const std::filesystem::path& name) {
    // Never released: the libraries outlive every object that could still call into them.
    static auto* const libraries = new std::map<std::filesystem::path::string_type, SystemLibrary>();
    auto it = libraries->find(name.native());
    if (it == libraries->end()) it = libraries->emplace(name.native(), SystemLibrary(name)).first;
    return it->second;
}
