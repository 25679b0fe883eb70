// Arbitrary player text with template codes through the chat log's rewriting (paragraph
// split and link parsing) under a word filter that shortens and suppresses, then through
// the mark-up layout. Player text must never escape its quotes: outside the quoted runs
// only the log's own link tags may stand, every quote must lie wholly inside the text, and
// the layout may not read past it.
#include "Char/Cli/AcctTemplate.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFont.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Game/GmChatLogText.h"
#include "fakes/TestFont.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr char16_t PREFIX[] = u"<a=1>Ann</a>: ";

// Drops every 'x' and suppresses a text holding "zz".
uint32_t Filter(char16_t* text, uint32_t) {
    std::u16string s = text;
    if (s.find(u"zz") != std::u16string::npos) {
        text[0] = 0;
        return 1;
    }
    size_t n = 0;
    for (char16_t c : s)
        if (c != u'x')
            text[n++] = c;
    text[n] = 0;
    return 0;
}

void Disclaimer(uint32_t kind, std::u16string* out, void*) {
    *out = kind ? u"<b>E</b>" : u"S";
}

// A valid code of either kind, chosen by a byte.
std::u16string Code(uint8_t b) {
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    if (b & 1) {
        AccountTemplateDataEquip equip{};
        AccountCliTemplateEquipToCode(&equip, code);
    } else {
        AccountTemplateDataSkill skill{};
        skill.profPrimary = 1 + b % 10;
        AccountCliTemplateSkillToCode(&skill, code);
    }
    return code;
}

bool StartsWith(const std::u16string& s, size_t at, const char16_t* lit) {
    return s.compare(at, std::char_traits<char16_t>::length(lit), lit) == 0;
}

// Walks the rewritten text after the prefix as the layout reads it.
void Check(const std::u16string& out) {
    if (out.empty())
        return;
    if (out.compare(0, std::char_traits<char16_t>::length(PREFIX), PREFIX) != 0)
        abort();
    size_t at = std::char_traits<char16_t>::length(PREFIX);
    while (at < out.size()) {
        if (StartsWith(out, at, u"<quote=")) {
            const size_t close = out.find(u'>', at);
            const std::string digits(out.begin() + static_cast<ptrdiff_t>(at + 7), out.begin() + close);
            const uint32_t n = static_cast<uint32_t>(std::stoul(digits));
            if (n == 0 || close + 1 + n > out.size())
                abort();
            at = close + 1 + n;
        } else if (StartsWith(out, at, u"<a=")) {
            at = out.find(u'>', at) + 1;
        } else if (StartsWith(out, at, u"</a>")) {
            at += 4;
        } else if (StartsWith(out, at, u"<b>E</b>")) {
            at += 8;  // the disclaimer is the log's own text
        } else if (out[at] == u'[' || out[at] == u']' || out[at] == u'S') {
            ++at;
        } else {
            abort();  // player text outside a quote
        }
    }
}

void Snippet(const CtlTextMlStyle&, const FrameRect&, Coord2f* offset, FrameRect* bounds, uint32_t* charCount,
             const char16_t* text, void* control) {
    const auto& span = *static_cast<const std::u16string*>(control);
    if (text < span.data() || text + *charCount > span.data() + span.size())
        abort();
    offset->x += 10.0f * static_cast<float>(*charCount);
    *bounds = FrameRect{0, 0, offset->x, 10};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        FrameStartup();
        FrFontSetOps(TestFontOps());
        FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, nullptr);
        FrameRegisterTextStyle(2, 0, 0, 0xFFFFFFFF, u"Quest");
        return true;
    }();
    (void)started;
    if (size < 1)
        return 0;
    const uint32_t channel = data[0] % 16;
    // Bytes 0xF0.. put a valid code in; the rest are text units drawn towards the
    // characters the rewriting looks at.
    std::u16string player;
    for (size_t i = 1; i < size; ++i) {
        const uint8_t b = data[i];
        if (b >= 0xF0)
            player += Code(b);
        else if (b >= 0xA0)
            player += u"[];<p>qx z/"[(b - 0xA0) % 11];
        else if (b >= 0x80)
            player += static_cast<char16_t>(0x100 + b * 331);
        else if (b)
            player += static_cast<char16_t>(b);
    }
    std::u16string text = std::u16string(PREFIX) + u"<quote>" + player;
    std::vector<GmChatLogTemplateLink> links;
    const GmChatLogTextOps ops{Filter, 1, Disclaimer, nullptr};
    GmChatLogRewriteText(&text, channel, ops, &links);
    Check(text);
    for (const GmChatLogTemplateLink& link : links)
        if (link.templateKind >= ACCOUNT_TEMPLATE_TYPES || link.linkId < GM_CHAT_LOG_FIRST_LINK_ID)
            abort();
    const CtlTextMlStyle base{0, 0xFF64BEEB, 0x100, 0xFF78D2FF, 0, 0, -1, 0, 0, {}};
    FrameRect bounds;
    CtlTextMl::Markup(base, 10, FrameRect{0, 0, 4000, 400}, &bounds, text.c_str(), nullptr, 0, nullptr, Snippet,
                      &text);
    return 0;
}
