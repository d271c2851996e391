/*
 * Feeds literal bytes to IniDocument::parse, reads values back with get, and after set compares
 * the complete serialize output. Because whole documents are compared, a lost comment, blank line,
 * line ending or byte order mark fails a test just as a wrong value does. Lookups yield an
 * optional, with nullopt for a section or key that is not found.
 */
#include <gtest/gtest.h>

#include "settings/ini_document.h"

namespace {

TEST(IniDocument, ReadingFollowsTheProfileRules) {
    const IniDocument doc = IniDocument::parse(
        "; comment=not a key\r\n"
        "[other]\nversion=9\n"
        "[ TERVASK ]\r\n"
        "  Allow GL AMD  =  0  \r\n"
        "quoted=\"  spaced  \"\n"
        "single='x'\n"
        "half=\"open\n"
        "dup=first\n"
        "DUP=second\n"
        "[tervask]\nlater=section\n");
    struct Case {
        const wchar_t* key;
        std::optional<std::wstring> want;
    };
    // The first entry wins twice over: dup stays "first" although DUP repeats it in another case,
    // and the second [tervask] section is not merged, so later is not found. Quotes go only as a
    // matching pair, after the outer blanks are trimmed, so the blanks inside "  spaced  " survive
    // and half keeps its lone quote.
    const Case cases[] = {
        {L"allow gl amd", L"0"},     {L"quoted", L"  spaced  "}, {L"single", L"x"}, {L"half", L"\"open"},
        {L"dup", L"first"},          {L"version", std::nullopt}, {L"later", std::nullopt},
        {L"; comment", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(doc.get(L"tervask", c.key), c.want) << c.key;
    EXPECT_EQ(doc.get(L"Other", L"VERSION"), L"9");
    EXPECT_EQ(doc.get(L"missing", L"version"), std::nullopt);
}

TEST(IniDocument, LongValuesAreCut) {
    // The 2000 characters are cut to 1023 on reading; parsing itself accepts the long line.
    const IniDocument doc = IniDocument::parse("[s]\nk=" + std::string(2000, 'v') + "\n");
    EXPECT_EQ(doc.get(L"s", L"k")->size(), 1023u);
}

TEST(IniDocument, WritingReplacesInPlaceAndKeepsEverythingElse) {
    // The last line has no line end on purpose: adding "more" behind it must first finish that
    // line, or the two entries would run together.
    IniDocument doc = IniDocument::parse(
        "# header\r\n[tervask]\r\nversion = 2\r\n; note\r\nextra=1\r\n\r\n[other]\r\nkey=value");
    doc.set(L"tervask", L"version", L"3");
    // A new key goes after the last entry of its section, here extra=1, and before the blank line
    // that separates it from [other].
    doc.set(L"tervask", L"Allow GL AMD", L"1");
    doc.set(L"other", L"more", L"x");
    doc.set(L"new", L"k", L"v");
    // Only the replaced line changes form, from "version = 2" to "version=3".
    EXPECT_EQ(doc.serialize(),
              "# header\r\n[tervask]\r\nversion=3\r\n; note\r\nextra=1\r\nAllow GL AMD=1\r\n\r\n"
              "[other]\r\nkey=value\r\nmore=x\r\n[new]\r\nk=v\r\n");
}

// With no existing line end to follow, new lines end in a plain \n. The first set creates the
// section and the second must reuse it.
TEST(IniDocument, WritingIntoAnEmptyDocument) {
    IniDocument doc = IniDocument::parse("");
    doc.set(L"tervask", L"version", L"3");
    doc.set(L"tervask", L"Allow GL NVIDIA", L"1");
    EXPECT_EQ(doc.serialize(), "[tervask]\nversion=3\nAllow GL NVIDIA=1\n");
}

// New lines take over the lone \r as well, so a document never ends up with mixed line ends.
TEST(IniDocument, LoneCarriageReturnsEndLines) {
    IniDocument doc = IniDocument::parse("; lab\r[tervask]\rversion=2\rAllow GL Intel=1\r[other]\rk=v\r");
    EXPECT_EQ(doc.get(L"tervask", L"version"), L"2");
    EXPECT_EQ(doc.get(L"tervask", L"Allow GL Intel"), L"1");
    EXPECT_EQ(doc.get(L"other", L"k"), L"v");
    doc.set(L"tervask", L"version", L"3");
    doc.set(L"tervask", L"Allow VK AMD", L"1");
    EXPECT_EQ(doc.serialize(), "; lab\r[tervask]\rversion=3\rAllow GL Intel=1\rAllow VK AMD=1\r[other]\rk=v\r");
}

// The text as UTF-16 bytes with their mark.
std::string utf16(const std::u16string& text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        // Each code unit becomes two bytes: U+00E9 is written 00 E9 in big-endian order and E9 00
        // in little-endian order.
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

TEST(IniDocument, Utf16FilesAreReadAndWrittenAsUtf16) {
    for (bool bigEndian : {false, true}) {
        // U+1F600 takes two UTF-16 units, D83D DE00, so the comment line also shows that surrogate
        // pairs survive the round trip.
        IniDocument doc = IniDocument::parse(
            utf16(u"; caf\u00e9 \U0001F600\r\n[tervask]\r\nAllow VK Intel=1\r\nnote=\u00e9t\u00e9\r\n", bigEndian));
        EXPECT_EQ(doc.get(L"tervask", L"Allow VK Intel"), L"1") << bigEndian;
        EXPECT_EQ(doc.get(L"tervask", L"note"), L"\u00e9t\u00e9") << bigEndian;
        doc.set(L"tervask", L"version", L"3");
        EXPECT_EQ(doc.serialize(),
                  utf16(u"; caf\u00e9 \U0001F600\r\n[tervask]\r\nAllow VK Intel=1\r\nnote=\u00e9t\u00e9\r\nversion=3\r\n",
                        bigEndian))
            << bigEndian;
    }
}

TEST(IniDocument, Utf8MarkIsKept) {
    // The section header directly follows the mark, so the lookup succeeds only if the mark is not
    // taken as part of that first line.
    IniDocument doc = IniDocument::parse("\xEF\xBB\xBF[tervask]\nversion=3\n");
    EXPECT_EQ(doc.get(L"tervask", L"version"), L"3");
    doc.set(L"tervask", L"version", L"4");
    EXPECT_EQ(doc.serialize(), "\xEF\xBB\xBF[tervask]\nversion=4\n");
}

}  // namespace
