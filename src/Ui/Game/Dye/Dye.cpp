// The dye window: see Dye.h.
#include "Ui/Game/Dye/Dye.h"

#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Color.h"
#include "Char/Composite/CpsPlayer.h"
#include "Char/Cli/ChCliStat.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiGameOps.h"

namespace {

constexpr uint32_t TEXT_APPLY = 56283, TEXT_CANCEL = 24, TEXT_JOIN = 9;
constexpr uint32_t BUTTON_STYLES = 0x40000, PREVIEW_STYLES = 0x1040;
// NEUTRAL_BACKDROP has alpha in the top byte, then red, green and blue, the same layout
// SetBackdrop builds for an averaged colour.
constexpr uint32_t WARNING_COLOUR = 0xFFFC423B, NEUTRAL_BACKDROP = 0xFF808080;
// ITEM_TYPE_NONE_SLOT is a slot number despite its name: DressPlayer uses it as the item's slot
// when there is no item to dye.
constexpr uint32_t ITEM_TYPE_DYE = 10, ITEM_TYPE_NONE_SLOT = ITEM_EQUIP_SLOTS;
constexpr uint32_t ITEM_FLAG_COLOURED = 0x20000000;
constexpr uint32_t SLOT_IMAGE_STYLE = GM_CTL_ITEM_STYLE_NO_TIP, SLOT_HIGHLIGHT_STYLE = GM_CTL_ITEM_STYLE_OVERLAY_1;
constexpr uint32_t SLOT_MOUSE_FLAGS = 25, PREVIEW_MOUSE_FLAGS = 9;
constexpr uint32_t DRAG_ANSWER_ACCEPT = 3;
constexpr uint32_t TIP_ANCHOR = 12, TIP_ALIGN = 3;
constexpr float TIP_OFFSET = -20;
// The hot spot is the middle of the drag image, 52 / 2 = 26 and 64 / 2 = 32, so the two have to
// change together.
constexpr Coord2f DRAG_SIZE{52, 64}, DRAG_HOT_SPOT{26, 32};
constexpr uint32_t APPEARANCE_FLAG_SLOT_7 = 0x20, APPEARANCE_FLAG_SLOT_8 = 0x80;
// Private messages of the window and the preview.
constexpr uint32_t MSG_GET_STATE = 120;   // result: GmDyeState*
constexpr uint32_t MSG_GET_PRESET = 121;  // result: uint32_t*

// A dye's colour word: 0 for anything that is not a dye with a colour.
uint32_t DyeWord(uint32_t dye) {
    // The order of the tests matters: an id is validated before its details and type are looked
    // up, because callers pass ids stored earlier that may no longer name an item.
    if (!dye || !ItemCliValidate(dye) || !ItemCliHasDetail(dye) || ItemCliGetData(dye).type != ITEM_TYPE_DYE)
        return 0;
    const uint32_t word = ItemCliGetDye(dye, nullptr);
    return word == ITEM_COLORS ? 0 : word;
}

bool CanDye(uint32_t item) {
    return item && ItemCliValidate(item) && GmItemIsDyeable(item);
}

// Returns the number of colours written, 0 or 1, so that SetBackdrop can add the answer to its
// count. With 0, bgr is left untouched.
uint32_t Colour(uint32_t nibble, uint8_t bgr[3]) {
    if (nibble >= ITEM_COLORS)  // past the colour table: shown as no colour
        return 0;
    ConstColorEntryToRgb(ConstItemGetMaterialColor(nibble, 0), bgr);
    return 1;
}

// ---- The dye slot ----

struct DyeSlot {
    FrameId frame = 0;
    // The slot's own copy of its dye; the window keeps another in DyeWindow::dyes. A change that
    // starts in the slot has to be notified to the parent, or the window goes on mixing the old
    // dye.
    uint32_t dye = 0;
    bool highlighted = false;
};

// Names the dye's colours from the lowest nibble up, joined by TEXT_JOIN: word 0x32 gives colour
// 2, then colour 3. Nibbles that are 0 or past the colour table are skipped, and when no name is
// left the tip is cleared just as for an empty slot.
void UpdateTip(const DyeSlot& s) {
    const uint32_t word = DyeWord(s.dye);
    if (!word) {
        FrameClearTip(s.frame);
        return;
    }
    std::u16string text;
    for (uint32_t w = word; w; w >>= 4) {
        const uint32_t nibble = w & 15;
        if (!nibble || nibble >= ITEM_COLORS)
            continue;
        text = text.empty() ? std::u16string(TextEncodeId(ConstItemGetColorName(nibble)))
                            : std::u16string(TextConcatId(TextConcatId(text.c_str(), TEXT_JOIN), ConstItemGetColorName(nibble)));
    }
    if (text.empty()) {
        FrameClearTip(s.frame);
        return;
    }
    // The size is in bytes and includes the terminating zero: a text of 5 code units gives (5 + 1)
    // * 2 = 12.
    FrameSetTip(s.frame, 0, UiTipTextProc, const_cast<char16_t*>(text.c_str()),
                static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t)));
    FrameSetTipPlacement(s.frame, TIP_ANCHOR, TIP_ALIGN, Coord2f{TIP_OFFSET, TIP_OFFSET});
}

// Does not notify the parent. Creation and GMDYE_SLOT_MSG_CLEAR come from the window, which
// already knows the new dye; the drag, drop and removal paths send the notification themselves
// after this call.
void ShowDye(DyeSlot& s, uint32_t dye) {
    s.dye = dye;
    GmCtlItemSet set{0, dye, GM_CTL_ITEM_TYPE_ITEM};
    FrameSendMsg(s.frame, GM_CTL_ITEM_MSG_SET_ITEM, &set, nullptr);
    FrameSendMsg(s.frame, GM_CTL_ITEM_MSG_SET_STYLE, FrameWord(SLOT_IMAGE_STYLE | (s.highlighted ? SLOT_HIGHLIGHT_STYLE : 0)),
                 nullptr);
    UpdateTip(s);
}

void Highlight(DyeSlot& s, bool on) {
    if (s.highlighted == on)
        return;
    s.highlighted = on;
    FrameSendMsg(s.frame, GM_CTL_ITEM_MSG_SET_STYLE, FrameWord(SLOT_IMAGE_STYLE | (on ? SLOT_HIGHLIGHT_STYLE : 0)), nullptr);
}

// A drag a slot takes: an inventory item or a slot's dye, of a dye with a colour.
bool SlotTakes(uint32_t type, const void* data) {
    if (type != INV_DRAG_ITEM && type != DRAG_TYPE_DYE)
        return false;
    return DyeWord(InvDragGetItem(type, data)) != 0;
}

// The drag image and the payload are both built from s.dye, so they have to be made before ShowDye
// empties the slot. The dye leaves the slot as the drag starts: a drop on a slot places it anew, a
// drop elsewhere leaves it out of the window. Notifying at once also keeps the window from
// counting the old place as a use of the stack.
void SlotDragBegin(DyeSlot& s) {
    GmCtlItemImageParam image{0, 0, s.dye, GM_CTL_ITEM_TYPE_ITEM};
    FrameCreateDragFrame(0, GmCtlItemImageProc, &image, DRAG_SIZE, DRAG_HOT_SPOT);
    const InvDragItem payload{DRAG_TYPE_DYE, s.dye};
    FrameDragBegin(s.frame, 0, 0, DRAG_TYPE_DYE, &payload, sizeof payload);
    ShowDye(s, 0);
    FrameNotifyParent(s.frame, GMDYE_NOTIFY_DYE, nullptr, nullptr);
}

// ---- The preview ----

struct Preview {
    FrameId frame = 0;
    uint32_t item = 0;
    // Kept even while there is no item, so that an item dropped later appears in the current mix.
    uint32_t mix = 0;
    uint32_t preset = DOLL_VIEWS;
};

// Puts the player's equipment on the doll, leaving out the slot of the item to dye, which ShowItem
// fills. It runs on each change of item, so a slot the previous item covered gets the worn piece
// back. p.item has to be 0 or a valid item here, because its type is looked up.
void DressPlayer(const Preview& p) {
    const uint32_t itemSlot = p.item ? ItemCliTypeGetEquipSlot(ItemCliGetData(p.item).type) : ITEM_TYPE_NONE_SLOT;
    const uint32_t flags = CharCliGetAppearanceFlags();
    const uint32_t owner = ItemCliHasPlayerInventory() ? ItemCliGetInventoryAgent() : 0;
    for (uint32_t slot = 0; slot < DOLL_SLOTS; ++slot) {
        // Slots 7 and 8 are sent only while their appearance flag is set; otherwise the doll is
        // told nothing about them.
        if (slot == itemSlot || (slot == 7 && !(flags & APPEARANCE_FLAG_SLOT_7)) ||
            (slot == 8 && !(flags & APPEARANCE_FLAG_SLOT_8)))
            continue;
        bool shown = false;
        const uint32_t item = owner ? ItemCliGetEquippedItem(owner, slot, &shown) : 0;
        // Empty and hidden slots are sent as item 0 rather than skipped, so that whatever the doll
        // wore there before is replaced.
        GmDollItem set{shown ? item : 0, slot, 0};
        FrameSendMsg(p.frame, GMDOLL_MSG_SET_ITEM, &set, nullptr);
    }
}

// Sends the item with the current mix, then turns the doll towards it. It runs again for each new
// mix, so the zoom and view are sent again then too. Without an item it sends nothing.
void ShowItem(Preview& p) {
    if (!p.item)
        return;
    const uint32_t slot = ItemCliTypeGetEquipSlot(ItemCliGetData(p.item).type);
    if (slot < DOLL_SLOTS) {
        GmDollItem set{p.item, slot, p.mix};
        FrameSendMsg(p.frame, GMDOLL_MSG_SET_ITEM, &set, nullptr);
    }
    uint32_t preset = 0;
    if (!GmDyeZoomPreset(slot, &preset)) {
        // An item no equipment slot takes keeps the view as it is.
        LogMsgAnsi(LOG_TYPE_ERROR, "GmDye: item %u has no equipment slot to look at (%u)", p.item, slot);
        return;
    }
    // Stored only after the lookup succeeded, so the reported preset stays the one last sent to
    // the doll.
    p.preset = preset;
    GmDollZoom zoom{1, 1, preset};
    FrameSendMsg(p.frame, GMDOLL_MSG_ZOOM, &zoom, nullptr);
    FrameSetMouseFlags(p.frame, PREVIEW_MOUSE_FLAGS, 0);  // the doll sets its own; the preview takes drops too
    GmDollView view{preset, 0};
    FrameSendMsg(p.frame, GMDOLL_MSG_VIEW, &view, nullptr);
}

void SetBackdrop(const Preview& p) {
    uint8_t bgr[GMDYE_MIX_COLOURS * 3];
    uint32_t count = 0;
    // The write position follows count and not the loop, so a colour past the table leaves no gap:
    // the next colour takes its place. The bound on count keeps the writes inside the 4 * 3 = 12
    // bytes of bgr.
    for (uint32_t w = p.mix; w && count < GMDYE_MIX_COLOURS; w >>= 4)
        count += Colour(w & 15, bgr + 3 * count);
    GmDollColour colour{NEUTRAL_BACKDROP, 0};
    if (count) {
        uint8_t average[3];
        ColorAverageRgb(bgr, count, average);
        // The average is stored blue first, so the bytes are put in reverse: {0x10, 0x20, 0x30}
        // becomes 0xFF302010.
        colour.colour = 0xFF000000u | uint32_t{average[2]} << 16 | uint32_t{average[1]} << 8 | average[0];
    }
    FrameSendMsg(p.frame, GMDOLL_MSG_BACKDROP_COLOUR, &colour, nullptr);
}

// The item has to be stored first, since both helpers read it. notify is false during creation,
// when the window itself supplied the item.
void SetPreviewItem(Preview& p, uint32_t item, bool notify) {
    p.item = item;
    DressPlayer(p);
    ShowItem(p);
    if (notify)
        FrameNotifyParent(p.frame, GMDYE_NOTIFY_ITEM, FrameWord(item), nullptr);
}

// ---- The window ----

struct DyeWindow {
    FrameId frame = 0;
    uint32_t mix = 0;
    // The dye in each slot, or 0. One id may stand in several slots as long as its stack is large
    // enough; OnDyeChanged enforces this.
    uint32_t dyes[GMDYE_SLOTS] = {};
    uint32_t item = 0;
    // Serves both as the text id of the warning line and as the condition for applying. Check
    // renews it after each change of a dye or the item.
    uint32_t warning = GMDYE_OK;
};

FrameId Child(const DyeWindow& w, int32_t code) {
    return FrameGetChild(w.frame, code);
}

// The words are looked up afresh rather than stored, so a dye that is no longer valid counts as an
// empty slot.
void Words(const DyeWindow& w, uint32_t words[GMDYE_SLOTS]) {
    for (uint32_t i = 0; i < GMDYE_SLOTS; ++i)
        words[i] = DyeWord(w.dyes[i]);
}

// w.mix keeps the full result even when the preview is sent 0. Three dyes of two colours each make
// 6, more than 4, so the preview falls back to the neutral backdrop.
void Mix(DyeWindow& w) {
    uint32_t words[GMDYE_SLOTS], colours = 0;
    Words(w, words);
    w.mix = GmDyeMix(words, &colours);
    // A mix the preview cannot show goes to it as no colour.
    FrameSendMsg(Child(w, GMDYE_CHILD_PREVIEW), GMDYE_MSG_SET_MIX, FrameWord(colours <= GMDYE_MIX_COLOURS ? w.mix : 0),
                 nullptr);
}

void Check(DyeWindow& w) {
    uint32_t words[GMDYE_SLOTS];
    Words(w, words);
    const bool known = w.item && ItemCliValidate(w.item);
    // Without a known item an empty record stands in; GmDyeCheckMix then stops at the missing item
    // before it looks at any item colour.
    const ItemCliData data = known ? ItemCliGetData(w.item) : ItemCliData{};
    const uint32_t itemColour = data.modelParam2;
    w.warning = GmDyeCheckMix(words, known, (data.flags & ITEM_FLAG_COLOURED) ? &itemColour : nullptr);
    CtlTextSetCodedText(Child(w, GMDYE_CHILD_WARNING), TextEncodeId(w.warning));
    FrameEnable(Child(w, GMDYE_CHILD_APPLY), w.warning == GMDYE_OK);
}

void OnDyeChanged(DyeWindow& w, uint32_t slot, uint32_t dye) {
    if (w.dyes[slot] == dye)
        return;
    // Counts the uses of the stack, starting at 1 for the new placement. With a quantity of 2 and
    // the dye already in slots 0 and 1, placing it in slot 2 keeps slot 0 (uses becomes 2) and
    // empties slot 1. An id that is no longer valid counts as a single dye.
    if (dye) {
        const uint32_t quantity = ItemCliValidate(dye) ? ItemCliGetQuantity(dye) : 1;
        uint32_t uses = 1;
        for (uint32_t i = 0; i < GMDYE_SLOTS; ++i) {
            if (i == slot || w.dyes[i] != dye)
                continue;
            if (uses >= quantity) {
                // The window clears its own copy because the slot answers the clear message
                // without notifying.
                w.dyes[i] = 0;
                FrameSendMsg(Child(w, GMDYE_CHILD_DYE1 + static_cast<int32_t>(i)), GMDYE_SLOT_MSG_CLEAR, nullptr,
                             nullptr);
            } else {
                ++uses;
            }
        }
    }
    w.dyes[slot] = dye;
    // Run once after all slots are settled, so that the mix and the warning are worked out from
    // the final set of dyes.
    Mix(w);
    Check(w);
}

void Apply(DyeWindow& w) {
    ASSERTMSG(w.item, "m_itemId");
    uint32_t dyes[GMDYE_SLOTS] = {}, count = 0;
    // Closes the gaps between slots: {7, 0, 9, 0} becomes {7, 9} with count 2. A stack used in two
    // slots stays listed twice.
    for (uint32_t d : w.dyes)
        if (d)
            dyes[count++] = d;
    ItemCliDyeItem(w.item, count, dyes);
    UiPlaySoundId(GMDYE_APPLY_SOUND, 0);
    // The window's destroy handler deletes w, so this comes last and the callers do not touch w
    // afterwards.
    FrameDestroy(w.frame);
}

void OnCreate(DyeWindow& w, const GmViewDyeRequest& request) {
    FrameCreate(w.frame, BUTTON_STYLES, GMDYE_CHILD_APPLY, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(TEXT_APPLY)),
                u"Apply");
    FrameCreate(w.frame, BUTTON_STYLES, GMDYE_CHILD_CANCEL, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"Cancel");
    const char16_t* names[GMDYE_SLOTS] = {u"Dye1", u"Dye2", u"Dye3", u"Dye4"};
    // A requested dye without a colour is dropped here. The array has to be set before the slots
    // are created, because each takes its dye as the create parameter and does not report it back.
    w.dyes[0] = DyeWord(request.dye) ? request.dye : 0;
    for (uint32_t i = 0; i < GMDYE_SLOTS; ++i)
        FrameCreate(w.frame, 0, GMDYE_CHILD_DYE1 + static_cast<int32_t>(i), GmDyeSlotProc, FrameWord(w.dyes[i]), names[i]);
    w.item = CanDye(request.item) ? request.item : 0;
    const FrameId preview =
        FrameCreate(w.frame, PREVIEW_STYLES, GMDYE_CHILD_PREVIEW, GmDyePreviewProc, FrameWord(w.item), u"Preview");
    FrameAddClass(preview, UiCtlPanelProc, UI_PANEL_FLAG_OVERLAY);
    const FrameId warning = FrameCreate(w.frame, 0, GMDYE_CHILD_WARNING, CtlTextProc, nullptr, u"MixWarning");
    uint32_t colour = WARNING_COLOUR;
    FrameSendMsg(warning, CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
    FrameApplyForm(w.frame, u"GmView-Dye");
    // Both send messages to child frames, so they have to follow the creation of all the children.
    Mix(w);
    Check(w);
}

void OnChildNotify(DyeWindow& w, const FrameNotifyMsg& n) {
    if (n.frameId == w.frame)
        return;
    // The dye slots are children 2 to 5, and the slot index is the code less 2: child 4 is slot 2.
    if (n.childCode >= GMDYE_CHILD_DYE1 && n.childCode < GMDYE_CHILD_DYE1 + static_cast<int32_t>(GMDYE_SLOTS)) {
        if (n.notifyId == GMDYE_NOTIFY_DYE)
            OnDyeChanged(w, static_cast<uint32_t>(n.childCode - GMDYE_CHILD_DYE1), FrameWordOf(n.data));
        return;
    }
    switch (n.childCode) {
        case GMDYE_CHILD_PREVIEW:
            if (n.notifyId == GMDYE_NOTIFY_ITEM) {
                // The preview decides which item is taken and the window copies its choice. Mix is
                // not needed, since the dyes are unchanged and the preview already shows the item
                // in the mix it holds.
                w.item = FrameWordOf(n.data);
                Check(w);
            }
            break;
        case GMDYE_CHILD_APPLY:
            // The warning is tested here as well as through the button's enabled state, because
            // Apply asserts an item and GMDYE_OK is what guarantees one.
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && w.warning == GMDYE_OK)
                Apply(w);
            break;
        case GMDYE_CHILD_CANCEL:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameDestroy(w.frame);
            break;
        default: break;
    }
}

}  // namespace

uint32_t GmDyeMix(const uint32_t words[GMDYE_SLOTS], uint32_t* colours) {
    uint32_t mix = 0, count = 0;
    for (uint32_t i = 0; i < GMDYE_SLOTS; ++i)
        for (uint32_t w = words[i]; w; w >>= 4) {
            // Words {0x32, 0, 5, 0} append 2, 3 and 5 in turn, giving 0x2, 0x23 and 0x235 with a
            // count of 3.
            mix = mix << 4 | (w & 15);
            ++count;
        }
    if (colours)
        *colours = count;
    return mix;
}

uint32_t GmDyeColorHistogram(uint32_t word) {
    uint32_t histogram = 0;
    for (; word; word >>= 4) {
        const uint32_t shift = 2 * (word & 15);
        // Word 0x233 counts colour 3 twice at bits 6-7 (0x80) and colour 2 once at bits 4-5
        // (0x10), giving 0x90; 0x323 gives the same. The mask keeps a counter from carrying into
        // its neighbour.
        const uint32_t counter = ((histogram >> shift) + 1) & 3;
        histogram = (histogram & ~(3u << shift)) | counter << shift;
    }
    return histogram;
}

// The first rule that fails decides the warning, so the order counts: a missing item is reported
// before a missing dye, and the limit on colours is tested before the nibbles of the mix are
// compared, because a longer mix may have lost its first ones.
uint32_t GmDyeCheckMix(const uint32_t words[GMDYE_SLOTS], bool hasItem, const uint32_t* itemColour) {
    uint32_t colours = 0;
    const uint32_t mix = GmDyeMix(words, &colours);
    if (!hasItem)
        return GMDYE_WARN_NO_ITEM;
    if (!mix)
        return GMDYE_WARN_NO_DYE;
    bool plain = false, mixed = false;
    for (uint32_t i = 0; i < GMDYE_SLOTS; ++i) {
        // A word below 16 has one colour, a larger one several. {0x32, 0x54, 0, 0} passes with 4
        // colours, {0x32, 5, 0, 0} is refused for putting a plain dye with a mixed one.
        plain |= words[i] && words[i] < 16;
        mixed |= words[i] >= 16;
    }
    if ((plain && mixed) || colours > GMDYE_MIX_COLOURS)
        return GMDYE_WARN_CANNOT_MIX;
    if (colours > 1) {
        bool oneColour = true;
        // Compares each nibble with the next: 0x555 is one colour, 0x556 is not. A single dye
        // never gets here, so one plain colour is allowed.
        for (uint32_t w = mix; w >= 16; w >>= 4)
            oneColour &= (w & 15) == ((w >> 4) & 15);
        if (oneColour)
            return GMDYE_WARN_ONE_COLOUR;
    }
    // Here the mix has at most four colours and, if more than one, not all alike. No colour occurs
    // four times, so none of the mix's counters has wrapped to 0.
    if (itemColour && GmDyeColorHistogram(*itemColour) == GmDyeColorHistogram(mix))
        return GMDYE_WARN_SAME_COLOURS;
    return GMDYE_OK;
}

bool GmDyeZoomPreset(uint32_t equipSlot, uint32_t* preset) {
    // Slots 7 and 8 share the presets of slots 2 and 4 (9 and 11). For a slot past the table
    // *preset is left untouched.
    constexpr uint32_t PRESETS[DOLL_SLOTS] = {7, 8, 9, 10, 11, 12, 13, 9, 11};
    if (equipSlot >= DOLL_SLOTS)
        return false;
    *preset = PRESETS[equipSlot];
    return true;
}

// The state is cleared first, so a false answer leaves zeros in *out. The class is tested because
// MSG_GET_STATE has its meaning only for this procedure.
bool GmDyeGetState(FrameId window, GmDyeState* out) {
    *out = {};
    if (!FrameIsValid(window) || !FrameHasClass(window, DyeProc))
        return false;
    FrameSendMsg(window, MSG_GET_STATE, nullptr, out);
    return true;
}

uint32_t GmDyePreviewGetPreset(FrameId preview) {
    uint32_t preset = DOLL_VIEWS;
    if (FrameIsValid(preview) && FrameHasClass(preview, GmDyePreviewProc))
        FrameSendMsg(preview, MSG_GET_PRESET, nullptr, &preset);
    return preset;
}

uintptr_t DyeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    auto* w = static_cast<DyeWindow*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!w, "!*hdr.param");
            // data is the address of the create parameter, which is itself a pointer to the
            // request. Either may be null, and the window then opens with no dye and no item.
            const auto* request = data ? *static_cast<const GmViewDyeRequest* const*>(data) : nullptr;
            // Stored in the frame before OnCreate, so that messages reaching the window while its
            // children are created find the state.
            w = new DyeWindow;
            *hdr->param = w;
            w->frame = hdr->frameId;
            OnCreate(*w, request ? *request : GmViewDyeRequest{});
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            // Clearing the frame's pointer sends any later message to the base procedure through
            // the null test below.
            delete w;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!w)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case FRAME_MSG_CHILD_NOTIFY:
            if (data)
                OnChildNotify(*w, *static_cast<const FrameNotifyMsg*>(data));
            return 0;
        case MSG_GET_STATE:
            if (result) {
                auto& state = *static_cast<GmDyeState*>(result);
                state.mix = w->mix;
                for (uint32_t i = 0; i < GMDYE_SLOTS; ++i)
                    state.dyes[i] = w->dyes[i];
                state.item = w->item;
                state.warning = w->warning;
            }
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmDyeSlotProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Answered before hdr->param is read, as there is no slot state yet. It makes the item image
    // the base, which draws the slot and receives the messages not handled here.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        auto& create = *static_cast<FrameClassCreateMsg*>(data);
        *create.baseProc = GmCtlItemImageProc;
        *create.baseCreateParam = nullptr;
        return 0;
    }
    if (!hdr->param)  // the other class messages
        return FrameCallBaseProc(hdr, data, result);
    auto* s = static_cast<DyeSlot*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);  // the item image first
            s = new DyeSlot;
            *hdr->param = s;
            s->frame = hdr->frameId;
            FrameSetMouseFlags(s->frame, SLOT_MOUSE_FLAGS, 0);
            FrameRegisterBroadcast(s->frame, UI_MSG_INVENTORY_ITEM_REMOVED);
            // The state has to be in place by now: the messages ShowDye sends come back through
            // this procedure and are passed on to the item image.
            ShowDye(*s, data ? FrameWordOf(*static_cast<void* const*>(data)) : 0);
            return answer;
        }
        case FRAME_MSG_DESTROY:
            FrameUnregisterBroadcast(hdr->frameId, UI_MSG_INVENTORY_ITEM_REMOVED);
            delete s;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!s)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case GMDYE_SLOT_MSG_CLEAR: ShowDye(*s, 0); return 0;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            const bool takes = SlotTakes(drop.type, drop.data);
            if (takes && drop.accepted)
                *drop.accepted = DRAG_ANSWER_ACCEPT;
            // Also switches the highlight off when the dragged thing is not one the slot takes.
            Highlight(*s, takes);
            return 0;
        }
        case FRAME_MSG_DRAG_TARGET:
            if (!data)  // the drag left
                Highlight(*s, false);
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DROP: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            // The drag ends here, so the highlight goes off even when the drop is then refused.
            Highlight(*s, false);
            if (!SlotTakes(drop.type, drop.data))
                return 0;
            if (drop.accepted)
                *drop.accepted = DRAG_ANSWER_ACCEPT;
            ShowDye(*s, InvDragGetItem(drop.type, drop.data));
            FrameNotifyParent(s->frame, GMDYE_NOTIFY_DYE, FrameWord(s->dye), nullptr);
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
            if (mouse.button == 0 && s->dye) {
                SlotDragBegin(*s);
                return 0;
            }
            break;
        }
        case FRAME_MSG_DRAG_END: FrameCloseDragFrame(); return 0;
        case UI_MSG_INVENTORY_ITEM_REMOVED: {
            const auto* removed = static_cast<const UiMsgInventory*>(data);
            // Each slot tests for itself, so a stack placed in several slots leaves all of them,
            // with one notification per slot.
            if (removed && s->dye && removed->word[0] == s->dye) {
                ShowDye(*s, 0);
                FrameNotifyParent(s->frame, GMDYE_NOTIFY_DYE, nullptr, nullptr);
            }
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmDyePreviewProc(const FrameMsgHdr* hdr, void* data, void* result) {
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
            FrameSetMouseFlags(p->frame, PREVIEW_MOUSE_FLAGS, 0);
            FrameRegisterBroadcast(p->frame, UI_MSG_INVENTORY_ITEM_REMOVED);
            CpsSummary summary{};
            UiGameGetOps()->controlledSummary(&summary);
            FrameSendMsg(p->frame, GMDOLL_MSG_APPEARANCE, FrameWord(summary.appearance), nullptr);
            SetBackdrop(*p);
            // Shown without a notification: the window passed this item in and runs its own check
            // once all children exist.
            SetPreviewItem(*p, data ? FrameWordOf(*static_cast<void* const*>(data)) : 0, false);
            return answer;
        }
        case FRAME_MSG_DESTROY:
            FrameUnregisterBroadcast(hdr->frameId, UI_MSG_INVENTORY_ITEM_REMOVED);
            delete p;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!p)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case GMDYE_MSG_SET_MIX:
            // The mix has to be stored before the two calls, which read it from p. Without an item
            // only the backdrop changes.
            p->mix = FrameWordOf(data);
            ShowItem(*p);
            SetBackdrop(*p);
            return 0;
        case MSG_GET_PRESET:
            if (result)
                *static_cast<uint32_t*>(result) = p->preset;
            return 0;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            // Only inventory items are taken here; a dye dragged out of a slot has its own drag
            // type and gets no acceptance.
            if (drop.type == INV_DRAG_ITEM && CanDye(InvDragGetItem(drop.type, drop.data)) && drop.accepted)
                *drop.accepted = DRAG_ANSWER_ACCEPT;
            return 0;
        }
        case FRAME_MSG_DROP: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            // Another drag type gives item 0, which CanDye refuses, so the payload is read only
            // for the type it belongs to.
            const uint32_t item = drop.type == INV_DRAG_ITEM ? InvDragGetItem(drop.type, drop.data) : 0;
            if (!CanDye(item))
                return 0;
            if (drop.accepted)
                *drop.accepted = DRAG_ANSWER_ACCEPT;
            SetPreviewItem(*p, item, true);
            return 0;
        }
        case UI_MSG_INVENTORY_ITEM_REMOVED: {
            const auto* removed = static_cast<const UiMsgInventory*>(data);
            // The doll gets the player's own equipment back, and the notification makes the window
            // recheck, which disables applying.
            if (removed && p->item && removed->word[0] == p->item)
                SetPreviewItem(*p, 0, true);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
