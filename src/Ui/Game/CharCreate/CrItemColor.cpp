/*
 * Runs the page where the new character's five worn pieces are dyed, as two frame classes that
 * talk through messages. CItemColor reads items, dyes and flags from the creation context and
 * pushes them down to its CSlotPicker children; a pick travels back up as a notification, and the
 * page writes it into the context. Broadcasts about sex, slot items and profession make the page
 * refresh its pickers, while hover changes fade them in and out. The pickers must exist before the
 * page sends them state, because it finds them by using the slot number as the child code.
 */
#include "Ui/Game/CharCreate/CrItemColor.h"

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/Controls/GmCtlColorPick.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"

namespace {

constexpr const char16_t* kPickerNames[CR_ITEM_COLOR_SLOTS] = {u"Head", u"Torso", u"Legs", u"Hands", u"Feet"};
constexpr const char16_t* kLabelNames[CR_ITEM_COLOR_SLOTS] = {u"HeadLabel", u"TorsoLabel", u"LegsLabel",
                                                              u"HandsLabel", u"FeetLabel"};
// The label texts have consecutive ids in slot order, so slot 3 (hands) uses 385 + 3 = 388.
constexpr uint32_t TEXT_LABELS = 385, TEXT_SHOW_HEAD = 409;
constexpr uint32_t LABEL_TEXT_STYLE = 8, LABEL_COLOR = 0xFFFFEAB8, LABEL_FONT_STYLE = 16;
constexpr uint32_t SOUND_CLICK = 175330, STEP_BODY = 4;
constexpr uint32_t SLOT_HEAD = 0, SLOT_TORSO = 1;
constexpr float LIT = 1, DIM = 0.1f, FADE_SECONDS = 0.25f;
constexpr uint32_t FADE_FROM_SOURCE = 4;
constexpr uint32_t COLOR_ROWS = 2;

// An item that fails validation counts as profession 0, which CrItemColorNoHelmColor does not
// match, so its colours stay on offer.
uint32_t ItemProfession(uint32_t item) {
    return ItemCliValidate(item) ? ItemCliGetProfession(item) : 0;
}
const CrItemColorOps kDefaultOps = {ItemProfession};
// Shared by all pickers and read anew in ShowItem, so a replacement takes effect with the next
// item shown.
const CrItemColorOps* s_crItemColorOps = &kDefaultOps;

class CSlotPicker : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // The create parameter is the slot number itself carried in a pointer, not an address to
        // follow.
        m_slot = FrameWordOf(*static_cast<void* const*>(data));
        ASSERTMSG(m_slot < CR_ITEM_COLOR_SLOTS, "m_slot < EQUIPMENT_SLOTS");
        const GmCtlItemImageParam icon{GM_CTL_ITEM_STYLE_NO_BACKGROUND_2, 0, 0, 0};
        const FrameId image = FrameCreate(m_frameId, 0, CR_SLOT_PICKER_CHILD_ICON, GmCtlItemImageProc,
                                          const_cast<GmCtlItemImageParam*>(&icon), u"ItemIcon");
        FrameSetMouseFlags(image, 0, 0xFFFFFFFF);
        const GmCtlColorPickParam colors{CR_DYES, 0, 0, CR_DYE_COUNT, COLOR_ROWS, GM_CTL_COLOR_NONE};
        FrameCreate(m_frameId, 0, CR_SLOT_PICKER_CHILD_COLORS, GmCtlColorPickProc,
                    const_cast<GmCtlColorPickParam*>(&colors), u"Colors");
        // The other slots have no child under this code, and OnChildNotify relies on the lookup
        // coming back null for them.
        if (m_slot == SLOT_HEAD)
            FrameCreate(m_frameId, CTL_BTN_STYLE_CHECK, CR_SLOT_PICKER_CHILD_SHOW_HEAD, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_SHOW_HEAD)), u"ShowHead");
        FrameApplyForm(m_frameId, PickForm(false));
        FrameRegisterBroadcast(m_frameId, UI_MSG_LEAVE_RESULT);
    }

    void OnDestroy() override { FrameUnregisterBroadcast(m_frameId, UI_MSG_LEAVE_RESULT); }

    // The helm variants exist for the head slot alone; elsewhere the argument has no effect.
    const char16_t* PickForm(bool noHelmColor) const {
        if (m_slot != SLOT_HEAD)
            return u"CharCreate-ItemColorPick";
        return noHelmColor ? u"CharCreate-ItemColorNoHelmColor" : u"CharCreate-ItemColorPickHead";
    }

    // Turns a dye code into its index in CR_DYES, since the colour control selects by position. A
    // code that is not in the table leaves the selection as it was.
    void SetDye(uint32_t dye) {
        for (uint32_t i = 0; i < CR_DYE_COUNT; ++i) {
            if (CR_DYES[i] != dye)
                continue;
            // Showing the stored dye is no pick of the player's.
            m_selecting = true;
            // A PICKED notification raised while this message is handled finds m_selecting set and
            // is dropped in OnChildNotify; without the flag, showing a dye would be written back
            // as a new choice and could tick the show-head box.
            FrameSendMsg(Child(CR_SLOT_PICKER_CHILD_COLORS), GM_CTL_COLOR_MSG_SET_SELECTION, FrameWord(i), nullptr);
            m_selecting = false;
            return;
        }
    }

    // Sets the icon, then decides whether colours are offered and picks the matching form, so both
    // follow the item on display. Item 0 empties the icon and brings the colours back.
    void ShowItem(uint32_t item) {
        const GmCtlItemSet set{0, item, GM_CTL_ITEM_TYPE_ITEM};
        FrameSendMsg(Child(CR_SLOT_PICKER_CHILD_ICON), GM_CTL_ITEM_MSG_SET_ITEM, const_cast<GmCtlItemSet*>(&set),
                     nullptr);
        // The item's own profession decides here, not the character's. The test on item comes
        // first so that the item module is not asked about an empty slot.
        const bool noHelmColor = m_slot == SLOT_HEAD && item && CrItemColorNoHelmColor(s_crItemColorOps->itemProfession(item));
        FrameShow(Child(CR_SLOT_PICKER_CHILD_COLORS), !noHelmColor);
        FrameApplyForm(m_frameId, PickForm(noHelmColor));
        FrameUpdateLayout(m_frameId);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == CR_SLOT_PICKER_CHILD_COLORS && n.notifyId == GM_CTL_COLOR_NOTIFY_PICKED && !m_selecting) {
            // The struct lives on this stack frame, so the page must read it while the
            // notification is being handled. It carries the position in CR_DYES, which the page
            // turns back into a dye code.
            const CrSlotPickerDye dye{m_slot, FrameWordOf(n.data)};
            FrameNotifyParent(m_frameId, CR_SLOT_PICKER_NOTIFY_DYE, const_cast<CrSlotPickerDye*>(&dye), nullptr);
            const FrameId showHead = Child(CR_SLOT_PICKER_CHILD_SHOW_HEAD);
            if (!showHead)
                return;
            uintptr_t checked = 0;
            // The old state has to be read before the box is ticked, or it would read as ticked
            // each time and the page would never be told to show the head. With the box already
            // ticked, a colour pick sends the dye notification alone.
            FrameSendMsg(showHead, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
            FrameSendMsg(showHead, CTL_BTN_MSG_SET_CHECKED, FrameWord(1), nullptr);
            // The box and the stored choice agree: a picked head colour shows the head item.
            if (!checked)
                FrameNotifyParent(m_frameId, CR_SLOT_PICKER_NOTIFY_SHOW_HEAD, FrameWord(1), nullptr);
            return;
        }
        if (n.childCode == CR_SLOT_PICKER_CHILD_SHOW_HEAD &&
            (n.notifyId == CTL_BTN_NOTIFY_CHECKED || n.notifyId == CTL_BTN_NOTIFY_UNCHECKED)) {
            UiPlaySound(UiArtName(SOUND_CLICK), false);
            FrameNotifyParent(m_frameId, CR_SLOT_PICKER_NOTIFY_SHOW_HEAD, FrameWord(n.notifyId == CTL_BTN_NOTIFY_CHECKED),
                              nullptr);
        }
    }

    uint32_t m_slot = 0;
    bool m_selecting = false;
};

class CItemColor : public CUiCtlInstance {
public:
    FrameId Picker(uint32_t slot) const { return FrameGetChild(m_frameId, static_cast<int32_t>(slot)); }

    void OnCreate(void* data) override {
        m_context = *static_cast<CrContext* const*>(data);
        ASSERTMSG(m_context, "m_context");
        const uint32_t highlighted = CrItemColorHighlightedSlot(m_context->Profession());
        for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot) {
            const FrameId picker = FrameCreate(m_frameId, 0, static_cast<int32_t>(slot), CrSlotPickerProc, FrameWord(slot),
                                               kPickerNames[slot]);
            const FrameId label =
                FrameCreate(m_frameId, 0, CR_ITEM_COLOR_CHILD_LABEL + static_cast<int32_t>(slot), CtlTextProc,
                            const_cast<char16_t*>(TextEncodeId(TEXT_LABELS + slot)), kLabelNames[slot]);
            FrameSetTextStyle(label, LABEL_TEXT_STYLE);
            FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&LABEL_COLOR), nullptr);
            FrameSendMsg(label, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(LABEL_FONT_STYLE), nullptr);
            FrameSendMsg(picker, CR_SLOT_PICKER_MSG_SET_DYE, FrameWord(m_context->Dye(slot)), nullptr);
            FrameSendMsg(picker, CR_SLOT_PICKER_MSG_SET_ITEM, FrameWord(m_context->SlotItem(slot)), nullptr);
            // The starting opacity is set without a fade, and m_lit is recorded to match so that
            // the first Light call compares against what is on screen.
            FrameSetOpacity(picker, slot == highlighted ? LIT : DIM);
            m_lit[slot] = slot == highlighted;
        }
        // The box starts as the stored choice is.
        FrameSendMsg(FrameGetChild(Picker(SLOT_HEAD), CR_SLOT_PICKER_CHILD_SHOW_HEAD), CTL_BTN_MSG_SET_CHECKED,
                     FrameWord(m_context->Flags(CR_FLAG_SHOW_HEAD) != 0), nullptr);
        for (uint32_t msgId : kMessages)
            FrameRegisterBroadcast(m_frameId, msgId);
        FrameApplyForm(m_frameId, GroupForm());
    }

    void OnDestroy() override {
        for (uint32_t msgId : kMessages)
            FrameUnregisterBroadcast(m_frameId, msgId);
    }

    const char16_t* GroupForm() const {
        return CrItemColorNoHelmColor(m_context->Profession()) ? u"CharCreate-ItemColorGroupNoHelmColor"
                                                               : u"CharCreate-ItemColorGroup";
    }

    // Fades a picker when its state really changes. Hover messages repeat while the pointer moves
    // within one picker, and without this test the fade would start over each time.
    void Light(uint32_t slot, bool lit) {
        if (m_lit[slot] == lit)
            return;
        m_lit[slot] = lit;
        FrameFadeOpacity(Picker(slot), lit ? DIM : LIT, lit ? LIT : DIM, FADE_SECONDS, FADE_FROM_SOURCE);
    }

    // Finds the picker that is, or contains, the hovered frame and lights that one. With the
    // pointer elsewhere, found keeps the value 5, which equals no slot, so all five pickers dim,
    // the profession's highlighted one included.
    void OnHover(FrameId hovered) {
        uint32_t found = CR_ITEM_COLOR_SLOTS;
        for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS && found == CR_ITEM_COLOR_SLOTS; ++slot) {
            const FrameId picker = Picker(slot);
            if (hovered && (hovered == picker || FrameIsAncestor(picker, hovered)))
                found = slot;
        }
        for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot)
            Light(slot, slot == found);
    }

    // Picker child codes are the slots 0 to 4. Labels start at 5 and are turned away by the range
    // test, as are negative codes.
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode < 0 || static_cast<uint32_t>(n.childCode) >= CR_ITEM_COLOR_SLOTS)
            return;
        if (m_context->Step() == STEP_BODY)
            UiPlaySound(UiArtName(SOUND_CLICK), false);
        if (n.notifyId == CR_SLOT_PICKER_NOTIFY_SHOW_HEAD) {
            // The first argument of SetFlags names the flags to set and the second those to clear,
            // so the two calls are opposites.
            if (FrameWordOf(n.data))
                m_context->SetFlags(CR_FLAG_SHOW_HEAD, 0);
            else
                m_context->SetFlags(0, CR_FLAG_SHOW_HEAD);
        } else if (n.notifyId == CR_SLOT_PICKER_NOTIFY_DYE) {
            const auto& dye = *static_cast<const CrSlotPickerDye*>(n.data);
            // Both numbers are checked before use because index goes straight into CR_DYES.
            if (dye.slot < CR_ITEM_COLOR_SLOTS && dye.index < CR_DYE_COUNT)
                m_context->SetDye(dye.slot, CR_DYES[dye.index]);
        }
    }

    // Brings one picker in line with the context. The dye message passes through SetDye, so it
    // does not come back as a pick.
    void Dress(uint32_t slot) {
        const FrameId picker = Picker(slot);
        FrameSendMsg(picker, CR_SLOT_PICKER_MSG_SET_ITEM, FrameWord(m_context->SlotItem(slot)), nullptr);
        FrameSendMsg(picker, CR_SLOT_PICKER_MSG_SET_DYE, FrameWord(m_context->Dye(slot)), nullptr);
    }

    // Items and dyes are left alone here; the icons are merely drawn again.
    void OnSex() {
        for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot) {
            const FrameId slotFrame = Picker(slot);
            ASSERTMSG(slotFrame, "slotFrame");
            FrameSendMsg(slotFrame, CR_SLOT_PICKER_MSG_REPAINT, nullptr, nullptr);
        }
    }

    void OnSlotItem(uint32_t slot) {
        if (slot >= CR_ITEM_COLOR_SLOTS)
            return;
        Dress(slot);
        FrameSendMsg(Picker(slot), CR_SLOT_PICKER_MSG_REPAINT, nullptr, nullptr);
    }

    // Refreshes the pickers whose slots hold an item and moves the highlight. For profession 6 the
    // torso picker lights and the head picker dims; for 9 the head picker lights, though it takes
    // no colour.
    void OnProfession() {
        const uint32_t profession = m_context->Profession();
        const uint32_t highlighted = CrItemColorHighlightedSlot(profession);
        for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot) {
            // A slot without an item yet keeps its picture, light and form; OnSlotItem fills in
            // picture and dye when the item arrives.
            if (!m_context->SlotItem(slot))
                continue;
            Dress(slot);
            Light(slot, slot == highlighted);
            const FrameId picker = Picker(slot);
            // Applied after Dress, this form replaces the one ShowItem chose. ShowItem went by the
            // item's profession, this goes by the character's.
            FrameApplyForm(picker, slot != SLOT_HEAD               ? u"CharCreate-ItemColorPick"
                                   : CrItemColorNoHelmColor(profession) ? u"CharCreate-ItemColorNoHelmColor"
                                                                        : u"CharCreate-ItemColorPickHead");
            FrameSendMsg(picker, CR_SLOT_PICKER_MSG_REPAINT, nullptr, nullptr);
        }
        FrameApplyForm(m_frameId, GroupForm());
    }

    static constexpr uint32_t kMessages[] = {CR_MSG_SEX, CR_MSG_SLOT_ITEM, CR_MSG_PROFESSION,
                                             FRAME_MSG_HOVER_CHANGED};
    CrContext* m_context = nullptr;
    // The state each picker is at or fading towards; Light and OnCreate keep it in step with the
    // opacity.
    bool m_lit[CR_ITEM_COLOR_SLOTS] = {};
};

}  // namespace

// Only the pointer is stored, so a replacement table must outlive its use here.
void CrItemColorSetOps(const CrItemColorOps* ops) {
    s_crItemColorOps = ops ? ops : &kDefaultOps;
}

// Profession 9 also lacks head colours but still highlights the head; only 6 moves the highlight
// to the torso.
uint32_t CrItemColorHighlightedSlot(uint32_t profession) {
    return profession == 6 ? SLOT_TORSO : SLOT_HEAD;
}

bool CrItemColorNoHelmColor(uint32_t profession) {
    return profession == 6 || profession == 9;
}

uintptr_t CrItemColorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case CR_MSG_SEX: UiCtlInstanceGet<CItemColor>(hdr)->OnSex(); return 0;
        case CR_MSG_SLOT_ITEM: UiCtlInstanceGet<CItemColor>(hdr)->OnSlotItem(FrameWordOf(data)); return 0;
        case CR_MSG_PROFESSION: UiCtlInstanceGet<CItemColor>(hdr)->OnProfession(); return 0;
        case FRAME_MSG_HOVER_CHANGED:
            UiCtlInstanceGet<CItemColor>(hdr)->OnHover(static_cast<const FrameHoverChangedMsg*>(data)->hovered);
            // Unlike the other cases this one goes on to the common handler, which therefore sees
            // hover changes too.
            break;
        default: break;
    }
    return UiCtlInstanceProc<CItemColor>(hdr, data, result);
}

uintptr_t CrSlotPickerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case CR_SLOT_PICKER_MSG_SET_DYE: UiCtlInstanceGet<CSlotPicker>(hdr)->SetDye(FrameWordOf(data)); return 0;
        case CR_SLOT_PICKER_MSG_SET_ITEM: UiCtlInstanceGet<CSlotPicker>(hdr)->ShowItem(FrameWordOf(data)); return 0;
        case CR_SLOT_PICKER_MSG_REPAINT:
            // Works from the frame id alone and needs no picker instance.
            FrameInvalidate(FrameGetChild(hdr->frameId, CR_SLOT_PICKER_CHILD_ICON));
            return 0;
        // Showing item 0 empties the picker without touching the context or the selected dye.
        case UI_MSG_LEAVE_RESULT: UiCtlInstanceGet<CSlotPicker>(hdr)->ShowItem(0); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CSlotPicker>(hdr, data, result);
}
