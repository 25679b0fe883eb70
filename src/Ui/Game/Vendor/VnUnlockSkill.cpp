/*
 * Runs the page as one frame procedure with a per-frame instance that stores a single flag word;
 * the selection, cost and chosen profession live in the child controls and are asked for by
 * message. Checking a profession button empties the list and sends a request, and the offers come
 * back later as a broadcast that refills it. Selecting an offer sets the cost control, which then
 * decides whether Accept may be pressed, so the cost has to be set before the button is updated.
 * Accept raises the pending flag and sends the unlock, and a transaction result broadcast ends the
 * wait.
 */
#include "Ui/Game/Vendor/VnUnlockSkill.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSkList.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/Vendor/VnAccountFeaturesSummary.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnPage.h"
#include "Ui/Game/Vendor/VnProfessionButton.h"
#include "Ui/Game/Vendor/VnRewardPoints.h"
#include "Ui/Game/Vendor/VnUnlockItem.h"

namespace {

constexpr uint32_t TEXT_ACCEPT = 1078, TEXT_CANCEL = 967, TEXT_HELP = 1079, TEXT_TITLE = 58902;
// PROFESSION_FIRST_STYLES is PROFESSION_STYLES plus the bit 0x100000, given to just the first
// button made.
constexpr uint32_t SUMMARY_STYLES = 0x1100, LIST_STYLES = 0x100, POINTS_STYLES = 0x2100, COST_STYLES = 0x1100,
                   PROFESSION_STYLES = 0x80100, PROFESSION_FIRST_STYLES = 0x180100;
constexpr uint32_t LIST_PREF_TYPE = 4;
constexpr uint32_t COST_ELITE = 3000, COST_NORMAL = 1000;
// Both requests start from the same high bits and differ in where the argument goes: the
// profession in bits 16 to 23, the skill id in bits 0 to 15.
constexpr uint32_t FILTER_PROFESSION = 0x10000000, UNLOCK_SKILL = 0x10000000;
constexpr uint32_t PLAYER_WORD_PRIMARY = 5;
constexpr uint32_t TRANSACTION_PENDING = 0x1;
constexpr float GAP = 4, MIN_LIST_HEIGHT = 250;

// The profession of each button, children 8 to 17 in order.
constexpr uint32_t kProfessions[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9};
// OnCreate indexes the table with the child code minus the first code, so ten codes (8 to 17) need
// ten entries; a shorter table would be read past its end.
static_assert(std::size(kProfessions) ==
              VN_UNLOCK_SKILL_CHILD_PROFESSION_LAST - VN_UNLOCK_SKILL_CHILD_PROFESSION_FIRST + 1);

// Returns null for an unknown id after logging it, and callers then drop the skill. The context
// becomes the subject of the log sentence.
const ConstSkillRec* Skill(uint32_t skillId, const char* context) {
    const ConstSkillRec* skill = ConstSkillTryGet(skillId);
    if (!skill)
        LogMsgAnsi(LOG_TYPE_ERROR, "VnUnlockSkill: %s names skill %u, which does not exist; ignored", context, skillId);
    return skill;
}

class CVnUnlockSkill : public CUiCtlInstance {
public:
    // Holds TRANSACTION_PENDING. VnPageTakeResult receives its address and the bit, so the flag
    // must stay a bit in a plain word.
    uint32_t m_flags = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return Child(VN_UNLOCK_SKILL_CHILD_LIST); }

    void OnCreate(void* data) override {
        // The message data points to the create parameter, which is itself a pointer, hence the
        // double indirection. The record is checked here and not kept.
        const auto* record = *static_cast<const CharUiServiceHead* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        ASSERTMSG(record->service == CHAR_TRANSACTION_UNLOCK_SKILL,
                  "CHAR_TRANSACTION_UNLOCK_SKILL == createParam.service");
        const FrameId summary = FrameCreate(m_frameId, SUMMARY_STYLES, VN_UNLOCK_SKILL_CHILD_SUMMARY,
                                            VnAccountFeaturesSummaryProc, nullptr, nullptr);
        FrameAddClass(summary, UiCtlPanelProc, 0);
        FrameCreate(m_frameId, 0, VN_UNLOCK_SKILL_CHILD_ACCEPT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_ACCEPT)), u"BtnAccept");
        FrameCreate(m_frameId, 0, VN_UNLOCK_SKILL_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
        const FrameId list =
            FrameCreate(m_frameId, LIST_STYLES, VN_UNLOCK_SKILL_CHILD_LIST, GmCtlSkListProc, nullptr, u"ListSkills");
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_USER, FrameWord(CharCliAgentGetControlled()), nullptr);
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, FrameWord(LIST_PREF_TYPE), nullptr);
        FrameCreate(m_frameId, POINTS_STYLES, VN_UNLOCK_SKILL_CHILD_POINTS, VnRewardPointsProc, nullptr, nullptr);
        const FrameId cost =
            FrameCreate(m_frameId, COST_STYLES, VN_UNLOCK_SKILL_CHILD_COST, VnRewardPointsProc, nullptr, nullptr);
        // Nothing is selected yet; ShowCost reveals the control once an offer that can be bought
        // is selected.
        FrameShow(cost, 0);
        FrameCreate(m_frameId, 0, VN_UNLOCK_SKILL_CHILD_HELP, CtlTextMlProc, nullptr, u"TxtHelp");
        CtlTextMlSetCodedText(Child(VN_UNLOCK_SKILL_CHILD_HELP), TextEncodeId(TEXT_HELP));
        const uint32_t* player = CharCliPlayerGetData(MissionCliGetPlayerId());
        // Player data can be missing. The range check further down keeps a value outside the
        // profession table from reaching UpdateTitle, which asserts on it.
        const uint32_t primary = player ? player[PLAYER_WORD_PRIMARY] : VN_FILTER_NO_PROFESSION;
        // The last button opens the radio group, so it is made first.
        for (int32_t code = VN_UNLOCK_SKILL_CHILD_PROFESSION_LAST; code >= VN_UNLOCK_SKILL_CHILD_PROFESSION_FIRST;
             --code) {
            const uint32_t profession = kProfessions[code - VN_UNLOCK_SKILL_CHILD_PROFESSION_FIRST];
            const FrameId button =
                FrameCreate(m_frameId,
                            code == VN_UNLOCK_SKILL_CHILD_PROFESSION_LAST ? PROFESSION_FIRST_STYLES : PROFESSION_STYLES,
                            code, VnProfessionButtonProc, nullptr, nullptr);
            // ChooseProfession reads this value back from the button, so it must be in place
            // before the button is checked.
            FrameSendMsg(button, VN_FILTER_MSG_SET_VALUE, FrameWord(profession), nullptr);
            if (profession == primary)
                FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, FrameWord(1), nullptr);
        }
        UpdateAccept();
        if (primary < CHAR_PROFESSIONS)
            UpdateTitle(primary);
        // These six ids must match the cases in VnUnlockSkillProc; a message missing from either
        // place would not reach OnUiMessage.
        for (uint32_t msgId : {UI_MSG_ACCOUNT_FEATURE, UI_MSG_STAT_CHANGED, UI_MSG_CHAR_TRANSACTION_FAILED,
                               UI_MSG_CHAR_UNLOCK_SKILLS, UI_MSG_CHAR_TRANSACTION_DONE, UI_MSG_ACCOUNT_SKILL_UNLOCKED})
            FrameRegisterBroadcast(m_frameId, msgId);
    }

    void UpdateTitle(uint32_t profession) {
        ASSERTMSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_SET_LABEL,
                     const_cast<char16_t*>(TextEncode(TEXT_TITLE, TEXT_PARAM_CODED1,
                                                      TextEncodeId(ConstCharGetProfessionName(profession)),
                                                      TEXT_PARAM_END)),
                     nullptr);
    }

    GmCtlSkListEntryData Selection() const {
        // Zeroed first, so a list that writes nothing back reads as skill 0, which the callers
        // take as no selection.
        GmCtlSkListEntryData selection{};
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_GET_SELECTION, nullptr, &selection);
        return selection;
    }

    // Accept needs no unlock pending, a selected skill, that skill not yet unlocked, and a cost
    // the control calls affordable. The control is asked last, and the result stays 0 if an
    // earlier condition fails. Call this after any change to one of the four.
    void UpdateAccept() {
        const GmCtlSkListEntryData selection = Selection();
        uintptr_t affordable = 0;
        // Bit 0 marks an offer already unlocked: VN_UNLOCK_SKILL_FLAGS_UNLOCKED is 5, that is 4 +
        // 1, while offers still for sale are added with flags 0.
        if (!(m_flags & TRANSACTION_PENDING) && selection.skillId && !(selection.flags & 1))
            FrameSendMsg(Child(VN_UNLOCK_SKILL_CHILD_COST), VN_REWARD_POINTS_MSG_AFFORDABLE, nullptr, &affordable);
        FrameEnable(Child(VN_UNLOCK_SKILL_CHILD_ACCEPT), affordable ? 1 : 0);
    }

    // Skill 0 stands for nothing to buy: the summary and cost controls get VN_UNLOCK_TYPE_NONE and
    // the cost is hidden. For an elite skill both get the elite type and the cost becomes 3000.
    void ShowCost(uint32_t skillId) {
        const uint32_t unlockType = skillId ? VnUnlockSkillType(skillId) : VN_UNLOCK_TYPE_NONE;
        FrameSendMsg(Child(VN_UNLOCK_SKILL_CHILD_SUMMARY), VN_ACCOUNT_SUMMARY_MSG_SET_UNLOCK, FrameWord(unlockType),
                     nullptr);
        const FrameId cost = Child(VN_UNLOCK_SKILL_CHILD_COST);
        FrameSendMsg(cost, VN_REWARD_POINTS_MSG_SET_UNLOCK, FrameWord(unlockType), nullptr);
        if (skillId)
            FrameSendMsg(cost, VN_REWARD_POINTS_MSG_SET_COST, FrameWord(VnUnlockSkillCost(skillId)), nullptr);
        FrameShow(cost, skillId ? 1 : 0);
        // Showing or hiding the cost changes the height left for the list, because OnLayout gives
        // a hidden cost no band.
        FrameUpdateLayout(m_frameId);
    }

    // Empties the list before asking for the new offers, so those of the previous profession can't
    // be bought while the answer is under way. Fill runs when the answer arrives.
    void ChooseProfession(FrameId button) {
        uintptr_t profession = 0;
        FrameSendMsg(button, VN_FILTER_MSG_GET_VALUE, nullptr, &profession);
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
        ShowCost(0);
        UpdateAccept();
        // Profession 3 gives 0x10000000 | 3 << 16 = 0x10030000.
        CharCliInfoCall(FILTER_PROFESSION | (static_cast<uint32_t>(profession) & 0xFF) << 16);
        UpdateTitle(static_cast<uint32_t>(profession));
    }

    void Add(uint32_t skillId, uint32_t flags) {
        // The check has to come first, since VnUnlockSkillShownId needs a skill that is in the
        // table.
        if (!Skill(skillId, "an offer"))
            return;
        const GmCtlSkListEntryData entry{VnUnlockSkillShownId(skillId), flags};
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_ADD_ENTRY, const_cast<GmCtlSkListEntryData*>(&entry), nullptr);
    }

    // Replaces the whole list: list0 holds the skills already unlocked, list1 those still for
    // sale. Accept is updated once at the end because the old selection went with the old entries.
    void Fill(const CharUiUnlockSkills& offers) {
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
        for (uint32_t i = 0; i < offers.count0; ++i)
            Add(offers.list0[i], VN_UNLOCK_SKILL_FLAGS_UNLOCKED);
        for (uint32_t i = 0; i < offers.count1; ++i)
            Add(offers.list1[i], 0);
        UpdateAccept();
    }

    // Turns a listed offer into an unlocked one by removing its entry and adding it again with the
    // unlocked flags. The server's id is mapped to the shown id first, as entries are keyed by
    // that.
    void OnSkillUnlocked(uint32_t skillId) {
        if (!Skill(skillId, "the account's unlock"))
            return;
        const uint32_t shown = VnUnlockSkillShownId(skillId);
        uint32_t listed = 0;
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_COUNT_COPIES, FrameWord(shown), &listed);
        // An unlock for a skill that isn't listed, such as one of another profession, must not add
        // an entry to the current list.
        if (!listed)
            return;
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_REMOVE_ENTRY, FrameWord(shown), nullptr);
        const GmCtlSkListEntryData entry{shown, VN_UNLOCK_SKILL_FLAGS_UNLOCKED};
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_ADD_ENTRY, const_cast<GmCtlSkListEntryData*>(&entry), nullptr);
        UpdateAccept();
    }

    // Sends the unlock for the selected skill. The caller must have checked that the button is
    // enabled, which rules out both a pending unlock and an empty selection.
    void Accept() {
        const GmCtlSkListEntryData selection = Selection();
        ASSERTMSG(!(m_flags & TRANSACTION_PENDING), "!m_transactionPending");
        ASSERTMSG(selection.skillId, "selection.skillId");
        uint32_t skillId = selection.skillId;
        // Undoes the mapping of VnUnlockSkillShownId. If skill 100 lacks SKILLFLAG_LINKED and is
        // paired with skill 200, which has it, the list shows 200 and the request names 100 again.
        const uint32_t counterpart = ConstSkillGet(skillId)->word[GM_SKILL_WORD_LINKED];
        if ((GmSkGetFlags(skillId) & SKILLFLAG_LINKED) && counterpart != GM_SKILL_NONE)
            skillId = counterpart;
        // Raised before the call and taken back if the call reports that nothing was sent;
        // otherwise no answer would come to clear it and Accept would stay disabled.
        m_flags |= TRANSACTION_PENDING;
        // Skill 1000 (0x3E8) gives 0x100003E8; bits above the low 16 are cut off so they can't
        // spill into the profession field.
        if (!CharCliInfoCall(UNLOCK_SKILL + (skillId & 0xFFFF)))
            m_flags &= ~TRANSACTION_PENDING;
        UpdateAccept();
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode >= VN_UNLOCK_SKILL_CHILD_PROFESSION_FIRST && n.childCode <= VN_UNLOCK_SKILL_CHILD_PROFESSION_LAST) {
            if (n.notifyId == CTL_BTN_NOTIFY_CHECKED)
                ChooseProfession(n.frameId);
            return;
        }
        switch (n.childCode) {
            case VN_UNLOCK_SKILL_CHILD_ACCEPT:
                // The enabled test keeps a click on a disabled button from running into Accept's
                // assertions.
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && FrameIsEnabled(n.frameId))
                    Accept();
                return;
            case VN_UNLOCK_SKILL_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
                return;
            case VN_UNLOCK_SKILL_CHILD_LIST:
                if (n.notifyId == GM_CTL_SKILL_LIST_NOTIFY_SELECTION) {
                    const auto* entry = static_cast<const GmCtlSkListEntryData*>(n.data);
                    // A cleared selection and an already unlocked skill both count as nothing to
                    // buy. ShowCost goes before UpdateAccept, which asks the cost control whether
                    // the new cost is affordable.
                    ShowCost(entry && entry->skillId && !(entry->flags & 1) ? entry->skillId : 0);
                    UpdateAccept();
                }
                return;
            default: return;
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            // The summary's place depends on the allowances left, so a change to an account
            // feature calls for a new layout.
            case UI_MSG_ACCOUNT_FEATURE: FrameUpdateLayout(m_frameId); return;
            case UI_MSG_STAT_CHANGED:
                if (FrameWordOf(data) == VN_REWARD_POINTS_STAT)
                    UpdateAccept();
                return;
            case UI_MSG_CHAR_UNLOCK_SKILLS:
                // The message names the service it belongs to; offers meant for another service
                // must not fill this list.
                if (data && static_cast<const CharUiUnlockSkills*>(data)->service == CHAR_TRANSACTION_UNLOCK_SKILL)
                    Fill(*static_cast<const CharUiUnlockSkills*>(data));
                return;
            case UI_MSG_ACCOUNT_SKILL_UNLOCKED:
                if (data)
                    OnSkillUnlocked(*static_cast<const uint32_t*>(data));
                return;
            default: break;
        }
        // Reached by the two transaction results. When the helper returns false, the button and
        // the result display are left alone.
        if (!VnPageTakeResult(msgId, data, CHAR_TRANSACTION_UNLOCK_SKILL, &m_flags, TRANSACTION_PENDING))
            return;
        UpdateAccept();
        VnPageShowResult(m_frameId, msgId, data, VN_UNLOCK_SKILL_CHILD_ERROR, VN_UNLOCK_ITEM_SOUND_DONE);
    }

    // Help, points and the profession buttons on top; the buttons with the cost above them at
    // the bottom; then the summary; the list takes what remains.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        constexpr uint32_t TOP_ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
        FramePlaceInMargins(Child(VN_UNLOCK_SKILL_CHILD_HELP), TOP_ROW, &margins, nullptr);
        FrameMarginsShrink(GAP, FRAME_MARGINS_TOP, &margins);
        FramePlaceInMargins(Child(VN_UNLOCK_SKILL_CHILD_POINTS), TOP_ROW, &margins, nullptr);
        FrameMarginsShrink(GAP, FRAME_MARGINS_TOP, &margins);
        // The buttons consume width from a copy, so the full width remains for what lies below.
        // The height of the row is then taken from the real margins once.
        FrameRect row = margins;
        for (int32_t code = VN_UNLOCK_SKILL_CHILD_PROFESSION_FIRST; code <= VN_UNLOCK_SKILL_CHILD_PROFESSION_LAST;
             ++code) {
            FramePlaceInMargins(Child(code), FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH, &row,
                                nullptr);
            FrameMarginsShrink(GAP, FRAME_MARGINS_LEFT, &row);
        }
        FrameMarginsShrink(VN_FILTER_BUTTON_SIZE + GAP, FRAME_MARGINS_TOP, &margins);
        VnPageLayoutButtons(Child(VN_UNLOCK_SKILL_CHILD_CANCEL), Child(VN_UNLOCK_SKILL_CHILD_ACCEPT), &margins);
        const FrameId cost = Child(VN_UNLOCK_SKILL_CHILD_COST);
        if (FrameIsShown(cost)) {
            FramePlaceInMargins(cost, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT,
                                &margins, nullptr);
            FrameMarginsShrink(GAP, FRAME_MARGINS_BOTTOM, &margins);
        }
        // This page has no detail panel, so a null frame is passed and only the summary competes
        // for space; it is left out if the list would get less than 250.
        VnUnlockLayoutPanels(Child(VN_UNLOCK_SKILL_CHILD_SUMMARY), 0, false, MIN_LIST_HEIGHT, &margins);
        FramePlaceInMargins(List(), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins, nullptr);
    }
};

}  // namespace

uint32_t VnUnlockSkillCost(uint32_t skillId) {
    return (GmSkGetFlags(skillId) & SKILLFLAG_ELITE) ? COST_ELITE : COST_NORMAL;
}

// Tests the same flag as VnUnlockSkillCost, so that the allowance type and the price agree for a
// skill.
uint32_t VnUnlockSkillType(uint32_t skillId) {
    return (GmSkGetFlags(skillId) & SKILLFLAG_ELITE) ? VN_UNLOCK_TYPE_ELITE_SKILL : VN_UNLOCK_TYPE_SKILL;
}

// A skill without SKILLFLAG_LINKED that has a counterpart is shown as the counterpart; any other
// skill keeps its own id. Accept reverses this before sending.
uint32_t VnUnlockSkillShownId(uint32_t skillId) {
    const uint32_t counterpart = ConstSkillGet(skillId)->word[GM_SKILL_WORD_LINKED];
    return counterpart != GM_SKILL_NONE && !(GmSkGetFlags(skillId) & SKILLFLAG_LINKED) ? counterpart : skillId;
}

// Hands the six registered broadcasts to OnUiMessage and leaves the other messages to the shared
// instance procedure; class creation names CtlDefProc as the base.
uintptr_t VnUnlockSkillProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_ACCOUNT_FEATURE:
        case UI_MSG_STAT_CHANGED:
        case UI_MSG_CHAR_TRANSACTION_FAILED:
        case UI_MSG_CHAR_UNLOCK_SKILLS:
        case UI_MSG_CHAR_TRANSACTION_DONE:
        case UI_MSG_ACCOUNT_SKILL_UNLOCKED:
            UiCtlInstanceGet<CVnUnlockSkill>(hdr)->OnUiMessage(hdr->msgId, data);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnUnlockSkill>(hdr, data, result);
}
