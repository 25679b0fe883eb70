/*
 * Shows the chat history as a scrolling list of recycled rows. Each row is a text control that
 * rewrites its own decoded text. UI broadcasts are turned into coded lines, pass through AddLine
 * into a row, and come back from the row's text control as a filter notification, where the text
 * is filtered and template links are collected. The log is either interactive (scrollable, expired
 * lines visible) or passive (pinned to the end, lines fading on a timer). Row codes double as
 * timer ids, and each row's user data holds its channel, so adding, showing and expiring must
 * agree on both.
 */
#include "Ui/Game/GmChatLog.h"

#include <cmath>
#include <string>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Time.h"
#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Char/Cli/AcctTemplate.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Chat/CtFilter.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmChatLogText.h"
#include "Ui/Game/Templates/TemplatesCode.h"

namespace {

constexpr uint32_t VIEW_STYLES = 0x92080, TEXT_STYLES = 0x8200;
constexpr float PAGE_INSET_LEFT = 12.0f;
constexpr uint32_t HOVER_COLOR = 0xFFFF0000;
// The disclaimer of template kind 1 (equipment) and of kind 0 (skills).
constexpr uint32_t TEXT_DISCLAIMER[2] = {75647, 75648};
constexpr uint32_t TEXT_EMPTY = 1, TEXT_LITERAL = 8, TEXT_TIMESTAMP = 100270, TEXT_ALERT_PREFIX = 57736;
constexpr uint32_t TEXT_LINE = 1643, TEXT_LINE_OBSERVED = 1644, TEXT_LINE_TEAM = 36304, TEXT_SENDER_SUFFIX = 2067;
constexpr uint32_t TIMESTAMP_COLOR = 0xC8FFFFFF;
constexpr uint32_t CHANNEL_TEAM = 1, CHANNEL_TEAM_OBSERVED = 11, CHANNEL_ALERT = 13;
constexpr uint32_t PREF_FLAG_CHAT_FILTER_FIRST = 4, PREF_FLAG_CHAT_FILTER_LAST = 10;
constexpr uint32_t FADE_FROM_SOURCE = 4;
constexpr uint32_t MOUSE_ALL = 0xFFFFFFFF, MOUSE_HIT = 0x11, MOUSE_PASS = 0x28;
constexpr int32_t ANCHOR_SENDER = 1;
// A template link's click: the code dialog opens with the link's kind, code and name.
constexpr uint32_t UI_MSG_TEMPLATE_LINK_OPEN = UI_MSG_TEMPLATES_OPEN_CODE;
constexpr uint32_t NAME_CHARS = 20, ANCHOR_TEXT_CHARS = 256;

// Owned by the log frame's param slot, from FRAME_MSG_CREATE to FRAME_MSG_DESTROY.
struct LogRecord {
    FrameId frame = 0;
    FrameId view = 0;
    // Rows created so far, with codes 0 to itemCount - 1. It grows to CHAT_LOG_SIZE and then stays
    // there, because further lines reuse the oldest row.
    uint32_t itemCount = 0;
    bool interactive = false;
    // Indexed by template kind and empty until the asynchronous decode answers with
    // FRAME_MSG_TEXT_DECODED.
    std::u16string disclaimers[ACCOUNT_TEMPLATE_TYPES];
};

// Owned by the row frame's param slot. The row outlives the lines it shows, so a new line has to
// overwrite what the old one left here.
struct ItemRecord {
    FrameId frame = 0;
    FrameId text = 0;
    uint32_t channel = 3;
    // Set by the row's timer, or at once for replayed history. SetLine leaves it alone, so
    // rewriting a line doesn't revive it.
    bool expired = false;
    // Whether the rewritten text came out empty. It is known only after the text control has
    // decoded the line, not when the line is set.
    bool empty = false;
    // The template links found in the current text, which a click looks up by link id.
    std::vector<GmChatLogTemplateLink> links;
};

// Lets code that is handed only a row, or nothing at all, reach the log: the Disclaimer callback
// and the sender click.
LogRecord* s_log;  // the one log

FrameId List(const LogRecord& log) {
    return log.view ? CtlViewGetPage(log.view) : 0;
}

// Channels at or above COMM_TYPES have no filter and count as visible.
bool Filtered(uint32_t channel) {
    return channel < COMM_TYPES && CtChatLogChannelHidden(channel);
}

FrameId ItemFrame(const LogRecord& log, int32_t code) {
    return CtlFrameListGetItemFrameId(List(log), code);
}

bool ItemHasText(FrameId item) {
    // Starts at 0, so a row that doesn't answer counts as having no text.
    uintptr_t has = 0;
    FrameSendMsg(item, GMCHATLOG_ITEM_MSG_HAS_TEXT, nullptr, &has);
    return has != 0;
}

bool ItemExpired(FrameId item) {
    uintptr_t expired = 0;
    FrameSendMsg(item, GMCHATLOG_ITEM_MSG_IS_EXPIRED, nullptr, &expired);
    return expired != 0;
}

// Shows every item that has text in an unfiltered channel (and, passive, has not
// expired), fully opaque; hides the rest.
void ShowItems(const LogRecord& log, bool keepExpiredHidden) {
    for (uint32_t code = 0; code < log.itemCount; ++code) {
        const FrameId item = ItemFrame(log, static_cast<int32_t>(code));
        if (!item)
            continue;
        // The user data is the channel AddLine stored for the row's current line.
        const bool shown = ItemHasText(item) && !Filtered(FrameGetUserData(item)) &&
                           !(keepExpiredHidden && ItemExpired(item));
        // Undoes an earlier fade. Without it an expired row would be shown again but stay
        // transparent.
        FrameSetOpacity(item, 1.0f);
        FrameShow(item, shown);
    }
}

// Aims one past rangeMax and leaves it to the view to bound the position.
void ScrollToEnd(const LogRecord& log) {
    CtlScrollData scroll{};
    CtlViewGetScrollV(log.view, &scroll);
    CtlViewSetScrollPosV(log.view, scroll.rangeMax + 1);
}

// Puts a line at the end of the list, in a new row while there is room and otherwise in the oldest
// row, moved behind the last. The row keeps its code when it moves, so the codes stay in cyclic
// order from the first row on. The coded text is only read during the call, so callers may pass a
// temporary.
void AddLine(LogRecord* log, uint32_t channel, const char16_t* coded, uint64_t time, bool replayed) {
    ASSERTMSG(log->itemCount <= CHAT_LOG_SIZE, "m_itemCount <= CHAT_LOG_SIZE");
    const FrameId list = List(*log);
    FrameId item = 0;
    int32_t code = 0;
    if (log->itemCount < CHAT_LOG_SIZE) {
        code = static_cast<int32_t>(log->itemCount);
        item = CtlFrameListAddItem(list, 0, code, GmChatLogItemProc, nullptr);
        FrameSetMouseFlags(item, 0, MOUSE_ALL);
        ++log->itemCount;
    } else {
        CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        ASSERTMSG(item, "itemFrameId");
        // A reader scrolled up keeps the lines in view where they are.
        CtlScrollData scroll{};
        CtlViewGetScrollV(log->view, &scroll);
        // Only a reader who is not at the end needs the correction: with rangeMax 999 and pageSize
        // 200 the limit is 800, so position 500 is adjusted and 800 is not. A hidden oldest row is
        // left out of this.
        if (log->interactive && FrameIsShown(item) && scroll.position < scroll.rangeMax - scroll.pageSize + 1) {
            FrameRect rect{};
            CtlFrameListGetItemRect(list, code, &rect);
            // Moving the top row away shifts the rest up by its height, so the position drops by
            // as much: a row 14.6 high rounds to 15, and position 500 becomes 485. This has to
            // happen before the move, while the row's rectangle is still that of the old line.
            CtlViewSetScrollPosV(log->view, scroll.position - static_cast<int32_t>(std::lround(rect.y1 - rect.y0)));
        }
        int32_t last = 0;
        CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_LAST, 0, nullptr, &last);
        CtlFrameListMoveItem(list, code, CTL_FRAMELIST_REL_AFTER, last);
    }
    // Comes before the text is set, because a line that decodes to nothing hides its row in
    // OnItemNotify, and showing it afterwards would undo that.
    FrameShow(item, !Filtered(channel));
    const GmChatLogLine line{coded, channel, time};
    FrameSendMsg(item, GMCHATLOG_ITEM_MSG_SET_LINE, const_cast<GmChatLogLine*>(&line), nullptr);
    FrameSendMsg(item, GMCHATLOG_ITEM_MSG_SET_EXPIRED, reinterpret_cast<void*>(uintptr_t{replayed}), nullptr);
    const float opacity = replayed ? 0.0f : 1.0f;
    // Start and end are equal and the duration is zero, so this sets the opacity at once,
    // replacing what a reused row's fade left behind. Replayed lines begin transparent and appear
    // when ShowItems makes them opaque.
    FrameFadeOpacity(item, opacity, opacity, 0.0f, FADE_FROM_SOURCE);
    if (!log->interactive)
        ScrollToEnd(*log);
    // ShowItems filters by this value, so it must follow the row's current line.
    FrameSetUserData(item, channel);
    // A reused row may still have the timer of its previous line, which would expire the new one
    // too early.
    FrameKillTimer(log->frame, static_cast<uint32_t>(code));
    FrameSetTimer(log->frame, static_cast<uint32_t>(code), CHAT_LOG_LINE_SECONDS);
}

// Entry for lines arriving while the log exists. They are stamped with the current time, while
// replayed lines bring their stored one.
void AddLive(LogRecord* log, uint32_t channel, const char16_t* coded) {
    if (channel == COMM_TYPE_FRIEND || !coded)
        return;
    AddLine(log, channel, coded, TimeGetFileTime(), false);
}

// Wraps a message in a line text with the sender as first parameter and the message as second.
// senderLiteral must be true for a plain name and false for one that is already coded, since the
// two are encoded differently.
std::u16string Nested(uint32_t textId, const char16_t* sender, bool senderLiteral, const char16_t* coded) {
    return TextEncode(textId, senderLiteral ? TEXT_PARAM_LIT1 : TEXT_PARAM_CODED1, sender, TEXT_PARAM_CODED2, coded,
                      TEXT_PARAM_END);
}

void OnUiMessage(LogRecord* log, uint32_t msgId, const void* data) {
    switch (msgId) {
        case UI_MSG_CHAT_LINE: {
            const auto& m = *static_cast<const UiMsgChatLine*>(data);
            AddLive(log, m.commType, m.codedText);
            break;
        }
        case UI_MSG_CHAT_NAMED_LINE: {
            const auto& m = *static_cast<const CharUiChatNamedLine*>(data);
            if (m.codedText && m.name)
                AddLive(log, m.channel, Nested(TEXT_LINE, m.name, false, m.codedText).c_str());
            break;
        }
        case UI_MSG_CHAT_TITLED_LINE: {
            const auto& m = *static_cast<const CharUiChatTitledLine*>(data);
            if (!m.codedText || !m.sender)
                break;
            // The name and suffix are first joined into one coded text, so the result goes to
            // Nested as coded, while a bare sender goes in as a literal.
            if (m.suffix && *m.suffix) {
                const std::u16string sender = TextEncode(TEXT_SENDER_SUFFIX, TEXT_PARAM_LIT1, m.sender,
                                                         TEXT_PARAM_LIT2, m.suffix, TEXT_PARAM_END);
                AddLive(log, m.channel, Nested(TEXT_LINE, sender.c_str(), false, m.codedText).c_str());
            } else {
                AddLive(log, m.channel, Nested(TEXT_LINE, m.sender, true, m.codedText).c_str());
            }
            break;
        }
        case UI_MSG_CHAT_PLAYER_LINE: {
            const auto& m = *static_cast<const CharUiChatPlayerLine*>(data);
            const char16_t* name = CharCliPlayerGetName(m.playerId);
            if (!m.codedText || !name)
                break;
            uint32_t textId = TEXT_LINE;
            // The observed form needs both the channel and an observing player. Otherwise a line
            // on this channel gets the ordinary form.
            if (m.channel == CHANNEL_TEAM_OBSERVED && MissionCliIsObserver())
                textId = TEXT_LINE_OBSERVED;
            else if (m.channel == CHANNEL_TEAM)
                textId = TEXT_LINE_TEAM;
            AddLive(log, m.channel, Nested(textId, name, false, m.codedText).c_str());
            break;
        }
        // The rows keep their coded text, so a redecode is enough: it raises the filter
        // notification again, and OnItemNotify reads the new level there.
        case UI_MSG_CHAT_FILTER_LEVEL_CHANGED:
            for (uint32_t code = 0; code < log->itemCount; ++code)
                if (const FrameId item = ItemFrame(*log, static_cast<int32_t>(code)))
                    FrameSendMsg(item, GMCHATLOG_ITEM_MSG_REFRESH, nullptr, nullptr);
            break;
        case UI_MSG_PREF_FLAG_CHANGED: {
            const uint32_t pref = static_cast<const UiMsgPrefChanged*>(data)->pref;
            if (pref >= PREF_FLAG_CHAT_FILTER_FIRST && pref <= PREF_FLAG_CHAT_FILTER_LAST) {
                ShowItems(*log, false);
            } else if (pref == PREF_FLAG_CHAT_TIMESTAMPS) {
                // Every stored line is written again, oldest into the first item.
                int32_t first = 0;
                CtlFrameListGetRelativeItem(List(*log), CTL_FRAMELIST_REL_FIRST, 0, nullptr, &first);
                uint32_t position = 0, channel = 0, k = 0;
                uint64_t time = 0;
                while (const char16_t* coded = CtChatLogGetNext(&position, &channel, &time)) {
                    // Stored lines come oldest first, and the oldest row may have any code once
                    // rows are reused. With first = 3 the lines go to codes 3, 4 and so on to
                    // CHAT_LOG_SIZE - 1, then 0, 1, 2. Before the log is full first is 0, and
                    // codes without a row are skipped.
                    const int32_t code = static_cast<int32_t>((k++ + static_cast<uint32_t>(first)) % CHAT_LOG_SIZE);
                    if (const FrameId item = ItemFrame(*log, code)) {
                        const GmChatLogLine line{coded, channel, time};
                        FrameSendMsg(item, GMCHATLOG_ITEM_MSG_SET_LINE, const_cast<GmChatLogLine*>(&line), nullptr);
                    }
                }
            }
            break;
        }
        default: break;
    }
}

// Switches between the reading and the passive log. Going interactive brings expired lines back at
// full opacity; going passive hides them again. The view and its page must exist, as both get new
// mouse flags.
void SetInteractive(LogRecord* log, bool interactive) {
    log->interactive = interactive;
    const FrameId page = List(*log);
    for (FrameId frame : {log->view, page}) {
        if (interactive)
            FrameSetMouseFlags(frame, MOUSE_HIT, MOUSE_PASS);
        else
            FrameSetMouseFlags(frame, 0, MOUSE_ALL);
    }
    CtlViewShowScroll(log->view, interactive);
    ShowItems(*log, !interactive);
}

void OnCreate(FrameId frame, void** param) {
    ASSERTMSG(!*param, "!obj");
    auto* log = new LogRecord{};
    log->frame = frame;
    *param = log;
    s_log = log;
    FrameSetMouseFlags(frame, 0, MOUSE_ALL);
    log->view = FrameCreate(frame, VIEW_STYLES, 0, UiCtlViewProc, nullptr, nullptr);
    CtlViewSetPage(log->view, 0, CtlFrameListProc, nullptr);
    // The base answer is written first and then widened, so a base left inset of 3 becomes 15.
    // Adding before the base call would be overwritten.
    FrameAddClass(List(*log), [](const FrameMsgHdr* hdr, void* data, void* result) -> uintptr_t {
        if (hdr->msgId == FRAME_MSG_GET_INSETS) {
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            static_cast<float*>(result)[0] += PAGE_INSET_LEFT;
            return answer;
        }
        return FrameCallBaseProc(hdr, data, result);
    }, 0);
    // Comes before the replay, so that each replayed line finds a passive log and scrolls it to
    // the end.
    SetInteractive(log, false);
    uint32_t position = 0, channel = 0;
    uint64_t time = 0;
    // Stops at CHAT_LOG_SIZE, so the replay only creates rows and never reuses one.
    while (log->itemCount < CHAT_LOG_SIZE) {
        const char16_t* coded = CtChatLogGetNext(&position, &channel, &time);
        if (!coded)
            break;
        AddLine(log, channel, coded, time, true);
    }
    // The last argument is the key that returns with FRAME_MSG_TEXT_DECODED and serves as the
    // template kind, so it runs opposite to the index into TEXT_DISCLAIMER.
    FrameDecodeText(frame, TextEncodeId(TEXT_DISCLAIMER[0]), 1);
    FrameDecodeText(frame, TextEncodeId(TEXT_DISCLAIMER[1]), 0);
    FrameRegisterBroadcast(frame, FRAME_MSG_FONT_SET_CHANGED);
    const uint32_t msgIds[] = {uint32_t{UI_MSG_CHAT_LINE},        uint32_t{UI_MSG_CHAT_NAMED_LINE},
                               uint32_t{UI_MSG_CHAT_TITLED_LINE}, uint32_t{UI_MSG_CHAT_PLAYER_LINE},
                               uint32_t{UI_MSG_CHAT_FILTER_LEVEL_CHANGED}, uint32_t{UI_MSG_PREF_FLAG_CHANGED}};
    // Registered last, when the list can already take lines and the history is in place ahead of
    // live ones.
    for (uint32_t msgId : msgIds)
        FrameRegisterBroadcast(frame, msgId);
}

// ---- Items ------------------------------------------------------------------------------

void Disclaimer(uint32_t kind, std::u16string* out, void*) {
    ASSERTMSG(kind < ACCOUNT_TEMPLATE_TYPES, "templateType < arrsize(m_decodedTemplateDisclaimers)");
    out->clear();
    if (s_log)
        *out = s_log->disclaimers[kind];
}

// Builds the row's coded text in the order clock, space, alert prefix, message, then hands it to
// the text control. The flag and the channel are set before that, because the filter notification
// the text causes reads the channel and writes the flag.
void SetLine(ItemRecord* item, const GmChatLogLine& line) {
    item->empty = false;
    // A valid coded text to append to, so the steps below work the same with or without a
    // timestamp.
    std::u16string coded = TextEncodeId(TEXT_EMPTY);
    if (PrefGetFlag(PREF_FLAG_CHAT_TIMESTAMPS)) {
        // The colour is passed as decimal digits: 0xC8FFFFFF becomes "3372220415". A 32-bit value
        // has at most ten digits, so the buffer also holds the terminator.
        char16_t color[16];
        const std::string digits = std::to_string(TIMESTAMP_COLOR);
        size_t n = 0;
        for (char c : digits)
            color[n++] = static_cast<char16_t>(c);
        color[n] = 0;
        const std::u16string clock = ConstTimeFormatClock(line.time, OsTimeGetLocaleTimeFormat());
        coded = TextEncode(TEXT_TIMESTAMP, TEXT_PARAM_LIT1, color, TEXT_PARAM_CODED2, clock.c_str(), TEXT_PARAM_END);
        coded = TextConcatCoded(coded.c_str(), TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, u" ", TEXT_PARAM_END));
    }
    if (line.channel == CHANNEL_ALERT)
        coded = TextConcatCoded(coded.c_str(), TextEncodeId(TEXT_ALERT_PREFIX));
    coded = TextConcatCoded(coded.c_str(), line.codedText);
    item->channel = line.channel;
    const uint32_t textColor = GmChatGetMessageColor(line.channel), nameColor = GmChatGetNameColor(line.channel);
    FrameSendMsg(item->text, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&textColor), nullptr);
    FrameSendMsg(item->text, CTL_TEXTML_MSG_SET_ANCHOR_COLOR, const_cast<uint32_t*>(&nameColor), nullptr);
    CtlTextMlSetCodedText(item->text, coded.c_str());
}

// The sender's name: a whisper to them, or with the anchor's flag (a double click) their
// character as the target when it has a view.
void OnSenderClicked(ItemRecord* item, bool target) {
    char16_t text[ANCHOR_TEXT_CHARS];
    CtlTextMlGetAnchorText(item->text, ANCHOR_SENDER, text, ANCHOR_TEXT_CHARS);
    char16_t name[NAME_CHARS];
    CtCopyPlayerName(name, text, NAME_CHARS);
    if (target) {
        const uint32_t player = CharCliPlayerFindByName(name);
        const uint32_t agent = player ? CharCliPlayerGetAgent(player) : 0;
        if (agent && AvValidate(agent)) {
            FrameSetFocus(0);
            AvSelectSetTarget(agent);
        }
        return;
    }
    // The name lies on this stack frame, so the receiver has to copy it if it is needed after the
    // call.
    if (s_log)
        FrameNotifyParent(s_log->frame, GMCHATLOG_NOTIFY_NAME, name, nullptr);
}

// A template link opens the template code dialog with the link's code and name.
void OpenTemplateLinks(const ItemRecord& item, uint32_t linkId) {
    // Goes on after a match, so each link with this id is broadcast. The pointers in the message
    // belong to the row's links and are meant for the duration of the broadcast.
    for (const GmChatLogTemplateLink& link : item.links) {
        if (link.linkId != linkId)
            continue;
        ASSERTMSG(link.templateKind < ACCOUNT_TEMPLATE_TYPES, "ptr->templateType < ACCOUNT_TEMPLATE_TYPES");
        TemplatesCodeOpen open{0, link.templateKind, link.code.c_str(), {}, link.name.c_str()};
        FrameBroadcast(UI_MSG_TEMPLATE_LINK_OPEN, &open, nullptr);
    }
}

// Answers the row's text control: it replaces decoded text with the rewritten one and sends anchor
// clicks on to the sender or the template links.
void OnItemNotify(ItemRecord* item, const FrameNotifyMsg& n) {
    if (n.frameId != item->text)
        return;
    if (n.notifyId == CTL_TEXTML_NOTIFY_FILTER && n.result) {
        auto* decoded = static_cast<TArray<char16_t>*>(n.result);
        // A copy up to the terminator, needed because the array is emptied before the result is
        // written back into it.
        std::u16string text(decoded->Ptr());
        const GmChatLogTextOps ops{CtFilterText, PrefGetChatFilterLevel(), Disclaimer, nullptr};
        GmChatLogRewriteText(&text, item->channel, ops, &item->links);
        decoded->SetCount(0, 0);
        // The count includes the terminator: "abc" is appended as four characters.
        decoded->AppendRun(text.c_str(), static_cast<uint32_t>(text.size() + 1));
        item->empty = text.empty();
        // An empty line would still take up its line spacing. ShowItems later keeps the row hidden
        // by asking GMCHATLOG_ITEM_MSG_HAS_TEXT.
        if (item->empty)
            FrameShow(item->frame, 0);
    } else if (n.notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED) {
        const auto anchor = static_cast<int32_t>(reinterpret_cast<intptr_t>(n.data));
        // Anchor 1 is reserved for the sender. Other numbers are looked up as link ids, so a link
        // with id 1 could not be opened.
        if (anchor == ANCHOR_SENDER)
            OnSenderClicked(item, n.result != nullptr);
        else
            OpenTemplateLinks(*item, static_cast<uint32_t>(anchor));
    }
}

ItemRecord* Item(const FrameMsgHdr* hdr) {
    auto* item = static_cast<ItemRecord*>(*hdr->param);
    ASSERTMSG(item, "ptr");
    return item;
}

}  // namespace

// Handles the log frame. Broadcasts at or above FRAME_UI_MSG end in OnUiMessage and don't reach
// the base procedure; destruction and font changes go on to it after the work here.
uintptr_t GmChatLogProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* log = hdr->param ? static_cast<LogRecord*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: OnCreate(hdr->frameId, hdr->param); return 0;
        case FRAME_MSG_DESTROY:
            // Cleared only if it still points to this log, so destroying one log can't cut off
            // another that has since taken its place.
            if (s_log == log)
                s_log = nullptr;
            delete log;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            FrameSetRect(log->view, Coord2f{0, 0}, Coord2f{layout.width, layout.height});
            return 0;
        }
        case FRAME_MSG_TEXT_DECODED: {
            const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(data);
            ASSERTMSG(decoded.key < ACCOUNT_TEMPLATE_TYPES, "templateType < arrsize(m_decodedTemplateDisclaimers)");
            log->disclaimers[decoded.key] = decoded.text ? decoded.text : u"";
            // Rows decoded before this point were rewritten without the disclaimer, so they are
            // decoded again to pick it up.
            for (uint32_t code = 0; code < log->itemCount; ++code)
                if (const FrameId item = ItemFrame(*log, static_cast<int32_t>(code)))
                    FrameSendMsg(item, GMCHATLOG_ITEM_MSG_REFRESH, nullptr, nullptr);
            return 0;
        }
        case FRAME_MSG_FONT_SET_CHANGED:
            // The disclaimers are decoded again as well; their answers then refresh the rows.
            FrameDecodeText(hdr->frameId, TextEncodeId(TEXT_DISCLAIMER[1]), 1);
            FrameDecodeText(hdr->frameId, TextEncodeId(TEXT_DISCLAIMER[0]), 0);
            break;
        case FRAME_MSG_TIMER: {
            // The timer id is the row code AddLine used.
            const uint32_t code = static_cast<const FrameTimerMsg*>(data)->timerId;
            if (const FrameId item = ItemFrame(*log, static_cast<int32_t>(code))) {
                // Marked even while the log is interactive, where no fade runs, so that the row is
                // hidden when the log turns passive.
                FrameSendMsg(item, GMCHATLOG_ITEM_MSG_SET_EXPIRED, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
                if (!log->interactive)
                    FrameFadeOpacity(item, 1.0f, 0.0f, CHAT_LOG_FADE_SECONDS, 0);
            }
            return 0;
        }
        case GMCHATLOG_MSG_SET_INTERACTIVE: SetInteractive(log, data != nullptr); return 0;
        default:
            if (hdr->msgId >= FRAME_UI_MSG && log) {
                OnUiMessage(log, hdr->msgId, data);
                return 0;
            }
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmChatLogItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!obj");
            auto* item = new ItemRecord{};
            item->frame = hdr->frameId;
            *hdr->param = item;
            item->text = FrameCreate(hdr->frameId, TEXT_STYLES, 0, CtlTextMlProc, nullptr, nullptr);
            FrameSetMouseFlags(item->text, 0, MOUSE_ALL);
            // Turns on the filter notification through which OnItemNotify rewrites the decoded
            // text.
            FrameSendMsg(item->text, CTL_TEXTML_MSG_SET_FILTER, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
            const uint32_t hover = HOVER_COLOR;
            FrameSendMsg(item->text, CTL_TEXTML_MSG_SET_ANCHOR_HOVER_COLOR, const_cast<uint32_t*>(&hover), nullptr);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete static_cast<ItemRecord*>(*hdr->param);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_GET_INSETS: {
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            auto* insets = static_cast<float*>(result);
            // The base has already written its insets, so these replace them. Only the space under
            // the line remains, and it depends on the text language.
            insets[0] = insets[1] = insets[2] = 0;
            insets[3] = static_cast<float>(GmChatGetLineSpacing(TextGetLanguage()));
            return answer;
        }
        case FRAME_MSG_CHILD_NOTIFY: OnItemNotify(Item(hdr), *static_cast<const FrameNotifyMsg*>(data)); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            FrameSetRect(Item(hdr)->text, Coord2f{0, 0}, Coord2f{layout.width, layout.height});
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            // The row takes the size of its text at the offered width, so a wrapped line makes a
            // higher row.
            FrameMeasure(measure.size, Item(hdr)->text, Coord2f{measure.width, measure.height});
            return 0;
        }
        case GMCHATLOG_ITEM_MSG_REFRESH:
            FrameSendMsg(Item(hdr)->text, CTL_TEXTML_MSG_REDECODE, nullptr, nullptr);
            return 0;
        case GMCHATLOG_ITEM_MSG_IS_EXPIRED:
            if (result)
                *static_cast<uintptr_t*>(result) = Item(hdr)->expired;
            return 0;
        case GMCHATLOG_ITEM_MSG_SET_EXPIRED: Item(hdr)->expired = data != nullptr; return 0;
        case GMCHATLOG_ITEM_MSG_SET_LINE: SetLine(Item(hdr), *static_cast<const GmChatLogLine*>(data)); return 0;
        case GMCHATLOG_ITEM_MSG_HAS_TEXT:
            if (result)
                *static_cast<uintptr_t*>(result) = !Item(hdr)->empty;
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Finds the list through the frame tree instead of the log's record: child 0 is the view made in
// OnCreate. Returns 0 while there is no view.
FrameId GmChatLogGetList(FrameId log) {
    const FrameId view = FrameGetChild(log, 0);
    return view ? CtlViewGetPage(view) : 0;
}
