// The stat control, the titled box and the plus button: see UiCtlStat.h.
#include "Ui/Controls/UiCtlStat.h"

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Shows a name and a value side by side by making two text children and turning the control's own
// messages into coded text for them. The control's instance lives in the frame's parameter slot
// from create to destroy, and the child lookups go through it. The value child is a text class
// with a minimum width and a panel class added over it, whose bottom inset is trimmed. The titled
// box and the plus button keep no instance: they adjust paint, insets, class creation or measuring
// and pass other messages to their base.
constexpr uint32_t NAME_STYLES = 0x80300, VALUE_STYLES = 0x300, VALUE_CLASS_STYLES = 0xa4000;
constexpr uint32_t NAME_COLOR = 0xffffeab8, VALUE_COLOR = 0xfff0f0f0, VALUE_FONT_STYLE = 64;
constexpr uint32_t PLACE_VALUE = 138, PLACE_NAME = 134;
constexpr float NAME_GAP = 8;
constexpr uint32_t ART_TITLE = 134732, TITLE_COLOR = 0xffdcdcdc, HOTKEY_COLOR = 0xffa0a0a0;
constexpr float TITLE_RISE = 12;
constexpr uint32_t TEXT_LITERAL = 8;
constexpr float PLUS_EXTRA_WIDTH = 16;

struct Stat {
    FrameId frameId;
};

// Valid only between create and destroy: the slot is filled by Create and nulled after the delete,
// so a set, layout or measure message outside that span trips the assert.
Stat* Get(const FrameMsgHdr* hdr) {
    auto* ptr = static_cast<Stat*>(*hdr->param);
    ASSERTMSG(ptr, "ptr");
    return ptr;
}

FrameId Child(const FrameMsgHdr* hdr, int32_t code) {
    return FrameGetChild(Get(hdr)->frameId, code);
}

// The instance goes into the slot before the children are made, so a message that reaches this
// control meanwhile already finds it. A second create on the same frame trips the assert.
void Create(const FrameMsgHdr* hdr) {
    const FrameId self = hdr->frameId;
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    *hdr->param = new Stat{self};
    const FrameId name = FrameCreate(self, NAME_STYLES, UI_STAT_CHILD_NAME, CtlTextProc, nullptr, nullptr);
    const uint32_t color = NAME_COLOR;
    FrameSendMsg(name, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
    const FrameId value = FrameCreate(self, VALUE_STYLES, UI_STAT_CHILD_VALUE, UiCtlStatValueProc, nullptr, nullptr);
    // Clicks go to whatever lies behind.
    FrameSetMouseFlags(name, 0, ~0u);
    FrameSetMouseFlags(value, 0, ~0u);
}

}  // namespace

uintptr_t UiCtlStatProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: Create(hdr); return 0;
        case FRAME_MSG_DESTROY:
            delete Get(hdr);
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_GET_INSETS:
            ASSERTMSG(result, "clientBorder");
            // The order is left, bottom, right, top, so this leaves 2 units free below and above
            // the children and none at the sides.
            UiCtlSetInsets(result, 0, 2, 0, 2);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            // Both children are placed against this one rectangle, the value before the name. The
            // measure below takes them in the same order; change both together.
            FrameRect margins{0, 0, layout.width, layout.height};
            FramePlaceInMargins(Child(hdr, UI_STAT_CHILD_VALUE), PLACE_VALUE, &margins, nullptr);
            FramePlaceInMargins(Child(hdr, UI_STAT_CHILD_NAME), PLACE_NAME, &margins, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            FrameRect margins{0, 0, measure.width, measure.height};
            // The margins and the occupied size are carried through all three calls, so the size
            // is complete only after the name has been measured.
            Coord2f occupied{0, 0};
            FrameMeasureInMargins(Child(hdr, UI_STAT_CHILD_VALUE), PLACE_VALUE, &margins, &occupied, nullptr);
            FrameMarginsReserve(NAME_GAP, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT, &margins, &occupied);
            FrameMeasureInMargins(Child(hdr, UI_STAT_CHILD_NAME), PLACE_NAME, &margins, &occupied, nullptr);
            *measure.size = occupied;
            return 0;
        }
        case UI_STAT_MSG_SET_NAME:
            ASSERTMSG(data, "codedName");
            CtlTextSetCodedText(Child(hdr, UI_STAT_CHILD_NAME), static_cast<const char16_t*>(data));
            return 0;
        case UI_STAT_MSG_SET_TEXT:
            ASSERTMSG(data, "codedText");
            CtlTextSetCodedText(Child(hdr, UI_STAT_CHILD_VALUE), static_cast<const char16_t*>(data));
            return 0;
        case UI_STAT_MSG_SET_NUMBER: {
            // The number travels in the data pointer itself, so null is simply the value 0 and
            // must not be asserted against as the text messages do.
            const auto number = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
            // Widening to 64 bits before taking the magnitude keeps the lowest value valid:
            // -2147483648 becomes 2147483648, which fits uint32_t but not int32_t. For -5 the
            // result is the negative text with 5; for 0 it is the plain number text with 0.
            const auto magnitude = static_cast<uint32_t>(std::abs(static_cast<int64_t>(number)));
            CtlTextSetCodedText(Child(hdr, UI_STAT_CHILD_VALUE),
                                TextEncode(number < 0 ? UI_STAT_TEXT_NEGATIVE : UI_STAT_TEXT_NUMBER, TEXT_PARAM_NUM1,
                                           magnitude, TEXT_PARAM_END));
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiCtlStatValueProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // The styles are added to those given at creation, so the value child made with 0x300
            // ends up with 0xa4300.
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.baseProc = CtlTextProc;
            *create.styles |= VALUE_CLASS_STYLES;
            return 0;
        }
        case FRAME_MSG_CREATE: {
            const uint32_t color = VALUE_COLOR;
            FrameSendMsg(self, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
            CtlSendMsgArg(self, CTL_TEXT_MSG_SET_FONT_STYLE, VALUE_FONT_STYLE);
            // The panel is added as a further class on this same frame, so it draws the box and
            // answers the insets without a child frame of its own.
            FrameAddClass(self, UiCtlStatValuePanelProc, 0);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            // The base must run first because it writes the size that is then widened. A text 10
            // wide is raised to 23, one 40 wide stays as it is, and the height is left alone.
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            Coord2f* size = static_cast<const FrameMeasureMsg*>(data)->size;
            size->x = std::max(size->x, UI_STAT_VALUE_MIN_WIDTH);
            return answer;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The shared panel handles each message first; only its inset answer is then changed. Element 1 is
// the bottom inset, so the text area reaches 2 units lower than in a plain panel, and the
// subtraction relies on the panel having already written the insets.
uintptr_t UiCtlStatValuePanelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const uintptr_t answer = UiCtlPanelProc(hdr, data, result);
    if (hdr->msgId == FRAME_MSG_GET_INSETS)
        static_cast<float*>(result)[1] -= 2;
    return answer;
}

uintptr_t UiCtlTitledBoxProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            const FrameRect& r = paint.outer;
            // Mask bit 0x1 asks for layer 0 and bit 0x8 for layer 3, so each part is built only
            // when its layer is requested. With y running upwards and a frame 100 wide whose top
            // is at 200, the art spans x 5 to 95 and y 180 to 212, 12 units above the frame.
            if (paint.layerMask & 0x1)
                UiCtlAddNineGrid(self, FrameRect{r.x0 + 5, r.y1 - UI_TITLED_BOX_BAR, r.x1 - 5, r.y1 + TITLE_RISE}, ART_TITLE,
                                 Coord2f{128, 32}, 0);
            if (paint.layerMask & 0x8) {
                const FrameRect title{r.x0 + 32, r.y1 - UI_TITLED_BOX_BAR, r.x1 - 32, r.y1};
                // The hotkey shares the title's rectangle, aligned right, and is skipped when its
                // text is empty. The pointer is dereferenced for that test, so it has to be
                // non-null.
                if (const char16_t* hotkey = FrameGetHotkeyText(self); *hotkey)
                    FrameAddContentText(self, hotkey, 0xffffffff, title, 20 | FRAME_TEXT_ALIGN_RIGHT, 1, 64,
                                        HOTKEY_COLOR, nullptr, nullptr, 3);
                FrameAddContentText(self, FrameGetTitle(self), 0xffffffff, title, 20, 1, 64, TITLE_COLOR, nullptr,
                                    nullptr, 3);
            }
            break;
        }
        // The answer is given without asking the base, so the top inset is exactly the bar's
        // height and the other sides are 0.
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 0, 0, 0, UI_TITLED_BOX_BAR); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiCtlPlusBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // The base, skin flag, style and caption are all set here, so a creator need not supply
        // them. The "+" is wrapped as a coded literal because the button takes coded text as its
        // create parameter.
        case FRAME_MSG_CLASS_CREATE: {
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.baseProc = UiCtlBtnProc;
            *create.baseFlags |= UI_BTN_CLASS_CHECK_SKIN;
            *create.styles |= UI_BTN_STYLE_SKINNED;
            *create.baseCreateParam = const_cast<char16_t*>(TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, u"+", TEXT_PARAM_END));
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            // Added on top of the base's own width, so the base has to measure first: a button
            // measured at 20 becomes 36 wide.
            static_cast<const FrameMeasureMsg*>(data)->size->x += PLUS_EXTRA_WIDTH;
            return answer;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
