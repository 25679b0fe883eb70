/*
 * Turns a URL id into a web address and opens addresses. The id picks a row of s_urls, whose type
 * decides in UrlBuild which [Web] setting supplies the root and how path, language and page name
 * are joined to it. An unset root leaves the buffer empty, and UrlOpenById takes that as nothing
 * to open. Every opening ends in UrlOpenAnsi, which checks the scheme and calls the opener. The
 * language and the opener are atomics shared by all callers, and UrlSetLanguage must come before
 * building main-site, news or help addresses.
 */
#include "Base/Services/Url.h"

#include <atomic>

#include "Base/Os/Assert.h"
#include "Base/Os/OsShell.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Settings.h"

namespace {

// Picks the case of UrlBuild that puts the address together; a new type needs a case there, or it
// ends in FATAL_SWITCH.
enum UrlType : uint8_t {
    URL_TYPE_MAIN = 0,       // main site, by language
    URL_TYPE_ACCOUNT = 1,    // account site page
    URL_TYPE_NEWS = 2,       // news page, no page name
    URL_TYPE_WHOLE = 3,      // a whole address (a setting), no page name
    URL_TYPE_HELP = 4,       // help centre, by locale, no page name
    URL_TYPE_WIKI = 5,       // wiki page
    URL_TYPE_PASSWORD = 6,   // password help, by language
    URL_TYPE_NEWS_ANY = 7,   // news page, page name not checked
    URL_TYPE_NONE = 8,
};

struct UrlData {
    UrlType type;
    const char* text;  // a path piece, or for whole addresses the setting that holds it
};

// Indexed by URL id, so rows must keep their order. Row 0 only fills the place of URL_ID_NONE,
// which UrlBuild refuses before using the table.
constexpr UrlData s_urls[URL_ID_COUNT] = {
    {URL_TYPE_NONE, ""},                    // 0
    {URL_TYPE_HELP, ""},                    // 1
    {URL_TYPE_HELP, ""},                    // 2
    {URL_TYPE_WIKI, "List_of_fansites"},    // 3
    {URL_TYPE_MAIN, ""},                    // 4
    {URL_TYPE_WIKI, "Category:Guides"},     // 5
    {URL_TYPE_HELP, ""},                    // 6
    {URL_TYPE_HELP, ""},                    // 7
    {URL_TYPE_HELP, ""},                    // 8
    {URL_TYPE_HELP, ""},                    // 9
    {URL_TYPE_WHOLE, "AccountHome"},        // 10
    {URL_TYPE_ACCOUNT, "password-reset"},   // 11
    {URL_TYPE_WHOLE, "AccountHome"},        // 12
    {URL_TYPE_HELP, ""},                    // 13
    {URL_TYPE_HELP, ""},                    // 14
    {URL_TYPE_WHOLE, "HelpArticle"},        // 15
    {URL_TYPE_HELP, ""},                    // 16
    {URL_TYPE_WHOLE, "HelpHome"},           // 17
    {URL_TYPE_PASSWORD, ""},                // 18
    {URL_TYPE_WIKI, "Game_updates"},        // 19
    {URL_TYPE_WIKI, ""},                    // 20
    {URL_TYPE_NEWS, "2"},                   // 21
    {URL_TYPE_NEWS, "4"},                   // 22
    {URL_TYPE_NEWS, "5"},                   // 23
    {URL_TYPE_NEWS, "1"},                   // 24
    {URL_TYPE_NEWS, "3"},                   // 25
    {URL_TYPE_WHOLE, "AccountHome"},        // 26
    {URL_TYPE_WHOLE, "AccountHome"},        // 27
    {URL_TYPE_WHOLE, "AccountHome"},        // 28
    {URL_TYPE_WHOLE, "AccountHome"},        // 29
    {URL_TYPE_WHOLE, "AccountHome"},        // 30
    {URL_TYPE_WHOLE, "AccountHome"},        // 31
    {URL_TYPE_WHOLE, "AccountHome"},        // 32
    {URL_TYPE_WHOLE, "AccountHome"},        // 33
    {URL_TYPE_WHOLE, "AccountHome"},        // 34
    {URL_TYPE_WHOLE, "AccountHome"},        // 35
    {URL_TYPE_WHOLE, "AccountHome"},        // 36
    {URL_TYPE_WHOLE, "AccountHome"},        // 37
    {URL_TYPE_WHOLE, "CompanionSite"},      // 38
    {URL_TYPE_HELP, "\x01"},                // 39: the error-code article (a setting)
    {URL_TYPE_NEWS_ANY, "11"},              // 40
    {URL_TYPE_NEWS_ANY, "12"},              // 41
    {URL_TYPE_NEWS_ANY, "13"},              // 42
    {URL_TYPE_NEWS_ANY, "14"},              // 43
    {URL_TYPE_NEWS_ANY, "15"},              // 44
    {URL_TYPE_NEWS_ANY, "16"},              // 45
    {URL_TYPE_NEWS_ANY, "17"},              // 46
    {URL_TYPE_NEWS_ANY, "18"},              // 47
    {URL_TYPE_WHOLE, "Store"},              // 48
    {URL_TYPE_NEWS_ANY, "20"},              // 49
    {URL_TYPE_NEWS_ANY, "21"},              // 50
    {URL_TYPE_NEWS_ANY, "23"},              // 51
};

// Indexed by URL language, as is the table below; languages without pages of their own fall back
// to "en". Language 3, for example, gives "de".
constexpr const char* s_languageAbbrev[URL_LANGUAGES] = {"en", "en", "fr", "de", "en", "es",
                                                         "en", "en", "en", "en", "en"};
// Languages with a password-help page of their own; the rest share value 0.
constexpr bool s_ownPasswordPage[URL_LANGUAGES] = {false, false, true, true, true, true,
                                                   false, false, true, false, false};

// Stays invalid until UrlSetLanguage is called; Language() asserts on that, while the password
// case of UrlBuild reads it directly and takes 0.
std::atomic<int32_t> s_language{LANGUAGE_INVALID};
// Null stands for OsShellOpenUrl.
std::atomic<UrlOpener> s_opener{nullptr};

// A [Web] setting as UTF-8; false (empty) when not set.
bool WebSetting(const char16_t* key, uint32_t index, char* out, uint32_t chars) {
    char16_t value[1024];
    if (!SettingsGetString(SETTINGS_SECTION_WEB, key, index, value, 1024)) {
        // The buffer is emptied on failure too, so the password case can copy it without looking
        // at the result.
        out[0] = 0;
        return false;
    }
    StrToUtf8(out, value, chars);
    return out[0] != 0;
}

// The table keeps setting names as char text while the settings take char16_t, so the name is
// widened first; it has to fit in 64 characters with its terminator.
bool WebSettingAnsi(const char* key, uint32_t index, char* out, uint32_t chars) {
    char16_t wide[64];
    StrFromUtf8(wide, key, 64);
    return WebSetting(wide, index, out, chars);
}

int32_t Language() {
    const int32_t language = s_language.load();
    ASSERTMSG(LANGUAGE_INVALID != language, "LANGUAGE_INVALID != language");
    return language;
}

void BuildNews(const UrlData& data, uint32_t chars, char* buffer) {
    // Read before the setting, so a missing UrlSetLanguage is noticed even where no main site is
    // set.
    const int32_t language = Language();
    char root[1024];
    if (!WebSetting(u"MainSite", 0, root, sizeof(root)))
        return;
    // Id 21 in language 2 gives the root followed by /news/default.php?id=2&lang=fr.
    StrPrintfAnsi(buffer, chars, "%s/news/default.php?id=%s&lang=%s", root, data.text, s_languageAbbrev[language]);
}

}  // namespace

void UrlSetLanguage(int32_t language) {
    // -1 becomes 0 as well, so once a language is set the invalid state cannot come back through
    // this call.
    s_language = language < 0 || language >= URL_LANGUAGES ? 0 : language;
}

void UrlBuild(uint32_t urlId, const char* pageName, uint32_t chars, char* buffer) {
    ASSERTMSG(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
    ASSERTMSG(urlId < URL_ID_COUNT, "urlId < arrsize(s_urls)");
    ASSERTMSG(chars > 0, "chars > 0");
    ASSERTMSG(buffer, "buffer");
    ASSERTMSG(pageName, "pageName");
    const UrlData& urlData = s_urls[urlId];
    // Emptied up front, so a case that finds no root can simply leave and the caller sees an empty
    // address.
    buffer[0] = 0;
    char root[1024];
    switch (urlData.type) {
        case URL_TYPE_MAIN: {
            const int32_t language = Language();
            if (!WebSetting(u"MainSite", 0, root, sizeof(root)))
                return;
            // Without a path piece, as for id 4, the language follows the root directly; the
            // longer format would leave a double slash.
            if (urlData.text[0])
                StrPrintfAnsi(buffer, chars, "%s/%s/%s", root, urlData.text, s_languageAbbrev[language]);
            else
                StrPrintfAnsi(buffer, chars, "%s/%s", root, s_languageAbbrev[language]);
            break;
        }
        case URL_TYPE_ACCOUNT:
            if (WebSetting(u"AccountSite", 0, root, sizeof(root)))
                StrPrintfAnsi(buffer, chars, "%s/%s", root, urlData.text);
            break;
        case URL_TYPE_NEWS:
            ASSERTMSG(!pageName[0], "!pageName[0]");
            BuildNews(urlData, chars, buffer);
            break;
        // Builds the same address as URL_TYPE_NEWS; a page name is accepted but plays no part in
        // it.
        case URL_TYPE_NEWS_ANY:
            BuildNews(urlData, chars, buffer);
            break;
        case URL_TYPE_WHOLE:
            // The setting already holds the complete address, so there is nowhere to put a page
            // name.
            ASSERTMSG(!pageName[0], "!pageName[0]");
            if (WebSettingAnsi(urlData.text, 0, root, sizeof(root)))
                StrCopyAnsi(buffer, root, chars);
            break;
        case URL_TYPE_HELP: {
            ASSERTMSG(!pageName[0], "!pageName[0]");
            const int32_t language = Language();
            char article[1024] = "";
            // The one-character text \x01 is a marker, not a path: it asks for the article path
            // from the settings. For the other help ids article stays empty and the address ends
            // in the slash after the locale.
            if (urlData.text[0] == '\x01')
                WebSetting(u"ErrorArticle", 0, article, sizeof(article));
            // Only language 0 is written as "en-us"; the others use the plain abbreviation, so
            // language 1 gives "en" and language 3 gives "de".
            if (WebSetting(u"HelpCentre", 0, root, sizeof(root)))
                StrPrintfAnsi(buffer, chars, "%s/hc/%s/%s", root, language == 0 ? "en-us" : s_languageAbbrev[language],
                              article);
            break;
        }
        case URL_TYPE_WIKI: {
            // The caller's page wins, then the row's own, then the main page. With an empty page
            // name id 19 opens Game_updates and id 20, which has no text, opens Main_Page.
            const char* page = pageName[0] ? pageName : urlData.text[0] ? urlData.text : "Main_Page";
            if (WebSetting(u"Wiki", 0, root, sizeof(root)))
                StrPrintfAnsi(buffer, chars, "%s/wiki/%s", root, page);
            break;
        }
        case URL_TYPE_PASSWORD: {
            // Password help also works before a language is chosen: an unset language counts as 0
            // here instead of stopping in Language().
            const int32_t language = s_language.load() < 0 ? 0 : s_language.load();
            // Language 2 tries value 2 and falls back to value 0 if that is not set; language 1
            // has no page of its own and goes straight to value 0. If value 0 is missing too, root
            // is empty and so is the address.
            if (!(s_ownPasswordPage[language] && WebSetting(u"PasswordHelp", static_cast<uint32_t>(language), root,
                                                            sizeof(root))))
                WebSetting(u"PasswordHelp", 0, root, sizeof(root));
            StrCopyAnsi(buffer, root, chars);
            break;
        }
        default:
            FATAL_SWITCH(urlData.type);
    }
}

void UrlGet(uint32_t urlId, uint32_t chars, char* buffer) {
    UrlBuild(urlId, "", chars, buffer);
}

void UrlBuildSearch(const char16_t* searchText, uint32_t chars, char* buffer) {
    ASSERTMSG(searchText[0], "searchText[0]");
    char utf8[256];
    StrToUtf8(utf8, searchText, sizeof(utf8));
    char encoded[256];
    UrlPercentEncode(encoded, utf8, sizeof(encoded));
    char page[256];
    StrPrintfAnsi(page, sizeof(page), "?search=%s", encoded);
    // The query travels as the page name, so it lands right after /wiki/: "fire storm" becomes
    // ?search=fire+storm.
    UrlBuild(URL_ID_WIKI_SEARCH, page, chars, buffer);
}

uint32_t UrlPercentEncode(char* buffer, const char* text, uint32_t chars) {
    static const char kHex[] = "0123456789ABCDEF";
    ASSERT(chars);
    uint32_t at = 0;
    // Bytes are read unsigned so that those above 127 give digit indexes from 0 to 15; the UTF-8
    // bytes C3 A9 become %C3%A9.
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
        const uint8_t ch = *p;
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
        const uint32_t need = plain || ch == ' ' ? 1 : 3;
        // The extra 1 keeps room for the terminator, and checking the whole need first means an
        // escape is never cut in half. With chars at 4, one escape fits (0 + 3 + 1) and a second
        // does not.
        if (at + need + 1 > chars)
            break;
        if (plain) {
            buffer[at++] = static_cast<char>(ch);
        } else if (ch == ' ') {
            buffer[at++] = '+';
        } else {
            buffer[at++] = '%';
            buffer[at++] = kHex[ch >> 4];
            buffer[at++] = kHex[ch & 15];
        }
    }
    buffer[at] = 0;
    return at;
}

uint32_t UrlEncodeSize(const char* text) {
    // Assumes that every byte becomes a three-character escape: "a b" gives 10, though its
    // encoding takes only 4.
    return 3 * StrLenAnsi(text) + 1;
}

void UrlOpenById(uint32_t urlId) {
    char url[256];
    UrlGet(urlId, sizeof(url), url);
    // Must be caught here, because UrlOpenAnsi asserts that the address is not empty.
    if (!url[0]) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "No web address is set for url %u", urlId);
        return;
    }
    UrlOpenAnsi(url);
}

void UrlOpenAnsi(const char* url) {
    ASSERTMSG(url[0], "url[0]");
    // Only web pages: an address is never a way to start some other program.
    if (StrCmpIAnsi(url, "http://", 7) && StrCmpIAnsi(url, "https://", 8)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Refusing to open a non-web address");
        return;
    }
    // Loaded once, so the null test and the call use the same pointer even if UrlSetOpener runs in
    // between.
    UrlOpener opener = s_opener.load();
    if (!(opener ? opener(url) : OsShellOpenUrl(url)))
        LogMsgAnsi(LOG_TYPE_ERROR, "Could not open a web address");
}

void UrlOpen(const char16_t* url) {
    ASSERTMSG(url[0], "url[0]");
    char utf8[2048];
    StrToUtf8(utf8, url, sizeof(utf8));
    // The scheme check and the logging of failures happen there, on the converted text.
    UrlOpenAnsi(utf8);
}

void UrlSetOpener(UrlOpener opener) {
    s_opener = opener;
}
