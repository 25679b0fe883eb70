// Base64, GUID text, token tables, and the addresses built from the deployment
// settings: web addresses and server host names.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Rtl/Product.h"
#include "Base/Services/Base64.h"
#include "Base/Services/DnsName.h"
#include "Base/Services/Settings.h"
#include "Base/Services/TokenTable.h"
#include "Base/Services/Url.h"
#include "Support/Fatal.h"
#include "Support/TempFolder.h"

namespace TextServicesTest_cpp {

namespace {

// Encodes and decodes each case, then feeds the decoder malformed text. Such text is not an error:
// the decoder returns the bytes it had completed before the trouble.
TEST(Base64Test, EncodeAndDecode) {
    struct Case {
        std::string bytes;
        const char* text;
    };
    const Case cases[] = {
        {"abc", "YWJj"}, {std::string(1, '\0'), "AA=="}, {"ab", "YWI="}, {"", ""}, {"\xfb\xff", "+/8="},
    };
    for (const Case& c : cases) {
        char text[32];
        const uint32_t size = static_cast<uint32_t>(c.bytes.size());
        // The returned length includes the terminator, so "YWJj" gives 5.
        EXPECT_EQ(Base64Encode(size, c.bytes.data(), Base64EncodeSize(size), text), strlen(c.text) + 1);
        EXPECT_STREQ(text, c.text);
        uint8_t back[32];
        const uint32_t chars = static_cast<uint32_t>(strlen(c.text));
        // Base64DecodeSize gives the room to offer, while the return value is the number of bytes
        // decoded. Padding makes the second smaller: "AA==" yields 1 byte.
        ASSERT_EQ(Base64Decode(chars, c.text, Base64DecodeSize(chars), back), size);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), size), c.bytes);
    }
    struct Decode {
        const char* text;
        std::string bytes;
    };
    // In "YWJj-w==" the second group starts with 63 (111111) and 48 (110000), whose first eight
    // bits make 0xFF. In "Y*Jj" the second character is foreign, so not even one byte is complete.
    const Decode decodes[] = {
        {"YWJjZA", "abc"},      // a trailing partial group is ignored
        {"YWJj-w==", "abc\xff"},  // "-" spells 63
        {"YW*j", "a"},          // a foreign character in the third place keeps 1 byte
        {"YWJ*YWJj", "ab"},     // in the fourth, 2 bytes, and the data ends there
        {"Y*Jj", ""},
    };
    for (const Decode& d : decodes) {
        uint8_t back[32];
        const uint32_t chars = static_cast<uint32_t>(strlen(d.text));
        const uint32_t n = Base64Decode(chars, d.text, Base64DecodeSize(chars), back);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), n), d.bytes) << d.text;
    }
    // One byte encodes to 4 characters and the terminator needs a fifth, so this buffer is one too
    // small.
    char small[4];
    EXPECT_FATAL(Base64Encode(1, "a", sizeof(small), small), "dstChars >= Base64EncodeSize(srcChars)");
}

TEST(GuidTextTest, ToStringAndBack) {
    Guid one{};
    one.data1 = 1;
    // The text takes 36 characters and a terminator.
    char16_t text[40];
    GuidToString(one, 40, text);
    EXPECT_EQ(U8(text), "00000001-0000-0000-0000-000000000000");
    // The first three fields are printed as numbers and the eight bytes in array order, which is
    // why the digits of the last two groups follow the initializer.
    const Guid full{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    GuidToString(full, 40, text);
    EXPECT_EQ(U8(text), "12345678-9ABC-DEF0-0123-456789ABCDEF");
    struct Case {
        const char16_t* text;
        bool ok;
    };
    // Dashes may be left out, a 0x prefix and either letter case are accepted, and text after the
    // last digit is ignored. An opening brace, a space in place of a dash, or a missing digit
    // makes the parse fail.
    const Case cases[] = {
        {u"12345678-9ABC-DEF0-0123-456789ABCDEF", true},
        {u"123456789abcdef0123456789abcdef", false},  // 31 digits
        {u"0x123456789ABCDEF00123456789abcdef", true},
        {u"12345678-9abc-def0-0123-456789abcdef}trailing", true},
        {u"{12345678-9abc-def0-0123-456789abcdef}", false},
        {u"12345678 9abc-def0-0123-456789abcdef", false},
    };
    const Guid kZero{};
    for (const Case& c : cases) {
        Guid g;
        // Filled with a pattern so that the zero check below proves a failed parse clears the
        // result and does not just leave it untouched.
        memset(&g, 0xCC, sizeof(g));
        ASSERT_EQ(GuidFromString(&g, c.text), c.ok) << U8(c.text);
        if (c.ok)
            EXPECT_EQ(memcmp(&g, &full, sizeof(g)), 0) << U8(c.text);
        else
            EXPECT_EQ(memcmp(&g, &kZero, sizeof(g)), 0);
    }
}

TEST(TokenTableTest, MatchFindAndName) {
    // "ab" is a prefix of "abc" and stands before it, which matters for TokenTableMatch below.
    const Token tokens[] = {{u"ab", 1}, {u"abc", 2}, {u"Dance", 3}, {u"xy", 4}, {u"zz", -7}};
    TokenTable table;
    TokenTableInit(&table, 5, tokens);
    // Twice the 5 tokens is 10, rounded up to the next power of two, 16. The hash length 2 is that
    // of the shortest tokens, so a one-character text such as "x" cannot match.
    EXPECT_EQ(table.m_slots, 16u);
    EXPECT_EQ(table.m_hashLength, 2u);
    struct Case {
        const char16_t* text;
        bool found;
        int32_t value;
        uint32_t advance;
    };
    // A match needs a whole token at the start of the text, in either letter case, and moves the
    // pointer past it. "dan" begins like "Dance" but does not complete it, so the pointer stays
    // and the value becomes -1.
    const Case matches[] = {
        {u"abcd", true, 1, 2},  // "ab" comes first in the array
        {u"DANCE now", true, 3, 5}, {u"dan", false, -1, 0}, {u"x", false, -1, 0}, {u"zz", true, -7, 2},
    };
    for (const Case& c : matches) {
        const char16_t* p = c.text;
        // Neither a token value nor the failure value, so a call that leaves it unset is noticed.
        int32_t value = 99;
        EXPECT_EQ(TokenTableMatch(&table, &p, &value), c.found) << U8(c.text);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(p, c.text + c.advance);
    }
    int32_t value;
    // TokenTableFind compares the whole text, so "ABC" gives 2 and not the 1 of its prefix "ab",
    // and "abcd" gives nothing.
    EXPECT_TRUE(TokenTableFind(&table, u"ABC", &value));
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(TokenTableFind(&table, u"abcd", &value));
    EXPECT_EQ(value, -1);
    // Names are looked up by token value and returned in the spelling of the table. The value 5
    // belongs to no token, which gives null.
    EXPECT_EQ(U8(TokenTableGetName(&table, 3)), "Dance");
    EXPECT_EQ(U8(TokenTableGetName(&table, -7)), "zz");
    EXPECT_EQ(TokenTableGetName(&table, 5), nullptr);
    const Token exact[] = {{u"a", 1}, {u"b", 2}};
    TokenTable two;
    TokenTableInit(&two, 2, exact);
    // Twice 2 is already a power of two, so nothing is rounded up.
    EXPECT_EQ(two.m_slots, 4u);
}

// A settings file in a private settings folder.
class SettingsTest : public ::testing::Test {
protected:
    // The variable has to be set before SettingsReload, which then looks in the temporary folder
    // and forgets whatever an earlier test had loaded. The folder starts without a settings file.
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", temp_.Sys().c_str(), 1);
        std::filesystem::create_directories(temp_.SysSub(U8(ProductGetName())));
        SettingsReload();
    }
    // Settings and opener are shared by the whole process, so both are reset here. Otherwise a
    // later test would still see this test's addresses or call RecordOpen.
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        SettingsReload();
        UrlSetOpener(nullptr);
    }
    void Write(const std::string& text) {
        std::ofstream out(temp_.SysSub(U8(ProductGetName()) + "/Settings.ini"), std::ios::binary);
        out << text;  // plain UTF-8, as a person writes it
        // Closed before the reload, so that buffered text has reached the file by the time it is
        // read.
        out.close();
        SettingsReload();
    }
    // gtest builds a new fixture object for each test, so each test gets a folder of its own.
    CTempFolder temp_;
};

// PasswordHelp and DnsBase are comma-separated lists chosen from by position: language 2 takes the
// third PasswordHelp page, languages 1 and 3 take the first, and the DNS base number counts from
// 0. ErrorArticle is only a path, appended to the help address.
const char kSettings[] =
    "[Web]\n"
    "MainSite=https://www.example.test\n"
    "AccountSite=https://account.example.test\n"
    "HelpCentre=https://help.example.test\n"
    "Wiki=https://wiki.example.test\n"
    "AccountHome=https://account.example.test/home\n"
    "Store=https://store.example.test\n"
    "ErrorArticle=articles/007\n"
    "PasswordHelp=https://support.example.test/any, https://support.example.test/b, "
    "https://support.example.test/fr\n"
    "[Servers]\n"
    "DnsBase=example.test, alt.example.test\n";

// Shows how an address is put together from setting, language and page. Some ids add a language
// code, as in /en, others use the setting as it stands. Language 11 falls back to en-us in the
// help centre. Id 3 has a default page that a given name replaces, while id 51 ignores the name.
TEST_F(SettingsTest, UrlsOfEveryShape) {
    Write(kSettings);
    struct Case {
        int32_t language;
        uint32_t urlId;
        const char* page;
        const char* url;
    };
    const Case cases[] = {
        {0, 4, "", "https://www.example.test/en"},
        {2, 4, "", "https://www.example.test/fr"},
        {3, 11, "", "https://account.example.test/password-reset"},
        {5, 21, "", "https://www.example.test/news/default.php?id=2&lang=es"},
        {0, 51, "ignored", "https://www.example.test/news/default.php?id=23&lang=en"},
        {0, 30, "", "https://account.example.test/home"},
        {0, 48, "", "https://store.example.test"},
        {0, 38, "", ""},  // not set: no address
        {0, 1, "", "https://help.example.test/hc/en-us/"},
        {2, 1, "", "https://help.example.test/hc/fr/"},
        {11, 39, "", "https://help.example.test/hc/en-us/articles/007"},
        {0, 3, "", "https://wiki.example.test/wiki/List_of_fansites"},
        {0, 3, "Other", "https://wiki.example.test/wiki/Other"},
        {0, 20, "", "https://wiki.example.test/wiki/Main_Page"},
        {2, 18, "", "https://support.example.test/fr"},
        {1, 18, "", "https://support.example.test/any"},
        {3, 18, "", "https://support.example.test/any"},  // its own page is not set
    };
    for (const Case& c : cases) {
        // The language is global state that UrlBuild reads, so it is set again for each case.
        UrlSetLanguage(c.language);
        char url[256];
        UrlBuild(c.urlId, c.page, sizeof(url), url);
        EXPECT_STREQ(url, c.url) << c.urlId << " " << c.language;
    }
    char url[256];
    UrlSetLanguage(0);
    UrlBuildSearch(u"a b\u00e9", sizeof(url), url);
    // The space becomes "+", and U+00E9 is converted to its UTF-8 bytes C3 A9 before it is
    // escaped.
    EXPECT_STREQ(url, "https://wiki.example.test/wiki/?search=a+b%C3%A9");
    // Id 21 accepts no page name. Id 52 is the first past the table, as 51 is still built above.
    EXPECT_FATAL(UrlBuild(21, "page", sizeof(url), url), "!pageName[0]");
    EXPECT_FATAL(UrlGet(URL_ID_NONE, sizeof(url), url), "urlId != URL_ID_NONE");
    EXPECT_FATAL(UrlGet(52, sizeof(url), url), "urlId < arrsize(s_urls)");
}

// Global because the opener is a plain function with no place for a context argument.
std::vector<std::string> g_opened;
bool RecordOpen(const char* url) {
    g_opened.push_back(url);
    return true;
}

TEST_F(SettingsTest, OnlyWebAddressesOpen) {
    Write(kSettings);
    // The list outlives a test, so entries from an earlier run in the same process are removed.
    g_opened.clear();
    UrlSetOpener(RecordOpen);
    UrlSetLanguage(0);
    UrlOpenById(4);
    UrlOpenById(38);  // not set: nothing opens
    // The scheme is recognized in capitals and the address is passed on unchanged. The file: and
    // javascript: addresses below leave no entry in the list.
    UrlOpen(u"HTTP://example.test/a");
    UrlOpenAnsi("file:///etc/passwd");
    UrlOpenAnsi("javascript:alert(1)");
    EXPECT_EQ(g_opened, (std::vector<std::string>{"https://www.example.test/en", "HTTP://example.test/a"}));
    EXPECT_FATAL(UrlOpenAnsi(""), "url[0]");
}

TEST_F(SettingsTest, PercentEncodingStopsBeforeWhatDoesNotFit) {
    char out[8];
    // "a_Z9+" takes 5 of the 8 places. Three more for "%7E" would leave none for the terminator,
    // so the escape is left out whole, not cut.
    EXPECT_EQ(UrlPercentEncode(out, "a_Z9 ~", sizeof(out)), 5u);
    EXPECT_STREQ(out, "a_Z9+");  // "%7E" does not fit behind them
    // The size assumes that each character becomes a three-character escape: 3 x 3 plus the
    // terminator.
    EXPECT_EQ(UrlEncodeSize("abc"), 10u);
}

TEST_F(SettingsTest, ServerHostNames) {
    Write(kSettings);
    struct Case {
        uint32_t base;
        uint32_t number;
        uint32_t index;
        uint32_t flags;
        const char* name;
    };
    // Index 1 is left out of the name unless DNS_NAME_FLAG_INDEX_ALWAYS asks for it, while index 2
    // appears as ".2" after the number.
    const Case cases[] = {
        {0, 3, 1, 0, "File3.example.test"},
        {0, 3, 2, 0, "File3.2.example.test"},
        {0, 3, 1, DNS_NAME_FLAG_TRAILING_DOT, "File3.example.test."},
        {0, 12, 1, DNS_NAME_FLAG_INDEX_ALWAYS, "File12.1.example.test"},
        {1, 1, 1, 0, "File1.alt.example.test"},
    };
    for (const Case& c : cases) {
        char16_t name[128];
        // The return value is the length without the terminator, unlike that of Base64Encode.
        EXPECT_EQ(DnsNameBuild(c.base, u"File", c.number, c.index, 128, name, c.flags), strlen(c.name));
        EXPECT_EQ(U8(name), c.name);
    }
    char16_t name[128];
    // The settings name two bases, 0 and 1, and the limit is checked against the table of names.
    EXPECT_FATAL(DnsNameBuild(2, u"File", 1, 1, 128, name, 0), "(unsigned)dnsBase < arrsize(s_dnsBaseNames)");
}

// Write is not called, so no settings are loaded. Names and addresses then come out empty rather
// than built on a missing host, and a number takes the default that was passed in.
TEST_F(SettingsTest, NothingIsNamedWithoutTheFile) {
    char16_t name[128];
    EXPECT_EQ(DnsNameBuild(0, u"Auth", 1, 1, 128, name, 0), 0u);
    EXPECT_EQ(name[0], 0);
    char url[256];
    UrlSetLanguage(0);
    UrlGet(4, sizeof(url), url);
    EXPECT_STREQ(url, "");
    // Makes the buffer non-empty, so that the check after the failed lookup proves it was cleared.
    name[0] = u'x';
    EXPECT_FALSE(SettingsGetString(SETTINGS_SECTION_WEB, u"MainSite", 0, name, 128));
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(SettingsGetUnsigned(SETTINGS_SECTION_SERVERS, u"Missing", 77, 0), 77u);
}

}  // namespace

}  // namespace TextServicesTest_cpp
