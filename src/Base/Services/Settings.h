// Deployment settings: the addresses a deployment decides (web roots, server base
// domains, report server, development overrides), read from one file, "Settings.ini",
// in profile syntax in the product's settings folder. The file is read on first use
// and again after SettingsReload; nothing here writes it. A setting that is absent
// reads as empty (or the default given), and callers then leave the feature off.
//
// Sections and keys in use:
//   [Web]     MainSite, AccountSite, HelpCentre, Wiki (site roots, no trailing '/'),
//             AccountHome, HelpHome, HelpArticle, CompanionSite, Store (whole addresses),
//             ErrorArticle (help-centre article path), PasswordHelp (value i: the page
//             for language i; value 0 serves every language without its own), Portal
//             (the account portal's web service, "host:port"), PortalCaFile (the
//             authority its certificate is checked against; the system's without one)
//   [Servers] DnsBase (values 0 and 1: the two base domains of server host names),
//             FileServer (values 0 to 11, development only: "host:port" replacing
//             file-server name i)
//   [Reports] read by the crash-report sender
//   [Storefront] Library (the storefront client's library; none: no storefront)
// Safe to call from any thread.
#pragma once

#include <cstdint>

inline constexpr char16_t SETTINGS_FILE_NAME[] = u"Settings.ini";
inline constexpr char16_t SETTINGS_SECTION_WEB[] = u"Web";
inline constexpr char16_t SETTINGS_SECTION_SERVERS[] = u"Servers";
inline constexpr char16_t SETTINGS_SECTION_REPORTS[] = u"Reports";

// Copies value index of the key into buffer (chars characters, cut to fit); false with
// the buffer empty when the setting is absent or empty.
bool SettingsGetString(const char16_t* section, const char16_t* key, uint32_t index, char16_t* buffer,
                       uint32_t chars);
// The value as an unsigned number (decimal, 0x hexadecimal or leading-0 octal); def when
// absent or not a number.
uint32_t SettingsGetUnsigned(const char16_t* section, const char16_t* key, uint32_t def, uint32_t index);
// Forgets what was read, so the next call reads the file again.
void SettingsReload();
