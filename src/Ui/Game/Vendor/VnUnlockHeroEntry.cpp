/*
 * Draws one hero's row in the unlock list: name with profession on the left, price or unlocked
 * text on the right, and a selection frame. The row copies what it needs from the offered record
 * when it is created, and afterwards answers requests for that definition. Mouse presses are not
 * acted on here but passed to the parent, which sends select or deselect back. Reward point
 * changes and an unlock both lead to UpdateCost, the one place that sets the price text and its
 * colour.
 */
#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliStat.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/Vendor/VnRewardPoints.h"
#include "Ui/Game/Vendor/VnUnlockHero.h"

namespace {

constexpr uint32_t TEXT_NAME = 56262, TEXT_NUMBER = 4, TEXT_UNLOCKED = 1076;
constexpr uint32_t NAME_STYLES = 0x20300, COST_STYLES = 0x80300;
// Positions in the hero table record's word array: the price is a plain number, the name a text
// id.
constexpr uint32_t HERO_WORD_COST = 1, HERO_WORD_NAME = 3;
// Entry texts stand out from the list's background with a halo.
constexpr uint32_t ENTRY_TEXT_EFFECTS = FONT_EFFECT_HALO;

class CVnUnlockHeroEntry : public CUiCtlInstance {
public:
    // The row's own copy of the hero's data. After creation only the unlocked flag changes, and it
    // is set but not cleared.
    VnHeroDef m_def{};

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    bool Unlocked() const { return m_def.flags & VN_HERO_FLAG_UNLOCKED; }

    // Expects a hero id that has a table record, because the record is read without a check. The
    // offered record is read only during this call.
    void OnCreate(void* data) override {
        const auto* hero = *static_cast<const CharHeroData* const*>(data);
        ASSERTMSG(hero, "msg.createParam");
        const ConstHeroRec* record = ConstHeroGetClientData(hero->hero);
        // The values follow the field order of VnHeroDef, in which model comes before geometry, so
        // value[3] is taken before value[2]. The cost comes from the hero table, not from the
        // offer, and the mask drops the other offer flags.
        m_def = {hero->hero, hero->value[0], hero->value[3], hero->value[2], record->word[HERO_WORD_COST],
                 hero->flags & VN_HERO_FLAG_UNLOCKED};
        const FrameId name = FrameCreate(m_frameId, NAME_STYLES, VN_HERO_ENTRY_CHILD_NAME, CtlTextProc, nullptr, nullptr);
        CtlTextSetCodedText(name, TextEncode(TEXT_NAME, TEXT_PARAM_CODED1, TextEncodeId(record->word[HERO_WORD_NAME]),
                                             TEXT_PARAM_CODED2, VnHeroProfessionName(m_def.profession), TEXT_PARAM_END));
        FrameSendMsg(name, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(ENTRY_TEXT_EFFECTS), nullptr);
        FrameSetMouseFlags(name, 0, 0xFFFFFFFF);
        Colour(name, VN_HERO_COLOR_NORMAL);
        const FrameId cost = FrameCreate(m_frameId, COST_STYLES, VN_HERO_ENTRY_CHILD_COST, CtlTextProc, nullptr, nullptr);
        FrameSendMsg(cost, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(ENTRY_TEXT_EFFECTS), nullptr);
        FrameSetMouseFlags(cost, 0, 0xFFFFFFFF);
        const FrameId selection =
            FrameCreate(m_frameId, 0, VN_HERO_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, nullptr, nullptr);
        FrameSetDepth(selection, -1);
        // Needs the cost child, so it runs after that child is created.
        UpdateCost();
        FrameRegisterBroadcast(m_frameId, UI_MSG_STAT_CHANGED);
    }

    // The message takes the colour by address; the by-value parameter provides one that lives
    // through the send.
    static void Colour(FrameId text, uint32_t colour) { FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &colour, nullptr); }

    // An unlocked hero is grey whatever the points are. Otherwise a price of 15 has the short
    // colour at 14 points and the normal colour from 15 on.
    void UpdateCost() {
        const FrameId cost = Child(VN_HERO_ENTRY_CHILD_COST);
        CtlTextSetCodedText(cost, Unlocked() ? TextEncodeId(TEXT_UNLOCKED)
                                             : TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, m_def.cost, TEXT_PARAM_END));
        Colour(cost, Unlocked()                                                   ? VN_HERO_COLOR_UNLOCKED
                     : CharCliGetStat(VN_REWARD_POINTS_STAT) < m_def.cost ? VN_HERO_COLOR_SHORT
                                                                                  : VN_HERO_COLOR_NORMAL);
    }

    // Changes the look only; which row is selected is decided by the parent list.
    void Select(bool selected) {
        FrameSendMsg(Child(VN_HERO_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT, FrameWord(selected), nullptr);
        Colour(Child(VN_HERO_ENTRY_CHILD_NAME), selected ? VN_HERO_COLOR_SELECTED : VN_HERO_COLOR_NORMAL);
    }

    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0)
            return;
        // Bit 0 of the mouse flags picks activation over a plain select request. The activation
        // travels up through the hero list to the page, where it presses the accept button.
        FrameNotifyParent(m_frameId, (mouse.flags & 1) ? CTL_TEXTSEL_NOTIFY_ACTIVATE : CTL_TEXTSEL_NOTIFY_SELECT_REQUEST,
                          data, nullptr);
    }
    void OnMouseHover(void* data) override {
        FrameSendMsg(Child(VN_HERO_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_HOVER, data, nullptr);
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameSetRect(Child(VN_HERO_ENTRY_CHILD_SELECTION), Coord2f{1, 1}, Coord2f{layout.width - 2, layout.height - 2});
        FrameRect margins{4, 0, layout.width - 4, layout.height};
        // The cost is placed first and takes its width from the margins, so the name gets what is
        // left and the two do not overlap.
        FramePlaceInMargins(Child(VN_HERO_ENTRY_CHILD_COST),
                            FRAME_MARGINS_RIGHT | FRAME_MARGINS_FULL_HEIGHT | FRAME_MARGINS_CONSUME_WIDTH, &margins,
                            nullptr);
        FramePlaceInMargins(Child(VN_HERO_ENTRY_CHILD_NAME), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                            &margins, nullptr);
    }
    // Accepts the offered width and asks for two lines of the name's font plus 6: a font height of
    // 14 gives a row of 34.
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = Coord2f{measure.width, 2 * FrameGetFontHeight(Child(VN_HERO_ENTRY_CHILD_NAME)) + 6};
    }
};

}  // namespace

uintptr_t VnUnlockHeroEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case VN_HERO_ENTRY_MSG_DESELECT:
        case VN_HERO_ENTRY_MSG_SELECT:
            // Both messages share one call; the id decides whether the row becomes selected or
            // not.
            UiCtlInstanceGet<CVnUnlockHeroEntry>(hdr)->Select(hdr->msgId == VN_HERO_ENTRY_MSG_SELECT);
            return 0;
        case VN_HERO_ENTRY_MSG_GET_DEF:
            // The caller provides the buffer, which receives a full copy of the definition, so
            // later changes to the row do not reach it.
            ASSERTMSG(result, "heroDef");
            *static_cast<VnHeroDef*>(result) = UiCtlInstanceGet<CVnUnlockHeroEntry>(hdr)->m_def;
            return 0;
        case VN_HERO_ENTRY_MSG_UNLOCKED: {
            auto* self = UiCtlInstanceGet<CVnUnlockHeroEntry>(hdr);
            // The flag must be set before UpdateCost, which reads it to replace the price with the
            // unlocked text. Repeating the message has no further effect.
            self->m_def.flags |= VN_HERO_FLAG_UNLOCKED;
            self->UpdateCost();
            return 0;
        }
        case UI_MSG_STAT_CHANGED:
            // The data is the stat id itself; changes to other stats leave the row alone.
            if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)) == VN_REWARD_POINTS_STAT)
                UiCtlInstanceGet<CVnUnlockHeroEntry>(hdr)->UpdateCost();
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnUnlockHeroEntry>(hdr, data, result);
}
