/*
 * Runs the small controls of the party UI: the kick, leave and search buttons, the invite button,
 * the row that switches the party's mode, and the icons of the player's own flag. Every control is
 * a frame procedure that answers the messages it cares about and hands the others to a base
 * control. The party client holds the real state; broadcasts and messages from the parent make a
 * control read it again, and a press goes out as a request or as a notification to the parent.
 * Image lists belong to a frame class, not to a frame: they are created at class init, shared by
 * its frames and closed at class shutdown.
 */
#include "Ui/Game/Party/PtButtons.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliRequest.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Party/PtUtil.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

namespace {

// Stands for "no tip" in CPtPartyButton: the cached tip starts with it, so a type without a tip
// text never sets one.
constexpr uint32_t TEXT_NONE = 100298;
constexpr uint32_t TEXT_KICK = 1209;
constexpr uint32_t TEXT_KICK_INVITE = 1211;
constexpr uint32_t TEXT_KICK_HERO = 51805;
constexpr uint32_t TEXT_KICK_NOT_LEADER = 51806;
constexpr uint32_t TEXT_LEAVE = 1212;
constexpr uint32_t TEXT_LEAVE_TIP = 39942;
constexpr uint32_t TEXT_SEARCH = 57810;
constexpr uint32_t TEXT_SEARCH_TIP = 52266;
constexpr uint32_t TEXT_INVITE_TIP = 68602;
constexpr uint32_t TEXT_MODE_ALT = 61769;
constexpr uint32_t TEXT_MODE_NORMAL = 64897;
constexpr uint32_t BUTTON_STYLE_ADDED = 0x40000;
constexpr uint32_t BUTTON_CLASS_FLAGS = 3;
constexpr uint32_t ROW_CHILD_STYLES = 0x300;
constexpr uint32_t PLACE_ROW = 134;

// The mode images and the party icons: 22 x 22 images.
constexpr uint32_t ART_MODES = 293027;
constexpr uint32_t ART_PARTY_ICONS = 301079;
constexpr uint32_t LIST_FORMAT = 2, LIST_TEXTURE_OP = 7, LIST_LAYER_FLAGS = 18;
// Indices into the party icon list, which is created with 21 images, so the highest valid index is
// 20.
constexpr uint32_t ICON_INVITE = 6, ICON_INVITE_PRESSED = 7, ICON_INVITE_DISABLED = 8;
// These combine by addition: images 0 to 2 are idle, active and disabled for mode 0, and 3 to 5
// are the same three for mode 1. That fills the list of 6 images.
constexpr uint32_t MODE_IMAGE_ACTIVE = 1, MODE_IMAGE_DISABLED = 2, MODE_IMAGE_ALT_OFFSET = 3;
constexpr float INVITE_SIZE = 22;
constexpr float MODE_SIZE = 24;
// A mode button's own refresh (the row sends it).
constexpr uint32_t MODE_BUTTON_MSG_REFRESH = 95;

// Shared by every frame of the mode button class and the invite button class. Each is null outside
// the span between class init and class shutdown, and class init asserts that.
HFrameImageList s_modeImages;
HFrameImageList s_partyIcons;

// The flag menu icons' own lists: the party icons again, their backgrounds and the highlight.
constexpr uint32_t ART_ICON_BACKGROUNDS = 293022;
constexpr uint32_t ART_HIGHLIGHT = 152636;
constexpr uint32_t ICON_FLAG_SET = 19, ICON_FLAG_CLEAR = 20;
// The background is chosen by enabled state and draw kind, not by the player's flag.
constexpr uint32_t BACKGROUND_DISABLED = 0, BACKGROUND_ON = 1, BACKGROUND_OFF = 2;
constexpr uint32_t TEXT_FLAG_SET = 65933, TEXT_FLAG_CLEAR = 68603;
constexpr float FLAG_ICON_SIZE = 23;
HFrameImageList s_flagIcons;
HFrameImageList s_flagBackgrounds;
HFrameImageList s_flagHighlight;

// Sets the text with the given id as the frame's tip. The size is in bytes and counts the
// terminator: a coded text of 3 units is passed as (3 + 1) * 2 = 8 bytes.
void SetTip(FrameId frame, uint32_t textId) {
    const char16_t* coded = TextEncodeId(textId);
    FrameSetTip(frame, 0, UiTipTextProc, const_cast<char16_t*>(coded),
                static_cast<uint32_t>((StrLen(coded) + 1) * sizeof(char16_t)));
}

// ---- Party buttons ---------------------------------------------------------------------

struct CPtPartyButton {
    FrameId frameId = 0;
    uint32_t type = 0;
    // A copy of the last selection the parent sent. Only the kick button acts on it; it is invalid
    // until a selection arrives and again after a kick.
    PtSelection selection{};
    // The text id last given to the frame, kept so that an unchanged tip is not set again and can
    // be reported to the parent.
    uint32_t tip = TEXT_NONE;

    // Brings the kick button in line with the lock and the selection. It is hidden while the party
    // is locked, and otherwise enabled only when PtUtilCanAct accepts the selected member.
    void UpdateRemove() {
        if (type != PARTY_BUTTON_KICK)
            return;
        const bool locked = PartyCliIsLocked();
        FrameShow(frameId, !locked);
        // Sent after FrameShow, so a parent that reacts by laying out its buttons sees the new
        // visibility.
        FrameNotifyParent(frameId, PT_BUTTON_NOTIFY_VISIBILITY, nullptr, nullptr);
        FrameEnable(frameId, !locked && PtUtilCanAct(selection));
        // Must follow FrameEnable, because TipText reads the frame's enabled state to choose
        // between the plain text and the reason for being disabled.
        UpdateTip();
    }

    // Shows the leave button only when there is a party to leave and it is not locked.
    void UpdateLeave() {
        if (type != PARTY_BUTTON_LEAVE)
            return;
        // Henchmen, players and heroes count alike. A player alone gives 1 and hides the button; a
        // player with one hero gives 0 + 1 + 1 = 2 and shows it.
        const uint32_t members =
            PartyCliGetHenchmanCount(0) + PartyCliGetPlayerCount(0) + PartyCliGetHeroCount(0);
        FrameShow(frameId, members >= 2 && !PartyCliIsLocked());
        FrameNotifyParent(frameId, PT_BUTTON_NOTIFY_VISIBILITY, nullptr, nullptr);
        UpdateTip();
    }

    // Chooses the tip for the current state. Leave and search have fixed texts; kick first looks
    // at whether the button is enabled and then at why it is not.
    uint32_t TipText() const {
        switch (type) {
            case PARTY_BUTTON_LEAVE: return TEXT_LEAVE_TIP;
            case PARTY_BUTTON_SEARCH: return TEXT_SEARCH_TIP;
            case PARTY_BUTTON_KICK: break;
            default: return TEXT_NONE;
        }
        // An enabled kick button names its action: withdrawing an outgoing invitation has a text
        // of its own, and every other selection uses the ordinary kick text.
        if (FrameIsEnabled(frameId))
            return selection.valid && selection.memberType == MEMBER_TYPE_INVITE_OUT ? TEXT_KICK_INVITE : TEXT_KICK;
        // From here on the button is disabled. With nothing selected there is no member to
        // explain, so the plain text stays.
        if (!selection.valid)
            return TEXT_KICK;
        // Tested before the leader check, so a hero that can't be kicked gets the hero text
        // whether or not the player leads.
        if (selection.memberType == MEMBER_TYPE_HERO)
            return TEXT_KICK_HERO;
        // The player's own row while leading explains nothing more.
        if (selection.memberType == MEMBER_TYPE_PLAYER && PartyCliIsLeader())
            return TEXT_KICK;
        return TEXT_KICK_NOT_LEADER;
    }

    void UpdateTip() {
        const uint32_t text = TipText();
        if (text == tip)
            return;
        tip = text;
        SetTip(frameId, text);
    }

    // Carries out the button's action, for a click as well as for PT_BUTTON_MSG_PRESS. The parent
    // is told first, while the selection is still the one being acted on.
    void Press() {
        FrameNotifyParent(frameId, PT_BUTTON_NOTIFY_PRESSED, nullptr, nullptr);
        switch (type) {
            case PARTY_BUTTON_KICK:
                // Without a valid selection a press only notifies the parent.
                if (selection.valid) {
                    PtUtilKick(selection);
                    // Dropping the selection keeps a second press from kicking the same member
                    // again. UpdateRemove then recomputes the enabled state and the tip for the
                    // empty selection.
                    selection = {};
                    UpdateRemove();
                }
                break;
            case PARTY_BUTTON_LEAVE:
                PartyCliLeave();
                // Leaving the party also sends a separate hero kick request, after the leave
                // request.
                CharCliHeroKick(HEROES);
                break;
            case PARTY_BUTTON_SEARCH: FrameBroadcast(UI_MSG_PARTY_SEARCH_SHOW, nullptr, nullptr); break;
            default: break;
        }
    }

    // Maps a broadcast to the parts that depend on it. A new leader changes what may be kicked,
    // while the lock hides both kick and leave.
    void OnUiMessage(uint32_t msgId) {
        switch (msgId) {
            case UI_MSG_PARTY_LEADER: UpdateRemove(); break;
            // Nothing is recomputed when the search window opens or closes; the button is only
            // drawn again.
            case UI_MSG_PARTY_SEARCH_OPENED:
            case UI_MSG_PARTY_SEARCH_CLOSED: FrameInvalidate(frameId); break;
            case UI_MSG_PARTY_LOCK_CHANGED:
                UpdateLeave();
                UpdateRemove();
                break;
            // The remaining registered messages are members joining or going, which change the
            // count UpdateLeave tests. A message newly added to kPartyButtonMessages lands here
            // too unless it gets its own case.
            default: UpdateLeave(); break;
        }
    }
};

uint32_t LabelOf(uint32_t type) {
    switch (type) {
        case PARTY_BUTTON_KICK: return TEXT_KICK;
        case PARTY_BUTTON_LEAVE: return TEXT_LEAVE;
        case PARTY_BUTTON_SEARCH: return TEXT_SEARCH;
        default: return TEXT_NONE;
    }
}

// Every party button registers for this whole list whatever its type; the type checks in the
// Update methods drop what doesn't concern it.
constexpr uint32_t kPartyButtonMessages[] = {
    UI_MSG_PARTY_HENCHMAN_ADD, UI_MSG_PARTY_HENCHMAN_REMOVE, UI_MSG_PARTY_HERO_ADD,    UI_MSG_PARTY_HERO_REMOVE,
    UI_MSG_PARTY_LEADER,       UI_MSG_PARTY_PLAYER_ADD,      UI_MSG_PARTY_PLAYER_REMOVE, UI_MSG_PARTY_LOCK_CHANGED,
    UI_MSG_PARTY_SEARCH_OPENED, UI_MSG_PARTY_SEARCH_CLOSED,
};

// ---- Mode buttons ---------------------------------------------------------------------

void ShowModeImage(FrameId button, uint32_t mode) {
    FrameSendMsg(button, CTL_BTN_MSG_SET_IMAGE_INDEX, PtWord(PtModeButtonImage(mode)), nullptr);
}

// Brings the row in line with the party's current mode: the text, then both buttons. The layout is
// invalidated last because the two mode texts can differ in width.
void RefreshModeRow(FrameId row) {
    const FrameId text = FrameGetChild(row, 2);
    FrameSendMsg(text, CTL_TEXT_MSG_SET_CODED_TEXT,
                 const_cast<char16_t*>(TextEncodeId(PartyCliIsAltMode() ? TEXT_MODE_ALT : TEXT_MODE_NORMAL)), nullptr);
    // The buttons get a message of their own since they don't register for a mode change; they
    // learn of it only through this refresh.
    for (int32_t code : {0, 1})
        FrameSendMsg(FrameGetChild(row, code), MODE_BUTTON_MSG_REFRESH, nullptr, nullptr);
    FrameInvalidateLayout(row);
}

// Serves both layout and measuring, so the measured size comes from the same order and placement
// as the real layout. With occupied set it only measures; without it the children are placed.
void PlaceModeRow(FrameId row, FrameRect* margins, Coord2f* occupied) {
    // The order sets the sequence in the row: child 1 (mode 0), child 0 (mode 1), then the text.
    // The same margins are passed to each call in turn.
    for (int32_t code : {1, 0, 2}) {
        const FrameId child = FrameGetChild(row, code);
        if (!child)
            continue;
        if (occupied)
            FrameMeasureInMargins(child, PLACE_ROW, margins, occupied, nullptr);
        else
            FramePlaceInMargins(child, PLACE_ROW, margins, nullptr);
    }
}

}  // namespace

// ---- Flag menu icons ---------------------------------------------------------------------

namespace {

// State of one flag icon. Entry 0 is the icon on the button and follows the player's flag; entries
// 1 and 2 are the fixed "set" and "clear" choices. The tip stays 0 until the first draw of entry
// 0.
struct CPtFlagIcon {
    uint32_t entry = 0;
    uint32_t tip = 0;
};

bool OwnFlagSet() {
    return PartyCliIsPlayerFlag1(0, MissionCliGetPlayerId());
}

// Draws one layer of the icon. PtPlayerFlagIconImage decides which list and index the layer uses;
// this function maps the list code to the handle and adds the image.
void DrawFlagIcon(FrameId self, CPtFlagIcon& icon, const FrameAddElementMsg& add) {
    const bool flag = OwnFlagSet();
    const PtFlagIconImage image = PtPlayerFlagIconImage(add.kind, icon.entry, flag, FrameIsEnabledInTree(self));
    // The button's icon tells what its flag is now.
    if (icon.entry == 0 && (add.kind == 4 || add.kind == 5)) {
        // The tip is updated while drawing because a flag broadcast only invalidates the frame.
        // The cached id keeps repeated draws from setting the same tip again.
        const uint32_t tip = flag ? TEXT_FLAG_SET : TEXT_FLAG_CLEAR;
        if (tip != icon.tip) {
            icon.tip = tip;
            SetTip(self, tip);
        }
    }
    HFrameImageList list = nullptr;
    switch (image.list) {
        case PT_FLAG_LIST_ICONS: list = s_flagIcons; break;
        case PT_FLAG_LIST_BACKGROUNDS: list = s_flagBackgrounds; break;
        case PT_FLAG_LIST_HIGHLIGHT: list = s_flagHighlight; break;
        default: return;
    }
    if (list)
        FrameAddContentImage(self, add.rect, list, image.index, add.layer, add.outModel);
}

}  // namespace

// Pure choice of the image for a draw kind, without touching a frame. For example, kind 4 with
// entry 0 and the flag set gives icon 19, and entry 2 gives icon 20 whatever the flag is.
PtFlagIconImage PtPlayerFlagIconImage(uint32_t kind, uint32_t entry, bool flagSet, bool enabled) {
    switch (kind) {
        case 1:
        case 2:
            // Only the button's icon has a background here; the menu entries add no image for
            // these kinds.
            if (entry != 0)
                return {PT_FLAG_LIST_NONE, 0};
            // Disabled wins over the kind. When enabled, kind 1 gives image 2 and kind 2 gives
            // image 1.
            return {PT_FLAG_LIST_BACKGROUNDS, !enabled ? BACKGROUND_DISABLED : kind == 1 ? BACKGROUND_OFF : BACKGROUND_ON};
        case 3: return {PT_FLAG_LIST_HIGHLIGHT, 0};
        case 4:
        case 5:
            // Guards the choice below, which treats every entry other than 0 and 1 as "clear".
            ASSERTMSG(entry <= 2, "offset != (unsigned)-1");
            if (entry == 0)
                return {PT_FLAG_LIST_ICONS, flagSet ? ICON_FLAG_SET : ICON_FLAG_CLEAR};
            return {PT_FLAG_LIST_ICONS, entry == 1 ? ICON_FLAG_SET : ICON_FLAG_CLEAR};
        default: return {PT_FLAG_LIST_NONE, 0};
    }
}

// Frame procedure of the flag icons. Class messages are answered in the first switch, before the
// per-frame state is read, as they concern the shared lists and not one icon.
uintptr_t PtPlayerFlagIconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            // The toggle icon takes the entry as its item value.
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlToggleIconProc;
            return 0;
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_flagIcons, "!sm_buttonImageList");
            ASSERTMSG(!s_flagBackgrounds, "!sm_backgroundImageList");
            ASSERTMSG(!s_flagHighlight, "!sm_highlightImageList");
            s_flagIcons = FrameImageListCreateFromArt(LIST_FORMAT, LIST_TEXTURE_OP, LIST_LAYER_FLAGS, Coord2u{22, 22},
                                                      Coord2u{256, 64}, UiArtName(ART_PARTY_ICONS), 21);
            s_flagBackgrounds = FrameImageListCreateFromArt(19, LIST_TEXTURE_OP, LIST_LAYER_FLAGS, Coord2u{24, 24},
                                                            Coord2u{64, 64}, UiArtName(ART_ICON_BACKGROUNDS), 3);
            s_flagHighlight = FrameImageListCreateFromArt(21, 14, 0x100000, Coord2u{32, 32}, Coord2u{32, 32},
                                                          UiArtName(ART_HIGHLIGHT), 1);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            for (HFrameImageList* list : {&s_flagIcons, &s_flagBackgrounds, &s_flagHighlight}) {
                // Clearing each handle after closing it lets the assertions of a later class init
                // hold.
                HandleCloseSafe(*list);
                *list = nullptr;
            }
            return 0;
        default: break;
    }
    auto* self = hdr->param ? static_cast<CPtFlagIcon*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            // The state is stored before the base procedure runs, so a message that reaches this
            // frame during base creation already finds it.
            self = new CPtFlagIcon{PtWordOf(*static_cast<void* const*>(data))};
            *hdr->param = self;
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            // The button's icon leaves the clicks to the button under it.
            if (self->entry == 0)
                FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_PARTY_PLAYER_FLAG1);
            return answer;
        }
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_ADD_ELEMENT:
            if (self)
                DrawFlagIcon(hdr->frameId, *self, *static_cast<const FrameAddElementMsg*>(data));
            return 0;
        case UI_MSG_PARTY_PLAYER_FLAG1: {
            const auto* msg = static_cast<const UiMsgPartyPlayer*>(data);
            // The broadcast covers any player of the party, but the icon shows only the player's
            // own flag, so changes of others cause no redraw.
            if (msg && msg->entry && msg->entry->playerId == MissionCliGetPlayerId())
                FrameInvalidate(hdr->frameId);
            return 0;
        }
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{FLAG_ICON_SIZE, FLAG_ICON_SIZE};
            return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

// Image for the button of the given mode. With mode 0 active, button 0 shows 1; button 1 shows 0 +
// 3 = 3 for a leader in an unlocked party, and 2 + 3 = 5 otherwise. The active mode is tested
// first, so its button never looks disabled.
uint32_t PtModeButtonImage(uint32_t mode) {
    uint32_t image = 0;
    if ((PartyCliIsAltMode() ? 1u : 0u) == mode)
        image = MODE_IMAGE_ACTIVE;
    else if (!PartyCliIsLeader() || PartyCliIsLocked())
        image = MODE_IMAGE_DISABLED;
    return mode == 1 ? image + MODE_IMAGE_ALT_OFFSET : image;
}

// Disabled takes precedence, so a button disabled while held down doesn't keep the pressed image.
uint32_t PtInviteButtonImage(bool enabled, bool pressed) {
    if (!enabled)
        return ICON_INVITE_DISABLED;
    return pressed ? ICON_INVITE_PRESSED : ICON_INVITE;
}

// Frame procedure of the kick, leave and search buttons. The create parameter is the button type,
// which also selects the label handed to the base button at class create.
uintptr_t PtPartyButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* self = hdr->param ? static_cast<CPtPartyButton*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto* msg = static_cast<FrameClassCreateMsg*>(data);
            *msg->baseProc = UiCtlBtnProc;
            *msg->styles |= BUTTON_STYLE_ADDED;
            *msg->baseFlags = BUTTON_CLASS_FLAGS;
            *msg->baseCreateParam = const_cast<char16_t*>(TextEncodeId(LabelOf(PtWordOf(msg->createParam))));
            return 0;
        }
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            const uint32_t type = PtWordOf(*static_cast<void* const*>(data));
            ASSERTMSG(type < PARTY_BUTTON_TYPES, "m_type < PARTY_BUTTON_TYPES");
            self = new CPtPartyButton{hdr->frameId, type};
            *hdr->param = self;
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            // The first two return at once for other types. The last call is what gives the search
            // button its tip, since neither of the others serves it.
            self->UpdateRemove();
            self->UpdateLeave();
            self->UpdateTip();
            for (uint32_t msgId : kPartyButtonMessages)
                FrameRegisterBroadcast(hdr->frameId, msgId);
            return answer;
        }
        case FRAME_MSG_DESTROY:
            // The parameter is cleared before the base procedure runs, so messages sent during its
            // teardown go straight to the base instead of to deleted state.
            delete self;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!self)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case PT_BUTTON_MSG_SELECTION:
            // A null pointer clears the selection. The value is copied, so the sender's structure
            // need not outlive the message.
            self->selection = data ? *static_cast<const PtSelection*>(data) : PtSelection{};
            self->UpdateRemove();
            return 0;
        case PT_BUTTON_MSG_PRESS: self->Press(); return 0;
        case PT_BUTTON_MSG_GET_TIP: *static_cast<uintptr_t*>(result) = self->tip; return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* n = static_cast<const FrameNotifyMsg*>(data);
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            if (n && n->notifyId == CTL_BTN_NOTIFY_CLICKED)
                self->Press();
            return answer;
        }
        default:
            if (hdr->msgId >= FRAME_UI_MSG)
                self->OnUiMessage(hdr->msgId);
            return FrameCallBaseProc(hdr, data, result);
    }
}

// Frame procedure of the invite button. It keeps no state of its own: the image is derived from
// the base button each time, and a press is only reported to the parent, which has to do the
// inviting.
uintptr_t PtInviteButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlBtnProc;
            *static_cast<FrameClassCreateMsg*>(data)->baseCreateParam = nullptr;
            return 0;
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_partyIcons, "!sm_buttonImageList");
            s_partyIcons = FrameImageListCreateFromArt(LIST_FORMAT, LIST_TEXTURE_OP, LIST_LAYER_FLAGS, Coord2u{22, 22},
                                                       Coord2u{256, 64}, UiArtName(ART_PARTY_ICONS), 21);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_partyIcons);
            s_partyIcons = nullptr;
            return 0;
        case FRAME_MSG_CREATE: {
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            FrameSendMsg(hdr->frameId, CTL_BTN_MSG_SET_IMAGE_LIST, s_partyIcons, nullptr);
            FrameSendMsg(hdr->frameId, CTL_BTN_MSG_SET_IMAGE_INDEX, PtWord(PtInviteButtonImage(true, false)), nullptr);
            SetTip(hdr->frameId, TEXT_INVITE_TIP);
            return answer;
        }
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_UP: {
            // The base handles the event first, so the enabled and pushed states read below are
            // the new ones. Read earlier, they would leave the image one event behind.
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            uintptr_t pushed = 0;
            FrameSendMsg(hdr->frameId, CTL_BTN_MSG_GET_PUSHED, nullptr, &pushed);
            const uint32_t image = PtInviteButtonImage(FrameIsEnabled(hdr->frameId), pushed != 0);
            FrameSendMsg(hdr->frameId, CTL_BTN_MSG_SET_IMAGE_INDEX, PtWord(image), nullptr);
            return answer;
        }
        case PT_BUTTON_MSG_PRESS: FrameNotifyParent(hdr->frameId, PT_BUTTON_NOTIFY_PRESSED, nullptr, nullptr); return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* n = static_cast<const FrameNotifyMsg*>(data);
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            if (n && n->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotifyParent(hdr->frameId, PT_BUTTON_NOTIFY_PRESSED, nullptr, nullptr);
            return answer;
        }
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{INVITE_SIZE, INVITE_SIZE};
            return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

// Frame procedure of the row with two mode buttons and the name of the current mode. The owner
// sends PT_MODE_ROW_MSG_REFRESH when the mode changes, and the row passes it on to its buttons.
uintptr_t PtModeRowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Child codes and modes run opposite ways: child 0 gets mode 1 and child 1 gets mode
            // 0.
            FrameCreate(hdr->frameId, ROW_CHILD_STYLES, 0, PtModeButtonProc, PtWord(1), nullptr);
            FrameCreate(hdr->frameId, ROW_CHILD_STYLES, 1, PtModeButtonProc, PtWord(0), nullptr);
            FrameCreate(hdr->frameId, ROW_CHILD_STYLES, 2, CtlTextProc, nullptr, nullptr);
            // Needs the three children above, as it sends messages to each of them.
            RefreshModeRow(hdr->frameId);
            break;
        case PT_MODE_ROW_MSG_REFRESH: RefreshModeRow(hdr->frameId); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = static_cast<const FrameLayoutMsg*>(data);
            FrameRect margins{0, 0, layout->width, layout->height};
            PlaceModeRow(hdr->frameId, &margins, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* measure = static_cast<const FrameMeasureMsg*>(data);
            FrameRect margins{0, 0, measure->width, measure->height};
            Coord2f occupied{};
            PlaceModeRow(hdr->frameId, &margins, &occupied);
            *measure->size = occupied;
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Frame procedure of one mode button. Its mode, 0 or 1, is its create parameter and is kept as the
// frame's user data, so no state has to be allocated or freed.
uintptr_t PtModeButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlBtnProc;
            *static_cast<FrameClassCreateMsg*>(data)->baseCreateParam = nullptr;
            return 0;
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_modeImages, "!sm_buttonImageList");
            s_modeImages = FrameImageListCreateFromArt(LIST_FORMAT, LIST_TEXTURE_OP, LIST_LAYER_FLAGS, Coord2u{22, 22},
                                                       Coord2u{128, 64}, UiArtName(ART_MODES), 6);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_modeImages);
            s_modeImages = nullptr;
            return 0;
        case FRAME_MSG_CREATE: {
            const uint32_t mode = PtWordOf(*static_cast<void* const*>(data));
            // Stored before the base creation, so a refresh arriving during it would already read
            // the right mode.
            FrameSetUserData(hdr->frameId, mode);
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            FrameSendMsg(hdr->frameId, CTL_BTN_MSG_SET_IMAGE_LIST, s_modeImages, nullptr);
            ShowModeImage(hdr->frameId, mode);
            SetTip(hdr->frameId, mode == 1 ? TEXT_MODE_ALT : TEXT_MODE_NORMAL);
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_PARTY_LOCK_CHANGED);
            return answer;
        }
        case MODE_BUTTON_MSG_REFRESH:
        case UI_MSG_PARTY_LOCK_CHANGED:
            ShowModeImage(hdr->frameId, FrameGetUserData(hdr->frameId));
            // The refresh is a private message and ends here, while the lock broadcast also goes
            // on to the base button.
            return hdr->msgId == MODE_BUTTON_MSG_REFRESH ? 0 : FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_MOUSE_DOWN:
            // The server decides whether the party's mode changes.
            if (static_cast<const FrameMouseMsg*>(data)->button == 0)
                PartyCliSetAltMode(FrameGetUserData(hdr->frameId));
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{MODE_SIZE, MODE_SIZE};
            return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}
