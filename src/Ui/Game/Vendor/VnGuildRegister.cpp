/*
 * Runs a page that registers a guild for a fee, and the panel with the name and tag entries that
 * it hosts inside a view. A character already in a guild gets a notice and a cancel button; once
 * that guild is cleared, the page empties itself and builds the registration form. The accept
 * button depends on valid entries, enough gold, no guild and no outstanding request, and is
 * recomputed as entries, gold or guild change. The panel stores no text itself: it passes
 * questions on to its two entries and merges their change notifications into one.
 */
#include "Ui/Game/Vendor/VnGuildRegister.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStacked.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/UiNameCreator.h"

namespace {

constexpr uint32_t TEXT_IN_GUILD = 1032, TEXT_ACCEPT = 35, TEXT_CANCEL = 967;
constexpr uint32_t TEXT_NAME_LABEL = 1025, TEXT_TAG_LABEL = 1026;
constexpr uint32_t TRANSACTION_ISSUED = 0x1;
// The one error here whose text takes a parameter, the name that was sent.
constexpr uint32_t ERROR_NAME_TAKEN = 14;
constexpr uint32_t BUTTON_STYLES = 0x40100, TEXT_STYLES = 0x100, FORM_STYLES = 0x20100, LABEL_STYLES = 0x300;
constexpr uint32_t LABEL_FONT_STYLE = 7, LABEL_COLOUR = 0xFFFFEAB8;
constexpr float BUTTON_MIN_WIDTH = 100.0f;

class CVnGuildRegister : public CUiCtlInstance {
public:
    uint32_t m_cost = 0;
    uint32_t m_flags = 0;
    // Goes from UNINITIALIZED to GUILD or REGISTER on creation, and from GUILD by way of
    // UNINITIALIZED to REGISTER when the guild is gone. Nothing leaves REGISTER again.
    uint32_t m_mode = VN_GUILD_REGISTER_MODE_UNINITIALIZED;
    // A member, unlike the tag in Accept, because the failure reply arrives later and its text
    // quotes the name.
    char16_t m_name[VN_GUILD_NAME_CHARS + 1] = {};

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The form child is a view around the panel, so messages for the panel must go to the view's
    // page and not to the child itself.
    FrameId Panel() const { return CtlViewGetPage(Child(VN_GUILD_REGISTER_CHILD_FORM)); }
    FrameId Button(int32_t code, uint32_t text, const char16_t* name) const {
        return FrameCreate(m_frameId, BUTTON_STYLES, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)),
                           name);
    }

    void OnCreate(void* data) override {
        const auto* record = *static_cast<const CharUiServiceHead* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        ASSERTMSG(record->service == CHAR_TRANSACTION_GUILD_REGISTER,
                  "tabDesc->service == CHAR_TRANSACTION_GUILD_REGISTER");
        ASSERTMSG(m_mode == VN_GUILD_REGISTER_MODE_UNINITIALIZED, "m_mode == MODE_UNINITIALIZED");
        // Saved ahead of the guild branch, because StartRegistration may run much later, from a
        // broadcast, and has no record to read then.
        m_cost = record->word;
        // A guild number of 0 means the character has none.
        if (const uint32_t guild = GuildCliGetPlayerGuild()) {
            m_mode = VN_GUILD_REGISTER_MODE_GUILD;
            const char16_t* name = GuildCliGetName(guild);
            FrameCreate(m_frameId, TEXT_STYLES, VN_GUILD_REGISTER_CHILD_GUILD_TEXT, CtlTextProc,
                        const_cast<char16_t*>(TextEncode(TEXT_IN_GUILD, TEXT_PARAM_LIT1, name ? name : u"",
                                                         TEXT_PARAM_END)),
                        nullptr);
            Button(VN_GUILD_REGISTER_CHILD_CANCEL, TEXT_CANCEL, u"BtnCancel");
            // The notice needs no other broadcast. The gold one would lead to UpdateAccept, which
            // works on a form and a button that do not exist in this mode.
            FrameRegisterBroadcast(m_frameId, UI_MSG_GUILD_CLEARED);
            return;
        }
        StartRegistration();
    }

    // Runs from OnCreate, or from OnUiMessage after a guild was cleared. It expects a page without
    // children, since it creates the cancel button under the same code as the notice does.
    void StartRegistration() {
        m_mode = VN_GUILD_REGISTER_MODE_REGISTER;
        for (uint32_t msgId : {UI_MSG_GUILD_JOINED, UI_MSG_GUILD_CLEARED, UI_MSG_CHAR_TRANSACTION_FAILED,
                               UI_MSG_CHAR_TRANSACTION_DONE, UI_MSG_INVENTORY_GOLD})
            FrameRegisterBroadcast(m_frameId, msgId);
        CtlViewPageDesc page{0, VnGuildNamePanelProc, nullptr};
        FrameCreate(m_frameId, FORM_STYLES, VN_GUILD_REGISTER_CHILD_FORM, UiCtlViewProc, &page, nullptr);
        const FrameId gold = FrameCreate(m_frameId, 0, VN_GUILD_REGISTER_CHILD_GOLD, GmGoldProc, nullptr, nullptr);
        FrameSendMsg(gold, GMGOLD_MSG_SET_AMOUNT, FrameWord(m_cost), nullptr);
        Button(VN_GUILD_REGISTER_CHILD_ACCEPT, TEXT_ACCEPT, u"BtnAccept");
        Button(VN_GUILD_REGISTER_CHILD_CANCEL, TEXT_CANCEL, u"BtnCancel");
        // Has to come after the form and the accept button, as it questions the one and sets the
        // other.
        UpdateAccept();
        FrameUpdateLayout(m_frameId);
    }

    // The exact fee is enough: at a cost of 100, carrying 100 passes and 99 does not. The panel
    // writes its answer through the data pointer, and valid starts at 0, so a form that does not
    // answer counts as invalid.
    void UpdateAccept() {
        uint32_t valid = 0;
        FrameSendMsg(Panel(), VN_GUILD_NAME_MSG_IS_VALID, &valid, nullptr);
        const bool enable = !(m_flags & TRANSACTION_ISSUED) && !GuildCliGetPlayerGuild() &&
                            GmGoldGetCarried() >= m_cost && valid;
        FrameEnable(Child(VN_GUILD_REGISTER_CHILD_ACCEPT), enable ? 1 : 0);
    }

    // The button goes off first, so it is already disabled during the call. If the request was not
    // sent, the bit stays clear and UpdateAccept brings the button back; otherwise the button
    // waits for the reply.
    void Accept() {
        FrameEnable(Child(VN_GUILD_REGISTER_CHILD_ACCEPT), 0);
        char16_t tag[VN_GUILD_TAG_CHARS + 1] = {};
        // The sizes count the terminator, matching the two arrays.
        UiNameCreatorText name{VN_GUILD_NAME_CHARS + 1, m_name}, tagText{VN_GUILD_TAG_CHARS + 1, tag};
        FrameSendMsg(Panel(), VN_GUILD_NAME_MSG_GET_NAME, &name, nullptr);
        FrameSendMsg(Panel(), VN_GUILD_NAME_MSG_GET_TAG, &tagText, nullptr);
        if (CharCliGuildRegister(m_cost, m_name, tag))
            m_flags |= TRANSACTION_ISSUED;
        else
            UpdateAccept();
    }

    void Close() { FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr); }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case VN_GUILD_REGISTER_CHILD_ACCEPT:
                // A second lock beside the disabled button: a click that still gets through cannot
                // start another request.
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && !(m_flags & TRANSACTION_ISSUED))
                    Accept();
                break;
            case VN_GUILD_REGISTER_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    Close();
                break;
            case VN_GUILD_REGISTER_CHILD_FORM:
                if (n.notifyId == VN_GUILD_NAME_NOTIFY_CHANGED)
                    UpdateAccept();
                break;
            default: break;
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            case UI_MSG_GUILD_JOINED: Close(); return;
            case UI_MSG_GUILD_CLEARED:
                // The message alone is not enough: the client must also report no guild before the
                // notice is torn down.
                if (m_mode == VN_GUILD_REGISTER_MODE_GUILD && !GuildCliGetPlayerGuild()) {
                    FrameDestroyChildren(m_frameId);
                    // StartRegistration registers for this message again, so the notice's own
                    // registration is dropped first.
                    FrameUnregisterBroadcast(m_frameId, UI_MSG_GUILD_CLEARED);
                    m_mode = VN_GUILD_REGISTER_MODE_UNINITIALIZED;
                    StartRegistration();
                } else if (m_mode == VN_GUILD_REGISTER_MODE_REGISTER) {
                    UpdateAccept();
                }
                return;
            case UI_MSG_INVENTORY_GOLD: UpdateAccept(); return;
            default: break;
        }
        // The two transaction messages remain here, and their data begins with the service number.
        // Replies for other services, or while nothing is outstanding, are ignored.
        if (!data || *static_cast<const uint32_t*>(data) != CHAR_TRANSACTION_GUILD_REGISTER ||
            !(m_flags & TRANSACTION_ISSUED))
            return;
        // Must be cleared before UpdateAccept, which keeps the button off as long as the bit is
        // set.
        m_flags &= ~TRANSACTION_ISSUED;
        if (msgId == UI_MSG_CHAR_TRANSACTION_DONE) {
            Close();
            return;
        }
        UpdateAccept();
        const auto& failed = *static_cast<const CharUiTransactionFailed*>(data);
        const uint32_t text = VnTransactionErrorText(failed.service, failed.error);
        // m_name still holds what Accept sent, even if the entry has been edited since, so the
        // message names the guild name that was refused.
        const char16_t* coded = failed.error == ERROR_NAME_TAKEN
                                    ? TextEncode(text, TEXT_PARAM_LIT1, m_name, TEXT_PARAM_END)
                                    : TextEncodeId(text);
        VnShowTransactionError(m_frameId, VN_GUILD_REGISTER_CHILD_ERROR, coded, true);
    }

    // Handles both modes by testing which children exist. The placements share one margins
    // rectangle that shrinks as they consume height, so their order matters.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        if (const FrameId text = Child(VN_GUILD_REGISTER_CHILD_GUILD_TEXT))
            FramePlaceInMargins(text, FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT,
                                &margins, nullptr);
        FrameMarginsParams button{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
        const FrameId accept = Child(VN_GUILD_REGISTER_CHILD_ACCEPT);
        // Cancel consumes the row's height when it stands alone. With an accept button it must
        // not, or accept would land a row higher; accept then consumes the height for both.
        FramePlaceInMargins(Child(VN_GUILD_REGISTER_CHILD_CANCEL),
                            FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT | (accept ? 0 : FRAME_MARGINS_CONSUME_HEIGHT),
                            &margins, &button);
        if (accept)
            FramePlaceInMargins(accept, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_HEIGHT,
                                &margins, &button);
        // The button row is already used up, so the gold comes to lie directly above it, on the
        // right.
        if (const FrameId gold = Child(VN_GUILD_REGISTER_CHILD_GOLD))
            FramePlaceInMargins(gold, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_HEIGHT,
                                &margins, nullptr);
        // Comes last because it fills whatever the other children left.
        if (const FrameId form = Child(VN_GUILD_REGISTER_CHILD_FORM))
            FramePlaceInMargins(form, FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins, nullptr);
    }
};

// ---- The name-and-tag panel ----

class CVnGuildNamePanel : public CUiCtlStacked {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        for (auto [code, text] : {std::pair{VN_GUILD_NAME_CHILD_NAME_LABEL, TEXT_NAME_LABEL},
                                  std::pair{VN_GUILD_NAME_CHILD_TAG_LABEL, TEXT_TAG_LABEL}}) {
            const FrameId label = FrameCreate(m_frameId, LABEL_STYLES, code, CtlTextProc,
                                              const_cast<char16_t*>(TextEncodeId(text)), nullptr);
            FrameSendMsg(label, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(LABEL_FONT_STYLE), nullptr);
            // The colour is passed by address, while the font style above is packed into the
            // pointer value itself.
            uint32_t colour = LABEL_COLOUR;
            FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
        }
        const FrameId name = FrameCreate(m_frameId, 0, VN_GUILD_NAME_CHILD_NAME, UiNameCreatorProc,
                                         FrameWord(NAME_CREATOR_GUILD), nullptr);
        FrameCreate(m_frameId, 0, VN_GUILD_NAME_CHILD_TAG, UiNameCreatorProc, FrameWord(NAME_CREATOR_TAG), nullptr);
        // The focus goes to the edit field inside the name entry, since the entry is a frame
        // around it.
        FrameSetFocus(FrameGetChild(name, NAME_CREATOR_CHILD_EDIT));
    }

    // data is the caller's UiNameCreatorText, handed on unchanged, so the entry works with the
    // size and destination that Accept set up.
    void Copy(int32_t code, void* data) const {
        ASSERTMSG(data && static_cast<UiNameCreatorText*>(data)->dest, "dest");
        FrameSendMsg(Child(code), NAME_CREATOR_MSG_GET_NAME, data, nullptr);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // Which entry changed is not passed on; the page asks about both again anyway.
        if ((n.childCode == VN_GUILD_NAME_CHILD_NAME || n.childCode == VN_GUILD_NAME_CHILD_TAG) &&
            n.notifyId == NAME_CREATOR_NOTIFY_CHANGED)
            FrameNotifyParent(m_frameId, VN_GUILD_NAME_NOTIFY_CHANGED, nullptr, nullptr);
    }


    // Name label, half a line, name entry, two lines, tag label, half a line, tag entry.
    float Stack(float width, float height, bool measureOnly) override {
        const float line = FrameGetFontHeight(m_frameId);
        FrameRect margins{0, 0, width, height};
        Coord2f occupied{};
        // The gap after the row with the same index in order: at a line height of 12, that is 6,
        // 24, 6 and 0. The final 0 keeps empty space from being added below the tag entry.
        const float gaps[] = {line / 2, 2 * line, line / 2, 0};
        const int32_t order[] = {VN_GUILD_NAME_CHILD_NAME_LABEL, VN_GUILD_NAME_CHILD_NAME,
                                 VN_GUILD_NAME_CHILD_TAG_LABEL, VN_GUILD_NAME_CHILD_TAG};
        constexpr uint32_t ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
        for (size_t i = 0; i < std::size(order); ++i) {
            if (measureOnly)
                FrameMeasureInMargins(Child(order[i]), ROW, &margins, &occupied, nullptr);
            else
                FramePlaceInMargins(Child(order[i]), ROW, &margins, nullptr);
            // Measuring and placing must use the same gaps, or the measured height would not fit
            // the layout.
            if (measureOnly)
                FrameMarginsReserve(gaps[i], FRAME_MARGINS_TOP, &margins, &occupied);
            else
                FrameMarginsShrink(gaps[i], FRAME_MARGINS_TOP, &margins);
        }
        return occupied.y;
    }
};

}  // namespace

// Broadcasts go by hand to OnUiMessage, so a message newly registered in StartRegistration needs a
// case here too.
uintptr_t VnGuildRegisterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_GUILD_JOINED:
        case UI_MSG_GUILD_CLEARED:
        case UI_MSG_INVENTORY_GOLD:
        case UI_MSG_CHAR_TRANSACTION_FAILED:
        case UI_MSG_CHAR_TRANSACTION_DONE:
            UiCtlInstanceGet<CVnGuildRegister>(hdr)->OnUiMessage(hdr->msgId, data);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnGuildRegister>(hdr, data, result);
}

uintptr_t VnGuildNamePanelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case VN_GUILD_NAME_MSG_GET_NAME:
            UiCtlInstanceGet<CVnGuildNamePanel>(hdr)->Copy(VN_GUILD_NAME_CHILD_NAME, data);
            return 0;
        case VN_GUILD_NAME_MSG_GET_TAG:
            UiCtlInstanceGet<CVnGuildNamePanel>(hdr)->Copy(VN_GUILD_NAME_CHILD_TAG, data);
            return 0;
        // The answer goes out through data, not result, which is how UpdateAccept asks for it.
        case VN_GUILD_NAME_MSG_IS_VALID: {
            ASSERTMSG(data, "nameAndTagAreValid");
            const auto* self = UiCtlInstanceGet<CVnGuildNamePanel>(hdr);
            // Both start at 0, so an entry that gives no answer makes the pair invalid. A good
            // name with a bad tag yields 0, as does the reverse.
            uint32_t name = 0, tag = 0;
            FrameSendMsg(self->Child(VN_GUILD_NAME_CHILD_NAME), NAME_CREATOR_MSG_IS_VALID, &name, nullptr);
            FrameSendMsg(self->Child(VN_GUILD_NAME_CHILD_TAG), NAME_CREATOR_MSG_IS_VALID, &tag, nullptr);
            *static_cast<uint32_t*>(data) = name && tag;
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CVnGuildNamePanel>(hdr, data, result);
}
