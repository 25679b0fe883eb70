// The stylist's pickers, their heads and its preview: see HairStyle.h.
#include <algorithm>

#include "Base/Os/Assert.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliStat.h"
#include "Char/Composite/CpsPlayer.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/HairStyle/HairStyle.h"
#include "Ui/UiArt.h"
#include "Ui/UiGameOps.h"

namespace {

// Timer ids count per frame here: the picker and the preview both use this one, each on its own
// frame.
constexpr uint32_t TIMER_FADE = 0;
constexpr uint32_t ICON_STYLES = 0x1040, ICON_VIEW_PRESET = 3, PREVIEW_MOUSE_FLAGS = 9;
constexpr uint32_t ART_SELECTED = 257163, ART_FRAME = 144524;
constexpr float ART_SIDE = 32, SELECTED_OUTSET = 4;
constexpr uint32_t SELECTED_LAYER = 8, FRAME_LAYER = 9;
// How many values of a field Fill gives to heads; a head whose index reaches the limit keeps the
// base word unchanged.
constexpr uint32_t FACE_LIMIT = 32, COLOUR_LIMIT = 32, STYLE_LIMIT = 64;
// Item types whose equip slots Rebuild empties while the preview's helm flag is off.
constexpr uint32_t HELM_TYPES[2] = {45, 16};
constexpr uint32_t APPEARANCE_FLAG_SLOT_7 = 0x20, APPEARANCE_FLAG_SLOT_8 = 0x80;
constexpr uint32_t NONE = 0xFFFFFFFF;
// Private to this code: sent by GmHairStylePickerGetState and answered by GmHairStylePickerProc.
// It must stay clear of the picker's control messages, 98 to 102.
constexpr uint32_t MSG_GET_PICKER = 121;  // result: GmHairStylePickerState*

// Packing all ones serves as the field's mask, so the old bits are cleared before the new value is
// or-ed in. Without the clearing, bits of the old and new values would mix.
uint32_t SetField(uint32_t word, uint32_t field, uint32_t value) {
    return (word & ~CharDataAppearancePack(field, 0xFFFFFFFF)) | CharDataAppearancePack(field, value);
}
void SetOpacity(FrameId doll, float opacity) {
    FrameSendMsg(doll, GMDOLL_MSG_OPACITY, &opacity, nullptr);
}
// The fade-in's next step: the opacity after elapsed seconds, and whether to go on.
bool FadeStep(float* elapsed, float step, float* opacity) {
    *elapsed += step;
    *opacity = std::min(*elapsed / GMHAIR_FADE_SECONDS, 1.0f);
    // Tests the time, not the opacity, so the last step has already set the opacity to exactly 1.
    // With ticks of 0.01666 s, 60 steps reach 0.9996 and ask for another; the 61st ends the fade.
    return *elapsed < GMHAIR_FADE_SECONDS;
}

// ---- The picker ----

struct Picker {
    FrameId frame = 0;
    // Fill reads the field when it runs; changing it alone leaves the heads as they are.
    uint32_t field = CHAR_APPEARANCE_FACE;
    uint32_t base = 0;
    // NONE is never below iconCount, so it fails the range tests in Select and ShowSelected and
    // marks no head.
    uint32_t selected = NONE;
    uint32_t largest = 0;
    // One more than largest once MakeIcons has run, 0 before; until then the loops over the heads
    // do nothing.
    uint32_t iconCount = 0;
    // fade is the seconds since the last Fill. opacity is kept beside it so that the picker's
    // state can report it.
    float fade = 0, opacity = 1;
    // How far the row is shifted left, in the units of the head size; MakeIcons resets it and
    // ShowSelected moves it.
    float scroll = 0;
};

// A head's child id is its index, as MakeIcons creates it.
FrameId Icon(const Picker& p, uint32_t i) {
    return FrameGetChild(p.frame, static_cast<int32_t>(i));
}

// The heads in one row from the scroll position; only those wholly inside the picker show.
void Place(const Picker& p) {
    Coord2f size{};
    FrameGetPlacement(p.frame, nullptr, &size, nullptr, nullptr);
    for (uint32_t i = 0; i < p.iconCount; ++i) {
        // In a picker 252 wide with scroll 0, heads 0 to 2 start at 0, 84 and 168 and show; head 3
        // starts at 252 and is hidden.
        const float left = static_cast<float>(i) * GMHAIR_ICON_SIZE - p.scroll;
        FrameSetRect(Icon(p, i), Coord2f{left, 0}, Coord2f{GMHAIR_ICON_SIZE, GMHAIR_ICON_SIZE});
        // The half unit of slack keeps a head that ends at the right edge from vanishing through
        // rounding. The left edge needs none when ShowSelected has set scroll to a head's own
        // left, as the difference is then exactly 0.
        FrameShow(Icon(p, i), left >= 0 && left + GMHAIR_ICON_SIZE <= size.x + 0.5f);
    }
}

// Gives each head the base word with its own index in the varied field, then fades the whole row
// in again from nothing. It uses the field, base and head count as they stand, so those have to be
// set before it.
void Fill(Picker& p) {
    const uint32_t limit = p.field == CHAR_APPEARANCE_HAIR_STYLE ? STYLE_LIMIT
                           : p.field == CHAR_APPEARANCE_FACE    ? FACE_LIMIT
                                                                : COLOUR_LIMIT;
    uint32_t base = p.base;
    if (p.field == CHAR_APPEARANCE_HAIR_COLOR) {
        // Some styles hide the hair; the colours show on one that does not.
        const uint32_t style = GmHairStyleFixHairStyle(CharDataAppearanceGet(CHAR_APPEARANCE_PROFESSION, base),
                                                       CharDataAppearanceGet(CHAR_APPEARANCE_SEX, base),
                                                       CharDataAppearanceGet(CHAR_APPEARANCE_HAIR_STYLE, base));
        base = SetField(base, CHAR_APPEARANCE_HAIR_STYLE, style);
    }
    for (uint32_t i = 0; i < p.iconCount; ++i) {
        const FrameId icon = Icon(p, i);
        // With the face field, head 5 gets the base word with face 5, while a head 32 would get
        // the base word as it is.
        const uint32_t word = i < limit ? SetField(base, p.field, i) : base;
        FrameSendMsg(icon, GMDOLL_MSG_APPEARANCE, FrameWord(word), nullptr);
        GmDollView view{ICON_VIEW_PRESET, 1};
        FrameSendMsg(icon, GMDOLL_MSG_VIEW, &view, nullptr);
        SetOpacity(icon, 0);
    }
    // The heads were just made transparent, so the elapsed time goes back to 0 with them;
    // otherwise the next tick would jump to the old opacity.
    p.fade = 0;
    p.opacity = 0;
    // A tick may still be pending from an earlier fill; it is dropped so that the new fade starts
    // with its own.
    FrameKillTimer(p.frame, TIMER_FADE);
    FrameSetTimer(p.frame, TIMER_FADE, GMHAIR_FADE_TICK);
}

// Unmarks the old head before marking the new one. An index past the heads is stored but marks
// nothing, and MakeIcons applies it later if the new row is long enough.
void Select(Picker& p, uint32_t index) {
    if (p.selected < p.iconCount)
        FrameSendMsg(Icon(p, p.selected), GMHAIR_ICON_MSG_SELECTED, FrameWord(0), nullptr);
    p.selected = index;
    if (p.selected < p.iconCount)
        FrameSendMsg(Icon(p, p.selected), GMHAIR_ICON_MSG_SELECTED, FrameWord(1), nullptr);
}

// Replaces the whole row. Largest 0 gives one head; 0xFFFFFFFF wraps the count to 0 and leaves the
// picker empty.
void MakeIcons(Picker& p, uint32_t largest) {
    // The old heads go first because the new ones take the same child ids, counted from 0.
    FrameDestroyChildren(p.frame);
    p.largest = largest;
    p.iconCount = largest + 1;
    for (uint32_t i = 0; i < p.iconCount; ++i)
        FrameCreate(p.frame, ICON_STYLES, static_cast<int32_t>(i), GmHairStyleIconProc, FrameWord(i), nullptr);
    p.scroll = 0;
    Place(p);
    // The selection outlives the rebuild. It is set to NONE before Select, so no unmark message
    // goes to a new head that was never marked, and then the new head at that index is marked.
    const uint32_t selected = p.selected;
    p.selected = NONE;
    Select(p, selected);
    Fill(p);
}

// Refills even when nothing is selected, then scrolls by the least distance that brings the
// selected head inside.
void ShowSelected(Picker& p) {
    Fill(p);
    if (p.selected >= p.iconCount)
        return;
    Coord2f size{};
    FrameGetPlacement(p.frame, nullptr, &size, nullptr, nullptr);
    // Position in the unscrolled row. With a width of 200, scroll 0 and head 4 selected, left is
    // 336 and its end 420, so scroll becomes 220 and the head spans 116 to 200.
    const float left = static_cast<float>(p.selected) * GMHAIR_ICON_SIZE;
    if (left < p.scroll)
        p.scroll = left;
    else if (left + GMHAIR_ICON_SIZE > p.scroll + size.x)
        p.scroll = std::max(0.0f, left + GMHAIR_ICON_SIZE - size.x);
    Place(p);
}

// ---- A head ----

struct Head {
    FrameId frame = 0;
    // Sent to the parent when the head is clicked.
    uint32_t index = 0;
    // Chooses both the backdrop colour and which art the paint case draws.
    bool selected = false;
};

void SetBackdrop(FrameId doll, uint32_t colour) {
    GmDollColour c{colour, 0};
    FrameSendMsg(doll, GMDOLL_MSG_BACKDROP_COLOUR, &c, nullptr);
}

// ---- The preview ----

struct Preview {
    FrameId frame = 0;
    // The character's word as read at creation. Rebuild starts from it each time, so a choice can
    // be undone without traces of earlier ones.
    uint32_t own = 0;
    GmHairStyleLooks looks{};
    bool sexChange = false;
    bool helm = false;
    float fade = 0;
};

// Sends the doll its equipment and then the appearance word made from own and the choices. Callers
// pass false for restartFade where the figure should change without fading out, as for height,
// helm and equipment.
void Rebuild(Preview& p, bool restartFade) {
    const uint32_t flags = CharCliGetAppearanceFlags();
    // Without a player inventory the owner is 0, shown stays false and each slot is sent empty.
    const uint32_t owner = ItemCliHasPlayerInventory() ? ItemCliGetInventoryAgent() : 0;
    for (uint32_t slot = 0; slot < DOLL_SLOTS; ++slot) {
        bool shown = false;
        uint32_t item = owner ? ItemCliGetEquippedItem(owner, slot, &shown) : 0;
        // Slots 7 and 8 also need their appearance flag; an item reported as not shown is left off
        // in any slot.
        if ((slot == 7 && !(flags & APPEARANCE_FLAG_SLOT_7)) || (slot == 8 && !(flags & APPEARANCE_FLAG_SLOT_8)) || !shown)
            item = 0;
        if (!p.helm && (slot == ItemCliTypeGetEquipSlot(HELM_TYPES[0]) || slot == ItemCliTypeGetEquipSlot(HELM_TYPES[1])))
            item = 0;
        // Empty slots are sent too, with item 0, so that something taken off since the last
        // rebuild leaves the doll.
        GmDollItem set{item, slot, 0};
        FrameSendMsg(p.frame, GMDOLL_MSG_SET_ITEM, &set, nullptr);
    }
    FrameSendMsg(p.frame, GMDOLL_MSG_APPEARANCE, FrameWord(GmHairStyleMakeAppearance(p.own, p.looks, p.sexChange)),
                 nullptr);
    if (restartFade) {
        p.fade = 0;
        SetOpacity(p.frame, 0);
        FrameKillTimer(p.frame, TIMER_FADE);
        FrameSetTimer(p.frame, TIMER_FADE, GMHAIR_FADE_TICK);
    }
}

}  // namespace

bool GmHairStylePickerGetState(FrameId picker, GmHairStylePickerState* out) {
    *out = {};
    // The class is checked before sending, since the message number has its meaning only for a
    // picker. On failure out has already been zeroed.
    if (!FrameIsValid(picker) || !FrameHasClass(picker, GmHairStylePickerProc))
        return false;
    FrameSendMsg(picker, MSG_GET_PICKER, nullptr, out);
    return true;
}

uintptr_t GmHairStylePickerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* p = static_cast<Picker*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!p, "!*hdr.param");
            p = new Picker;
            *hdr->param = p;
            p->frame = hdr->frameId;
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY:
            delete p;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    // Covers messages that arrive before creation or after destruction, when there is no state to
    // work on.
    if (!p)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case GMHAIR_PICKER_MSG_SET_BASE:
            p->base = FrameWordOf(data);
            Fill(*p);
            return 0;
        case GMHAIR_PICKER_MSG_SELECT: Select(*p, FrameWordOf(data)); return 0;
        case GMHAIR_PICKER_MSG_SET_LARGEST: MakeIcons(*p, FrameWordOf(data)); return 0;
        // Does not refill. Send the field before the base, the largest index or the show message,
        // each of which runs Fill.
        case GMHAIR_PICKER_MSG_SET_FIELD: p->field = FrameWordOf(data); return 0;
        case GMHAIR_PICKER_MSG_SHOW_SELECTED: ShowSelected(*p); return 0;
        case MSG_GET_PICKER:
            if (result)
                *static_cast<GmHairStylePickerState*>(result) = {p->base, p->field, p->selected, p->largest,
                                                                 p->opacity};
            return 0;
        case FRAME_MSG_TIMER:
            if (data && static_cast<const FrameTimerMsg*>(data)->timerId == TIMER_FADE) {
                const bool more = FadeStep(&p->fade, static_cast<const FrameTimerMsg*>(data)->elapsed, &p->opacity);
                for (uint32_t i = 0; i < p->iconCount; ++i)
                    SetOpacity(Icon(*p, i), p->opacity);
                // The timer is set again for each tick, so leaving it unset ends the fade.
                if (more)
                    FrameSetTimer(p->frame, TIMER_FADE, GMHAIR_FADE_TICK);
            }
            return 0;
        // Which heads show depends on the picker's width, so a new layout places them again.
        case FRAME_MSG_LAYOUT: Place(*p); return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = static_cast<const FrameNotifyMsg*>(data);
            if (n && n->frameId != p->frame && n->notifyId == GMHAIR_NOTIFY_PICKED) {
                ASSERTMSG(FrameWordOf(n->data) <= p->iconCount, "index <= m_iconCount");
                // A click is only passed upward; the selection does not move until a select
                // message comes back.
                FrameNotifyParent(p->frame, GMHAIR_NOTIFY_PICKED, n->data, nullptr);
            }
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmHairStyleIconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Makes the doll the base class, so what is not handled here reaches GmDollProc through
    // FrameCallBaseProc.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        auto& create = *static_cast<FrameClassCreateMsg*>(data);
        *create.baseProc = GmDollProc;
        *create.baseCreateParam = nullptr;
        return 0;
    }
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* h = static_cast<Head*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The zoom and backdrop messages below go to the doll, which has to exist by then.
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);  // the doll first
            h = new Head;
            *hdr->param = h;
            h->frame = hdr->frameId;
            // At creation data points to the create parameter, so it is dereferenced once before
            // the word is read.
            h->index = data ? FrameWordOf(*static_cast<void* const*>(data)) : 0;
            GmDollZoom zoom{0, 0, DOLL_VIEWS};
            FrameSendMsg(h->frame, GMDOLL_MSG_ZOOM, &zoom, nullptr);
            SetBackdrop(h->frame, GMHAIR_BACKDROP_ICON);
            return answer;
        }
        case FRAME_MSG_DESTROY:
            delete h;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!h)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case GMHAIR_ICON_MSG_SELECTED:
            h->selected = FrameWordOf(data) != 0;
            SetBackdrop(h->frame, h->selected ? GMHAIR_BACKDROP_SELECTED : GMHAIR_BACKDROP_ICON);
            // The border art depends on the selection as well, so the head has to be painted
            // again.
            FrameInvalidate(h->frame);
            return 0;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            // Thirds of the 32-unit art, about 10.67 each, cut it into an even three by three
            // grid.
            const float borders[4] = {ART_SIDE / 3, ART_SIDE / 3, ART_SIDE / 3, ART_SIDE / 3};
            // The two borders exclude each other: a selected head draws on layer 8, grown by 4 on
            // each side, and the others draw on layer 9 at the inner rectangle.
            if (h->selected && (paint.layerMask & (1u << SELECTED_LAYER))) {
                const FrameRect& r = paint.inner;
                FrameAddContentNineGrid(h->frame,
                                        FrameRect{r.x0 - SELECTED_OUTSET, r.y0 - SELECTED_OUTSET,
                                                  r.x1 + SELECTED_OUTSET, r.y1 + SELECTED_OUTSET},
                                        borders, UiArtName(ART_SELECTED), Coord2f{ART_SIDE, ART_SIDE}, 7, 0,
                                        SELECTED_LAYER, nullptr);
            } else if (!h->selected && (paint.layerMask & (1u << FRAME_LAYER))) {
                FrameAddContentNineGrid(h->frame, paint.inner, borders, UiArtName(ART_FRAME),
                                        Coord2f{ART_SIDE, ART_SIDE}, 7, 0, FRAME_LAYER, nullptr);
            }
            // Goes on to the base call, so the doll gets the paint message too.
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (data && static_cast<const FrameMouseMsg*>(data)->button == 0)
                FrameNotifyParent(h->frame, GMHAIR_NOTIFY_PICKED, FrameWord(h->index), nullptr);
            break;
        case FRAME_MSG_MEASURE:  // a head is a fixed square, wherever a list places it
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{GMHAIR_ICON_SIZE, GMHAIR_ICON_SIZE};
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmHairStylePreviewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        auto& create = *static_cast<FrameClassCreateMsg*>(data);
        *create.baseProc = GmDollProc;
        *create.baseCreateParam = nullptr;
        return 0;
    }
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* p = static_cast<Preview*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);  // the doll first
            p = new Preview;
            *hdr->param = p;
            p->frame = hdr->frameId;
            CpsSummary summary{};
            UiGameGetOps()->controlledSummary(&summary);
            p->own = summary.appearance;
            // The choices start as the character's own looks, so the first Rebuild shows the
            // present appearance.
            p->looks = {CharDataAppearanceGet(CHAR_APPEARANCE_FACE, p->own),
                        CharDataAppearanceGet(CHAR_APPEARANCE_HAIR_COLOR, p->own),
                        CharDataAppearanceGet(CHAR_APPEARANCE_HAIR_STYLE, p->own),
                        CharDataAppearanceGet(CHAR_APPEARANCE_SKIN_COLOR, p->own), GmHairStyleHeightOf(p->own)};
            SetBackdrop(p->frame, GMHAIR_BACKDROP_PREVIEW);
            GmDollZoom zoom{1, 1, DOLL_VIEWS};
            FrameSendMsg(p->frame, GMDOLL_MSG_ZOOM, &zoom, nullptr);
            FrameSetMouseFlags(p->frame, PREVIEW_MOUSE_FLAGS, 0);
            GmDollView view{ICON_VIEW_PRESET, 1};
            FrameSendMsg(p->frame, GMDOLL_MSG_VIEW, &view, nullptr);
            // Equipment changes made while the window is open reach the preview through these two;
            // the destroy case takes both back.
            FrameRegisterBroadcast(p->frame, UI_MSG_INVENTORY_ITEM_EQUIPPED);
            FrameRegisterBroadcast(p->frame, UI_MSG_INVENTORY_ITEM_UNEQUIPPED);
            Rebuild(*p, true);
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
    // Meaningful for the choice messages only; for a timer message data is a pointer to a
    // structure and this value goes unused.
    const uint32_t value = FrameWordOf(data);
    switch (hdr->msgId) {
        case GMHAIR_PREVIEW_MSG_FACE: p->looks.face = value; Rebuild(*p, true); return 0;
        case GMHAIR_PREVIEW_MSG_SEX_CHANGE: p->sexChange = value != 0; Rebuild(*p, true); return 0;
        case GMHAIR_PREVIEW_MSG_HAIR_COLOUR: p->looks.hairColour = value; Rebuild(*p, true); return 0;
        case GMHAIR_PREVIEW_MSG_HAIR_STYLE: p->looks.hairStyle = value; Rebuild(*p, true); return 0;
        case GMHAIR_PREVIEW_MSG_HEIGHT: p->looks.height = value; Rebuild(*p, false); return 0;
        case GMHAIR_PREVIEW_MSG_SKIN_COLOUR: p->looks.skinColour = value; Rebuild(*p, true); return 0;
        case GMHAIR_PREVIEW_MSG_HELM: p->helm = value != 0; Rebuild(*p, false); return 0;
        // The broadcast's data is not read: Rebuild asks the inventory for all slots again.
        case UI_MSG_INVENTORY_ITEM_EQUIPPED:
        case UI_MSG_INVENTORY_ITEM_UNEQUIPPED: Rebuild(*p, false); return 0;
        case FRAME_MSG_TIMER:
            if (data && static_cast<const FrameTimerMsg*>(data)->timerId == TIMER_FADE) {
                // Unlike the picker, the preview does not store its opacity, only the elapsed
                // time.
                float opacity = 1;
                const bool more = FadeStep(&p->fade, static_cast<const FrameTimerMsg*>(data)->elapsed, &opacity);
                SetOpacity(p->frame, opacity);
                if (more)
                    FrameSetTimer(p->frame, TIMER_FADE, GMHAIR_FADE_TICK);
            }
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
