// The chat log's rewriting of a decoded chat line before it is laid out. A line is mark-up
// made by the game's texts, then "<quote>" and the player's own text. The player's part is
// cut into quoted runs: on the team channel 11 each "<p>" of the player's text starts a new
// paragraph, and on every channel but 3 and 12 a bracket group "[name;code]" whose code is
// a template code becomes a link (an opening bracket with the template kind's disclaimer,
// the name, a closing bracket) that opens the template when clicked.
// Policies:
// - Player text is outside input and never becomes mark-up: every run of it, the link
//   names included, passes the word filter first and is then written as "<quote=N>" with N
//   the UTF-16 length of the filtered run, so that filtering can neither shorten nor
//   lengthen a quote and let player text escape it. The mark-up around the runs is never
//   filtered. A player text that the filter suppresses as a whole empties the line.
// - A bracket group with an empty name or code, or a code that is not a template code,
//   ends the link search; the rest stays quoted text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A template link of a line; link ids count from 2 (anchor 1 is the sender's name).
struct GmChatLogTemplateLink {
    uint32_t linkId;
    std::u16string code;
    std::u16string name;  // filtered
    uint32_t templateKind;  // below ACCOUNT_TEMPLATE_TYPES
};

// What the rewriting takes from the log.
struct GmChatLogTextOps {
    // The word filter (in place, at a level); an emptied text counts as suppressed.
    uint32_t (*filter)(char16_t* text, uint32_t level);
    uint32_t filterLevel;
    // The disclaimer text of a template kind (empty while not decoded yet).
    void (*disclaimer)(uint32_t templateKind, std::u16string* out, void* param);
    void* param;
};

inline constexpr uint32_t GM_CHAT_LOG_FIRST_LINK_ID = 2;

// Rewrites the decoded text of a line of channel in place and fills links (emptied first).
void GmChatLogRewriteText(std::u16string* text, uint32_t channel, const GmChatLogTextOps& ops,
                          std::vector<GmChatLogTemplateLink>* links);
