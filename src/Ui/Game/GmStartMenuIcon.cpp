/*
 * Implements the start-menu icon as a button class that replaces the base button's painting, size
 * and insets and adds dragging. A per-frame record, made on creation and freed on destruction,
 * carries the item and the drag state, while all icons share one counted image list. A shortcut's
 * drag runs from press through move to drag end, which only notes the outcome and sets a timer;
 * the timer then tells the parent. Messages not handled here go on to the base button.
 */
#include "Ui/Game/GmStartMenuIcon.h"

#include <utility>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDragModel.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Gr/GrModel.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/GmStartMenuBase.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"
#include "Ui/UiOps.h"

namespace {

// The ratio 24 / 21 stretches the image beyond the frame's width: a 24-wide icon is drawn about
// 27.4 wide.
constexpr float ICON_SIZE = 24, ART_SIZE = 21;
constexpr uint32_t ART_ICONS = 143781, ICON_GROUPS = 18, IMAGES_PER_GROUP = 4;
constexpr uint32_t CURSOR_HAND = 134684, CURSOR_ARROW = 8957;
constexpr Coord2u CURSOR_HAND_HOT_SPOT{7, 14};
// A squared distance, which spares a square root: the pointer must move 8 units. A move of (6, 5)
// gives 61 and starts nothing; (6, 6) gives 72 and does.
constexpr float SHORTCUT_DRAG_START_SQ = 64;
constexpr uint32_t ICON_LAYER = 5, ICON_MASK = 1u << ICON_LAYER;
constexpr uint32_t DRAG_MODEL_COLOR = 0x80808080;
// Tip placement codes: the side away from the nearer screen edges.
constexpr uint32_t TIP_LEFT_HALF = 3, TIP_RIGHT_HALF = 5, TIP_LOWER = 7;

// Created with the first icon and closed with the last, so it is valid exactly while
// s_instanceCount is above 0.
HFrameImageList s_icons;
uint32_t s_instanceCount;

// Reports of a drop, made once the drag has ended (the view replaces or removes the shortcut
// on them, and the drag's source may not go while the drag still holds it).
constexpr uint32_t DROP_TIMER = 0x5344;  // apart from the base button's own timer

// One per icon frame, owned through the frame's param. A dropNotify of 0 means that no drop report
// is waiting; dropped has meaning only with START_MENU_NOTIFY_MOVED.
struct Icon {
    uint32_t item = START_MENU_ITEM_COUNT;
    uint32_t firstImage = 0;
    Coord2f press{};
    bool dragging = false;  // until the next press: the drag's release clicks nothing
    bool lit = false;
    uint32_t dropNotify = 0;
    Coord2f dropped{};
};

Icon* Rec(const FrameMsgHdr* hdr) {
    return static_cast<Icon*>(*hdr->param);
}

// Menu entries give their icons both styles, while a shortcut has neither. Dragging, tip placement
// and taking drops all hang on this test.
bool IsShortcut(FrameId self) {
    return !FrameTestStyles(self, START_MENU_ICON_STYLE_NO_TIP | START_MENU_ICON_STYLE_HAND);
}

void Create(const FrameMsgHdr* hdr, void* data) {
    const FrameId self = hdr->frameId;
    auto* icon = new Icon;
    *hdr->param = icon;
    // The create parameter is the item number itself carried in a pointer, not the address of one,
    // so it must not be dereferenced.
    const auto item = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
    ASSERTMSG(item < START_MENU_ITEM_COUNT, "m_item < START_MENU_ITEMS");
    icon->item = item;
    icon->firstImage = GmStartMenuIconFirstImage(item);
    if (s_instanceCount++ == 0) {
        ASSERTMSG(!s_icons, "!s_icons");
        s_icons = FrameImageListCreateFromArt(0, 7, 18, Coord2u{24, 24}, Coord2u{256, 256}, UiArtName(ART_ICONS),
                                              ICON_GROUPS * IMAGES_PER_GROUP);
    }
    // Done for menu entries' icons as well as for shortcuts, so both kinds answer the preference
    // change.
    FrameRegisterBroadcast(self, UI_MSG_PREF_FLAG_CHANGED);
    if (IsShortcut(self)) {
        // A shortcut takes the drop of another shortcut, so that it lands at that point.
        FrameSetMouseFlags(self, FRAME_MOUSE_DROP, 0);
        const char16_t* text = GmStartMenuGetItemText(item);
        // The size is in bytes and includes the terminator: a text of 10 characters gives 22.
        FrameSetTip(self, 0, UiTipTextProc, const_cast<char16_t*>(text),
                    static_cast<uint32_t>((StrLen(text) + 1) * sizeof(char16_t)));
    }
}

void Destroy(const FrameMsgHdr* hdr) {
    // Clearing the param after the delete makes the window procedure pass later messages straight
    // to the base.
    delete Rec(hdr);
    *hdr->param = nullptr;
    if (s_instanceCount && --s_instanceCount == 0) {
        HandleCloseSafe(s_icons);
        s_icons = nullptr;
    }
}

void Paint(const FrameMsgHdr* hdr, const FramePaintMsg& paint) {
    if (!(paint.layerMask & ICON_MASK))
        return;
    const FrameId self = hdr->frameId;
    const Icon* icon = Rec(hdr);
    ASSERTMSG(s_icons, "s_icons");
    const bool lit = FrameIsHovered(self) || FrameHasFocus(self) || icon->lit;
    // An item of icon group 13 starts at image 52, so its lit and pushed look is image 55. The
    // highest group, 17, ends at 71, the last of the 72 images.
    const uint32_t image = icon->firstImage + GmStartMenuIconOffset(lit, CtlSendMsg87Get(self) != 0);
    // The art is drawn for 21-unit icons and reaches 3 units below them.
    FrameAddContentImage(self, FrameRect{0, -3, paint.width * ICON_SIZE / ART_SIZE, paint.height}, s_icons, image,
                         ICON_LAYER, nullptr);
}

// Uses the plain look whatever state the icon is in. At a size of 24 the margin is 1.5, so the
// quad runs from 1.5 to 22.5. The caller owns the returned model and must close it.
HGrModel BuildModel(const Icon& icon, const GmStartMenuIconModel& request) {
    ASSERTMSG(s_instanceCount, "s_instanceCount");
    ASSERTMSG(s_icons, "s_icons");
    Coord2f texSize{}, texPos{};
    const HGrMaterial material = FrameImageListGetImage(s_icons, icon.firstImage, &texSize, &texPos);
    // Seven eighths of the drag image, centred in it.
    const Coord2f margin{request.size.x / 16, request.size.y / 16};
    const HGrModel model =
        FrModelCreateQuad(FrameRect{margin.x, margin.y, request.size.x - margin.x, request.size.y - margin.y}, texPos,
                          Coord2f{texPos.x + texSize.x, texPos.y + texSize.y}, material);
    HandleClose(material);
    GrModelSetColor(model, DRAG_MODEL_COLOR);
    return model;
}

// Picks a code for the icon's quadrant and, as the second choice, the code for the other vertical
// side. An icon at the lower left gets 10 and then 3; one at the upper right gets 5 and then 12.
// It runs on each position message, so the tip follows a moved shortcut.
void PlaceTip(FrameId self) {
    Coord2f offset{}, parent{};
    FrameGetPlacement(self, &offset, nullptr, &parent, nullptr);
    const uint32_t h = offset.x <= parent.x / 2 ? TIP_LEFT_HALF : TIP_RIGHT_HALF;
    const bool lower = offset.y <= parent.y / 2;
    FrameSetTipPlacement(self, h + (lower ? TIP_LOWER : 0), lower ? h : h + TIP_LOWER, Coord2f{0, 0});
}

// True means that a drag began and the move is used up; otherwise the base button still gets it.
// The press point is the one noted on the last left press.
bool OnMouseDrag(const FrameMsgHdr* hdr, const FrameMouseMsg& mouse) {
    Icon* icon = Rec(hdr);
    const float dx = mouse.x - icon->press.x, dy = mouse.y - icon->press.y;
    if (!(mouse.buttonState & 0x1) || icon->dragging || !IsShortcut(hdr->frameId) ||
        dx * dx + dy * dy < SHORTCUT_DRAG_START_SQ)
        return false;
    // Set before the drag starts, so that further moves cannot begin a second one and the release
    // is not taken for a click.
    icon->dragging = true;
    GmStartMenuShowDragImage(hdr->frameId);
    const uint32_t item = icon->item;
    FrameDragBegin(hdr->frameId, 0, 0, START_MENU_DRAG_SHORTCUT, &item, sizeof item);
    return true;
}

void OnDragEnd(const FrameMsgHdr* hdr, const FrameDragMsg& drag) {
    const FrameId self = hdr->frameId;
    Icon* icon = Rec(hdr);
    FrameClearCursor(self);
    FrameCloseDragFrame();
    // The accepted code is what the drop target answered. Any code other than these two leaves the
    // shortcut where it is, with no report.
    if (drag.accepted == START_MENU_DRAG_SHORTCUT) {
        // Half the icon's size is taken off so that the icon lands centred on the pointer: a drop
        // at (40, 30) gives the corner (28, 18), which is then mapped into the parent's
        // coordinates.
        Coord2f point{drag.x - ICON_SIZE / 2, drag.y - ICON_SIZE / 2};
        FrameMapPoint(&icon->dropped, self, point, FrameGetParent(self));
        icon->dropNotify = START_MENU_NOTIFY_MOVED;
    } else if (drag.accepted == START_MENU_DRAG_ITEM) {
        icon->dropNotify = START_MENU_NOTIFY_REMOVE;
    } else {
        return;
    }
    FrameSetTimer(self, DROP_TIMER, 0);
}

void OnDropTimer(const FrameMsgHdr* hdr) {
    Icon* icon = Rec(hdr);
    // Takes the report and clears it before notifying, because the parent may destroy this icon in
    // answer; a further tick finds 0 and does nothing. Nothing may touch the record after the
    // notification.
    const uint32_t notify = std::exchange(icon->dropNotify, 0u);
    // The point lies inside this icon's record, so the parent must read it before destroying the
    // icon.
    if (notify == START_MENU_NOTIFY_MOVED)
        FrameNotifyParent(hdr->frameId, notify, &icon->dropped, nullptr);
    else if (notify == START_MENU_NOTIFY_REMOVE)
        FrameNotifyParent(hdr->frameId, notify, reinterpret_cast<void*>(uintptr_t{icon->item}), nullptr);
}

}  // namespace

uint32_t GmStartMenuIconFirstImage(uint32_t item) {
    return GmStartMenuGetItemIcon(item) * IMAGES_PER_GROUP;
}

uint32_t GmStartMenuIconOffset(bool lit, bool pushed) {
    return pushed ? (lit ? 3 : 2) : (lit ? 1 : 0);
}

void GmStartMenuShowDragImage(FrameId icon) {
    const GmStartMenuIconModel request{{ICON_SIZE, ICON_SIZE}, {ICON_SIZE / 2, ICON_SIZE / 2}};
    HGrModel model = nullptr;
    // The icon builds the model in its own message handler, since only that has the record with
    // its image number.
    FrameSendMsg(icon, START_MENU_ICON_MSG_BUILD_MODEL, const_cast<GmStartMenuIconModel*>(&request), &model);
    FrameCreateDragFrame(0, CtlDragModelProc, &model, request.size, request.hotSpot);
    HandleCloseSafe(model);  // the drag frame keeps its own
}

uintptr_t GmStartMenuIconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    // Handled first because these messages surround the record's life: class creation comes before
    // it exists, and creation and destruction make and free it.
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            UiCtlSetBase(data, UiCtlBtnProc);
            *static_cast<FrameClassCreateMsg*>(data)->baseCreateParam = nullptr;  // the button has no text
            *static_cast<FrameClassCreateMsg*>(data)->styles |= UI_BTN_STYLE_SKINNED;
            return 0;
        case FRAME_MSG_CREATE:
            Create(hdr, data);
            break;
        case FRAME_MSG_DESTROY:
            Destroy(hdr);
            break;
        default: break;
    }
    // Catches messages that arrive before creation or after the record is gone, destruction
    // included, so the second switch can rely on a record.
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    Icon* icon = Rec(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_ADD_ELEMENT:
            // The icon's own images carry its looks: no button face behind them.
            if (static_cast<const FrameAddElementMsg*>(data)->kind == 0)
                return 0;
            break;
        case FRAME_MSG_PAINT: Paint(hdr, *static_cast<const FramePaintMsg*>(data)); return 0;
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{ICON_SIZE, ICON_SIZE};
            return 0;
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 0, 0, 0, 0); return 0;
        case START_MENU_ICON_MSG_BUILD_MODEL:
            *static_cast<HGrModel*>(result) = BuildModel(*icon, *static_cast<const GmStartMenuIconModel*>(data));
            return 0;
        case START_MENU_ICON_MSG_SET_LIT:
            icon->lit = data != nullptr;
            // Only the icon's own layer needs repainting, as the lit state changes nothing but the
            // image chosen in Paint.
            FrameInvalidateLayers(self, ICON_MASK);
            return 0;
        case FRAME_MSG_MOUSE_HOVER: {
            const bool hovered = data != nullptr;
            if (FrameTestStyles(self, START_MENU_ICON_STYLE_HAND)) {
                if (hovered)
                    FrameSetCursorArt(self, UiArtName(CURSOR_HAND), CURSOR_HAND_HOT_SPOT);
                else
                    FrameSetCursorArt(self, UiArtName(CURSOR_ARROW), Coord2u{0, 0});
            }
            FrameNotifyParent(self, START_MENU_NOTIFY_HOVER, reinterpret_cast<void*>(uintptr_t{hovered}), nullptr);
            // The parent may have destroyed the icon while handling the hover notice; going on to
            // the base would then use a dead frame.
            if (!FrameIsValid(self))
                return 0;
            break;
        }
        case FRAME_MSG_POSITION:
            if (IsShortcut(self))
                PlaceTip(self);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (static_cast<const FrameMouseMsg*>(data)->button == 0) {
                const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
                icon->press = Coord2f{mouse.x, mouse.y};
                // A new left press ends the click suppression left over from the previous drag.
                icon->dragging = false;
            }
            break;
        case FRAME_MSG_MOUSE_MOVE:
            if (OnMouseDrag(hdr, *static_cast<const FrameMouseMsg*>(data)))
                return 0;
            break;
        case FRAME_MSG_MOUSE_UP:
            if (icon->dragging) {
                // The button lets go of its pressed look without a click.
                FrameMouseMsg away = *static_cast<const FrameMouseMsg*>(data);
                away.direct = 0;
                return FrameCallBaseProc(hdr, &away, result);
            }
            break;
        case FRAME_MSG_DRAG_MOVE: {
            const auto& drag = *static_cast<const FrameDragMsg*>(data);
            // Either accepted code shows the drop pointer, matching the two outcomes that
            // OnDragEnd reports.
            GmDragCursor(self, drag.accepted == START_MENU_DRAG_ITEM || drag.accepted == START_MENU_DRAG_SHORTCUT,
                         START_MENU_CURSOR_DROP, START_MENU_CURSOR_NO_DROP, START_MENU_CURSOR_NO_DROP_FILE);
            return 0;
        }
        case FRAME_MSG_DRAG_END: OnDragEnd(hdr, *static_cast<const FrameDragMsg*>(data)); return 0;
        case FRAME_MSG_TIMER:
            if (static_cast<const FrameTimerMsg*>(data)->timerId == DROP_TIMER) {
                OnDropTimer(hdr);
                return 0;
            }
            break;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            // Answering with the shortcut type makes the dragged icon's OnDragEnd treat this as a
            // move to the drop point. A menu entry's drag is left unanswered here.
            if (drop.type == START_MENU_DRAG_SHORTCUT && drop.accepted)
                *drop.accepted = START_MENU_DRAG_SHORTCUT;
            return 0;
        }
        case UI_MSG_PREF_FLAG_CHANGED: {
            const auto* changed = static_cast<const UiMsgPrefChanged*>(data);
            // Only turning the preference off matters. The icon does not destroy itself but asks
            // its parent to, and returns at once because it may be gone afterwards.
            if (changed && changed->pref == PREF_FLAG_START_MENU_DRAGGING && !changed->value)
                FrameNotifyParent(self, START_MENU_NOTIFY_REMOVE, reinterpret_cast<void*>(uintptr_t{icon->item}),
                                  nullptr);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
