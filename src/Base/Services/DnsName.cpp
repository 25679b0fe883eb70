/*
 * Formats a server's host name from its parts, looking up the base domain in the settings on each
 * call.
 */
#include "Base/Services/DnsName.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Settings.h"

uint32_t DnsNameBuild(uint32_t dnsBase, const char16_t* prefix, uint32_t number, uint32_t index, uint32_t chars,
                      char16_t* buffer, uint32_t flags) {
    ASSERTMSG(dnsBase < DNS_NAME_BASES, "(unsigned)dnsBase < arrsize(s_dnsBaseNames)");
    ASSERT(chars);
    char16_t base[256];
    if (!SettingsGetString(SETTINGS_SECTION_SERVERS, u"DnsBase", dnsBase, base, 256)) {
        buffer[0] = 0;
        return 0;
    }
    char16_t indexText[4] = {};
    // Index 1 is left out unless the flag asks for it. The buffer has room for a dot, two digits
    // and the terminator, as in ".12".
    if (index != 1 || (flags & DNS_NAME_FLAG_INDEX_ALWAYS))
        StrPrintf(indexText, 4, u".%d", static_cast<int32_t>(index));
    return StrPrintf(buffer, chars, u"%s%u%s.%s%s", prefix, number, indexText, base,
                     (flags & DNS_NAME_FLAG_TRAILING_DOT) ? u"." : u"");
}
