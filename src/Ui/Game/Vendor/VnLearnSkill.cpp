/*
 * Runs the page of a skill trainer: it lists the offered skills, shows the price of the next one
 * and sends the request to learn the selected one. VnLearnSkillProc hands the interface broadcasts
 * to CVnLearnSkill and leaves the remaining messages to UiCtlInstanceProc. UpdateCost decides
 * whether the accept button is enabled, from the list's selection, the player's gold and points,
 * and m_transactionSkillId; Accept sets that field, and the arrival of the skill or a failure
 * clears it. VnFormatCostText stands apart from the class and works for other costs too.
 */
#include "Ui/Game/Vendor/VnLearnSkill.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSkill.h"
#include "Char/Cli/ChCliStat.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItemName.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSkList.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnPage.h"
#include "Ui/Game/Vendor/VnUnlockSkill.h"

namespace {

constexpr uint32_t TEXT_ACCEPT = 1039, TEXT_CANCEL = 967, TEXT_COST = 1047, TEXT_TITLE_ONE = 58901,
                   TEXT_TITLE_TWO = 58900, TEXT_POINTS = 2507, TEXT_WRAP = 8, TEXT_SEPARATOR = 9;
constexpr uint32_t BUTTON_STYLES = 0x440000;
constexpr uint32_t COST_COLOUR = 0xFFF0F0F0;
constexpr uint32_t STAT_UNSPENT = 13, STAT_TOTAL = 14;
constexpr uint32_t LIST_FLAGS = static_cast<uint32_t>(-3), LIST_PREF_TYPE = 3;
// A skill with this bit in GmSkGetFlags is not marked as known, whatever the count of owned copies
// says.
constexpr uint32_t SKILL_FLAG_NOT_OWNED = 0x10;
constexpr uint32_t MAP_FLAG_VARIANTS = 0x40000, MAP_KIND_VARIANTS = 4;
constexpr uint32_t SKILL_ADDED_IGNORED = 3;
constexpr float GAP = 4;

// Either sign is enough, the flag bit or the map's kind. The answer is asked for on each call and
// not stored.
bool VariantMode() {
    return (MissionCliGetMapFlags() & MAP_FLAG_VARIANTS) || MissionCliGetMapKind() == MAP_KIND_VARIANTS;
}

// The id the list shows for a skill of the trainer or of the character.
uint32_t ShownId(uint32_t skillId) {
    return VariantMode() ? VnUnlockSkillShownId(skillId) : skillId;
}

// Valid ids run from 0 to CONST_SKILLS - 1. A larger one is logged with the context and refused,
// so the caller can drop that entry and carry on with the rest.
bool KnownSkill(uint32_t skillId, const char* context) {
    if (skillId < CONST_SKILLS)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "VnLearnSkill: %s names skill %u, which does not exist; ignored", context, skillId);
    return false;
}

// The markup goes in as literal pieces around the coded part. Both tags hang on the same
// condition, so an opened colour is closed before the next part is appended.
void AppendPart(CTextWords* text, const char16_t* part, bool warn) {
    if (warn)
        TextAppendInto(text, TEXT_WRAP, TEXT_PARAM_LIT1, u"<c=@Warning>", TEXT_PARAM_END);
    TextAppendCodedInto(text, part);
    if (warn)
        TextAppendInto(text, TEXT_WRAP, TEXT_PARAM_LIT1, u"</c>", TEXT_PARAM_END);
}

class CVnLearnSkill : public CUiCtlInstance {
public:
    // The id sent to the server, 0 while no request is open. For a variant this is the linked
    // skill and not the id in the list, because OnSkillAdded compares it with the id the server
    // reports.
    uint32_t m_transactionSkillId = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return Child(VN_LEARN_SKILL_CHILD_LIST); }

    void OnCreate(void* data) override {
        // The data points to a pointer to the record, hence the double indirection. The record is
        // read during this call and no pointer to it is kept.
        const auto* record = *static_cast<const CharUiServiceList* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        ASSERTMSG(record->head.service == CHAR_TRANSACTION_LEARN_SKILL,
                  "createParam.service == CHAR_TRANSACTION_LEARN_SKILL");
        FrameCreate(m_frameId, BUTTON_STYLES, VN_LEARN_SKILL_CHILD_ACCEPT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_ACCEPT)), u"BtnAccept");
        FrameCreate(m_frameId, BUTTON_STYLES, VN_LEARN_SKILL_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
        const FrameId list = FrameCreate(m_frameId, 0, VN_LEARN_SKILL_CHILD_LIST, GmCtlSkListProc, nullptr, u"ListStock");
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_FLAGS, FrameWord(LIST_FLAGS), nullptr);
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_USER, FrameWord(CharCliAgentGetControlled()), nullptr);
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, FrameWord(LIST_PREF_TYPE), nullptr);
        const FrameId cost = FrameCreate(m_frameId, 0, VN_LEARN_SKILL_CHILD_COST, CtlTextMlProc, nullptr, u"TxtCost");
        uint32_t colour = COST_COLOUR;
        FrameSendMsg(cost, CTL_TEXTML_MSG_SET_TEXT_COLOR, &colour, nullptr);
        FrameApplyForm(m_frameId, u"VnLearnSkill");
        const auto* offers = static_cast<const CharMerchantItem*>(record->list);
        for (uint32_t i = 0; i < record->count; ++i) {
            const uint32_t skillId = offers[i].item;
            if (!KnownSkill(skillId, "an offer"))
                continue;
            // The marks are separate bits: 0 is a plain offer, 4 a flagged one, 3 a known skill
            // and 7 both. UpdateCost tests bit 0, which is part of 3 but not of 4, so a flagged
            // offer can be bought and a known skill cannot.
            uint32_t flags = offers[i].flag ? VN_LEARN_SKILL_OFFER : 0;
            if (!(GmSkGetFlags(skillId) & SKILL_FLAG_NOT_OWNED) && ChCliSkillGetOwnedCopies(skillId))
                flags |= VN_LEARN_SKILL_KNOWN;
            // Ownership is tested on the offered id above; the list gets the shown id, which can
            // differ in variant mode.
            const GmCtlSkListEntryData entry{ShownId(skillId), flags};
            FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_ADD_ENTRY, const_cast<GmCtlSkListEntryData*>(&entry), nullptr);
        }
        // Both calls look up children by their codes, so they come after the children are created.
        UpdateCost();
        SetTitle();
        // VnLearnSkillProc has to name the same five messages in its switch; one left out there
        // would go to UiCtlInstanceProc instead of OnUiMessage.
        for (uint32_t msgId : {UI_MSG_PROFESSIONS_CHANGED, UI_MSG_SKILL_GAINED, UI_MSG_STAT_CHANGED,
                               UI_MSG_CHAR_TRANSACTION_FAILED, UI_MSG_INVENTORY_GOLD})
            FrameRegisterBroadcast(m_frameId, msgId);
    }

    void SetTitle() {
        const uint32_t agent = CharCliAgentGetControlled();
        const uint32_t primary = ChCliProfessionGetPrimary(agent), secondary = ChCliProfessionGetSecondary(agent);
        if (primary >= CHAR_PROFESSIONS) {
            // 11 is the character's none.
            if (primary > CHAR_PROFESSIONS)
                LogMsgAnsi(LOG_TYPE_ERROR, "VnLearnSkill: profession %u has no name; the list has no title", primary);
            return;
        }
        const char16_t* title = nullptr;
        // Copied into a string that lives to the end of the method, so the name does not depend on
        // what the later encode calls do.
        const std::u16string first = TextEncodeId(ConstCharGetProfessionName(primary));
        // A secondary of 0 or beyond the table gives the title with one name, without a log entry.
        if (secondary && secondary < CHAR_PROFESSIONS)
            title = TextEncode(TEXT_TITLE_TWO, TEXT_PARAM_CODED1, first.c_str(), TEXT_PARAM_CODED2,
                               TextEncodeId(ConstCharGetProfessionName(secondary)), TEXT_PARAM_END);
        else
            title = TextEncode(TEXT_TITLE_ONE, TEXT_PARAM_CODED1, first.c_str(), TEXT_PARAM_END);
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_SET_LABEL, const_cast<char16_t*>(title), nullptr);
    }

    GmCtlSkListEntryData Selection() const {
        // Zeroed first, so a skillId of 0 means no selection when the list writes nothing.
        GmCtlSkListEntryData selection{};
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_GET_SELECTION, nullptr, &selection);
        return selection;
    }

    void UpdateCost() {
        const GmCtlSkListEntryData selection = Selection();
        const uint32_t unspent = CharCliGetStat(STAT_UNSPENT);
        // The price follows the points already spent: with a total of 20 and 3 unspent, it is the
        // price for 17.
        const uint32_t price = CharCliGetSkillPrice(CharCliGetStat(STAT_TOTAL) - unspent);
        // Gold equal to the price is enough. An open request keeps the button disabled whatever is
        // selected, so m_transactionSkillId must be cleared before this is called to free it.
        FrameEnable(Child(VN_LEARN_SKILL_CHILD_ACCEPT), selection.skillId && !m_transactionSkillId &&
                                                            !(selection.flags & 1) && GmGoldGetCarried() >= price &&
                                                            unspent);
        CTextWords cost;
        VnFormatCostText(&cost, price, 1, true);
        CtlTextMlSetCodedText(Child(VN_LEARN_SKILL_CHILD_COST),
                              TextEncode(TEXT_COST, TEXT_PARAM_CODED1, cost.Ptr(), TEXT_PARAM_END));
    }

    void Accept() {
        ASSERTMSG(!m_transactionSkillId, "!m_transactionSkillId");
        const GmCtlSkListEntryData selection = Selection();
        ASSERTMSG(selection.skillId, "selection.skillId");
        uint32_t skillId = selection.skillId;
        // The list may hold a variant while the request needs the skill it is linked to. Without
        // the flag, or with no counterpart, the selected id is sent as it is.
        const uint32_t counterpart = ConstSkillGet(skillId)->word[GM_SKILL_WORD_LINKED];
        if ((GmSkGetFlags(skillId) & SKILLFLAG_LINKED) && counterpart != GM_SKILL_NONE)
            skillId = counterpart;
        // The request code sits in the top byte and the skill below it: skill 0x152 gives
        // 0x0A000152. On a false answer nothing is recorded and the button stays enabled, so the
        // player can try again.
        if (!CharCliInfoCall(VN_LEARN_SKILL_REQUEST | skillId))
            return;
        m_transactionSkillId = skillId;
        // Disabled at once, since a second click with the request still open would run into the
        // assertion above.
        FrameEnable(Child(VN_LEARN_SKILL_CHILD_ACCEPT), 0);
    }

    void OnSkillAdded(uint32_t skillId) {
        // The ignored id is tested first, so it is dropped without a log entry.
        if (skillId == SKILL_ADDED_IGNORED || !KnownSkill(skillId, "a skill gained"))
            return;
        const uint32_t shown = ShownId(skillId);
        uint32_t listed = 0;
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_COUNT_COPIES, FrameWord(shown), &listed);
        // A skill that is not in the list is not added to it. A listed one is removed and added
        // again to get the known mark; its earlier flags are not carried over.
        if (listed) {
            FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_REMOVE_ENTRY, FrameWord(shown), nullptr);
            const GmCtlSkListEntryData entry{shown, VN_LEARN_SKILL_KNOWN};
            FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_ADD_ENTRY, const_cast<GmCtlSkListEntryData*>(&entry), nullptr);
        }
        // Compared by the id as reported, not by the shown one, to match what Accept stored. A
        // skill gained in another way leaves the open request alone.
        if (skillId == m_transactionSkillId) {
            m_transactionSkillId = 0;
            VnPagePlaySound(VN_LEARN_SKILL_SOUND_DONE);
            UpdateCost();
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case VN_LEARN_SKILL_CHILD_ACCEPT:
                // UpdateCost enables the button only with a selection and no open request, the two
                // things Accept asserts.
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && FrameIsEnabled(n.frameId))
                    Accept();
                return;
            case VN_LEARN_SKILL_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
                return;
            case VN_LEARN_SKILL_CHILD_LIST:
                if (n.notifyId == GM_CTL_SKILL_LIST_NOTIFY_SELECTION)
                    UpdateCost();
                return;
            default: return;
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            case UI_MSG_SKILL_GAINED:
                if (data)
                    OnSkillAdded(static_cast<const CharUiSkillGained*>(data)->skill);
                return;
            case UI_MSG_STAT_CHANGED:
                // The data word is itself the stat's id here, not a pointer to a record.
                if (FrameWordOf(data) == STAT_UNSPENT)
                    UpdateCost();
                return;
            case UI_MSG_INVENTORY_GOLD: UpdateCost(); return;
            case UI_MSG_PROFESSIONS_CHANGED:
                if (data && static_cast<const CharUiProfessions*>(data)->agent == CharCliAgentGetControlled())
                    FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
                return;
            case UI_MSG_CHAR_TRANSACTION_FAILED: {
                const auto* failed = static_cast<const CharUiTransactionFailed*>(data);
                if (!failed || failed->service != CHAR_TRANSACTION_LEARN_SKILL)
                    return;
                // The error is shown for a failure of this service even when no request is open
                // here; only the reset depends on one.
                if (m_transactionSkillId) {
                    m_transactionSkillId = 0;
                    UpdateCost();
                }
                VnShowTransactionError(m_frameId, VN_LEARN_SKILL_CHILD_ERROR,
                                       TextEncodeId(VnTransactionErrorText(failed->service, failed->error)), true);
                return;
            }
            default: return;
        }
    }

    // The list over the cost line, the buttons at the bottom.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        // Placed from the bottom up: the buttons and the cost line take their height out of the
        // margins, and the list gets what is left.
        VnPageLayoutButtons(Child(VN_LEARN_SKILL_CHILD_CANCEL), Child(VN_LEARN_SKILL_CHILD_ACCEPT), &margins);
        FramePlaceInMargins(Child(VN_LEARN_SKILL_CHILD_COST),
                            FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, &margins,
                            nullptr);
        FrameMarginsShrink(GAP, FRAME_MARGINS_BOTTOM, &margins);
        FramePlaceInMargins(List(), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins, nullptr);
    }
};

}  // namespace

// With 300 gold carried, 2 points unspent and check set, a cost of 500 gold and 1 point gives
// plain points, the separator and the gold in the warning colour, and returns false. With
// skillPoints 0, the points and the separator are left out and count as paid. The result does not
// depend on check.
bool VnFormatCostText(CTextWords* text, uint32_t gold, uint32_t skillPoints, bool check) {
    bool pointsPaid = true;
    if (skillPoints) {
        pointsPaid = CharCliGetStat(STAT_UNSPENT) >= skillPoints;
        CTextWords points;
        TextEncodeInto(&points, TEXT_POINTS, TEXT_PARAM_NUM1, skillPoints, TEXT_PARAM_END);
        AppendPart(text, points.Ptr(), check && !pointsPaid);
        TextAppendIdInto(text, TEXT_SEPARATOR);
    }
    const bool goldPaid = GmGoldGetCarried() >= gold;
    CTextWords amount;
    ItemCliFormatGoldInto(&amount, gold, true);
    AppendPart(text, amount.Ptr(), check && !goldPaid);
    return goldPaid && pointsPaid;
}

uintptr_t VnLearnSkillProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_PROFESSIONS_CHANGED:
        case UI_MSG_SKILL_GAINED:
        case UI_MSG_STAT_CHANGED:
        case UI_MSG_CHAR_TRANSACTION_FAILED:
        case UI_MSG_INVENTORY_GOLD: UiCtlInstanceGet<CVnLearnSkill>(hdr)->OnUiMessage(hdr->msgId, data); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnLearnSkill>(hdr, data, result);
}
