// The mercenary roster: see GmMercenaryRoster.h.
#include "Ui/Game/Mercenary/GmMercenaryRoster.h"

#include <algorithm>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliStat.h"
#include "Char/Composite/CpsPlayer.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/GmNameConfirm.h"
#include "Ui/Game/HairStyle/HairStyle.h"
#include "Ui/Game/Trade/GmTradeCart.h"
#include "Ui/UiApi.h"
#include "Ui/UiGameOps.h"

namespace {

constexpr uint32_t TEXT_RELEASE = 93651, TEXT_CANCEL = 24, TEXT_CREATE = 93650, TEXT_PROMPT = 93646;
constexpr uint32_t TEXT_OK = 448, TEXT_LITERAL = 8;
// Indexed by chatter number. The ids rise by 16 up to entry 9 (93879), then jump to 93927 and
// 93943 and fall back to 93895 and 93911, so they cannot be computed from a base and a step.
constexpr uint32_t CHATTER_TEXTS[GMMERC_CHATTERS] = {93735, 93751, 93767, 93783, 93799, 93815, 93831,
                                                     93847, 93863, 93879, 93927, 93943, 93895, 93911};
constexpr uint32_t BUTTON_STYLES = 0x40000, PREVIEW_STYLES = 0x1040, SPINNER_STYLES = CTL_SCROLL_STYLE_BUTTONS_ONLY;
constexpr uint32_t PICKER_STYLES = 0xA000, ICON_STYLES = 0x1040, CONFIRM_STYLES = 0x30;
constexpr uint32_t STYLE_TEXT = 0x300, STYLE_EDIT = 0x2C300, STYLE_OK = 0x44300, STYLE_CONFIRM_CANCEL = 0x42300;
constexpr uint32_t CONFIRM_TEXT_STYLE = 8;
constexpr uint32_t DEFAULT_DYE = 43;
constexpr uint32_t APPEARANCE_FLAG_SLOT_7 = 0x10, APPEARANCE_FLAG_SLOT_8 = 0x40;
constexpr uint32_t TIMER_FADE = 0;
constexpr uint32_t MSG_GET_STATE = 120;  // result: GmMercenaryState*

// The pool record of a slot's hero when it holds a mercenary.
const CharHeroData* Mercenary(uint32_t slot) {
    // Null comes back for a slot past the last, for a hero without data and for a record whose
    // ownerSlot is 0, so callers need to test only the pointer. The range test runs first and
    // keeps a bad slot from turning into some other hero's id.
    const CharHeroData* data = slot < GMMERC_SLOTS ? CharCliHeroGetData(GMMERC_HERO_FIRST + slot) : nullptr;
    return data && data->ownerSlot ? data : nullptr;
}

std::u16string NameOf(const CharHeroData& data) {
    return std::u16string(data.ownerName, StrLen(data.ownerName));
}

// Null without a player id, so callers must test the pointer before reading the name.
const char16_t* OwnName() {
    const uint32_t player = MissionCliGetPlayerId();
    return player ? CharCliPlayerGetSecondName(player) : nullptr;
}

// Decides by name: the player counts as a mercenary when one slot's owner name equals the player's
// second name exactly. A missing or empty own name answers false before the pool is searched, so
// it cannot match a record with an empty name.
bool OwnIsMercenary() {
    const char16_t* own = OwnName();
    if (!own || !*own)
        return false;
    for (uint32_t slot = 0; slot < GMMERC_SLOTS; ++slot)
        if (const CharHeroData* data = Mercenary(slot); data && NameOf(*data) == own)
            return true;
    return false;
}

uint32_t OwnAppearance() {
    CpsSummary summary{};
    UiGameGetOps()->controlledSummary(&summary);
    return summary.appearance;
}

// A doll dressed as a slot's mercenary, or as the player for an empty slot.
void Dress(FrameId doll, uint32_t slot, bool emptyAsPlayer) {
    FrameSendMsg(doll, GMDOLL_MSG_SHOW, nullptr, nullptr);
    // The body is the player's own appearance in both cases; only the items put on it differ
    // between a mercenary and an empty slot.
    FrameSendMsg(doll, GMDOLL_MSG_APPEARANCE, FrameWord(OwnAppearance()), nullptr);
    if (const CharHeroData* data = Mercenary(slot)) {
        // Every slot is emptied first, because the loop below sends only the looks that are set
        // and would otherwise leave pieces of the previous outfit on the doll.
        for (uint32_t s = 0; s < DOLL_SLOTS; ++s) {
            GmDollItem none{0, s, 0};
            FrameSendMsg(doll, GMDOLL_MSG_SET_ITEM, &none, nullptr);
        }
        for (uint32_t i = 0; i < CHAR_HERO_LOOKS; ++i) {
            if (!data->looks[i])
                continue;
            // A look packs two values in one word: 0x0002012C gives 0x12C (300) from the low 16
            // bits and 2 from the high 16. A dye of 0 is replaced by DEFAULT_DYE.
            GmDollCompositeItem item{data->looks[i] & 0xFFFF, data->dyes[i] ? data->dyes[i] : DEFAULT_DYE,
                                     data->looks[i] >> 16};
            FrameSendMsg(doll, GMDOLL_MSG_COMPOSITE_ITEM, &item, nullptr);
        }
        return;
    }
    const uint32_t flags = CharCliGetAppearanceFlags();
    // Without a player inventory the owner is 0, and the loop below then sends item 0 for each
    // slot it visits.
    const uint32_t owner = ItemCliHasPlayerInventory() ? ItemCliGetInventoryAgent() : 0;
    for (uint32_t s = 0; s < DOLL_SLOTS; ++s) {
        // Slots 0 and 1 are not sent for an empty mercenary slot; 7 and 8 are sent only while
        // their appearance flag is set.
        if (s <= 1 || (s == 7 && !(flags & APPEARANCE_FLAG_SLOT_7)) || (s == 8 && !(flags & APPEARANCE_FLAG_SLOT_8)))
            continue;
        bool shown = false;
        // An equipped item that is not to be shown is sent as 0, the same as no item. With
        // emptyAsPlayer false the lookup is skipped altogether, so the doll gets no items from the
        // player.
        const uint32_t item = emptyAsPlayer && owner ? ItemCliGetEquippedItem(owner, s, &shown) : 0;
        GmDollItem set{shown ? item : 0, s, 0};
        FrameSendMsg(doll, GMDOLL_MSG_SET_ITEM, &set, nullptr);
    }
}

void SetOpacity(FrameId doll, float opacity) {
    FrameSendMsg(doll, GMDOLL_MSG_OPACITY, &opacity, nullptr);
}

// ---- The roster ----

struct Roster {
    FrameId frame = 0;
    uint32_t slot = 0;
    // Index into CHATTER_TEXTS. It belongs to the window, not to a slot, so it survives a change
    // of selection.
    uint32_t chatter = 0;
    uint32_t slotCount = GMMERC_SLOTS;
};

FrameId Child(const Roster& r, int32_t code) {
    return FrameGetChild(r.frame, code);
}

// A step of 0 leaves the number as it is and only writes its text, which is how OnCreate shows the
// first one.
void SetChatter(Roster& r, int32_t step) {
    r.chatter = GmMercenaryStepChatter(r.chatter, step);
    CtlTextMlSetCodedText(Child(r, GMMERC_CHILD_CHATTER), TextEncodeId(GmMercenaryChatterText(r.chatter)));
}

// Shows one of three states. A held slot shows its mercenary's name and enables release. An empty
// slot offers the chatter choice and creation, but only while the player is not a mercenary
// already; otherwise it shows the taken text and enables neither button.
void SelectSlot(Roster& r, uint32_t index) {
    // An index at or past slotCount selects slot 0, so r.slot stays usable as an offset from
    // GMMERC_HERO_FIRST.
    r.slot = index >= r.slotCount ? 0 : index;
    FrameSendMsg(Child(r, GMMERC_CHILD_PREVIEW), GMMERC_PREVIEW_MSG_SLOT, FrameWord(r.slot), nullptr);
    FrameSendMsg(Child(r, GMMERC_CHILD_PICKER), GMMERC_PICKER_MSG_SELECT, FrameWord(r.slot), nullptr);
    const CharHeroData* data = Mercenary(r.slot);
    const bool own = OwnIsMercenary();
    const FrameId info = Child(r, GMMERC_CHILD_INFO);
    if (data) {
        const std::u16string name = UiCarriedText(NameOf(*data).c_str());
        CtlTextMlSetCodedText(info, TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, name.c_str(), TEXT_PARAM_END));
    } else {
        CtlTextMlSetCodedText(info, TextEncodeId(own ? GMMERC_TEXT_OWN_TAKEN : GMMERC_TEXT_EMPTY));
    }
    FrameEnable(Child(r, GMMERC_CHILD_RELEASE), data != nullptr);
    const bool offer = !data && !own;
    FrameShow(Child(r, GMMERC_CHILD_CHATTER_SPINNER), offer);
    FrameShow(Child(r, GMMERC_CHILD_CHATTER), offer);
    FrameEnable(Child(r, GMMERC_CHILD_CREATE), offer);
}

// For use when r.slot stays the same but what the pool holds may have changed, as after an
// assignment or a release: the dolls are dressed anew and the texts and buttons are worked out
// again.
void Refresh(Roster& r) {
    FrameSendMsg(Child(r, GMMERC_CHILD_PREVIEW), GMMERC_PREVIEW_MSG_SLOT, FrameWord(r.slot), nullptr);
    FrameSendMsg(Child(r, GMMERC_CHILD_PICKER), GMMERC_PICKER_MSG_REFRESH, nullptr, nullptr);
    SelectSlot(r, r.slot);
}

void OnCreate(Roster& r) {
    const auto button = [&](uint32_t styles, int32_t code, uint32_t text, const char16_t* name) {
        FrameCreate(r.frame, styles, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)), name);
    };
    button(BUTTON_STYLES, GMMERC_CHILD_RELEASE, TEXT_RELEASE, u"Apply");
    button(BUTTON_STYLES, GMMERC_CHILD_CANCEL, TEXT_CANCEL, u"Cancel");
    button(BUTTON_STYLES, GMMERC_CHILD_CREATE, TEXT_CREATE, u"Random");
    const FrameId preview =
        FrameCreate(r.frame, PREVIEW_STYLES, GMMERC_CHILD_PREVIEW, GmMercenaryPreviewProc, nullptr, u"Preview");
    FrameAddClass(preview, UiCtlPanelProc, UI_PANEL_FLAG_OVERLAY);
    const FrameId spinner = FrameCreate(r.frame, SPINNER_STYLES, GMMERC_CHILD_CHATTER_SPINNER, UiCtlScrollProc,
                                        const_cast<char16_t*>(TextEncodeId(TEXT_CREATE)), u"SpinnerChatter");
    // The chatter is not read from the spinner's position. OnChildNotify steps it on the up and
    // down notifications, so this range does not limit which chatters can be reached.
    const CtlScrollRange range{0, 10};
    FrameSendMsg(spinner, CTL_SCROLL_MSG_SET_RANGE, const_cast<CtlScrollRange*>(&range), nullptr);
    FrameCreate(r.frame, 0, GMMERC_CHILD_CHATTER, CtlTextMlProc, nullptr, u"CostText");
    FrameCreate(r.frame, 0, GMMERC_CHILD_INFO, CtlTextMlProc, nullptr, u"InfoText");
    FrameCreate(r.frame, PICKER_STYLES, GMMERC_CHILD_PICKER, GmMercenaryPickerProc, nullptr, u"RosterPicker");
    FrameApplyForm(r.frame, u"GmView-MercenaryRoster");
    r.slotCount = GMMERC_SLOTS;
    // The count message makes the picker's icons, so it has to come before SelectSlot: the picker
    // marks only an index below its count.
    FrameSendMsg(Child(r, GMMERC_CHILD_PICKER), GMMERC_PICKER_MSG_COUNT, FrameWord(r.slotCount), nullptr);
    SelectSlot(r, 0);
    r.chatter = 0;
    SetChatter(r, 0);
    Refresh(r);
}

void OpenConfirm(Roster& r) {
    // Nothing opens for an empty slot, or while a confirmation is already there, so a second click
    // on release does not create another box under the same child code.
    const CharHeroData* data = Mercenary(r.slot);
    if (!data || Child(r, GMMERC_CHILD_CONFIRM))
        return;
    const std::u16string name = NameOf(*data);
    // The name is a local string, so the box copies it while it is being created and must not keep
    // this pointer.
    const FrameId box = FrameCreate(r.frame, CONFIRM_STYLES, GMMERC_CHILD_CONFIRM, GmMercenaryConfirmProc,
                                    const_cast<char16_t*>(name.c_str()), nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
}

void OnChildNotify(Roster& r, const FrameNotifyMsg& n) {
    if (n.frameId == r.frame)
        return;
    switch (n.childCode) {
        case GMMERC_CHILD_RELEASE:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                OpenConfirm(r);
            break;
        case GMMERC_CHILD_CANCEL:
            // Destroying the frame leads to FRAME_MSG_DESTROY, which deletes r, so nothing may
            // touch r after this call.
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameDestroy(r.frame);
            break;
        case GMMERC_CHILD_CREATE:
            // Both conditions are tested again because the button's state dates from the last
            // SelectSlot, and the pool may have changed since then.
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && !Mercenary(r.slot) && !OwnIsMercenary()) {
                // Slots map to consecutive hero ids: slot 3 is GMMERC_HERO_FIRST + 3, the same sum
                // that Mercenary uses to read the record back.
                CharCliMercenaryAssign(GMMERC_HERO_FIRST + r.slot, r.chatter);
                Refresh(r);
            }
            break;
        case GMMERC_CHILD_CHATTER_SPINNER:
            if (n.notifyId == GMMERC_NOTIFY_CHATTER_UP)
                SetChatter(r, 1);
            else if (n.notifyId == GMMERC_NOTIFY_CHATTER_DOWN)
                SetChatter(r, -1);
            break;
        case GMMERC_CHILD_PICKER:
            if (n.notifyId == GMHAIR_NOTIFY_PICKED)
                SelectSlot(r, FrameWordOf(n.data));
            break;
        case GMMERC_CHILD_CONFIRM:
            if (n.notifyId == GM_NAME_CONFIRM_NOTIFY_CONFIRMED && Mercenary(r.slot)) {
                CharCliMercenaryRelease(GMMERC_HERO_FIRST + r.slot);
                Refresh(r);
            }
            break;
        default: break;
    }
}

// ---- The picker ----

struct Picker {
    FrameId frame = 0;
    uint32_t count = 0;
    // Starts one past the last slot, meaning no icon is marked, so the first select message has
    // nothing to unmark.
    uint32_t selected = GMMERC_SLOTS;
    // Time added up from the timer's elapsed values since the last refresh; opacity is this
    // divided by GMHAIR_FADE_SECONDS.
    float fade = 0;
};

// The item code given to the list is the slot number, so a slot finds its icon without a separate
// table.
FrameId PickerIcon(const Picker& p, uint32_t i) {
    return CtlFrameListGetItemFrameId(p.frame, static_cast<int32_t>(i));
}

// Dresses all icons and makes them transparent, then starts the fade. The timer case raises only
// the icons whose slot holds a mercenary, so those of empty slots stay at opacity 0.
void PickerRefresh(Picker& p) {
    for (uint32_t i = 0; i < p.count; ++i) {
        const FrameId icon = PickerIcon(p, i);
        Dress(icon, i, false);
        SetOpacity(icon, 0);
    }
    p.fade = 0;
    // Dropping the pending tick first leaves one timer running when a refresh arrives in the
    // middle of a fade.
    FrameKillTimer(p.frame, TIMER_FADE);
    FrameSetTimer(p.frame, TIMER_FADE, GMHAIR_FADE_TICK);
}

// ---- The preview ----

struct Preview {
    FrameId frame = 0;
    uint32_t slot = 0;
    float fade = 0;
};

// Unlike the picker's icons, the preview shows an empty slot as the player, worn items included.
// Each reload starts again from transparent, even when the slot is unchanged.
void PreviewReload(Preview& p) {
    Dress(p.frame, p.slot, true);
    p.fade = 0;
    SetOpacity(p.frame, 0);
    FrameKillTimer(p.frame, TIMER_FADE);
    FrameSetTimer(p.frame, TIMER_FADE, GMHAIR_FADE_TICK);
}

// ---- The confirmation ----

struct Confirm {
    FrameId frame = 0;
    std::u16string name;
};

// The doll classes' shared creation step: the doll (or default dialog) as the base.
uintptr_t NameBase(const FrameMsgHdr* hdr, void* data, FrameProc base) {
    // Sets the base for the picker, the preview and the confirmation alike. The base gets no
    // create parameter from here; the confirmation reads its name from its own create message.
    auto& create = *static_cast<FrameClassCreateMsg*>(data);
    *create.baseProc = base;
    *create.baseCreateParam = nullptr;
    (void)hdr;
    return 0;
}

}  // namespace

// GmMercenaryStepChatter returns only numbers below GMMERC_CHATTERS, so what SetChatter passes
// here stays in range.
uint32_t GmMercenaryChatterText(uint32_t chatter) {
    ASSERTMSG(chatter < GMMERC_CHATTERS, "m_chatter >= 0");
    return CHATTER_TEXTS[chatter];
}

uint32_t GmMercenaryStepChatter(uint32_t chatter, int32_t step) {
    // The sum is signed so that stepping down from 0 gives -1 instead of a huge unsigned number.
    // With fourteen chatters, 0 - 1 wraps to 13 and 13 + 1 wraps to 0. A larger overshoot is not
    // carried over: 12 + 5 also gives 0.
    const int32_t next = static_cast<int32_t>(chatter) + step;
    if (next < 0)
        return GMMERC_CHATTERS - 1;
    if (next >= static_cast<int32_t>(GMMERC_CHATTERS))
        return 0;
    return static_cast<uint32_t>(next);
}

// out must not be null. It is cleared before the checks, so a false answer leaves it zeroed.
bool GmMercenaryGetState(FrameId roster, GmMercenaryState* out) {
    *out = {};
    // The class is checked because MSG_GET_STATE is just a number, which a frame of another class
    // could take for a message of its own.
    if (!FrameIsValid(roster) || !FrameHasClass(roster, GmMercenaryRosterProc))
        return false;
    FrameSendMsg(roster, MSG_GET_STATE, nullptr, out);
    return true;
}

uintptr_t GmMercenaryRosterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* r = static_cast<Roster*>(*hdr->param);
    // Creation and destruction have a switch of their own, since they set up and tear down the
    // instance; the cases after it can rely on r being non-null.
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!r, "!*hdr.param");
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            // The instance goes into the param slot before OnCreate runs, so that a message
            // reaching this frame while its children are being built finds it.
            r = new Roster;
            *hdr->param = r;
            r->frame = hdr->frameId;
            OnCreate(*r);
            return answer;
        }
        case FRAME_MSG_DESTROY:
            delete r;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!r)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case FRAME_MSG_CHILD_NOTIFY:
            if (data)
                OnChildNotify(*r, *static_cast<const FrameNotifyMsg*>(data));
            return 0;
        case MSG_GET_STATE:
            if (result)
                *static_cast<GmMercenaryState*>(result) = {r->slot, r->chatter};
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmMercenaryPickerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Class creation comes before the param test because it needs no instance: it names the list
    // as the base that later messages are passed down to.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        return NameBase(hdr, data, CtlFrameListProc);
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* p = static_cast<Picker*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!p, "!*hdr.param");
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);  // the list first
            p = new Picker;
            *hdr->param = p;
            p->frame = hdr->frameId;
            // The heads run in rows that wrap at the picker's width.
            FrameSendMsg(p->frame, CTL_FRAMELIST_MSG_SET_LAYOUT_HANDLER, reinterpret_cast<void*>(&GmListFlowLayout),
                         nullptr);
            FrameSendMsg(p->frame, CTL_FRAMELIST_MSG_SET_SIZE_HANDLER, reinterpret_cast<void*>(&GmListFlowMeasure),
                         nullptr);
            return answer;
        }
        case FRAME_MSG_DESTROY:
            delete p;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!p)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case GMMERC_PICKER_MSG_COUNT:
            // The old icons are cleared before the new ones are added, so a repeated count message
            // does not leave two icons for one slot.
            FrameSendMsg(p->frame, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
            // A count above GMMERC_SLOTS is cut to it, so each icon stands for a slot that
            // Mercenary can look up.
            p->count = std::min(FrameWordOf(data), GMMERC_SLOTS);
            for (uint32_t i = 0; i < p->count; ++i)
                CtlFrameListAddItem(p->frame, ICON_STYLES, static_cast<int32_t>(i), GmHairStyleIconProc, FrameWord(i));
            return 0;
        // Moves the mark from the old icon to the new one. The parent is not notified, so the
        // roster can send this from SelectSlot without being called back.
        case GMMERC_PICKER_MSG_SELECT:
            if (p->selected < p->count)
                FrameSendMsg(PickerIcon(*p, p->selected), GMHAIR_ICON_MSG_SELECTED,
                             FrameWord(0), nullptr);
            // Stored even when it is not below the count; in that case no icon is marked.
            p->selected = FrameWordOf(data);
            if (p->selected < p->count)
                FrameSendMsg(PickerIcon(*p, p->selected), GMHAIR_ICON_MSG_SELECTED,
                             FrameWord(1), nullptr);
            return 0;
        case GMMERC_PICKER_MSG_REFRESH: PickerRefresh(*p); return 0;
        case FRAME_MSG_TIMER:
            if (data && static_cast<const FrameTimerMsg*>(data)->timerId == TIMER_FADE) {
                // The fade follows elapsed time, not the number of ticks, so a late tick catches
                // up. Three quarters of GMHAIR_FADE_SECONDS gives opacity 0.75, and anything past
                // the full time is capped at 1.
                p->fade += static_cast<const FrameTimerMsg*>(data)->elapsed;
                const float opacity = std::min(p->fade / GMHAIR_FADE_SECONDS, 1.0f);
                for (uint32_t i = 0; i < p->count; ++i)
                    if (Mercenary(i))
                        SetOpacity(PickerIcon(*p, i), opacity);
                // Each tick sets the timer for the next one, and the chain ends once the fade time
                // is reached.
                if (p->fade < GMHAIR_FADE_SECONDS)
                    FrameSetTimer(p->frame, TIMER_FADE, GMHAIR_FADE_TICK);
            }
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = static_cast<const FrameNotifyMsg*>(data);
            // A pick is only passed up to the roster. The mark changes when the roster answers
            // with GMMERC_PICKER_MSG_SELECT, so both agree on the selected slot.
            if (n && n->frameId != p->frame && n->notifyId == GMHAIR_NOTIFY_PICKED) {
                ASSERTMSG(FrameWordOf(n->data) <= p->count, "index <= m_iconCount");
                FrameNotifyParent(p->frame, GMHAIR_NOTIFY_PICKED, n->data, nullptr);
            }
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmMercenaryPreviewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        return NameBase(hdr, data, GmDollProc);
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* p = static_cast<Preview*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);  // the doll first
            p = new Preview;
            *hdr->param = p;
            p->frame = hdr->frameId;
            GmDollColour backdrop{GMHAIR_BACKDROP_PREVIEW, 0};
            FrameSendMsg(p->frame, GMDOLL_MSG_BACKDROP_COLOUR, &backdrop, nullptr);
            // An empty slot shows what the player wears, so the preview has to hear of items being
            // put on or taken off. Both registrations are undone in the destroy case.
            FrameRegisterBroadcast(p->frame, UI_MSG_INVENTORY_ITEM_EQUIPPED);
            FrameRegisterBroadcast(p->frame, UI_MSG_INVENTORY_ITEM_UNEQUIPPED);
            return answer;
        }
        case FRAME_MSG_DESTROY:
            FrameUnregisterBroadcast(hdr->frameId, UI_MSG_INVENTORY_ITEM_EQUIPPED);
            FrameUnregisterBroadcast(hdr->frameId, UI_MSG_INVENTORY_ITEM_UNEQUIPPED);
            delete p;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!p)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case GMMERC_PREVIEW_MSG_SLOT:
            // The roster's SelectSlot brings its index into range before sending it; another
            // sender has to do the same.
            ASSERTMSG(FrameWordOf(data) < GMMERC_SLOTS, "slot < 8");
            p->slot = FrameWordOf(data);
            PreviewReload(*p);
            return 0;
        case UI_MSG_INVENTORY_ITEM_EQUIPPED:
        case UI_MSG_INVENTORY_ITEM_UNEQUIPPED: PreviewReload(*p); return 0;
        case FRAME_MSG_TIMER:
            if (data && static_cast<const FrameTimerMsg*>(data)->timerId == TIMER_FADE) {
                // Same fade as in the picker, but applied to this one doll whether or not the slot
                // holds a mercenary.
                p->fade += static_cast<const FrameTimerMsg*>(data)->elapsed;
                SetOpacity(p->frame, std::min(p->fade / GMHAIR_FADE_SECONDS, 1.0f));
                if (p->fade < GMHAIR_FADE_SECONDS)
                    FrameSetTimer(p->frame, TIMER_FADE, GMHAIR_FADE_TICK);
            }
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmMercenaryConfirmProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        return NameBase(hdr, data, CtlDefDlgProc);
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* c = static_cast<Confirm*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            // The message data points at the create parameter, which is itself the name pointer. A
            // missing name stops at the assertion, as there would be nothing to compare the typed
            // text with.
            const auto* name = data ? *static_cast<const char16_t* const*>(data) : nullptr;
            ASSERTMSG(name, "msg.createParam");
            c = new Confirm;
            *hdr->param = c;
            c->frame = hdr->frameId;
            c->name = name;
            // The prompt shows the name as UiCarriedText returns it, while c->name keeps the text
            // as received, and that is the one handed to GmNameConfirmOnChildNotify.
            const std::u16string carried = UiCarriedText(name);
            const FrameId prompt =
                FrameCreate(c->frame, STYLE_TEXT, GM_NAME_CONFIRM_CHILD_PROMPT, CtlTextProc,
                            const_cast<char16_t*>(TextEncode(TEXT_PROMPT, TEXT_PARAM_LIT1, carried.c_str(), TEXT_PARAM_END)),
                            nullptr);
            FrameSetTextStyle(prompt, CONFIRM_TEXT_STYLE);
            const FrameId edit =
                FrameCreate(c->frame, STYLE_EDIT, GM_NAME_CONFIRM_CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
            // Starts disabled, and this procedure does not enable it itself; child notifications
            // go to GmNameConfirmOnChildNotify together with the expected name.
            FrameCreate(c->frame, STYLE_OK | FRAME_STYLE_DISABLED, GM_NAME_CONFIRM_CHILD_CONFIRM, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_OK)), nullptr);
            FrameCreate(c->frame, STYLE_CONFIRM_CANCEL, GM_NAME_CONFIRM_CHILD_CANCEL, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
            FrameSetFocus(edit);
            return answer;
        }
        case FRAME_MSG_DESTROY:
            delete c;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!c)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case FRAME_MSG_CHILD_NOTIFY:
            if (data) {
                const auto& n = *static_cast<const FrameNotifyMsg*>(data);
                // Notifications carrying the box's own frame id are dropped, so only those of its
                // children reach the shared handler.
                if (n.frameId != c->frame)
                    GmNameConfirmOnChildNotify(c->frame, n, c->name.c_str());
            }
            return 0;
        // Placing and measuring are left to the shared name-confirmation helpers, so the children
        // above need to keep their GM_NAME_CONFIRM_CHILD codes.
        case FRAME_MSG_LAYOUT:
            GmNameConfirmLayout(c->frame, *static_cast<const FrameLayoutMsg*>(data));
            return 0;
        case FRAME_MSG_MEASURE:
            GmNameConfirmMeasure(c->frame, *static_cast<const FrameMeasureMsg*>(data));
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
