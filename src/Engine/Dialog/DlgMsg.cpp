// The message box: see DlgMsg.h.
#include "Engine/Dialog/DlgMsg.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Event/EvtDispatch.h"
#include "Engine/Event/EvtIds.h"

#include <algorithm>

namespace {

// Builds a modal message box from child frames: an optional icon, a scrolling text body, one to
// three answer buttons and an optional check box, all chosen by the frame's styles. DlgMsgProc
// creates them in OnCreate, then OnCreated lets a layered class extend them. Measure and Layout
// walk the same blocks with the same gaps and must be changed together. Clicks arrive as child
// notifications, which OnButton turns into one answer for the parent before closing the box. The
// icon images come from one list shared by all boxes, set through DlgMsgSetImageList and released
// on quit.
constexpr uint32_t ANSWER_STYLES = CTL_BTN_STYLE_MIN_WIDTH_4_5 | CTL_BTN_STYLE_NO_CHECK_BOX | 0x300;
constexpr float MIN_BUTTON_WIDTH = 120;
constexpr float ICON_SIZE = 56;

// Owned here as a duplicate of the caller's handle; null until a list is set and again after quit.
HFrameImageList s_imageList;

void OnQuit(const EvtMsgHdr*, const void*) {
    HandleCloseSafe(s_imageList);
    s_imageList = nullptr;
}

// Needs all the given bits, which lets OnCreate test for whole button sets.
bool Has(FrameId frameId, uint32_t style) {
    return FrameTestStyles(frameId, style) == style;
}

bool HasIcon(FrameId frameId) {
    return FrameTestStyles(frameId, DLG_MSG_STYLE_ICON_0 | DLG_MSG_STYLE_ICON_1 | DLG_MSG_STYLE_ICON_2) != 0;
}

// When several icon styles are set, icon 2 wins over 0, and 0 over 1. Call it only when HasIcon is
// true, since index 1 is also the answer for no icon style.
uint32_t IconIndex(FrameId frameId) {
    if (FrameTestStyles(frameId, DLG_MSG_STYLE_ICON_2))
        return 2;
    return FrameTestStyles(frameId, DLG_MSG_STYLE_ICON_0) ? 0 : 1;
}

void Button(FrameId self, int32_t code, uint32_t keys) {
    FrameCreate(self, ANSWER_STYLES | keys, code, CtlBtnProc, nullptr, nullptr);
}

void OnCreate(FrameId self, const char16_t* text) {
    const bool icon = HasIcon(self);
    if (icon)
        FrameCreate(self, 0, DLG_MSG_CHILD_ICON, CtlImgProc, nullptr, nullptr);
    CtlViewPageDesc page{0, CtlTextMlProc, nullptr};
    // The body is a view whose page is the multi-line text. The style 0x20300 contains
    // CTL_VIEW_STYLE_SCROLL_ON_RIGHT and no horizontal bar style, so long text wraps to the width
    // and scrolls only vertically.
    FrameId body = FrameCreate(self, 0x20300, DLG_MSG_CHILD_BODY, CtlViewProc, &page, nullptr);
    const uint32_t both = CTL_BTN_STYLE_DEFAULT | CTL_BTN_STYLE_ESCAPE;
    // The first matching set wins, so the order matters: yes, no and cancel must be tested before
    // yes and no, which would match it too and drop the cancel button. Any set not listed, such as
    // yes alone, ends up with a single cancel button. The last button of a set answers to escape,
    // the first is the default, and a lone button is both.
    if (Has(self, DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL)) {
        Button(self, DLG_MSG_CHILD_OK, CTL_BTN_STYLE_DEFAULT);
        Button(self, DLG_MSG_CHILD_CANCEL, CTL_BTN_STYLE_ESCAPE);
    } else if (Has(self, DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO | DLG_MSG_STYLE_BTN_CANCEL)) {
        Button(self, DLG_MSG_CHILD_YES, CTL_BTN_STYLE_DEFAULT);
        Button(self, DLG_MSG_CHILD_NO, 0);
        Button(self, DLG_MSG_CHILD_CANCEL, CTL_BTN_STYLE_ESCAPE);
    } else if (Has(self, DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO)) {
        Button(self, DLG_MSG_CHILD_YES, CTL_BTN_STYLE_DEFAULT);
        Button(self, DLG_MSG_CHILD_NO, CTL_BTN_STYLE_ESCAPE);
    } else if (Has(self, DLG_MSG_STYLE_BTN_OK)) {
        Button(self, DLG_MSG_CHILD_OK, both);
    } else {
        Button(self, DLG_MSG_CHILD_CANCEL, both);
    }
    if (Has(self, DLG_MSG_STYLE_BTN_CHECK))
        FrameCreate(self, CTL_BTN_STYLE_CHECK | 0x300, DLG_MSG_CHILD_CHECK, CtlBtnProc, nullptr, nullptr);
    if (text)
        FrameSendMsg(body, CTL_TEXTML_MSG_SET_CODED_TEXT, const_cast<char16_t*>(text), nullptr);
    // Without an image list the icon frame still exists and keeps its place in the layout; it just
    // gets no image here.
    if (icon && s_imageList) {
        Coord2f texSize{}, texPos{};
        HGrMaterial material = FrameImageListGetImage(s_imageList, IconIndex(self), &texSize, &texPos);
        CtlImgSetImage(FrameGetChild(self, DLG_MSG_CHILD_ICON), material, FrameImageListGetImageDims(s_imageList),
                       texSize, texPos);
        // The list handed out a material handle for this call, so it is closed once the image has
        // been set.
        HandleCloseSafe(material);
    }
}

// Runs after OnCreate, when the children exist. The box asks itself for extra classes; the handler
// here leaves the zeroed structure alone, so nothing is added unless a layered class fills it in.
// The loop covers every child code from cancel to yes and skips those this box does not have.
void OnCreated(FrameId self) {
    DlgMsgProcs procs{};
    FrameSendMsg(self, DLG_MSG_MSG_GET_PROCS, nullptr, &procs);
    if (procs.buttonProc)
        for (int32_t code = DLG_MSG_CHILD_CANCEL; code <= DLG_MSG_CHILD_YES; ++code)
            if (FrameId child = FrameGetChild(self, code))
                FrameAddClass(child, procs.buttonProc, CLASS_FLAG_DISPATCHABLE);
    if (procs.bodyProc)
        FrameAddClass(FrameGetChild(self, DLG_MSG_CHILD_BODY), procs.bodyProc, CLASS_FLAG_DISPATCHABLE);
}

// Answers and closes unless the box stays open (the parent may have closed it already).
void OnButton(FrameId self, uint32_t notifyId, uintptr_t data) {
    // The parent hears of the answer while the box still exists. It may destroy the box in reply,
    // so the frame must be checked before it is touched again.
    FrameNotifyParent(self, notifyId, reinterpret_cast<void*>(data), nullptr);
    if (FrameIsValid(self) && !FrameTestStyles(self, DLG_MSG_STYLE_STAY_OPEN))
        FrameDestroy(self);
}

// The mask says which inputs count; here the width is a lower bound and a longer label may make
// the button wider.
FrameMarginsParams MinWidth(float width) {
    FrameMarginsParams p{};
    p.inputMask = FrameMarginsParams::INPUT_MIN_WIDTH;
    p.width = width;
    return p;
}

FrameMarginsParams Fixed(float width, float height) {
    FrameMarginsParams p{};
    p.inputMask = FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT;
    p.width = width;
    p.height = height;
    return p;
}

// Buttons are placed from the right edge inward, so the first code ends up rightmost: a box with
// all three reads yes, no, cancel from left to right.
constexpr int32_t kButtonOrder[4] = {DLG_MSG_CHILD_CANCEL, DLG_MSG_CHILD_OK, DLG_MSG_CHILD_NO, DLG_MSG_CHILD_YES};
constexpr uint32_t BUTTON_FLAGS = FRAME_MARGINS_CONSUME_WIDTH | FRAME_MARGINS_RIGHT | FRAME_MARGINS_BOTTOM;
constexpr uint32_t ICON_FLAGS = FRAME_MARGINS_CONSUME_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;
constexpr uint32_t CHECK_FLAGS = FRAME_MARGINS_CONSUME_HEIGHT | FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM;
constexpr uint32_t BODY_FLAGS = FRAME_MARGINS_CONSUME_HEIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;

// Places the button row at the bottom, then the icon at the left, the check box above the buttons,
// and gives the body what is left. With buttons 24 high, an icon and no check box, a 400 by 130
// box leaves the body x from 66 to 380 and y from 38 to 120.
void Layout(FrameId self, float w, float h) {
    FrameRect margins{0, 0, w, h};
    float tallest = 0;
    for (int32_t code : kButtonOrder)
        if (FrameId button = FrameGetChild(self, code)) {
            FrameMarginsParams p = MinWidth(MIN_BUTTON_WIDTH);
            FramePlaceInMargins(button, BUTTON_FLAGS, &margins, &p);
            tallest = std::max(tallest, p.resultHeight);
        }
    // Placing the buttons used up width in the margins. They start again at full size and lose
    // only the height of the tallest button, so the blocks above can use the whole width.
    margins = FrameRect{0, 0, w, h};
    FrameMarginsShrink(tallest, FRAME_MARGINS_BOTTOM, &margins);
    const FrameId icon = FrameGetChild(self, DLG_MSG_CHILD_ICON);
    if (icon) {
        FrameMarginsParams p = Fixed(ICON_SIZE, ICON_SIZE);
        FramePlaceInMargins(icon, ICON_FLAGS, &margins, &p);
        FrameMarginsShrink(10, FRAME_MARGINS_LEFT, &margins);
    }
    if (FrameId check = FrameGetChild(self, DLG_MSG_CHILD_CHECK)) {
        FrameMarginsShrink(10, FRAME_MARGINS_BOTTOM, &margins);
        FramePlaceInMargins(check, CHECK_FLAGS, &margins, nullptr);
        FrameMarginsShrink(16, FRAME_MARGINS_BOTTOM, &margins);
    } else {
        FrameMarginsShrink(14, FRAME_MARGINS_BOTTOM, &margins);
    }
    FrameMarginsShrink(10, FRAME_MARGINS_TOP, &margins);
    if (icon)
        FrameMarginsShrink(20, FRAME_MARGINS_RIGHT, &margins);
    FramePlaceInMargins(FrameGetChild(self, DLG_MSG_CHILD_BODY), BODY_FLAGS, &margins, nullptr);
}

// Goes through the blocks in the order of Layout, but adds up the space they take instead of
// placing them. Any gap changed in one must be changed in the other, or the body gets a different
// room than it was measured for.
Coord2f Measure(FrameId self, float maxHeight) {
    const bool hasIcon = HasIcon(self);
    // The extra 40 makes up for part of the icon column. A normal box with an icon starts at 400
    // and leaves the text 400 - 56 - 10 - 20 = 314; without an icon the text has the full 360.
    const float width = (FrameTestStyles(self, DLG_MSG_STYLE_WIDE) ? 560.0f : 360.0f) + (hasIcon ? 40 : 0);
    const FrameRect start{0, 0, width, maxHeight};
    FrameRect margins = start;
    Coord2f buttons{}, iconColumn{}, checkBlock{}, bodyBlock{};
    for (int32_t code : kButtonOrder)
        if (FrameId button = FrameGetChild(self, code)) {
            FrameMarginsParams p = MinWidth(MIN_BUTTON_WIDTH);
            Coord2f occupied{};
            FrameMeasureInMargins(button, BUTTON_FLAGS, &margins, &occupied, &p);
            // Buttons stand side by side, so widths add up while the height is that of the tallest
            // one.
            buttons.x += p.resultWidth;
            buttons.y = std::max(buttons.y, p.resultHeight);
        }
    margins = start;
    FrameMarginsShrink(buttons.y, FRAME_MARGINS_BOTTOM, &margins);
    if (FrameId icon = FrameGetChild(self, DLG_MSG_CHILD_ICON)) {
        FrameMarginsParams p = Fixed(ICON_SIZE, ICON_SIZE);
        FrameMeasureInMargins(icon, ICON_FLAGS, &margins, &iconColumn, &p);
        iconColumn.y = std::max(iconColumn.y, p.resultHeight);
        FrameMarginsReserve(10, FRAME_MARGINS_LEFT, &margins, &iconColumn);
    }
    if (FrameId check = FrameGetChild(self, DLG_MSG_CHILD_CHECK)) {
        FrameMarginsReserve(10, FRAME_MARGINS_BOTTOM, &margins, &checkBlock);
        FrameMarginsParams p{};
        FrameMeasureInMargins(check, CHECK_FLAGS, &margins, &checkBlock, &p);
        checkBlock.x = std::max(checkBlock.x, p.resultWidth);
        FrameMarginsReserve(16, FRAME_MARGINS_BOTTOM, &margins, &checkBlock);
    } else {
        FrameMarginsReserve(14, FRAME_MARGINS_BOTTOM, &margins, &checkBlock);
    }
    FrameMarginsReserve(10, FRAME_MARGINS_TOP, &margins, &bodyBlock);
    if (hasIcon)
        FrameMarginsReserve(20, FRAME_MARGINS_RIGHT, &margins, &bodyBlock);
    FrameMarginsParams p{};
    Coord2f body{};
    FrameMeasureInMargins(FrameGetChild(self, DLG_MSG_CHILD_BODY), BODY_FLAGS, &margins, &body, &p);
    // Added to the gaps already reserved, so the block covers the top gap and, with an icon, the
    // right one.
    bodyBlock.x += p.resultWidth;
    bodyBlock.y += p.resultHeight;
    // Icon and body share a row, so their widths add and the taller one sets the height; check box
    // and buttons are stacked below. A body of 200 with an icon gives 200 + 20 + 66 = 286, which
    // the minimum raises to 330.
    const float w = std::max({buttons.x, checkBlock.x, bodyBlock.x + iconColumn.x});
    const float h = std::max(iconColumn.y, bodyBlock.y) + checkBlock.y + buttons.y;
    return Coord2f{std::max(w, 330.0f), std::max(h, 130.0f)};
}

// A button this box was made without is skipped silently, so callers may set any label.
void SetButtonText(FrameId self, int32_t code, const void* text) {
    if (FrameId button = FrameGetChild(self, code)) {
        CtlBtnSetCodedText(button, static_cast<const char16_t*>(text));
        FrameInvalidate(self);
    }
}

}  // namespace

void DlgMsgSetImageList(HFrameImageList imageList) {
    ASSERTMSG(imageList, "imageList");
    HandleCloseSafe(s_imageList);
    // A duplicate of its own means the caller keeps its handle and may close it at any time.
    s_imageList = HandleDuplicate(imageList);
    // Unregistering first keeps a single quit handler however often a list is set.
    EvtUnregisterHandler(EVENT_QUIT, OnQuit);
    EvtRegisterHandler(EVENT_QUIT, OnQuit, 0);
}

uintptr_t DlgMsgProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // Makes the dialog class the base and adds the modal and popup styles to whatever the
            // creator asked for.
            auto& msg = *static_cast<FrameClassCreateMsg*>(data);
            *msg.baseProc = CtlDefDlgProc;
            *msg.styles |= FRAME_STYLE_MODAL | FRAME_STYLE_POPUP;
            return 0;
        }
        // Data points to the create parameter, which is the coded text or null; with null the body
        // starts empty and DLG_MSG_MSG_SET_TEXT can fill it later.
        case FRAME_MSG_CREATE: OnCreate(self, *static_cast<const char16_t**>(data)); break;
        case FRAME_MSG_CREATED: OnCreated(self); break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            const auto word = reinterpret_cast<uintptr_t>(n.data);
            // The text's notification comes up through the view, so it carries the body's child
            // code. A clicked anchor counts as an answer and closes the box like a button, unless
            // it stays open.
            if (n.childCode == DLG_MSG_CHILD_BODY && n.notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED) {
                OnButton(self, DLG_MSG_NOTIFY_ANCHOR, word);
            } else if (n.childCode == DLG_MSG_CHILD_BODY && n.notifyId == CTL_TEXTML_NOTIFY_DECODED) {
                // The body measures anew once its text is there.
                FrameInvalidateLayout(self);
            } else if (n.childCode == DLG_MSG_CHILD_CHECK &&
                       (n.notifyId == CTL_BTN_NOTIFY_CHECKED || n.notifyId == CTL_BTN_NOTIFY_UNCHECKED)) {
                // Ticking the check box passes 1 or 0 to the parent and leaves the box open.
                FrameNotifyParent(self, DLG_MSG_NOTIFY_CHECK,
                                  reinterpret_cast<void*>(uintptr_t{n.notifyId == CTL_BTN_NOTIFY_CHECKED}), nullptr);
            } else if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                switch (n.childCode) {
                    case DLG_MSG_CHILD_CANCEL: OnButton(self, DLG_MSG_NOTIFY_CANCEL, 0); break;
                    case DLG_MSG_CHILD_NO: OnButton(self, DLG_MSG_NOTIFY_NO, 0); break;
                    case DLG_MSG_CHILD_OK: OnButton(self, DLG_MSG_NOTIFY_OK, 0); break;
                    case DLG_MSG_CHILD_YES: OnButton(self, DLG_MSG_NOTIFY_YES, 0); break;
                    default: break;
                }
            }
            // OnButton or the parent may have destroyed the box by now, and the base class must
            // not be called for a frame that is gone.
            if (!FrameIsValid(self))
                return 0;
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            Layout(self, l.width, l.height);
            break;
        }
        case FRAME_MSG_MEASURE: {
            // Only the height limit is used; the width comes from the box's own styles.
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            *m.size = Measure(self, m.height);
            return 0;
        }
        case DLG_MSG_MSG_GET_PROCS: return 0;
        case DLG_MSG_MSG_IS_CHECKED:
            ASSERTMSG(result, "isChecked");
            // The check box child exists only with this style, so asking without it is a caller's
            // error.
            ASSERTMSG(FrameTestStyles(self, DLG_MSG_STYLE_BTN_CHECK), "FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)");
            *static_cast<uintptr_t*>(result) = CtlSendMsg86Get(FrameGetChild(self, DLG_MSG_CHILD_CHECK));
            return 0;
        case DLG_MSG_MSG_SET_TEXT:
            // The view does not know this message and hands it to its page, which is the text.
            FrameSendMsg(FrameGetChild(self, DLG_MSG_CHILD_BODY), CTL_TEXTML_MSG_SET_CODED_TEXT, data, nullptr);
            FrameInvalidate(self);
            return 0;
        // The number in the message name picks a fixed child, not a position on screen: 2 is
        // cancel, 3 the check box, 4 no, 5 OK and 6 yes.
        case DLG_MSG_MSG_SET_BTN2_TEXT: SetButtonText(self, DLG_MSG_CHILD_CANCEL, data); return 0;
        case DLG_MSG_MSG_SET_CHECKED:
            ASSERTMSG(FrameTestStyles(self, DLG_MSG_STYLE_BTN_CHECK), "FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)");
            CtlSendMsg85Arg(FrameGetChild(self, DLG_MSG_CHILD_CHECK), reinterpret_cast<uintptr_t>(data));
            return 0;
        case DLG_MSG_MSG_SET_BTN3_TEXT: SetButtonText(self, DLG_MSG_CHILD_CHECK, data); return 0;
        case DLG_MSG_MSG_SET_BTN4_TEXT: SetButtonText(self, DLG_MSG_CHILD_NO, data); return 0;
        case DLG_MSG_MSG_SET_BTN5_TEXT: SetButtonText(self, DLG_MSG_CHILD_OK, data); return 0;
        case DLG_MSG_MSG_SET_BTN6_TEXT: SetButtonText(self, DLG_MSG_CHILD_YES, data); return 0;
        case DLG_MSG_MSG_SET_IMAGE:
            // Ignored in a box made without an icon style, since the icon frame is created only in
            // OnCreate.
            if (FrameId icon = FrameGetChild(self, DLG_MSG_CHILD_ICON)) {
                FrameSendMsg(icon, CTL_IMG_MSG_SET_IMAGE, data, nullptr);
                FrameInvalidate(self);
            }
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
