/*
 * Runs the merchant page in one of two forms, empty or full, chosen by whether the player has a
 * guild. The window procedure routes broadcasts to OnUiMessage and hands the rest of the frame's
 * life to the instance class. In the full form the pickers hold the choices and m_design is the
 * page's gathered copy: a change is written into it, shown on the doll and weighed again by
 * UpdateAccept. Accept sends that copy and sets a flag that blocks a second request until an
 * answer or a restart clears it. Restart tears one form down before it builds the other.
 */
#include "Ui/Game/Vendor/VnGuildTabard.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmAgentDoll.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnItem.h"

namespace {

constexpr uint32_t TEXT_HELP = 1027, TEXT_NO_GUILD = 1037, TEXT_ACCEPT = 35, TEXT_RANDOM = 34, TEXT_CANCEL = 967;
constexpr uint32_t EMPTY_HELP_STYLES = 0x40000, EMPTY_CANCEL_STYLES = 0x440000, BUTTON_STYLES = 0x40100;
constexpr uint32_t HELP_TEXT_STYLE = 8;
// Set in m_flags once the character client has taken the request, and cleared by the answer or by
// Restart.
constexpr uint32_t TRANSACTION_ISSUED = 0x1;
// Ranks up to this one may not change the guild's tabard.
constexpr uint32_t RANK_TOO_LOW = 4;
constexpr uint32_t CAMERA_NORMAL = 1, CAMERA_ZOOMED = 6;
constexpr float BUTTON_MIN_WIDTH = 100, PICKER_WIDTH = 260, COLORS_HEIGHT = 110, PATTERNS_HEIGHT = 48, GAP = 4;
constexpr float ZOOM_SIDE = 21;

// The guild's current tabard: none without a guild or below the emblem level.
const uint32_t* CurrentTabard() {
    const uint32_t guild = GuildCliGetPlayerGuild();
    return guild ? GuildCliGetEmblem(guild) : nullptr;
}

class CVnGuildTabard : public CUiCtlInstance {
public:
    uint32_t m_flags = 0;
    // The price from the service record; it is shown, compared with the gold carried and sent with
    // the request, so the three agree.
    uint32_t m_cost = 0;
    uint32_t m_mode = VN_TABARD_MODE_NONE;
    bool m_zoom = true;
    // The words shown and sent. A picker overwrites its own words in it, so a word that no picker
    // writes keeps the value copied from the guild's tabard.
    VnTabard m_design{};

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Button(uint32_t styles, int32_t code, uint32_t text, const char16_t* name) const {
        return FrameCreate(m_frameId, styles, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)), name);
    }

    void OnCreate(void* data) override {
        // The create data holds the address of the parameter, not the parameter itself, hence the
        // double pointer.
        const auto* record = *static_cast<const CharUiServiceHead* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        ASSERTMSG(record->service == CHAR_TRANSACTION_GUILD_TABARD,
                  "tabDesc->service == CHAR_TRANSACTION_GUILD_TABARD");
        m_cost = record->word;
        if (GuildCliGetPlayerGuild())
            StartFull();
        else
            StartEmpty();
    }

    void StartEmpty() {
        m_mode = VN_TABARD_MODE_EMPTY;
        FrameCreate(m_frameId, EMPTY_HELP_STYLES, VN_TABARD_CHILD_HELP, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_NO_GUILD)), u"TxtHelp");
        Button(EMPTY_CANCEL_STYLES, VN_TABARD_CHILD_CANCEL, TEXT_CANCEL, u"BtnCancel");
        FrameRegisterBroadcast(m_frameId, UI_MSG_GUILD_JOINED);
        FrameApplyForm(m_frameId, u"VnGuildTabard-Empty");
        FrameUpdateLayout(m_frameId);
    }

    // StartFull registers this list and Restart unregisters it. A message added here also needs a
    // case in VnGuildTabardProc, or it does not reach OnUiMessage.
    static constexpr uint32_t kFullMessages[] = {UI_MSG_CHAR_TRANSACTION_FAILED, UI_MSG_CHAR_TRANSACTION_DONE,
                                                 UI_MSG_INVENTORY_GOLD, UI_MSG_GUILD_PLAYER_RANK,
                                                 UI_MSG_GUILD_CLEARED};

    void StartFull() {
        m_mode = VN_TABARD_MODE_FULL;
        for (uint32_t msgId : kFullMessages)
            FrameRegisterBroadcast(m_frameId, msgId);
        const uint32_t* current = CurrentTabard();
        const FrameId help = FrameCreate(m_frameId, 0, VN_TABARD_CHILD_HELP, CtlTextProc,
                                         const_cast<char16_t*>(TextEncodeId(TEXT_HELP)), u"TxtHelp");
        FrameSetTextStyle(help, HELP_TEXT_STYLE);
        const FrameId doll = FrameCreate(m_frameId, 0, VN_TABARD_CHILD_DOLL, GmAgentDollProc, nullptr, u"Doll");
        FrameSetDepth(doll, -1);
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, FrameWord(CharCliAgentGetControlled()), nullptr);
        SetCamera(CAMERA_NORMAL);
        const FrameId zoom = FrameCreate(m_frameId, 0, VN_TABARD_CHILD_ZOOM, VnArrowImageBtnProc, nullptr, u"BtnZoom");
        FrameSetUserData(zoom, VN_ARROW_ZOOM);
        // Null when the guild has no tabard; the colour picker then begins from its own defaults
        // until Randomize runs below.
        void* const param = const_cast<uint32_t*>(current);
        FrameCreate(m_frameId, 0, VN_TABARD_CHILD_COLORS, VnGuildTabardColorProc, param, u"ColorPicker");
        FrameCreate(m_frameId, 0, VN_TABARD_CHILD_PATTERNS, VnGuildTabardPatternProc, param, u"PatternPicker");
        FrameCreate(m_frameId, 0, VN_TABARD_CHILD_EMBLEMS, VnGuildTabardEmblemProc, param, u"EmblemPicker");
        const FrameId gold = FrameCreate(m_frameId, 0, VN_TABARD_CHILD_GOLD, GmGoldProc, nullptr, u"Gold");
        FrameSendMsg(gold, GMGOLD_MSG_SET_AMOUNT, FrameWord(m_cost), nullptr);
        Button(BUTTON_STYLES, VN_TABARD_CHILD_ACCEPT, TEXT_ACCEPT, u"BtnAccept");
        Button(BUTTON_STYLES, VN_TABARD_CHILD_RANDOM, TEXT_RANDOM, u"BtnRandom");
        Button(BUTTON_STYLES, VN_TABARD_CHILD_CANCEL, TEXT_CANCEL, u"BtnCancel");
        // This comes after the children exist, because Randomize sends to the pickers and the
        // doll. A copied tabard equals the current one word for word, so the page then opens with
        // Accept disabled until something changes.
        if (current) {
            std::copy_n(current, VN_TABARD_WORDS, m_design.word);
            ShowDesign();
        } else {
            Randomize();
        }
        UpdateAccept();
        FrameApplyForm(m_frameId, u"VnGuildTabard-Full");
        FrameUpdateLayout(m_frameId);
    }

    void SetCamera(uint32_t mode) {
        const GmDollView view{mode, 0};
        FrameSendMsg(Child(VN_TABARD_CHILD_DOLL), AGENT_DOLL_MSG_VIEW, const_cast<GmDollView*>(&view), nullptr);
    }
    void ShowDesign() {
        FrameSendMsg(Child(VN_TABARD_CHILD_DOLL), AGENT_DOLL_MSG_EMBLEM, m_design.word, nullptr);
    }
    static constexpr int32_t kPickers[] = {VN_TABARD_CHILD_COLORS, VN_TABARD_CHILD_EMBLEMS, VN_TABARD_CHILD_PATTERNS};

    void Randomize() {
        // The colour picker randomizes without notifying the page, so the results are fetched here
        // with a second round of messages. The doll is then updated once, when m_design is
        // complete.
        for (int32_t picker : kPickers)
            FrameSendMsg(Child(picker), VN_TABARD_PICKER_MSG_RANDOMIZE, nullptr, nullptr);
        for (int32_t picker : kPickers)
            FrameSendMsg(Child(picker), VN_TABARD_PICKER_MSG_WRITE, &m_design, nullptr);
        ShowDesign();
        UpdateAccept();
    }

    // Works the button out from scratch, so it can be called after any change of gold, rank, guild
    // or design. Gold equal to the price is enough: at a price of 1000, 1000 carried passes and
    // 999 does not. Rank 4 is refused and rank 5 passes.
    void UpdateAccept() {
        const uint32_t* current = CurrentTabard();
        // Without a current tabard nothing counts as unchanged. Otherwise all seven words must
        // match, so a different pattern word alone makes the design buyable.
        const bool unchanged = current && std::equal(current, current + VN_TABARD_WORDS, m_design.word);
        const bool enable = !(m_flags & TRANSACTION_ISSUED) && GuildCliGetPlayerGuild() &&
                            GmGoldGetCarried() >= m_cost && GuildCliGetPlayerRank() > RANK_TOO_LOW && !unchanged;
        FrameEnable(Child(VN_TABARD_CHILD_ACCEPT), enable ? 1 : 0);
    }

    void Accept() {
        // The button goes off before the request is made. If the client does not send it, no
        // answer will come, so the flag stays clear and UpdateAccept brings the button back.
        FrameEnable(Child(VN_TABARD_CHILD_ACCEPT), 0);
        if (CharCliGuildSetTabard(m_cost, m_design.word))
            m_flags |= TRANSACTION_ISSUED;
        else
            UpdateAccept();
    }

    void Close() { FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr); }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            // Pickers return here whatever the notification, because the numbers belong to the
            // kind of control and must not be taken for a button click below.
            case VN_TABARD_CHILD_COLORS:
            case VN_TABARD_CHILD_EMBLEMS:
            case VN_TABARD_CHILD_PATTERNS:
                if (n.notifyId == VN_TABARD_PICKER_NOTIFY_CHANGED) {
                    // The sender alone is asked to write, so the other pickers' words stay as they
                    // were. The colour picker, for example, replaces words 0 to 2 and leaves 3 to
                    // 6.
                    FrameSendMsg(n.frameId, VN_TABARD_PICKER_MSG_WRITE, &m_design, nullptr);
                    ShowDesign();
                    UpdateAccept();
                }
                return;
            default: break;
        }
        if (n.notifyId != CTL_BTN_NOTIFY_CLICKED)
            return;
        switch (n.childCode) {
            case VN_TABARD_CHILD_ZOOM:
                m_zoom = !m_zoom;
                SetCamera(m_zoom ? CAMERA_NORMAL : CAMERA_ZOOMED);
                return;
            case VN_TABARD_CHILD_ACCEPT:
                if (!(m_flags & TRANSACTION_ISSUED))
                    Accept();
                return;
            case VN_TABARD_CHILD_RANDOM: Randomize(); return;
            case VN_TABARD_CHILD_CANCEL: Close(); return;
            default: return;
        }
    }

    // Each switch between the modes makes the page anew.
    void Restart(bool full) {
        // The old children go first because both forms use the codes of Help and Cancel. The
        // broadcasts are unregistered by the old m_mode, so that must happen before it is reset.
        // With the flag cleared, a late answer to an earlier request is ignored as long as no new
        // one is out.
        FrameDestroyChildren(m_frameId);
        if (m_mode == VN_TABARD_MODE_FULL)
            for (uint32_t msgId : kFullMessages)
                FrameUnregisterBroadcast(m_frameId, msgId);
        else
            FrameUnregisterBroadcast(m_frameId, UI_MSG_GUILD_JOINED);
        m_mode = VN_TABARD_MODE_NONE;
        m_flags = 0;
        m_design = {};
        if (full)
            StartFull();
        else
            StartEmpty();
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            case UI_MSG_GUILD_JOINED:
                if (m_mode == VN_TABARD_MODE_EMPTY && GuildCliGetPlayerGuild())
                    Restart(true);
                return;
            case UI_MSG_GUILD_CLEARED:
                if (m_mode == VN_TABARD_MODE_FULL && !GuildCliGetPlayerGuild())
                    Restart(false);
                return;
            case UI_MSG_GUILD_PLAYER_RANK:
            case UI_MSG_INVENTORY_GOLD:
                if (m_mode == VN_TABARD_MODE_FULL)
                    UpdateAccept();
                return;
            default: break;
        }
        // Just the two transaction messages get this far. Their data starts with the service,
        // which may be another one, so an answer counts only for this service and while a request
        // is out.
        if (!data || *static_cast<const uint32_t*>(data) != CHAR_TRANSACTION_GUILD_TABARD ||
            !(m_flags & TRANSACTION_ISSUED))
            return;
        // Cleared before UpdateAccept, which would otherwise keep the button disabled after a
        // refusal.
        m_flags &= ~TRANSACTION_ISSUED;
        if (msgId == UI_MSG_CHAR_TRANSACTION_DONE) {
            Close();
            return;
        }
        UpdateAccept();
        // Only a failure remains here, so the data can be read as the failure record.
        const auto& failed = *static_cast<const CharUiTransactionFailed*>(data);
        // An earlier error dialog goes first: two children of one code cannot stand.
        VnShowTransactionError(m_frameId, VN_TABARD_CHILD_ERROR,
                               TextEncodeId(VnTransactionErrorText(failed.service, failed.error)), true);
    }

    // The help across the top; the buttons along the bottom with the price above Accept;
    // the doll on the left with its zoom button, the pickers stacked on the right.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        FramePlaceInMargins(Child(VN_TABARD_CHILD_HELP),
                            FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, &margins,
                            nullptr);
        FrameMarginsShrink(GAP, FRAME_MARGINS_TOP, &margins);
        FrameMarginsParams button{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
        const FrameId accept = Child(VN_TABARD_CHILD_ACCEPT);
        // Cancel and Random are placed in this copy, so the margins keep their full height for
        // Accept, whose placing then takes the button row off them. The empty form has no Accept;
        // there Cancel is placed in the margins themselves.
        FrameRect row = margins;
        FramePlaceInMargins(Child(VN_TABARD_CHILD_CANCEL),
                            FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT | (accept ? 0 : FRAME_MARGINS_CONSUME_HEIGHT),
                            accept ? &row : &margins, &button);
        if (!accept)
            return;
        FramePlaceInMargins(Child(VN_TABARD_CHILD_RANDOM), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT, &row, &button);
        FramePlaceInMargins(accept, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_HEIGHT, &margins,
                            &button);
        FrameMarginsShrink(GAP, FRAME_MARGINS_BOTTOM, &margins);
        FramePlaceInMargins(Child(VN_TABARD_CHILD_GOLD), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_HEIGHT,
                            &margins, nullptr);
        FrameMarginsShrink(GAP, FRAME_MARGINS_BOTTOM, &margins);
        // With a width of 400 left the pickers get 200; with 600 they get 260.
        const float pickersWidth = std::min(PICKER_WIDTH, (margins.x1 - margins.x0) / 2);
        const float pickersX = margins.x1 - pickersWidth;
        const float height = margins.y1 - margins.y0;
        // The y axis grows upwards. With a height of 400 the emblems get 400 - 110 - 48 - 8 = 234:
        // counted from the bottom margin they fill 0 to 234, the patterns start at 238 and the
        // colours at 290. A page too low for the fixed pickers gives the emblems zero, not a
        // negative height.
        const float emblemsHeight = std::max(0.0f, height - COLORS_HEIGHT - PATTERNS_HEIGHT - 2 * GAP);
        float y = margins.y1 - COLORS_HEIGHT;
        FrameSetRect(Child(VN_TABARD_CHILD_COLORS), Coord2f{pickersX, y}, Coord2f{pickersWidth, COLORS_HEIGHT});
        y -= GAP + PATTERNS_HEIGHT;
        FrameSetRect(Child(VN_TABARD_CHILD_PATTERNS), Coord2f{pickersX, y}, Coord2f{pickersWidth, PATTERNS_HEIGHT});
        FrameSetRect(Child(VN_TABARD_CHILD_EMBLEMS), Coord2f{pickersX, margins.y0},
                     Coord2f{pickersWidth, emblemsHeight});
        const Coord2f dollSize{std::max(0.0f, pickersX - GAP - margins.x0), height};
        FrameSetRect(Child(VN_TABARD_CHILD_DOLL), Coord2f{margins.x0, margins.y0}, dollSize);
        // Lies over the top left corner of the doll's rectangle and takes no room from it.
        FrameSetRect(Child(VN_TABARD_CHILD_ZOOM), Coord2f{margins.x0, margins.y1 - ZOOM_SIDE},
                     Coord2f{ZOOM_SIDE, ZOOM_SIDE});
    }
};

}  // namespace

uintptr_t VnGuildTabardProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_GUILD_JOINED:
        case UI_MSG_GUILD_CLEARED:
        case UI_MSG_GUILD_PLAYER_RANK:
        case UI_MSG_INVENTORY_GOLD:
        case UI_MSG_CHAR_TRANSACTION_FAILED:
        case UI_MSG_CHAR_TRANSACTION_DONE:
            UiCtlInstanceGet<CVnGuildTabard>(hdr)->OnUiMessage(hdr->msgId, data);
            return 0;
        case VN_TABARD_MSG_GET_DESIGN:
            // A query without a result pointer is ignored; otherwise the whole design is copied
            // out, so the asker holds no pointer into the page.
            if (result)
                *static_cast<VnTabard*>(result) = UiCtlInstanceGet<CVnGuildTabard>(hdr)->m_design;
            return 0;
        case VN_TABARD_MSG_GET_MODE:
            if (result)
                *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CVnGuildTabard>(hdr)->m_mode;
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnGuildTabard>(hdr, data, result);
}
