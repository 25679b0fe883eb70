// The salvage window: see InvSalvage.h.
#include "Ui/Game/Inventory/InvSalvage.h"

#include <cmath>
#include <string>

#include "Base/Rtl/Handle.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliStat.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GmTipItem.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/UiArt.h"

namespace {

// Two frame procedures run here, one for a salvage window and one for each entry of its choice
// list. Creation copies the game view's record into a SalvageWindow, builds the children and
// preselects a choice. The list's notifications then change that choice, SetChanceText redraws
// what depends on it, and the buttons turn it into a numbered item request. Layout and measuring
// share one routine per frame kind, so both walk the same sequence of children. Window and entry
// state hang from the frame's param between create and destroy, while the picture list is shared
// by the picture frames and counted.
constexpr uint32_t TEXT_CANCEL = 24, TEXT_SALVAGE = 38526, TEXT_YES = 25, TEXT_NO = 26;
constexpr uint32_t TEXT_QUESTION_STACK = 50580, TEXT_QUESTION_COMPONENTS = 38527, TEXT_QUESTION_MATERIALS = 51162;
constexpr uint32_t TEXT_CHANCE = 38528, TEXT_MATERIALS = 52136, TEXT_CONFIRM = 44177, TEXT_MATERIALS_ENTRY = 44176;
constexpr uint32_t TEXT_STYLES = 0x300, CANCEL_STYLES = 0x40000, SALVAGE_STYLES = 0x40300, PICTURE_STYLES = 0x300;
constexpr uint32_t LIST_STYLES = 0x18300, ENTRY_STYLES = 0x200, CONFIRM_STYLES = 0x254030;
constexpr uint32_t NAME_FLAGS_QUESTION = 255, NAME_FLAGS_CHANCE = 1, ENTRY_TEXT_FLAGS = 1, TIP_TEXT_FLAGS = 255;
constexpr uint32_t ITEM_FLAG_SHOWN_AS_MATERIALS = 0x80000, ITEM_FLAGS_NO_MATERIALS = 0x1100;
constexpr uint32_t TOOL_KIND_PERFECT = 6;
constexpr uint32_t EQUIP_SLOT_ARMOUR_FIRST = 2, EQUIP_SLOT_ARMOUR_LAST = 8;
constexpr uint32_t ART_PICTURES = 0x1A0FD, PICTURES = 3;
constexpr uint32_t TIP_ANCHOR = 12, TIP_ALIGN = 3;
constexpr float PICTURE_SIDE = 32, ENTRY_IMAGE_W = 39, ENTRY_IMAGE_H = 48, BUTTON_MIN_WIDTH = 100;

// Made by the first paint that needs it, not by the frame's creation. It is nulled when closed, so
// a picture frame created later loads it again.
HFrameImageList s_pictures;
uint32_t s_pictureFrames;  // the list lives while a picture does

// Zero is rejected before the item calls are made. Name, tool kind and entry text are read only
// for items that pass this test.
bool Known(uint32_t item) {
    return item && ItemCliValidate(item) && ItemCliHasDetail(item);
}

// An unknown item gives an empty string, so the question and the chance text can still be encoded,
// with nothing in the name's place.
std::u16string Name(uint32_t item, uint32_t flags) {
    return Known(item) ? ItemCliGetName(item, flags, 0) : std::u16string();
}

// The materials picture: image 0 of the shared pictures.
uintptr_t PictureProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Only messages with a param are counted. Class messages have none, and counting them would
    // unbalance creations and destructions.
    if (hdr->param && hdr->msgId == FRAME_MSG_CREATE) {
        ++s_pictureFrames;
    } else if (hdr->param && hdr->msgId == FRAME_MSG_DESTROY) {
        // The test before the decrement keeps the unsigned count from wrapping below zero. With
        // two pictures alive, the first destruction leaves 1 and keeps the list; the second
        // reaches 0 and closes it.
        if (s_pictureFrames && --s_pictureFrames == 0) {
            HandleCloseSafe(s_pictures);
            s_pictures = nullptr;
        }
    } else if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!s_pictures)
            s_pictures = FrameImageListCreateFromArt(0, 7, 18, Coord2u{64, 64}, Coord2u{256, 64},
                                                     UiArtName(ART_PICTURES), PICTURES);
        // The picture is added only in the pass whose mask has bit 0 set; the other passes just go
        // on to the base procedure.
        if (s_pictures && (paint.layerMask & 1))
            FrameAddContentImage(hdr->frameId, paint.inner, s_pictures, 0, 0, nullptr);
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The rank of a title track of the player (0 without it).
uint32_t TrackRank(uint32_t track) {
    // A track with value 0 ends here, before its record is dereferenced.
    if (!CharCliTitleGetValue(track))
        return 0;
    // The record's third word is the key of a labelled pair, and that pair's value is the rank. A
    // key without a pair counts as rank 0.
    const CharLabelledPair* tier = CharCliLabelFind(CharCliTitleGetRecord(track)->word[2]);
    return tier ? tier->value : 0;
}

struct SalvageWindow {
    FrameId frame = 0;
    uint32_t item = 0;
    // Item ids by component slot, 0 for an empty slot. Gaps are allowed: the index doubles as the
    // entry's list code and as the argument of the component request, so the array must not be
    // compacted.
    uint32_t components[SALVAGE_COMPONENTS] = {};
    // Either an index into components (0 to 2) or SALVAGE_CHOICE_MATERIALS, which is 3 and so lies
    // just past the array: test for it before indexing.
    int32_t choice = SALVAGE_CHOICE_MATERIALS;
    // Read once at creation and not refreshed as the stack shrinks.
    bool isStack = false;
    // The kit in use, compared with removed items to close the window; 0 when it is not known.
    uint32_t toolId = 0;
};

// Children are looked up by code on each use instead of being stored. The chance text may not
// exist, so SetChanceText and Place test the id they get.
FrameId Child(const SalvageWindow& w, int32_t code) {
    return FrameGetChild(w.frame, code);
}

bool AnyComponent(const SalvageWindow& w) {
    for (uint32_t c : w.components)
        if (c)
            return true;
    return false;
}

// Brings the picture and the chance text in line with w.choice. It must run after each change of
// choice, and after the children exist.
void SetChanceText(const SalvageWindow& w) {
    const FrameId text = Child(w, SALVAGE_CHILD_CHANCE);
    const FrameId picture = Child(w, SALVAGE_CHILD_PICTURE);
    if (w.choice == SALVAGE_CHOICE_MATERIALS) {
        FrameShow(picture, 1);
        if (text)
            CtlTextMlSetCodedText(text, TextEncodeId(TEXT_MATERIALS));
    } else {
        // Hiding the picture also frees its room, because Place skips it when it is not shown.
        FrameShow(picture, 0);
        // A kit that is no longer known gets the value ITEM_TOOLS in place of a kind, so the item
        // calls are not asked about a missing item.
        const uint32_t kind = Known(w.toolId) ? ItemCliGetToolKind(w.toolId) : ITEM_TOOLS;
        const uint32_t chance = SalvageChance(kind, TrackRank(SALVAGE_TRACK_A), TrackRank(SALVAGE_TRACK_B));
        const std::u16string name = Name(w.item, NAME_FLAGS_CHANCE);
        if (text)
            CtlTextMlSetCodedText(text, TextEncode(TEXT_CHANCE, TEXT_PARAM_NUM1, chance, TEXT_PARAM_CODED1,
                                                   name.c_str(), TEXT_PARAM_END));
    }
    FrameInvalidateLayout(w.frame);
}

// Needs w.frame set beforehand, since the children are created under it. The record's values are
// copied, so nothing refers to the record afterwards.
void OnCreate(SalvageWindow& w, const GmViewSalvageRecord& record) {
    w.item = record.item;
    w.toolId = record.remembered[0];
    for (uint32_t i = 0; i < SALVAGE_COMPONENTS; ++i)
        w.components[i] = record.words[i];
    w.isStack = ItemCliValidate(w.item) && ItemCliGetQuantity(w.item) > 1;
    // An armour piece another character wears gives no chance to show.
    const bool worn = ItemCliValidate(w.item) && ItemCliGetEquippedSlot(w.item) >= EQUIP_SLOT_ARMOUR_FIRST &&
                      ItemCliGetEquippedSlot(w.item) <= EQUIP_SLOT_ARMOUR_LAST && ItemCliHasPlayerInventory() &&
                      ItemCliGetOwnerAgent(w.item) != ItemCliGetInventoryAgent();
    // Without this child the picture still follows the choice, but no text is set and Place leaves
    // no room for it.
    if (!worn)
        FrameCreate(w.frame, TEXT_STYLES, SALVAGE_CHILD_CHANCE, CtlTextMlProc, nullptr, nullptr);
    FrameCreate(w.frame, CANCEL_STYLES, SALVAGE_CHILD_CANCEL, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
    FrameCreate(w.frame, SALVAGE_STYLES, SALVAGE_CHILD_SALVAGE, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_SALVAGE)), nullptr);
    FrameCreate(w.frame, PICTURE_STYLES, SALVAGE_CHILD_PICTURE, PictureProc, nullptr, nullptr);
    const FrameId list = FrameCreate(w.frame, LIST_STYLES, SALVAGE_CHILD_CHOICES, CtlFrameListSelectProc, nullptr,
                                     nullptr);
    for (uint32_t i = 0; i < SALVAGE_COMPONENTS; ++i)
        if (w.components[i]) {
            // The entry's code is the slot index, not the item id. Components {0, 512, 0} give a
            // single entry with code 1, and 1 is what comes back on selection.
            const FrameId entry =
                CtlFrameListAddItem(list, ENTRY_STYLES, static_cast<int32_t>(i), SalvageChoiceProc, nullptr);
            // The entry is created blank; this message gives it its item and builds its children.
            FrameSendMsg(entry, SALVAGE_CHOICE_MSG_SET_ITEM, FrameWord(w.components[i]), nullptr);
        }
    const uint32_t kind = Known(w.toolId) ? ItemCliGetToolKind(w.toolId) : ITEM_TOOLS;
    // Materials are offered only for a valid item that has a formula (ITEM_FORMULAS means none),
    // carries neither bit of ITEM_FLAGS_NO_MATERIALS, and is not worked on with a perfect kit.
    if (ItemCliValidate(w.item) && ItemCliGetFormula(w.item) != ITEM_FORMULAS &&
        !(ItemCliGetData(w.item).flags & ITEM_FLAGS_NO_MATERIALS) && kind != TOOL_KIND_PERFECT) {
        const FrameId entry =
            CtlFrameListAddItem(list, ENTRY_STYLES, SALVAGE_CHOICE_MATERIALS, SalvageChoiceProc, nullptr);
        // Item 0 makes the entry show the generic materials picture; otherwise it shows the item's
        // own image. SetEntryItem tests the same flag again to choose the caption.
        const bool shown = ItemCliGetData(w.item).flags & ITEM_FLAG_SHOWN_AS_MATERIALS;
        FrameSendMsg(entry, SALVAGE_CHOICE_MSG_SET_ITEM, FrameWord(shown ? w.item : 0), nullptr);
    }
    // The stack is tested first, so a stack that also has components gets the stack question.
    const uint32_t question = w.isStack          ? TEXT_QUESTION_STACK
                              : AnyComponent(w) ? TEXT_QUESTION_COMPONENTS
                                                : TEXT_QUESTION_MATERIALS;
    const std::u16string name = Name(w.item, NAME_FLAGS_QUESTION);
    const FrameId text = FrameCreate(w.frame, TEXT_STYLES, SALVAGE_CHILD_QUESTION, CtlTextMlProc, nullptr, nullptr);
    CtlTextMlSetCodedText(text, TextEncode(question, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_END));
    // The first filled slot wins over the materials: {0, 512, 700} selects 1, and three zeros
    // leave the materials selected.
    w.choice = SALVAGE_CHOICE_MATERIALS;
    for (uint32_t i = 0; i < SALVAGE_COMPONENTS; ++i)
        if (w.components[i]) {
            w.choice = static_cast<int32_t>(i);
            break;
        }
    // The materials can be the choice without having an entry, when no component exists and they
    // were not offered. Nothing is selected in the list then.
    if (CtlFrameListGetItemFrameId(list, w.choice))
        FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SELECTION, FrameWord(static_cast<uint32_t>(w.choice)), nullptr);
    // Called directly because, with no entry to select, no selection notification would come to
    // fill in the text.
    SetChanceText(w);
    FrameRegisterBroadcast(w.frame, UI_MSG_INVENTORY_ITEM_REMOVED);
}

// The caller has already disabled the window. The answer arrives in OnChildNotify, where yes sends
// the request and destroys the window, and no or cancel enables it again.
void Confirm(SalvageWindow& w) {
    const FrameId box = FrameCreate(w.frame, CONFIRM_STYLES, SALVAGE_CHILD_CONFIRM, GmMsgBoxProc,
                                    const_cast<char16_t*>(TextEncodeId(TEXT_CONFIRM)), nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_YES)), nullptr);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN4_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_NO)), nullptr);
}

void OnChildNotify(SalvageWindow& w, const FrameNotifyMsg& n) {
    // A notification naming the window itself as sender is not from a child, so its code is not
    // matched against the child codes.
    if (n.frameId == w.frame)
        return;
    switch (n.childCode) {
        case SALVAGE_CHILD_CHOICES:
            if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
                const auto code = static_cast<int32_t>(FrameWordOf(n.data));
                // The range is checked before the code is used as an index, and an empty slot is
                // refused. A rejected code leaves both the choice and the text as they were.
                if (code == SALVAGE_CHOICE_MATERIALS ||
                    (code >= 0 && code < static_cast<int32_t>(SALVAGE_COMPONENTS) && w.components[code])) {
                    w.choice = code;
                    SetChanceText(w);
                }
            }
            break;
        case SALVAGE_CHILD_SALVAGE:
            if (n.notifyId != CTL_BTN_NOTIFY_CLICKED)
                break;
            // Disabled before the paths part, so no second click gets in while the confirmation
            // stands. Each path then either enables the window again or destroys it.
            FrameEnable(w.frame, 0);
            if (w.choice == SALVAGE_CHOICE_MATERIALS) {
                // Nothing is sent yet on this path: the materials request waits for the
                // confirmation's answer.
                if (AnyComponent(w)) {
                    Confirm(w);
                    break;
                }
                ItemCliRequest122();
                if (w.isStack)
                    FrameEnable(w.frame, 1);
                else
                    FrameDestroy(w.frame);
            } else {
                // The request carries the slot index 0 to 2, not the component's item id.
                ItemCliRequest123(static_cast<uint32_t>(w.choice));
                FrameDestroy(w.frame);
            }
            break;
        case SALVAGE_CHILD_CANCEL:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                // The request goes out before the window is destroyed. Closing the window comes
                // through here too, by a simulated click.
                ItemCliRequest120();
                FrameDestroy(w.frame);
            }
            break;
        case SALVAGE_CHILD_CONFIRM:
            if (n.notifyId == DLG_MSG_NOTIFY_YES) {
                ItemCliRequest122();
                FrameDestroy(w.frame);
            } else if (n.notifyId == DLG_MSG_NOTIFY_NO || n.notifyId == DLG_MSG_NOTIFY_CANCEL) {
                // A box dismissed any other way leaves the choice open again too.
                FrameEnable(w.frame, 1);
            }
            break;
        default: break;
    }
}

// Works in two modes. With occupied null it places the children and shrinks the margins; otherwise
// it measures them and adds up the room used. Each step takes space from what the earlier ones
// left, so the order of the calls is the layout.
void Place(const SalvageWindow& w, FrameRect* m, Coord2f* occupied) {
    const float half = FrameGetFontHeight(w.frame) / 2;
    const auto place = [&](int32_t code, uint32_t flags, FrameMarginsParams* params) {
        const FrameId child = Child(w, code);
        if (!child)
            return;
        if (occupied)
            FrameMeasureInMargins(child, flags, m, occupied, params);
        else
            FramePlaceInMargins(child, flags, m, params);
    };
    const auto gap = [&](uint32_t edges) {
        if (occupied)
            FrameMarginsReserve(half, edges, m, occupied);
        else
            FrameMarginsShrink(half, edges, m);
    };
    place(SALVAGE_CHILD_QUESTION, 0x114, nullptr);
    gap(FRAME_MARGINS_TOP);
    // The two buttons share a row, and placing them uses up width. The sides are saved here and
    // put back afterwards so that the list and the text get the full width again.
    const float left = m->x0, right = m->x1;
    FrameMarginsParams button{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
    place(SALVAGE_CHILD_CANCEL, 0x89, &button);
    // Filled in afresh because the call before received the structure through a non-const pointer
    // and may have written to it.
    button = {FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
    place(SALVAGE_CHILD_SALVAGE, 0x109, &button);
    m->x0 = left;
    m->x1 = right;
    gap(FRAME_MARGINS_BOTTOM);
    place(SALVAGE_CHILD_CHOICES, 0x130, nullptr);
    gap(FRAME_MARGINS_TOP);
    // Shown only while the materials are chosen. Otherwise neither the picture nor its side gaps
    // take room, and the text starts further left.
    if (FrameIsShown(Child(w, SALVAGE_CHILD_PICTURE))) {
        gap(FRAME_MARGINS_LEFT);
        FrameMarginsParams picture{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                                   PICTURE_SIDE, PICTURE_SIDE, 0, 0, 0, 0};
        place(SALVAGE_CHILD_PICTURE, 0x94, &picture);
        gap(FRAME_MARGINS_LEFT);
    }
    // The height is fixed at three and a half font heights, whatever the text's length: a font
    // height of 16 gives half 8 and a height of 56.
    FrameMarginsParams chance{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, 7 * half, 0, 0, 0, 0};
    place(SALVAGE_CHILD_CHANCE, 0x114, &chance);
}

// ---- Choices ----

struct SalvageChoice {
    FrameId frame = 0;
    // Zero means the generic materials entry, which has no item behind it.
    uint32_t item = 0;
    // Used only to paint the highlight; the choice that counts is held by the window.
    bool selected = false;
};

// Rebuilds the entry from nothing. The old children go first because the new ones reuse their
// codes: 0 for the image, 1 for the description, 2 for the name.
void SetEntryItem(SalvageChoice& e, uint32_t item) {
    e.item = item;
    FrameDestroyChildren(e.frame);
    // Item 0 is settled before any item data is read. An id that is not 0 but no longer valid
    // counts as a component.
    const bool materials = !item || (ItemCliValidate(item) && (ItemCliGetData(item).flags & ITEM_FLAG_SHOWN_AS_MATERIALS));
    if (item) {
        GmCtlItemImageParam image{0, 0, item, 0};
        FrameCreate(e.frame, 0, 0, GmCtlItemImageProc, &image, nullptr);
    } else {
        FrameCreate(e.frame, 0, 0, PictureProc, nullptr, nullptr);
    }
    const FrameId name = FrameCreate(e.frame, TEXT_STYLES, 2, CtlTextMlProc, nullptr, nullptr);
    FrameSetTextStyle(name, 7);
    if (materials) {
        CtlTextMlSetCodedText(name, TextEncodeId(TEXT_MATERIALS_ENTRY));
    } else {
        std::u16string n, d;
        // Name and description are fetched together and both stay empty for an unknown item. The
        // description child is created all the same, so the entry keeps its two-row layout.
        if (Known(item))
            ItemCliBuildText(item, ENTRY_TEXT_FLAGS, 0, 0, &n, &d);
        if (!n.empty())
            CtlTextMlSetCodedText(name, n.c_str());
        const FrameId description = FrameCreate(e.frame, TEXT_STYLES, 1, CtlTextMlProc, nullptr, nullptr);
        if (!d.empty())
            CtlTextMlSetCodedText(description, d.c_str());
    }
    if (item) {
        GmTipItemParam tip{item, TIP_TEXT_FLAGS};
        FrameSetTip(e.frame, 0, GmTipItemProc, &tip, sizeof tip);
        FrameSetTipPlacement(e.frame, TIP_ANCHOR, TIP_ALIGN, Coord2f{0, 0});
    }
    FrameInvalidateLayout(e.frame);
}

// Works in the same two modes as Place: a null occupied places, any other measures.
void PlaceEntry(const SalvageChoice& e, FrameRect* m, Coord2f* occupied) {
    const float half = FrameGetFontHeight(e.frame) / 2;
    const auto place = [&](int32_t code, uint32_t flags, FrameMarginsParams* params) {
        const FrameId child = FrameGetChild(e.frame, code);
        if (!child)
            return;
        if (occupied)
            FrameMeasureInMargins(child, flags, m, occupied, params);
        else
            FramePlaceInMargins(child, flags, m, params);
    };
    const auto gap = [&](uint32_t edges) {
        if (occupied)
            FrameMarginsReserve(half, edges, m, occupied);
        else
            FrameMarginsShrink(half, edges, m);
    };
    gap(FRAME_MARGINS_TOP);
    FrameMarginsParams image{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                             ENTRY_IMAGE_W, ENTRY_IMAGE_H, 0, 0, 0, 0};
    place(0, 0x94, &image);
    gap(FRAME_MARGINS_LEFT);
    // Only component entries have child 1. Its presence puts the name above the description;
    // without it the name alone gets the space beside the image.
    if (FrameGetChild(e.frame, 1)) {
        place(2, 0x114, nullptr);
        gap(FRAME_MARGINS_TOP);
        place(1, 0x114, nullptr);
    } else {
        gap(FRAME_MARGINS_BOTTOM);
        place(2, 0x6, nullptr);
    }
    gap(FRAME_MARGINS_TOP);
}

}  // namespace

uint32_t SalvageChance(uint32_t kitToolKind, uint32_t rankA, uint32_t rankB) {
    if (kitToolKind == TOOL_KIND_PERFECT)
        return 0;
    // Ranks 4 and 6 give (0.5 - 0.3) * 100 = 20, and no ranks give 50.
    const double chance = (0.5 - 0.03 * static_cast<double>(rankA + rankB)) * 100;
    // Ranks adding up to 17 or more make the value negative. It is cut to 0 before the cast,
    // because converting a negative double to an unsigned type is undefined.
    return chance > 0 ? static_cast<uint32_t>(chance) : 0;
}

uintptr_t SalvageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    auto* w = static_cast<SalvageWindow*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The data points to a pointer to the record. If that pointer is null, the window is
            // built from a default record.
            const auto* record = *static_cast<const GmViewSalvageRecord* const*>(data);
            w = new SalvageWindow;
            *hdr->param = w;
            // State and frame id are in place before OnCreate, which creates children under this
            // frame that may already send it messages.
            w->frame = hdr->frameId;
            OnCreate(*w, record ? *record : GmViewSalvageRecord{});
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            // Tells listeners to forget the kit and item they remember, by sending zeros. It comes
            // before the delete because isStack is read from the state.
            if (w && !w->isStack) {
                GmViewKitUsed forget{0, 0};
                FrameBroadcast(UI_MSG_ITEM_KIT_USED, &forget, nullptr);
            }
            delete w;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!w)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case FRAME_MSG_CLOSE:
            // Closing is cancelling: the server is told, and the cancel destroys the window.
            if (result)
                *static_cast<uint32_t*>(result) = 1;
            // The click leads to OnChildNotify, which destroys the window, so w must not be
            // touched after this call.
            FrameSendMsg(Child(*w, SALVAGE_CHILD_CANCEL), CTL_BTN_MSG_CLICK, nullptr, nullptr);
            return 0;
        case UI_MSG_INVENTORY_ITEM_REMOVED: {
            const auto* inv = static_cast<const UiMsgInventory*>(data);
            // A toolId of 0 is excluded so that a window with no known kit is not closed by a
            // removal that reports 0.
            if (inv && w->toolId && inv->word[0] == w->toolId)
                FrameDestroy(w->frame);
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY:
            if (data)
                OnChildNotify(*w, *static_cast<const FrameNotifyMsg*>(data));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            if (layout.width <= 0 || layout.height <= 0)
                return 0;
            FrameRect margins{0, 0, layout.width, layout.height};
            Place(*w, &margins, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            FrameRect margins{0, 0, measure.width, measure.height};
            // Starts at zero and is enlarged by Place; these margins are a scratch copy, and no
            // child is moved.
            Coord2f occupied{};
            Place(*w, &margins, &occupied);
            if (measure.size)
                *measure.size = occupied;
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t SalvageChoiceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    auto* e = static_cast<SalvageChoice*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            e = new SalvageChoice;
            *hdr->param = e;
            e->frame = hdr->frameId;
            FrameRegisterBroadcast(e->frame, UI_MSG_ITEM_ICON_CHANGED);
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY:
            delete e;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!e)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case SALVAGE_CHOICE_MSG_DESELECT:
        case SALVAGE_CHOICE_MSG_SELECT:
            // Both messages share this branch, and the message id itself gives the new state.
            e->selected = hdr->msgId == SALVAGE_CHOICE_MSG_SELECT;
            FrameInvalidate(e->frame);
            return 0;
        case SALVAGE_CHOICE_MSG_SET_ITEM: SetEntryItem(*e, FrameWordOf(data)); return 0;
        // The press changes nothing here. The entry's selected flag waits for the select message,
        // which keeps list and entry in step.
        case FRAME_MSG_MOUSE_DOWN:
            FrameNotifyParent(e->frame, 8, nullptr, nullptr);  // the list selects it
            return 0;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (paint.layerMask & 1)
                UiArtAddHighlight(e->frame, paint.inner, 0, e->selected, FrameIsHovered(e->frame), nullptr);
            break;
        }
        case UI_MSG_ITEM_ICON_CHANGED:
            // The test for 0 keeps the materials entry, which has no item, from repainting on a
            // broadcast that carries 0.
            if (e->item && FrameWordOf(data) == e->item)
                FrameInvalidate(e->frame);
            break;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            FrameRect margins{0, 0, layout.width, layout.height};
            PlaceEntry(*e, &margins, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            FrameRect margins{0, 0, measure.width, measure.height};
            Coord2f occupied{};
            PlaceEntry(*e, &margins, &occupied);
            if (measure.size)
                *measure.size = occupied;
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
