/*
 * Rewrites a decoded chat line so that the player's part comes out as quoted text and template
 * links. GmChatLogRewriteText keeps the mark-up before the first "<quote>", tests the rest against
 * the filter as a whole and then passes it on in runs. ParseLinks takes out the bracket groups,
 * and AppendQuoted writes what lies between them. Both send displayed text through Filtered first,
 * so a quote's length is counted after filtering.
 */
#include "Ui/Game/GmChatLogText.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/AcctTemplate.h"
#include "Ui/Game/GmChat.h"

namespace {

constexpr char16_t QUOTE_TAG[] = u"<quote>";
constexpr uint32_t QUOTE_TAG_CHARS = 7;
constexpr char16_t PARAGRAPH_TAG[] = u"<p>";
constexpr uint32_t CHANNEL_SPLIT_PARAGRAPHS = 11;
constexpr uint32_t CHANNEL_NO_LINKS_A = 3, CHANNEL_NO_LINKS_B = 12;

void AppendNumber(std::u16string* out, uint32_t value) {
    for (char c : std::to_string(value))
        out->push_back(static_cast<char16_t>(c));
}

// Works on its own copy. The filter edits in place and may end the text earlier, so the size is
// taken again from the first zero unit. An empty run or a null filter changes nothing.
std::u16string Filtered(std::u16string run, const GmChatLogTextOps& ops) {
    if (!run.empty() && ops.filter) {
        ops.filter(run.data(), ops.filterLevel);
        run.resize(std::char_traits<char16_t>::length(run.c_str()));
    }
    return run;
}

// A run of player text, filtered, as one quote of exactly its length.
void AppendQuoted(std::u16string* out, const std::u16string& run, const GmChatLogTextOps& ops) {
    const std::u16string filtered = Filtered(run, ops);
    if (filtered.empty())
        return;
    *out += u"<quote=";
    AppendNumber(out, static_cast<uint32_t>(filtered.size()));
    out->push_back(u'>');
    *out += filtered;
}

// Turns the bracket groups of player text into links, quoting everything else.
void ParseLinks(std::u16string* out, const std::u16string& player, uint32_t channel, const GmChatLogTextOps& ops,
                std::vector<GmChatLogTemplateLink>* links) {
    uint32_t linkId = GM_CHAT_LOG_FIRST_LINK_ID;
    size_t at = 0;
    while (true) {
        const size_t open = player.find(u'[', at);
        if (open == std::u16string::npos)
            break;
        const size_t semi = player.find(u';', open + 1);
        if (semi == std::u16string::npos)
            break;
        const size_t close = player.find(u']', semi + 1);
        if (close == std::u16string::npos || semi == open + 1 || close == semi + 1)
            break;
        // For "hi [Me;CODE] x" open is 3, semi 6 and close 11: the code is 4 units from 7, the
        // name 2 units from 4, and the search resumes at 12.
        const std::u16string code = player.substr(semi + 1, close - semi - 1);
        const uint32_t kind = AccountCliTemplateCodeGetType(code.c_str());
        // Nothing is written for this group yet and at still stands behind the last link, so after
        // a break the final call quotes the group with the rest.
        if (kind >= ACCOUNT_TEMPLATE_TYPES)
            break;
        const std::u16string name = Filtered(player.substr(open + 1, semi - open - 1), ops);
        std::u16string disclaimer;
        if (ops.disclaimer)
            ops.disclaimer(kind, &disclaimer, ops.param);
        AppendQuoted(out, player.substr(at, open - at), ops);
        *out += u"<a=";
        // All three anchors carry the same id, so brackets, disclaimer and name belong to one link
        // while the name keeps the channel's colour.
        AppendNumber(out, linkId);
        *out += u" color=@Quest>[";
        *out += disclaimer;
        *out += u"</a><a=";
        AppendNumber(out, linkId);
        *out += u" color=";
        AppendNumber(out, GmChatGetMessageColor(channel));
        out->push_back(u'>');
        if (!name.empty()) {
            *out += u"<quote=";
            AppendNumber(out, static_cast<uint32_t>(name.size()));
            out->push_back(u'>');
            *out += name;
        }
        *out += u"</a><a=";
        AppendNumber(out, linkId);
        *out += u" color=@Quest>]</a>";
        links->push_back(GmChatLogTemplateLink{linkId, code, name, kind});
        ++linkId;
        at = close + 1;
    }
    AppendQuoted(out, player.substr(at), ops);
}

}  // namespace

void GmChatLogRewriteText(std::u16string* text, uint32_t channel, const GmChatLogTextOps& ops,
                          std::vector<GmChatLogTemplateLink>* links) {
    ASSERT(text && links);
    // Emptied before the early returns, so a line without player text keeps no links of an earlier
    // line.
    links->clear();
    const size_t quote = text->find(QUOTE_TAG);
    if (quote == std::u16string::npos)
        return;
    std::u16string player = text->substr(quote + QUOTE_TAG_CHARS);
    // A suppress word anywhere in the player's text hides the whole line, as the filter
    // would on the whole text; a word cut by a link still counts.
    if (!player.empty() && Filtered(player, ops).empty()) {
        text->clear();
        return;
    }
    std::u16string out = text->substr(0, quote);
    if (channel == CHANNEL_SPLIT_PARAGRAPHS) {
        // Each "<p>" ends a paragraph; the first other '<' ends the splitting.
        size_t at = 0;
        for (size_t lt = player.find(u'<'); lt != std::u16string::npos && player.compare(lt, 3, PARAGRAPH_TAG) == 0;
             lt = player.find(u'<', at)) {
            AppendQuoted(&out, player.substr(at, lt - at), ops);
            at = lt + 3;
        }
        // Drops the paragraphs already written; what follows the last split is still searched for
        // links.
        player.erase(0, at);
    }
    if (channel == CHANNEL_NO_LINKS_A || channel == CHANNEL_NO_LINKS_B)
        AppendQuoted(&out, player, ops);
    else
        ParseLinks(&out, player, channel, ops, links);
    *text = std::move(out);
}
