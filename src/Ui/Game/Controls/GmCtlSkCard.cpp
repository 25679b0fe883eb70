/*
 * Implements the skill card as a parent frame whose children show one skill. Messages reach
 * GmCtlSkCardProc, which hands them to the frame's CCard; its setters keep the skill, flags and
 * user and pass changes on to the children. UpdateText then rebuilds description, name and tag
 * from that state, so it is the common end of skill, user and tag changes and of the broadcasts.
 * The setters ignore a value equal to the stored one. A press with button 0 asks the parent for
 * leave before a drag of the skill begins.
 */
#include "Ui/Game/Controls/GmCtlSkCard.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkListEntry.h"
#include "Ui/Game/Controls/GmCtlSkStat.h"
#include "Ui/Game/GmSkHelpers.h"

namespace {

constexpr uint32_t ALL_MOUSE = 0xFFFFFFFF;
constexpr uint32_t DESC_STYLES = 0x20000, TAG_STYLES = 0x88000, NAME_STYLES = 0x80000;
constexpr uint32_t TAG_FONT_STYLE = 2, NAME_FONT_STYLE = 8;
constexpr uint32_t TEXT_NONE = 1, TEXT_NOTE_A = 903, TEXT_NOTE_B = 904;
constexpr const char16_t* STAT_NAMES[GM_CTL_SKILL_STAT_COLUMNS] = {u"SkillStat1", u"SkillStat2", u"SkillStat3",
                                                                   u"SkillStat4"};

// Between messages the card's state is just the three fields at the end; children are looked up by
// code when needed, so no child id can go stale.
class CCard : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        const FrameId icon = FrameCreate(m_frameId, 0, GM_CTL_SKILL_CARD_CHILD_ICON, GmCtlSkImageProc, nullptr, u"ImgIcon");
        // With its mouse flags cleared, the icon leaves presses to the card, whose OnMouseDown
        // starts the drag.
        FrameSetMouseFlags(icon, 0, ALL_MOUSE);
        // The description is a view with the text control as its page, so text must go to
        // CtlViewGetPage of this child and scrolling to the child itself.
        CtlViewPageDesc page{0, CtlTextMlProc, nullptr};
        FrameCreate(m_frameId, DESC_STYLES, GM_CTL_SKILL_CARD_CHILD_DESCRIPTION, UiCtlViewProc, &page, u"TxtDesc");
        const FrameId name = FrameCreate(m_frameId, NAME_STYLES, GM_CTL_SKILL_CARD_CHILD_NAME, CtlTextProc,
                                         const_cast<char16_t*>(TextEncodeId(TEXT_NONE)), u"TxtName");
        FrameSendMsg(name, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(NAME_FONT_STYLE), nullptr);
        const FrameId tag = FrameCreate(m_frameId, TAG_STYLES, GM_CTL_SKILL_CARD_CHILD_TAG, CtlTextProc, nullptr, u"TxtTag");
        FrameSendMsg(tag, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(TAG_FONT_STYLE), nullptr);
        FrameShow(tag, 0);
        FrameApplyForm(m_frameId, GM_CTL_SKILL_CARD_FORM_NO_TAG);
        for (uint32_t msgId : {UI_MSG_ATTRIB_CHANGED, UI_MSG_TITLE_CHANGED, UI_MSG_PREF_FLAG_CHANGED})
            FrameRegisterBroadcast(m_frameId, msgId);
        // Runs last because it writes to the description, name and tag children created above;
        // with no skill yet it fills in the empty texts.
        UpdateText();
    }
    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (!m_skillId || mouse.button != 0)
            return;
        const FrameId self = m_frameId;
        // Starts at 0, so a parent that leaves the query unanswered forbids the drag.
        uint32_t allowed = 0;
        FrameNotifyParent(self, GM_CTL_SKILL_CARD_NOTIFY_DRAG_ALLOWED, nullptr, &allowed);
        // The parent's handler may destroy this card during the query. The frame id is therefore
        // copied first and tested before any member is read again.
        if (!allowed || !FrameIsValid(self) || FrameIsDestroying(self))
            return;
        Coord2f size{GM_CTL_SKILL_LIST_DRAG_SIZE, GM_CTL_SKILL_LIST_DRAG_SIZE};
        FrameNotifyParent(self, GM_CTL_SKILL_CARD_NOTIFY_DRAG_SIZE, nullptr, &size);
        GmCtlSkListDragSkill(self, m_skillId, m_user, 0, size);
    }

    // Changes the skill and brings every dependent child in line; 0 leaves the card without
    // statistics and with the empty texts.
    void SetSkill(uint32_t skill) {
        if (skill == m_skillId)
            return;
        m_skillId = skill;
        const FrameId icon = Child(GM_CTL_SKILL_CARD_CHILD_ICON);
        FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, FrameWord(skill), nullptr);
        FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SHOW_UNUSABLE, FrameWord(!GmSkIsUsable(skill)), nullptr);
        // Counts down through the statistic codes: with four columns code starts at 5 and the body
        // sees 4, 3, 2 and 1. Old statistics must go before new ones take the same codes.
        for (int32_t code = GM_CTL_SKILL_CARD_CHILD_STAT_FIRST + static_cast<int32_t>(GM_CTL_SKILL_STAT_COLUMNS);
             code-- > GM_CTL_SKILL_CARD_CHILD_STAT_FIRST;)
            if (const FrameId stat = Child(code))
                FrameDestroy(stat);
        if (skill) {
            const ConstSkillRec& rec = *ConstSkillGet(skill);
            for (uint32_t column = 0; column < GM_CTL_SKILL_STAT_COLUMNS; ++column) {
                const uint32_t stat = GmCtlSkStatPick(rec, column);
                // GM_CTL_SKILL_STAT_TYPES means the column has no statistic; its child code then
                // stays unused and later columns keep theirs.
                if (stat == GM_CTL_SKILL_STAT_TYPES)
                    continue;
                GmCtlSkStatCreate create{skill, stat};
                FrameCreate(m_frameId, 0, GM_CTL_SKILL_CARD_CHILD_STAT_FIRST + static_cast<int32_t>(column),
                            GmCtlSkStatProc, &create, STAT_NAMES[column]);
            }
            FrameApplyForm(m_frameId, Tagged() ? GM_CTL_SKILL_CARD_FORM_TAG : GM_CTL_SKILL_CARD_FORM_NO_TAG);
        }
        UpdateText();
        // A new skill starts at the top of its description, whereas a text refresh for the same
        // skill keeps the scroll position call out of UpdateText.
        CtlViewSetScrollPosV(Child(GM_CTL_SKILL_CARD_CHILD_DESCRIPTION), 0);
    }
    bool Tagged() const { return (m_flags & (GM_CTL_SKILL_LIST_FLAG_NOTE_A | GM_CTL_SKILL_LIST_FLAG_NOTE_B)) != 0; }
    void SetFlags(uint32_t flags) {
        if (flags == m_flags)
            return;
        // The XOR leaves just the bits that differ: adding NOTE_A to a desaturated card refreshes
        // the text but sends the icon nothing.
        const uint32_t changed = flags ^ m_flags;
        m_flags = flags;
        if (changed & GM_CTL_SKILL_LIST_FLAG_DESATURATED)
            FrameSendMsg(Child(GM_CTL_SKILL_CARD_CHILD_ICON), GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED,
                         FrameWord(flags & GM_CTL_SKILL_LIST_FLAG_DESATURATED), nullptr);
        if (changed & (GM_CTL_SKILL_LIST_FLAG_NOTE_A | GM_CTL_SKILL_LIST_FLAG_NOTE_B))
            UpdateText();
    }
    void SetUser(uint32_t user) {
        if (user == m_user)
            return;
        m_user = user;
        UpdateText();
    }
    void UpdateText() {
        // Three cases: no skill gives the empty text, a skill without a user the default
        // description, and a skill with a user the description at that agent's attribute level.
        const char16_t* description = !m_skillId ? TextEncodeId(TEXT_NONE)
                                      : !m_user  ? GmSkGetDefaultDescription(m_skillId)
                                                 : GmSkGetDescription(m_skillId, GmSkGetAttributeLevel(m_skillId, m_user));
        CtlTextMlSetCodedText(CtlViewGetPage(Child(GM_CTL_SKILL_CARD_CHILD_DESCRIPTION)), description);
        CtlTextSetCodedText(Child(GM_CTL_SKILL_CARD_CHILD_NAME),
                            TextEncodeId(m_skillId ? ConstSkillGet(m_skillId)->word[GM_SKILL_WORD_NAME] : TEXT_NONE));
        const FrameId tag = Child(GM_CTL_SKILL_CARD_CHILD_TAG);
        if (Tagged()) {
            // NOTE_A wins when both note flags are set.
            CtlTextSetCodedText(tag, TextEncodeId((m_flags & GM_CTL_SKILL_LIST_FLAG_NOTE_A) ? TEXT_NOTE_A : TEXT_NOTE_B));
            FrameShow(tag, 1);
            FrameApplyForm(m_frameId, GM_CTL_SKILL_CARD_FORM_TAG);
        } else {
            FrameShow(tag, 0);
            FrameApplyForm(m_frameId, GM_CTL_SKILL_CARD_FORM_NO_TAG);
        }
    }
    // The meaning of data depends on the message: a record pointer for attributes, the title id
    // itself for titles, and a record pointer for preferences. GmCtlSkCardProc passes in no other
    // message, so the last branch can assume a preference.
    void OnMessage(uint32_t msgId, const void* data) {
        if (msgId == UI_MSG_ATTRIB_CHANGED) {
            const auto* msg = static_cast<const CharUiAttribChanged*>(data);
            // Redraws just for the card's own user and the attribute its skill uses; other agents'
            // changes cannot alter this text.
            if (m_skillId && msg && msg->agent == m_user && msg->record &&
                msg->record->attribute == GmSkGetAttribute(m_skillId))
                UpdateText();
        } else if (msgId == UI_MSG_TITLE_CHANGED) {
            if (m_skillId && static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)) == GmSkGetTitle(m_skillId))
                UpdateText();
        } else if (data && static_cast<const UiMsgPrefChanged*>(data)->pref == PREF_FLAG_CONCISE_SKILL_TEXT) {
            UpdateText();
        }
    }

    // The zero defaults match what OnCreate shows, which lets the setters skip an equal value:
    // SetSkill(0) on a new card does nothing.
    uint32_t m_skillId = 0;
    uint32_t m_flags = 0;
    uint32_t m_user = 0;
};

}  // namespace

uintptr_t GmCtlSkCardProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    switch (hdr->msgId) {
        case GM_CTL_SKILL_CARD_MSG_SET_USER: UiCtlInstanceGet<CCard>(hdr)->SetUser(word); return 0;
        // The mask drops list-entry bits that the card has no use for, so they cannot count as a
        // change in SetFlags.
        case GM_CTL_SKILL_CARD_MSG_SET_FLAGS: UiCtlInstanceGet<CCard>(hdr)->SetFlags(word & GM_CTL_SKILL_LIST_CARD_FLAGS); return 0;
        case GM_CTL_SKILL_CARD_MSG_SET_SKILL: UiCtlInstanceGet<CCard>(hdr)->SetSkill(word); return 0;
        case UI_MSG_ATTRIB_CHANGED:
        case UI_MSG_TITLE_CHANGED:
        case UI_MSG_PREF_FLAG_CHANGED: UiCtlInstanceGet<CCard>(hdr)->OnMessage(hdr->msgId, data); return 0;
        // Breaks rather than returns, so the instance procedure also receives the drag end after
        // the drag frame is closed.
        case FRAME_MSG_DRAG_END: FrameCloseDragFrame(); break;
        default: break;
    }
    return UiCtlInstanceProc<CCard>(hdr, data, result);
}
