// The web addresses the client opens (help, account, news, wiki, store) by URL id, with
// the language that picks their localised pages. The shapes of the addresses are fixed
// here; the sites' roots are deployment settings (Settings.h, [Web]). An id whose root
// is not set builds an empty address, and opening it does nothing but log.
// Addresses open only when they are http or https, through the desktop's opener.
#pragma once

#include <cstdint>

inline constexpr uint32_t URL_ID_NONE = 0;
inline constexpr uint32_t URL_ID_COUNT = 52;  // valid ids are 1 to 51
inline constexpr uint32_t URL_ID_WIKI_SEARCH = 20;
// The URL language before UrlSetLanguage.
inline constexpr int32_t LANGUAGE_INVALID = -1;
inline constexpr int32_t URL_LANGUAGES = 11;

// Sets the language of built addresses; values outside 0 to 10 become 0.
void UrlSetLanguage(int32_t language);
// The address of urlId into buffer (chars characters, cut to fit); pageName (not null)
// must be empty for news, whole-address and help-centre ids.
void UrlBuild(uint32_t urlId, const char* pageName, uint32_t chars, char* buffer);
// UrlBuild with an empty page name.
void UrlGet(uint32_t urlId, uint32_t chars, char* buffer);
// The wiki's search address for searchText (not empty).
void UrlBuildSearch(const char16_t* searchText, uint32_t chars, char* buffer);
// Percent-encodes text into buffer: space as "+", ASCII letters, digits and "_" as they
// are, every other byte as "%XX"; stops before a character that does not fit. Returns
// the length written.
uint32_t UrlPercentEncode(char* buffer, const char* text, uint32_t chars);
// Characters UrlPercentEncode may need for text, terminator included.
uint32_t UrlEncodeSize(const char* text);
// Open an address (built into 256 characters for an id); url must not be empty.
void UrlOpenById(uint32_t urlId);
void UrlOpenAnsi(const char* url);
void UrlOpen(const char16_t* url);

// What opens an address; the default starts the desktop's opener. Tests replace it
// (null restores the default).
using UrlOpener = bool (*)(const char* url);
void UrlSetOpener(UrlOpener opener);
