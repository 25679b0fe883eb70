// The titles page: see AttribTitles.h.
#include "Ui/Game/Attributes/AttribTitles.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliStat.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Attributes/AttribRows.h"
#include "Ui/Services/UiTip.h"

namespace {

constexpr uint32_t VIEW_STYLES = 0x20080, CHECK_STYLES = 0x30300, CHILD_STYLES = 0x300, TEXT_STYLES = 0x80300;
constexpr uint32_t BAR_SKIN = 6;
constexpr uint32_t TEXT_LINE_BREAK = 7, TEXT_NUMBER = 4;
constexpr uint32_t APPEARANCE_NAME_FORM = 6;
constexpr uint32_t NOTIFY_CHANGED = 7;

// A row's state, allocated when its frame is created and deleted when that is destroyed. The flags
// start at 0, a row in the middle, until the page's first flag pass; the title stays the same for
// the row's life.
struct TitleRow {
    FrameId frameId;
    uint32_t flags;
    uint32_t title;
};

// The words are indexed with ATTRIB_TITLE_WORD_*. The title must have a record, since the lookup's
// result is dereferenced at once.
const uint32_t* Track(uint32_t title) {
    return CharCliTitleGetRecord(title)->word;
}

// The tier's number (0: the tier has no name of its own).
uint32_t TierNumber(uint32_t tier) {
    const CharLabelledPair* record = CharCliLabelFind(tier);
    return record ? record->value : 0;
}

// The tier's display name for the own character's looks; null when the tier has none.
const char16_t* TierName(uint32_t tier, bool withNumber) {
    // A missing record, a null text and an empty text all count as having no name, so callers need
    // only one null check.
    const CharLabelledPair* record = CharCliLabelFind(tier);
    if (!record || !record->text || !record->text[0])
        return nullptr;
    const uint32_t* player = CharCliPlayerGetData(MissionCliGetPlayerId());
    // Without data for the own player the name falls back to form 0.
    const uint32_t form =
        player ? CharDataAppearanceGet(APPEARANCE_NAME_FORM, player[CHAR_PLAYER_DATA_APPEARANCE]) : 0;
    return CharCliLabelGetText(tier, form, withNumber);
}

const char16_t* TitleText(uint32_t title) {
    return TextEncodeId(ConstTitleGetClientData(title)->word[1]);
}

// The next-points word doubles as the marker for a finished title, so it has to be tested before
// that word is used as a number.
bool Complete(const uint32_t* w) {
    return w[ATTRIB_TITLE_WORD_NEXT_POINTS] == ATTRIB_TITLE_COMPLETE;
}

// Gives the share of the bar that is filled. A decimal title is measured from zero against the
// cap, whatever its tier: 250 points give 0.25, and 1500 are cut to 1000 and give 1. Other titles
// are measured within their tier: 150 points in a tier from 100 to 300 give 0.25.
double Progress(const uint32_t* w) {
    if (w[ATTRIB_TITLE_WORD_FLAGS] & ATTRIB_TITLE_FLAG_DECIMAL)
        return std::min(w[ATTRIB_TITLE_WORD_POINTS], ATTRIB_TITLE_DECIMAL_CAP) / double{ATTRIB_TITLE_DECIMAL_CAP};
    if (Complete(w))
        return 1;
    // Held as a double so that both subtractions are done in floating point and cannot wrap around
    // as unsigned numbers would.
    const double start = w[ATTRIB_TITLE_WORD_TIER_START];
    return (w[ATTRIB_TITLE_WORD_POINTS] - start) / (w[ATTRIB_TITLE_WORD_NEXT_POINTS] - start);
}

const char16_t* FormatPoints(const uint32_t* w, uint32_t points) {
    return CharCliFormatValue(w[ATTRIB_TITLE_WORD_FLAGS], points);
}

// Only the range of the id is checked; an id outside it is logged and gets no row.
bool Tracked(uint32_t title) {
    if (title >= CONST_TITLES) {
        LogMsgAnsi(LOG_TYPE_ERROR, "AttribTitles: title %u out of range", title);
        return false;
    }
    return true;
}

FrameId Items(FrameId page) {
    return AttribTitlesGetItems(page);
}

// The title serves as the item's code and as the row's create parameter. The page relies on the
// code to find a row again and to sort it by title.
void AddRow(FrameId page, uint32_t title) {
    if (Tracked(title))
        CtlFrameListAddItem(Items(page), 0, static_cast<int32_t>(title), AttribTitleRowProc, FrameWord(title));
}

// Depends on each row having stored its title as user data, which AttribTitleRowProc does on
// creation.
bool CompareRows(FrameId a, FrameId b) {
    return AttribTitleCompare(FrameGetUserData(a), FrameGetUserData(b));
}

// Holds only the title's id and builds the text from the track record on request, so it keeps no
// copy of points or tiers that could go stale.
class TitleTip : public UiTipContent {
public:
    explicit TitleTip(uint32_t title) : m_title(title) {}
    const char16_t* GetCodedText() override { return AttribTitleTipText(m_title); }
    bool HandleMessage(const FrameMsgHdr* hdr, void* data, void*) override {
        return hdr->msgId == UI_MSG_TITLE_CHANGED && FrameWordOf(data) == m_title;
    }
    const uint32_t* GetMessageIds(uint32_t* count) override {
        static const uint32_t ids[] = {UI_MSG_TITLE_CHANGED};
        *count = 1;
        return ids;
    }

private:
    uint32_t m_title;
};

// The live part must stay the first member: MakeTip gets a pointer to it and casts that back to
// the whole struct to reach the title.
struct TitleTipParam {
    UiTipLiveParam live;
    uint32_t title;
};

UiTipContent* MakeTip(const UiTipLiveParam* param) {
    return new TitleTip(reinterpret_cast<const TitleTipParam*>(param)->title);
}

// Brings the check button, the bar and the text in line with the track record. It looks the
// children up by code, so they must exist before the first call.
void Fill(const TitleRow& row) {
    const uint32_t* w = Track(row.title);
    const uint32_t tier = w[ATTRIB_TITLE_WORD_TIER], points = w[ATTRIB_TITLE_WORD_POINTS];
    const FrameId check = FrameGetChild(row.frameId, ATTRIB_TITLE_CHILD_CHECK);
    // The title a player displays is identified by its tier, so it is compared with the record's
    // tier and not with the row's title id.
    FrameSendMsg(check, CTL_BTN_MSG_SET_CHECKED, FrameWord(CharCliPlayerGetTitle(MissionCliGetPlayerId()) == tier), nullptr);
    // A title can be displayed only from a certain tier on: with a lowest tier of 5, tier 4 hides
    // and disables the button and tier 5 brings it back.
    const bool displayable = tier >= w[ATTRIB_TITLE_WORD_LOWEST_SHOWN];
    FrameEnable(check, displayable);
    FrameShow(check, displayable);

    const FrameId bar = FrameGetChild(row.frameId, ATTRIB_TITLE_CHILD_BAR);
    // A completed title keeps these values and shows a full bar. Otherwise the bar uses the same
    // scale as Progress: 150 points in a tier from 100 to 300 become 50 of 200.
    uint32_t maximum = 1, value = 1;
    if (w[ATTRIB_TITLE_WORD_FLAGS] & ATTRIB_TITLE_FLAG_DECIMAL) {
        maximum = ATTRIB_TITLE_DECIMAL_CAP;
        value = std::min(points, ATTRIB_TITLE_DECIMAL_CAP);
    } else if (!Complete(w)) {
        maximum = w[ATTRIB_TITLE_WORD_NEXT_POINTS] - w[ATTRIB_TITLE_WORD_TIER_START];
        value = points - w[ATTRIB_TITLE_WORD_TIER_START];
    }
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAXIMUM, FrameWord(maximum), nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, FrameWord(value), nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CODED_TEXT, const_cast<char16_t*>(AttribTitleBarText(row.title)), nullptr);

    const FrameId text = FrameGetChild(row.frameId, ATTRIB_TITLE_CHILD_TEXT);
    // The tier's name is used only when the tier has a number and a name; otherwise the title's
    // own text is put into a general wording.
    const char16_t* name = TierNumber(tier) ? TierName(tier, true) : nullptr;
    CtlTextSetCodedText(text, name ? name
                                   : TextEncode(ATTRIB_TITLE_TEXT_NO_TIER_NAME, TEXT_PARAM_CODED1,
                                                TitleText(row.title), TEXT_PARAM_END));
}

// Layout and measuring both run through here, so the height a row asks for matches the pieces it
// places. A null occupied places them, anything else only adds up their size.
void Stack(const TitleRow& row, float width, float height, Coord2f* occupied) {
    CAttribRowStack stack(row.frameId, width, height, occupied);
    if (!(row.flags & ATTRIB_ROW_FIRST))
        stack.Gap(ATTRIB_ROW_GAP);
    // The button uses up width on the left and no height, so the text and the bar stack up beside
    // it.
    stack.Place(ATTRIB_TITLE_CHILD_CHECK, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH);
    stack.Place(ATTRIB_TITLE_CHILD_TEXT, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT);
    constexpr uint32_t STACK = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
    stack.Place(ATTRIB_TITLE_CHILD_BAR, STACK);
    // The gap belongs to the divider and goes with it. A middle row thus has 6 above its pieces
    // and 6 before its divider; a row that is both first and last has neither.
    if (!(row.flags & ATTRIB_ROW_LAST)) {
        stack.Gap(ATTRIB_ROW_GAP);
        stack.Place(ATTRIB_TITLE_CHILD_DIVIDER, STACK);
    }
}

}  // namespace

// Compares by completion, kind, tier number and progress, where the first difference decides. True
// sends a towards the end, so each step returns true when b is the one that belongs further up.
bool AttribTitleCompare(uint32_t a, uint32_t b) {
    const uint32_t* wa = Track(a);
    const uint32_t* wb = Track(b);
    if (Complete(wa) != Complete(wb))
        return Complete(wb);
    const uint32_t na = TierNumber(wa[ATTRIB_TITLE_WORD_TIER]), nb = TierNumber(wb[ATTRIB_TITLE_WORD_TIER]);
    // The kind is 0 for a plain title, 1 for a decimal one and 2 for a tier without a number;
    // lower kinds come first. The number of an unnumbered tier thus never competes with real ones.
    const uint32_t ka = na ? wa[ATTRIB_TITLE_WORD_FLAGS] & ATTRIB_TITLE_FLAG_DECIMAL : 2;
    const uint32_t kb = nb ? wb[ATTRIB_TITLE_WORD_FLAGS] & ATTRIB_TITLE_FLAG_DECIMAL : 2;
    if (ka != kb)
        return ka > kb;
    // Higher tiers come first: with numbers 3 for a and 5 for b, a goes after b.
    if (na != nb)
        return nb > na;
    return Progress(wa) <= Progress(wb);
}

const char16_t* AttribTitleBarText(uint32_t title) {
    const uint32_t* w = Track(title);
    const uint32_t points = w[ATTRIB_TITLE_WORD_POINTS];
    const char16_t* value;
    // Masking both low bits means the decimal flag must be clear as well. Such a title shows its
    // points against a target, for example 150 against 300. Once it is complete there are no next
    // points, so the start of the reached tier is the target instead.
    if ((w[ATTRIB_TITLE_WORD_FLAGS] & 3) == ATTRIB_TITLE_FLAGS_AGAINST)
        value = TextEncode(ATTRIB_TITLE_TEXT_AGAINST, TEXT_PARAM_NUM1, points, TEXT_PARAM_NUM2,
                           Complete(w) ? w[ATTRIB_TITLE_WORD_TIER_START] : w[ATTRIB_TITLE_WORD_NEXT_POINTS],
                           TEXT_PARAM_END);
    else
        value = FormatPoints(w, points);
    // The title's name is itself a coded text with a place for the value.
    return TextEncodeCoded(CharCliTitleGetName(title), TEXT_PARAM_CODED1, value, TEXT_PARAM_END);
}

// Builds up to two parts in the scratch buffer: what completes the title or comes next, and, while
// the title can't be displayed yet, the tier from which it can.
const char16_t* AttribTitleTipText(uint32_t title) {
    const uint32_t* w = Track(title);
    CTextWords* text = TextGetScratchBuffer();
    const uint32_t tier = w[ATTRIB_TITLE_WORD_TIER];
    if (Complete(w)) {
        const char16_t* name = TierName(tier, false);
        TextAppendInto(text, ATTRIB_TITLE_TEXT_TIP_COMPLETE, TEXT_PARAM_CODED1, name ? name : u"", TEXT_PARAM_CODED2,
                       TitleText(title), TEXT_PARAM_END);
    } else if (const char16_t* next = TierName(w[ATTRIB_TITLE_WORD_NEXT_TIER], false)) {
        // Names the next tier and the points at which it begins, written in the title's own number
        // format.
        TextAppendCodedInto(text, TextEncodeCoded(CharCliTitleGetName(title), TEXT_PARAM_CODED1, next,
                                                  TEXT_PARAM_CODED2,
                                                  FormatPoints(w, w[ATTRIB_TITLE_WORD_NEXT_POINTS]), TEXT_PARAM_END));
    } else {
        // Without a name for the next tier this part is left out; the second part may still
        // follow.
        LogMsgAnsi(LOG_TYPE_ERROR, "AttribTitles: title %u: codedNextTierName", title);
    }
    const uint32_t lowest = w[ATTRIB_TITLE_WORD_LOWEST_SHOWN];
    // A tier start of 0 leaves this part out, even when the tier is below the lowest one shown.
    if (w[ATTRIB_TITLE_WORD_TIER_START] && tier < lowest) {
        const char16_t* name = TierName(lowest, false);
        // The break is needed only between two parts; after a skipped first part the tip would
        // begin with an empty line.
        if (text->Count())
            TextAppendIdInto(text, TEXT_LINE_BREAK);
        TextAppendInto(text, ATTRIB_TITLE_TEXT_TIP_LOWEST, TEXT_PARAM_CODED1, name ? name : u"", TEXT_PARAM_END);
    }
    // When neither part was written, a fixed text stands in for the empty buffer.
    return text->Count() ? text->Ptr() : TextEncodeId(TEXT_NUMBER);
}

// The list is the view's page and not a direct child, so this works only once the view has been
// created.
FrameId AttribTitlesGetItems(FrameId page) {
    return CtlViewGetPage(FrameGetChild(page, ATTRIB_TITLES_CHILD_VIEW));
}

uintptr_t AttribTitlesProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            *hdr->param = FrameWord(self);
            static const CtlViewPageDesc kPage{0, CtlFrameListProc, nullptr};
            const FrameId view = FrameCreate(self, VIEW_STYLES, ATTRIB_TITLES_CHILD_VIEW, UiCtlViewProc,
                                             const_cast<CtlViewPageDesc*>(&kPage), nullptr);
            FrameAddClass(view, UiCtlPanelProc, 0);
            // Set before the first row goes in, so that no row is added to a list without its
            // order.
            FrameSendMsg(Items(self), CTL_FRAMELIST_MSG_SET_SORT_HANDLER,
                         reinterpret_cast<void*>(static_cast<CtlFrameListSortFunc>(CompareRows)), nullptr);
            // The enumeration keeps its place in the iterator, starts from 0 and ends with a
            // negative title.
            uint32_t iterator = 0;
            for (int32_t title; (title = CharCliTitleEnum(&iterator)) >= 0;)
                AddRow(self, static_cast<uint32_t>(title));
            // Runs after all rows are in, because each added row can change which one is first or
            // last.
            AttribRowsFlagPass(Items(self));
            FrameRegisterBroadcast(self, UI_MSG_TITLE_CHANGED);
            break;
        }
        case FRAME_MSG_DESTROY: *hdr->param = nullptr; break;
        // Handles only titles that have no row yet. An existing row hears the same broadcast,
        // refills itself and reports back through the list, which leads to the sorting further
        // down.
        case UI_MSG_TITLE_CHANGED: {
            ASSERTMSG(*hdr->param, "ptr");
            const uint32_t title = FrameWordOf(data);
            if (!CtlFrameListGetItemFrameId(Items(self), static_cast<int32_t>(title)))
                AddRow(self, title);
            AttribRowsFlagPass(Items(self));
            return 0;
        }
        // A row's report arrives wrapped: the outer notification comes from the list, and the
        // inner one holds the row's own id and its item code, the title.
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            if (notify.notifyId != CTL_FRAMELIST_NOTIFY_ITEM)
                break;
            const auto& item = *static_cast<const CtlFrameListItemNotify*>(notify.data);
            // The changed row is moved first and the flags are sent afterwards, since the move may
            // have put another row at either end.
            if (item.notifyId == NOTIFY_CHANGED) {
                FrameSendMsg(Items(self), CTL_FRAMELIST_MSG_SORT_ITEM, FrameWord(static_cast<uint32_t>(item.code)), nullptr);
                AttribRowsFlagPass(Items(self));
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            FrameSetRect(FrameGetChild(self, ATTRIB_TITLES_CHILD_VIEW), Coord2f{0, 0}, Coord2f{msg.width, msg.height});
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t AttribTitleRowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The row pointer is null until the create message has stored it; the messages handled below,
    // apart from create and destroy, count on it being set.
    auto* row = hdr->param ? static_cast<TitleRow*>(*hdr->param) : nullptr;
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!row, "!*hdr.param");
            // On creation data points to the create parameter, so it takes one more step to reach
            // the title than in the broadcasts, where data is the value itself.
            const uint32_t title = FrameWordOf(*static_cast<void* const*>(data));
            row = new TitleRow{self, 0, title};
            *hdr->param = row;
            // CompareRows reads the title from here, so it must be set before the row is sorted.
            FrameSetUserData(self, title);
            FrameCreate(self, CHECK_STYLES, ATTRIB_TITLE_CHILD_CHECK, UiCtlBtnProc, nullptr, nullptr);
            const FrameId bar =
                FrameCreate(self, CHILD_STYLES, ATTRIB_TITLE_CHILD_BAR, UiCtlProgressStatProc, nullptr, nullptr);
            FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, FrameWord(BAR_SKIN), nullptr);
            FrameCreate(self, TEXT_STYLES, ATTRIB_TITLE_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
            FrameSetTipPlacement(self, 10, 3, Coord2f{32, 0});
            TitleTipParam tip{{MakeTip}, title};
            // The size covers the whole struct, because MakeTip also needs the title that follows
            // the live part.
            FrameSetTip(self, 0, UiTipLiveProc, &tip, sizeof tip);
            AttribRowCreateDivider(self, ATTRIB_TITLE_CHILD_DIVIDER);
            // Comes last, since it fills the children created above.
            Fill(*row);
            FrameRegisterBroadcast(self, UI_MSG_PLAYER_TITLE);
            FrameRegisterBroadcast(self, UI_MSG_TITLE_CHANGED);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete row;
            *hdr->param = nullptr;
            break;
        // A press with button 0 on the row itself is turned into a click on the check button, so
        // both ways end in the same notification below.
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
            if (mouse.button == 0 && mouse.direct)
                FrameSendMsg(FrameGetChild(self, ATTRIB_TITLE_CHILD_CHECK), CTL_BTN_MSG_CLICK, nullptr, nullptr);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            if (notify.childCode != ATTRIB_TITLE_CHILD_CHECK || notify.notifyId != CTL_BTN_NOTIFY_CLICKED)
                break;
            // The button's state after the click decides: checked displays this title, unchecked
            // displays none. The other rows are put right by the player title broadcast, not from
            // here.
            if (CtlSendMsg86Get(notify.frameId))
                CharCliTitleShow(row->title);
            else
                CharCliTitleHide();
            return 0;
        }
        case ATTRIB_ROW_MSG_SET_FLAGS:
            AttribRowSetFlags(self, &row->flags, FrameWordOf(data), ATTRIB_TITLE_CHILD_DIVIDER);
            return 0;
        // Here data points to the player's id. All rows refill on a change of the own player's
        // title, which unchecks the old one and checks the new one.
        case UI_MSG_PLAYER_TITLE:
            if (*static_cast<const uint32_t*>(data) == MissionCliGetPlayerId())
                Fill(*row);
            return 0;
        // In this message data is the title itself. After refilling, the row tells its parent, so
        // that the page can sort it anew.
        case UI_MSG_TITLE_CHANGED:
            if (FrameWordOf(data) == row->title) {
                Fill(*row);
                FrameNotifyParent(self, NOTIFY_CHANGED, nullptr, nullptr);
            }
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            Stack(*row, msg.width, msg.height, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& msg = *static_cast<const FrameMeasureMsg*>(data);
            Stack(*row, msg.width, msg.height, msg.size);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
