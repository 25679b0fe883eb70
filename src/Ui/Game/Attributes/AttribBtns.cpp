// The attribute buttons: see AttribBtns.h.
#include "Ui/Game/Attributes/AttribBtns.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmTipCharAttrib.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t BUTTON_STYLES = 0x40080;
constexpr uint32_t TEXT_NUMBER = 4;
constexpr uint32_t MAP_FLAG_NO_RAISE = 0x40000;
constexpr uint32_t COLOR_DISABLED = 0xFFA0A0A0, COLOR_LIT = 0xFFFFF5DF, COLOR_NORMAL = 0xFFF0F0F0;
constexpr float IMAGE_SIZE = 32;
constexpr uint32_t TEXT_LAYER = 6;

// One list serves the buttons of both directions; the drawing class makes it at its start and
// closes it at its shutdown.
HFrameImageList s_images;

// State of the outer frame, allocated on creation and deleted on destruction. Agent, attribute and
// direction stay fixed for its life; what can change is read afresh from the client by Update.
struct AttribBtn {
    FrameId frameId;
    uint32_t agent, attribute;
    bool increase;
};

FrameId Button(const AttribBtn& b) {
    return FrameGetChild(b.frameId, ATTRIB_BTN_CHILD_BUTTON);
}

// Recomputes visibility, enabling and label together from the client's current values, so it can
// be called after any change without knowing what changed. The inner button must exist by then.
void Update(const AttribBtn& b) {
    const CharAttribRecord& r = *ChCliAttribGetRecord(b.agent, b.attribute);
    const FrameId button = Button(b);
    const bool outpost = MissionCliGetMap() == MISSION_MAP_OUTPOST;
    int32_t label;
    if (b.increase) {
        // A cost of -1 stands for no further raise, and the button disappears. One that is merely
        // too dear stays visible but disabled: with a cost of 4, 5 points enable it and 3 do not.
        FrameShow(button, r.raiseCost != -1);
        // The map flag counts outside outposts only; in an outpost it is not even read.
        const bool noRaiseHere = !outpost && (MissionCliGetMapFlags() & MAP_FLAG_NO_RAISE);
        FrameEnable(button, ChCliAttribGetPoints(b.agent) >= r.raiseCost && !noRaiseHere);
        label = r.raiseCost;
    } else {
        // With a base value of 0 there is nothing to lower. Unspent points play no part in this
        // direction.
        FrameShow(button, r.baseValue != 0);
        FrameEnable(button, outpost || MissionCliIsMapLoaded());
        label = r.refund;
    }
    CtlBtnSetCodedText(button, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, label, TEXT_PARAM_END));
}

// Needed once per button, because the agent and attribute in the parameter do not change.
void SetTip(const AttribBtn& b) {
    const FrameId button = Button(b);
    GmTipCharAttribParam param{b.agent, b.attribute};
    FrameSetTip(button, b.increase ? TIP_CHAR_ATTRIB_STYLE_RAISE : TIP_CHAR_ATTRIB_STYLE_LOWER, GmTipCharAttribProc,
                &param, sizeof param);
    FrameSetTipPlacement(button, 10, 5, Coord2f{b.increase ? -46.0f : -13.0f, 0});
}

// Only passes the request on. The label and the enabled state are left alone here and follow when
// the points or attribute message arrives.
void Click(const AttribBtn& b) {
    if (b.increase)
        ChCliAttribRaise(b.agent, b.attribute);
    else
        ChCliAttribLower(b.agent, b.attribute);
}

// Serves both directions; the two public procedures differ in the flag they pass, which is stored
// at creation. Cases that break go on to the base procedure, those that return 0 stop here.
uintptr_t AttribBtnProc(const FrameMsgHdr* hdr, void* data, void* result, bool increase) {
    auto* b = hdr->param ? static_cast<AttribBtn*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* param = *static_cast<const AttribRowParam* const*>(data);
            ASSERTMSG(param, "msg.createParam");
            b = new AttribBtn{hdr->frameId, param->agent, param->attribute, increase};
            *hdr->param = b;
            const FrameId button = FrameCreate(hdr->frameId, BUTTON_STYLES, ATTRIB_BTN_CHILD_BUTTON, CtlBtnProc,
                                               nullptr, nullptr);
            // The drawing class runs on the inner button, where the AttribBtn is out of reach, so
            // the direction is handed over as that frame's user data.
            FrameSetUserData(button, increase);
            FrameAddClass(button, AttribBtnDrawProc, 0);
            Update(*b);
            SetTip(*b);
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_ATTRIB_POINTS);
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_ATTRIB_CHANGED);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete b;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            if (b && notify.childCode == ATTRIB_BTN_CHILD_BUTTON && notify.notifyId == CTL_BTN_NOTIFY_CLICKED)
                Click(*b);
            break;
        }
        // Points are shared by the agent's attributes, so a change concerns each of its buttons
        // and the attribute is not compared.
        case UI_MSG_ATTRIB_POINTS:
            if (b && static_cast<const CharUiAttribPoints*>(data)->agent == b->agent)
                Update(*b);
            return 0;
        case UI_MSG_ATTRIB_CHANGED: {
            const auto& changed = *static_cast<const CharUiAttribChanged*>(data);
            // Here just one attribute's record changed, so the other rows can skip the work.
            if (b && changed.agent == b->agent && changed.record->attribute == b->attribute)
                Update(*b);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            FrameSetRect(Button(*b), Coord2f{0, 0}, Coord2f{msg.width, msg.height});
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Draws the label in place of the button's own text drawing, keeping the message's text and style
// but choosing colour and position by the button's state.
void DrawText(FrameId self, const FrameTextMsg& m) {
    const bool increase = FrameGetUserData(self) != 0;
    const bool enabled = FrameIsEnabledInTree(self);
    // Keyboard focus lights the label like hovering does, but only hovering shifts it sideways
    // below.
    const bool lit = FrameIsHovered(self) || FrameHasFocus(self);
    const bool pushed = CtlSendMsg87Get(self) != 0;
    const uint32_t color = !enabled ? COLOR_DISABLED : lit ? COLOR_LIT : COLOR_NORMAL;
    float dx = FrameIsHovered(self) ? -1.0f : 0.0f, dy;
    // The offsets add up. A hovered, enabled raise button that is not pushed gets (-1, -2); a
    // disabled one without the pointer gets (-1, -3). A lower button's label does not move when
    // pushed.
    if (increase) {
        dy = pushed ? -3.0f : -2.0f;
        if (!enabled) {
            dx -= 1;
            dy -= 1;
        }
    } else {
        dy = -1;
        if (!enabled)
            dx -= 1;
    }
    // The box keeps the image's size around the middle of the given rectangle, whatever the
    // button's size. For (0, 0, 40, 20) the middle is (20, 10) and the box (4, -6, 36, 26), before
    // the offsets.
    const float cx = (m.rect[0] + m.rect[2]) / 2, cy = (m.rect[1] + m.rect[3]) / 2;
    const FrameRect box{cx - IMAGE_SIZE / 2 + dx, cy - IMAGE_SIZE / 2 + dy, cx + IMAGE_SIZE / 2 + dx,
                        cy + IMAGE_SIZE / 2 + dy};
    FrameAddContentText(self, m.text, m.length, box, m.layoutFlags | 0x45, m.style, m.effects, color,
                        static_cast<const FrameTextParams*>(m.params), nullptr, TEXT_LAYER);
}

}  // namespace

uint32_t AttribBtnImage(bool increase, bool enabled, bool pushed, bool lit) {
    // The order decides when several states hold: disabled beats pushed, and pushed beats lit. A
    // pushed, enabled raise button gives 2 + 4 = 6, a disabled lower button 3 even under the
    // pointer.
    const uint32_t state = !enabled ? 3 : pushed ? 2 : lit ? 1 : 0;
    return state + (increase ? 4 : 0);
}

uintptr_t AttribBtnDecProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return AttribBtnProc(hdr, data, result, false);
}

uintptr_t AttribBtnIncProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return AttribBtnProc(hdr, data, result, true);
}

uintptr_t AttribBtnDrawProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_images, "!s_images");
            // The 128 x 64 art holds 4 x 2 tiles of 32, matching the indices 0 to 7 that
            // AttribBtnImage returns.
            s_images = FrameImageListCreateFromArt(17, 7, 26, Coord2u{32, 32}, Coord2u{128, 64},
                                                   UiArtName(ATTRIB_BTN_ART), 8);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            ASSERTMSG(s_images, "s_images");
            HandleClose(s_images);
            // Without this the next class start would fail its assertion.
            s_images = nullptr;
            return 0;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            // Only element 0 is replaced by the art; other kinds are left to the base procedure.
            if (add.kind != 0)
                break;
            const float cx = (add.rect.x0 + add.rect.x1) / 2, cy = (add.rect.y0 + add.rect.y1) / 2;
            const FrameRect box{cx - IMAGE_SIZE / 2, cy - IMAGE_SIZE / 2, cx + IMAGE_SIZE / 2, cy + IMAGE_SIZE / 2};
            // The state is read at the moment of drawing, by the same calls as in DrawText, so
            // picture and label agree.
            const uint32_t image =
                AttribBtnImage(FrameGetUserData(self) != 0, FrameIsEnabledInTree(self), CtlSendMsg87Get(self) != 0,
                               FrameIsHovered(self) || FrameHasFocus(self));
            FrameAddContentImage(self, box, s_images, image, add.layer, add.outModel);
            return 0;
        }
        case CTL_BTN_MSG_DRAW_TEXT: DrawText(self, *static_cast<const FrameTextMsg*>(data)); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
