/*
 * Takes a typed name to a guild transaction by way of a gold check and a yes/no question. The edit
 * control switches the button on and off as its text changes; a click or Enter runs Invite, which
 * opens either the shortage dialog or the confirmation, and Yes runs Send. The invite type is the
 * only state in the object and picks the row of the table that supplies cost, texts, length limit
 * and transaction. The name stays in the edit control, where Invite and Send each read it.
 */
#include "Ui/Game/Guild/GuildInviteEdit.h"

#include <string>

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItemName.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/Guild/GuildTransaction.h"
#include "Ui/UiApi.h"
#include "Ui/UiError.h"

namespace {

// What differs between the invite types; the class has no branches on the type itself, so a new
// type is a new row here plus its constant.
struct InviteDef {
    // In gold. Zero means no gold display, no check and no confirmation.
    uint32_t cost;
    uint32_t shortText;
    // Used both as the edit's length limit and as the size given to CtlEditGetText.
    uint32_t chars;
    uint32_t transaction;
    // TEXT_ID_NONE would send without asking.
    uint32_t confirmText;
    uint32_t hintText;
};
// Indexed by GUILD_INVITE_TYPE_ value, so the order guild, guest, member has to be kept.
constexpr InviteDef s_inviteDef[GUILD_INVITE_TYPES] = {
    {1000, 28231, GUILD_NAME_CHARS, TRANSACTION_INVITE_GUILD, 523, TEXT_ID_NONE},
    {100, 28232, GUILD_PLAYER_CHARS, TRANSACTION_INVITE_GUEST, 524, TEXT_ID_NONE},
    {100, 28233, GUILD_PLAYER_CHARS, TRANSACTION_INVITE_MEMBER, 525, TEXT_ID_NONE},
};

constexpr uint32_t TEXT_LABEL = 8, TEXT_YES = 25, TEXT_NO = 26;
constexpr uint32_t BUTTON_STYLES = UI_BTN_STYLE_SKINNED, EDIT_STYLES = 0x92e000, GOLD_STYLES = 0x21000;
constexpr uint32_t CONFIRM_STYLES = 0x254030;
constexpr float BUTTON_EXTRA_WIDTH = 16;

class CGuildInviteEdit : public CUiCtlInstance {
public:
    uint32_t m_inviteType = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Edit() const { return Child(GUILD_INVITE_EDIT_CHILD_EDIT); }
    FrameId Button() const { return Child(GUILD_INVITE_EDIT_CHILD_BUTTON); }
    const InviteDef& Def() const { return s_inviteDef[m_inviteType]; }

    void OnCreate(void* data) override {
        // The type is carried in the pointer's value, not stored behind it.
        m_inviteType = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
        // Def() indexes the table without a check of its own, so this has to come before its first
        // use below.
        ASSERTMSG(m_inviteType < GUILD_INVITE_TYPES, "(unsigned)inviteType < arrsize(s_inviteDef)");
        const FrameId button =
            FrameCreate(m_frameId, BUTTON_STYLES, GUILD_INVITE_EDIT_CHILD_BUTTON, GuildInviteButtonProc,
                        const_cast<char16_t*>(TextEncode(TEXT_LABEL, TEXT_PARAM_LIT1, u"+", TEXT_PARAM_END)), u"BtnInvite");
        FrameSetClassFlags(button, UiCtlBtnProc, UI_BTN_CLASS_CHECK_SKIN, 0);
        // The edit starts empty; the button comes on with the first change notification that finds
        // text.
        FrameEnable(button, 0);
        const FrameId edit = FrameCreate(m_frameId, EDIT_STYLES, GUILD_INVITE_EDIT_CHILD_EDIT,
                                         UiCtlEditBoxReleaseFocusProc, nullptr, u"EditInvite");
        CtlEditSetMaxChars(edit, Def().chars);
        if (Def().hintText != TEXT_ID_NONE)
            CtlEditSetHint(edit, TextEncodeId(Def().hintText));
        if (Def().cost) {
            const FrameId gold = FrameCreate(m_frameId, GOLD_STYLES, GUILD_INVITE_EDIT_CHILD_GOLD, GmGoldProc, nullptr,
                                             u"Gold");
            FrameSendMsg(gold, GMGOLD_MSG_SET_AMOUNT, FrameWord(Def().cost), nullptr);
        }
        // The form has to match the children made above: the gold child exists only for a type
        // with a cost.
        FrameApplyForm(m_frameId, Def().cost ? u"GuildInviteEdit" : u"GuildInviteEdit-NoGold");
        FrameSetMouseFlags(m_frameId, 0, ~0u);
    }

    // Both dialogs have fixed child codes, so one still open is destroyed before Invite creates
    // another. This also takes away a question about an earlier name.
    void CloseDialogs() {
        for (int32_t code : {GUILD_INVITE_EDIT_CHILD_NO_GOLD, GUILD_INVITE_EDIT_CHILD_CONFIRM})
            if (const FrameId dialog = Child(code))
                FrameDestroy(dialog);
    }

    void Invite() {
        // Enter reaches Invite straight from the edit control, so this test is what stops an empty
        // name there.
        if (!FrameIsEnabled(Button()))
            return;
        CloseDialogs();
        // Sized for a guild name whatever the type, so no chars value in the table may exceed
        // GUILD_NAME_CHARS.
        char16_t name[GUILD_NAME_CHARS];
        CtlEditGetText(Edit(), Def().chars, name);
        const std::u16string carried = UiCarriedText(name);
        // The gold is counted at the click: what the player carries now pays.
        const uint32_t gold = GmGoldGetCarried();
        // The dialog names the difference, not the price: a guest invitation at 100 with 60
        // carried reports 40 missing. The subtraction cannot wrap, since it runs only when gold is
        // below the cost.
        if (gold < Def().cost) {
            CTextWords missing;
            ItemCliFormatGoldInto(&missing, Def().cost - gold, false);
            UiErrorCreateDialog(m_frameId, GUILD_INVITE_EDIT_CHILD_NO_GOLD,
                                TextEncode(Def().shortText, TEXT_PARAM_CODED1, missing.Ptr(), TEXT_PARAM_LIT2,
                                           carried.c_str(), TEXT_PARAM_END),
                                false, false);
            return;
        }
        // Without a price or a question there is nothing to confirm, so the name goes out
        // directly.
        if (!Def().cost || Def().confirmText == TEXT_ID_NONE)
            return Send();
        CTextWords cost;
        ItemCliFormatGoldInto(&cost, Def().cost, false);
        const FrameId box = FrameCreate(m_frameId, CONFIRM_STYLES, GUILD_INVITE_EDIT_CHILD_CONFIRM, GmMsgBoxProc,
                                        const_cast<char16_t*>(TextEncode(Def().confirmText, TEXT_PARAM_CODED1,
                                                                         cost.Ptr(), TEXT_PARAM_LIT2, carried.c_str(),
                                                                         TEXT_PARAM_END)),
                                        nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_YES)), nullptr);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN4_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_NO)), nullptr);
    }

    void Send() {
        char16_t name[GUILD_NAME_CHARS];
        CtlEditGetText(Edit(), Def().chars, name);
        // The name may have been emptied while the confirmation was open: nobody to invite.
        if (!name[0])
            return;
        // The transaction call may end with this editor destroyed. The copy allows the check
        // without touching the object, and the edit and button are used only if it is still there.
        const FrameId self = m_frameId;
        GuildTransactionAdd(Def().transaction, name, 0, name);
        if (!FrameIsValid(self))
            return;
        CtlEditSetText(Edit(), u"");
        // Switched off directly, so it does not depend on CtlEditSetText raising a change
        // notification.
        FrameEnable(Button(), 0);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case GUILD_INVITE_EDIT_CHILD_EDIT:
                // One character is enough to enable the button; the name itself is not examined
                // here.
                if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED)
                    FrameEnable(Button(), CtlEditGetTextLength(Edit()) != 0);
                else if (n.notifyId == CTL_EDIT_NOTIFY_ENTER)
                    Invite();
                return;
            case GUILD_INVITE_EDIT_CHILD_BUTTON:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    Invite();
                return;
            case GUILD_INVITE_EDIT_CHILD_CONFIRM:
                // Any other answer needs no work, because Invite stored nothing that would have to
                // be undone.
                if (n.notifyId == DLG_MSG_NOTIFY_YES)
                    Send();
                return;
            default: return;
        }
    }
};

}  // namespace

uintptr_t GuildInviteEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
        return 0;
    }
    return UiCtlInstanceProc<CGuildInviteEdit>(hdr, data, result);
}

uintptr_t GuildInviteButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlBtnProc; return 0;
        case FRAME_MSG_MEASURE: {
            // The base has to measure first, because the next line adds to the size it wrote: a
            // label measured 20 wide becomes 36.
            const uintptr_t base = FrameCallBaseProc(hdr, data, result);
            static_cast<const FrameMeasureMsg*>(data)->size->x += BUTTON_EXTRA_WIDTH;
            return base;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}
