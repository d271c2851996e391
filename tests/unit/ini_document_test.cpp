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
    const IniDocument doc = IniDocument::parse("[s]\nk=" + std::string(2000, 'v') + "\n");
    EXPECT_EQ(doc.get(L"s", L"k")->size(), 1023u);
}

TEST(IniDocument, WritingReplacesInPlaceAndKeepsEverythingElse) {
    IniDocument doc = IniDocument::parse(
        "# header\r\n[tervask]\r\nversion = 2\r\n; note\r\nextra=1\r\n\r\n[other]\r\nkey=value");
    doc.set(L"tervask", L"version", L"3");
    doc.set(L"tervask", L"Allow GL AMD", L"1");
    doc.set(L"other", L"more", L"x");
    doc.set(L"new", L"k", L"v");
    EXPECT_EQ(doc.serialize(),
              "# header\r\n[tervask]\r\nversion=3\r\n; note\r\nextra=1\r\nAllow GL AMD=1\r\n\r\n"
              "[other]\r\nkey=value\r\nmore=x\r\n[new]\r\nk=v\r\n");
}

TEST(IniDocument, WritingIntoAnEmptyDocument) {
    IniDocument doc = IniDocument::parse("");
    doc.set(L"tervask", L"version", L"3");
    doc.set(L"tervask", L"Allow GL NVIDIA", L"1");
    EXPECT_EQ(doc.serialize(), "[tervask]\nversion=3\nAllow GL NVIDIA=1\n");
}

}  // namespace
