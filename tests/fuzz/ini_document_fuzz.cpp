// A settings file as the user (or anything else) left it: parsed, read, changed and written
// back as a run does.
//
// Promises checked: every key the save writes reads back as written after a round trip
// through the bytes; a document written back and parsed again writes the same bytes; a
// value read is never longer than the profile functions return.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "settings/ini_document.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    IniDocument doc = IniDocument::parse(content);
    for (const SettingsKey& entry : SettingsKeyTable) {
        if (const auto value = doc.get(SettingsSection, entry.key)) FUZZ_CHECK(value->size() < ProfileValueCapacity);
    }
    // The save: all 13 keys, each with its default (digits only, so read back unchanged).
    for (const SettingsKey& entry : SettingsKeyTable) doc.set(SettingsSection, entry.key, entry.defaultText);
    const std::string saved = doc.serialize();
    const IniDocument reread = IniDocument::parse(saved);
    for (const SettingsKey& entry : SettingsKeyTable) {
        FUZZ_CHECK(reread.get(SettingsSection, entry.key) == std::wstring(entry.defaultText));
        FUZZ_CHECK(reread.get(L"TERVASK", entry.key) == std::wstring(entry.defaultText));
    }
    FUZZ_CHECK(reread.serialize() == saved);
    return 0;
}
