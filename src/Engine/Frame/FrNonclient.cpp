/*
 * Follows one frame at a time through press, drag and release on its border, caption or buttons,
 * and keeps title and hotkey strings per frame. FrNonclientSetFocus picks the frame, which press,
 * move and release require. FrNonclientPress records the mouse and geometry, and FrNonclientMove
 * works out each placement from that start rather than from the previous step. SetClickTrack tells
 * the frame which elements changed. Text takes a separate path: SetText stores the coded string
 * and starts a decode, whose callback appends the result to the same buffer and repaints the
 * frame.
 */
#include "Engine/Frame/FrNonclient.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"

#include <algorithm>
#include <vector>

namespace {

// Drags shorter than this (in frame units) neither move nor resize.
constexpr float DRAG_THRESHOLD_SQ = 16.0f;
constexpr float MIN_SIZE = 10.0f;

// A coded string with its terminator, then the decoded text with its terminator once it came.
struct FrameTexts {
    Frame* frame;
    std::vector<char16_t> hotkey;
    std::vector<char16_t> title;
};
// Ordered by frame address for binary search. Inserting and erasing move elements, so a FrameTexts
// pointer is good until the next such change.
std::vector<FrameTexts> s_texts;  // sorted by frame

Frame* s_focus;
uint32_t s_click, s_track;
Coord2f s_startMouse;
Coord2f s_startPos;   // x and distance from the parent's top
Coord2f s_startSize;
bool s_moving;
uint32_t s_cursor;

FrameTexts* FindTexts(const Frame* frame) {
    auto it = std::lower_bound(s_texts.begin(), s_texts.end(), frame,
                               [](const FrameTexts& t, const Frame* f) { return t.frame < f; });
    return it != s_texts.end() && it->frame == frame ? &*it : nullptr;
}

FrameTexts* MakeTexts(Frame* frame) {
    auto it = std::lower_bound(s_texts.begin(), s_texts.end(), frame,
                               [](const FrameTexts& t, const Frame* f) { return t.frame < f; });
    if (it == s_texts.end() || it->frame != frame)
        it = s_texts.insert(it, FrameTexts{frame, {}, {}});
    return &*it;
}

// The decoder is given the id rather than a pointer, so Decoded can recognise a result that
// arrives after the frame is gone.
void* Param(FrameId frameId) {
    return reinterpret_cast<void*>(uintptr_t{frameId});
}

void Decoded(void* param, const char16_t* text, bool title) {
    auto frameId = static_cast<FrameId>(reinterpret_cast<uintptr_t>(param));
    if (!FrameIsValid(frameId))
        return;
    Frame* frame = FrameFromId(frameId);
    FrameTexts* texts = FindTexts(frame);
    if (!texts)
        return;
    std::vector<char16_t>& store = title ? texts->title : texts->hotkey;
    store.insert(store.end(), text, text + StrLen(text) + 1);
    FrameInvalidate(frameId);
}
void OnTitle(void* param, const char16_t* text) {
    Decoded(param, text, true);
}
void OnHotkey(void* param, const char16_t* text) {
    Decoded(param, text, false);
}

void SetText(FrameId frameId, const char16_t* text, bool title) {
    ASSERTMSG(text, "text");
    Frame* frame = FrameFromId(frameId);
    FrameTexts* texts = MakeTexts(frame);
    TextResultFunc func = title ? OnTitle : OnHotkey;
    // Otherwise an older decode could finish later and append its text behind the new coded
    // string.
    TextDecodeCancel(func, Param(frameId));
    std::vector<char16_t>& store = title ? texts->title : texts->hotkey;
    store.assign(text, text + StrLen(text) + 1);
    TextDecode(store.data(), func, Param(frameId));
}

// The decoded part begins right after the coded string's terminator. With 5 coded characters the
// offset is 6: a buffer of 6 has no result yet and gives an empty string, a longer one gives data
// + 6. The pointer aims into the buffer, so it is good until that text changes.
const char16_t* GetText(FrameId frameId, bool title) {
    FrameTexts* texts = FindTexts(FrameFromId(frameId));
    if (!texts)
        return u"";
    const std::vector<char16_t>& store = title ? texts->title : texts->hotkey;
    if (store.empty())
        return u"";
    size_t coded = StrLen(store.data()) + 1;
    return coded < store.size() ? store.data() + coded : u"";
}

// Standard cursor while the element is hovered.
uint32_t ElementCursor(uint32_t element) {
    switch (element) {
    case FRAME_NC_TOP_LEFT:
    case FRAME_NC_BOTTOM_RIGHT:
        return FRAME_CURSOR_SIZE_NWSE;
    case FRAME_NC_TOP_RIGHT:
    case FRAME_NC_BOTTOM_LEFT:
        return FRAME_CURSOR_SIZE_NESW;
    case FRAME_NC_TOP:
    case FRAME_NC_BOTTOM:
        return FRAME_CURSOR_SIZE_NS;
    case FRAME_NC_RIGHT:
    case FRAME_NC_LEFT:
        return FRAME_CURSOR_SIZE_WE;
    default:
        return FRAME_CURSOR_ARROW;
    }
}

void ChooseCursor(uint32_t element) {
    uint32_t cursor = ElementCursor(element);
    if (cursor == s_cursor)
        return;
    s_cursor = cursor;
    FrCursorSetNonclient(cursor);
}

// Records the pressed and the tracked element and tells the focus frame what changed, so a focus
// frame is needed as soon as something differs. Moving click from 0 to 12 and track from 8 to 12
// sets bits 0, 8 and 12, or 0x1101. The values are stored before the send, so a handler that calls
// FrNonclientGetElements sees the new ones.
void SetClickTrack(uint32_t value, uint32_t click, uint32_t track) {
    if (click == s_click && track == s_track)
        return;
    uint32_t changed = 0;
    if (click != s_click)
        changed |= (1u << s_click) | (1u << click);
    if (track != s_track)
        changed |= (1u << s_track) | (1u << track);
    s_click = click;
    s_track = track;
    FrameNonclientStateMsg msg{value, changed, click, track};
    FrMsgSend(s_focus, FRAME_MSG_NONCLIENT_STATE, &msg, nullptr);
}

// Relies on the eight corner and edge values being consecutive, 4 to 11.
bool IsResize(uint32_t element) {
    return element >= FRAME_NC_TOP_LEFT && element <= FRAME_NC_LEFT;
}
bool IsLeft(uint32_t e) {
    return e == FRAME_NC_TOP_LEFT || e == FRAME_NC_BOTTOM_LEFT || e == FRAME_NC_LEFT;
}
bool IsRight(uint32_t e) {
    return e == FRAME_NC_TOP_RIGHT || e == FRAME_NC_BOTTOM_RIGHT || e == FRAME_NC_RIGHT;
}
bool IsTop(uint32_t e) {
    return e == FRAME_NC_TOP_LEFT || e == FRAME_NC_TOP_RIGHT || e == FRAME_NC_TOP;
}
bool IsBottom(uint32_t e) {
    return e == FRAME_NC_BOTTOM_RIGHT || e == FRAME_NC_BOTTOM_LEFT || e == FRAME_NC_BOTTOM;
}

// The frame's position from its parent's inner top-left corner: x, and the distance from the
// parent's top down to the frame's top.
Coord2f GetTopLeft(Frame* frame) {
    Frame* parent = frame->relation.parent;
    if (!parent)
        return {0, 0};
    return {frame->rect.outer.x0 - parent->rect.inner.x0, parent->rect.inner.y1 - frame->rect.outer.y1};
}

// Anchors the frame by its top-left corner at pos, keeping its size.
void MoveTopLeft(Frame* frame, Coord2f pos) {
    float w = frame->rect.outer.x1 - frame->rect.outer.x0;
    float h = frame->rect.outer.y1 - frame->rect.outer.y0;
    uint32_t flags = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP | (frame->rect.position.anchorFlags & FRAME_ANCHOR_TOGGLED);
    // Under a top anchor both y values are distances down from the parent's top, so the bottom
    // edge has the larger one: y 40 with height 100 is stored as sy 140 and ey 40.
    FrameSetPosition(frame->msg.m_id, FramePosition{flags, pos.x, pos.y + h, pos.x + w, pos.y});
}

// Passes the drag threshold once: the state bit and the start message.
bool PastThreshold(float dx, float dy, uint32_t state, uint32_t startMsg) {
    if (s_moving)
        return true;
    // Compared as squares: an offset of (3, 2) gives 13 and waits, (3, 3) gives 18 and starts.
    // After that s_moving lets moves through even when the mouse returns to its starting point.
    if (dx * dx + dy * dy <= DRAG_THRESHOLD_SQ)
        return false;
    s_moving = true;
    FrameChangeState(s_focus, state, 0, 0);
    FrMsgSend(s_focus, startMsg, nullptr, nullptr);
    return true;
}

}  // namespace

void FrameSetTitle(FrameId frameId, const char16_t* text) {
    SetText(frameId, text, true);
}

void FrameSetHotkeyText(FrameId frameId, const char16_t* text) {
    SetText(frameId, text, false);
}

const char16_t* FrameGetTitle(FrameId frameId) {
    return GetText(frameId, true);
}

const char16_t* FrameGetHotkeyText(FrameId frameId) {
    return GetText(frameId, false);
}

void FrNonclientFontSetChanged() {
    for (FrameTexts& texts : s_texts) {
        if (texts.title.empty())
            continue;
        FrameId id = texts.frame->msg.m_id;
        TextDecodeCancel(OnTitle, Param(id));
        // StrLen stops at the first terminator, so this cuts off the decoded text and keeps the
        // coded string, from which the title is decoded again.
        texts.title.resize(StrLen(texts.title.data()) + 1);
        TextDecode(texts.title.data(), OnTitle, Param(id));
    }
}

void FrNonclientFrameDestroyed(Frame* frame) {
    // The focus has to be released earlier, while the frame can still receive the state message
    // that goes with it.
    ASSERTMSG(frame != s_focus, "this != s_focus");
    auto it = std::lower_bound(s_texts.begin(), s_texts.end(), frame,
                               [](const FrameTexts& t, const Frame* f) { return t.frame < f; });
    if (it == s_texts.end() || it->frame != frame)
        return;
    TextDecodeCancel(OnTitle, Param(frame->msg.m_id));
    TextDecodeCancel(OnHotkey, Param(frame->msg.m_id));
    s_texts.erase(it);
}

void FrNonclientSetFocus(Frame* frame) {
    if (frame == s_focus)
        return;
    if (s_focus)
        FrNonclientReleaseFocus();
    s_focus = frame;
}

Frame* FrNonclientGetFocus() {
    return s_focus;
}

void FrNonclientReleaseFocus() {
    if (!s_focus)
        return;
    // Must come before s_focus is cleared, since s_focus is the receiver of the state message.
    SetClickTrack(0, 0, 0);
    s_focus = nullptr;
}

void FrNonclientGetElements(const Frame* frame, uint32_t* clickElement, uint32_t* trackElement) {
    ASSERTMSG(clickElement, "clickElement");
    ASSERTMSG(trackElement, "trackElement");
    bool focused = frame && frame == s_focus;
    *clickElement = focused ? s_click : 0;
    *trackElement = focused ? s_track : 0;
}

void FrNonclientPress(uint32_t element, Coord2f mouse, uint32_t value) {
    ASSERT(s_focus);
    s_startMouse = mouse;
    s_moving = false;
    Frame* frame = s_focus;
    if (IsResize(element)) {
        s_startPos = GetTopLeft(frame);
        s_startSize = {frame->rect.outer.x1 - frame->rect.outer.x0, frame->rect.outer.y1 - frame->rect.outer.y0};
        // Under a single anchor, equal start and end values mean a length of 0, which the layout
        // replaces with one it finds itself. Dragging a straight edge sets just one dimension, so
        // the other may keep its 0.
        const FramePosition& pos = frame->rect.position;
        // A dimension the placement leaves automatic stays automatic.
        if ((element == FRAME_NC_TOP || element == FRAME_NC_BOTTOM) && pos.sx == pos.ex)
            s_startSize.x = 0;
        if ((element == FRAME_NC_RIGHT || element == FRAME_NC_LEFT) && pos.sy == pos.ey)
            s_startSize.y = 0;
    } else if (element == FRAME_NC_CAPTION) {
        s_startPos = GetTopLeft(frame);
    } else if (element != FRAME_NC_CLOSE && element != FRAME_NC_TOGGLE) {
        return;
    }
    ChooseCursor(element);
    SetClickTrack(value, element, element);
}

void FrNonclientMove(uint32_t element, Coord2f mouse) {
    ASSERT(s_focus);
    Frame* frame = s_focus;
    mouse.x = std::clamp(mouse.x, 0.0f, 1.0f);
    mouse.y = std::clamp(mouse.y, 0.0f, 1.0f);
    Coord2f screen = FrameGetScreenSize();
    // The mouse comes as a fraction of the screen and is scaled to frame units here. A positive dy
    // is upward, which is why the top edge adds it and the distance from the parent's top
    // subtracts it.
    float dx = (mouse.x - s_startMouse.x) * screen.x;
    float dy = (mouse.y - s_startMouse.y) * screen.y;
    bool dragging = false;
    if (IsResize(s_click)) {
        dragging = true;
        if (PastThreshold(dx, dy, FRAME_STATE_SIZING, FRAME_MSG_SIZE_START)) {
            float w = s_startSize.x, h = s_startSize.y;
            if (IsLeft(s_click))
                w = std::max(s_startSize.x - dx, MIN_SIZE);
            else if (IsRight(s_click))
                w = std::max(s_startSize.x + dx, MIN_SIZE);
            if (IsTop(s_click))
                h = std::max(s_startSize.y + dy, MIN_SIZE);
            else if (IsBottom(s_click))
                h = std::max(s_startSize.y - dy, MIN_SIZE);
            // The maximum is applied last, so it wins where it is smaller than the default size.
            if (frame->rect.defWidth)
                w = std::max(w, static_cast<float>(frame->rect.defWidth));
            if (frame->rect.defHeight)
                h = std::max(h, static_cast<float>(frame->rect.defHeight));
            if (frame->rect.maxWidth)
                w = std::min(w, static_cast<float>(frame->rect.maxWidth));
            if (frame->rect.maxHeight)
                h = std::min(h, static_cast<float>(frame->rect.maxHeight));
            // Dragging a left or top edge keeps the opposite edge still, so the position shifts by
            // what the size really changed after the limits. From x 100 and width 200, a dx of 250
            // stops the width at 10 if no other limit applies, and x becomes 100 - (10 - 200) =
            // 290: the right edge stays at 300.
            Coord2f pos = s_startPos;
            if (IsLeft(s_click))
                pos.x = s_startPos.x - (w - s_startSize.x);
            if (IsTop(s_click))
                pos.y = s_startPos.y - (h - s_startSize.y);
            FrameId id = frame->msg.m_id;
            // The anchors have to be set first: with left and top anchors FrameSetSize then holds
            // those two edges and changes ex and sy.
            MoveTopLeft(frame, pos);
            FrameSetSize(id, {w, h});
        }
    } else if (s_click == FRAME_NC_CAPTION) {
        dragging = true;
        if (PastThreshold(dx, dy, FRAME_STATE_MOVING, FRAME_MSG_MOVE_START))
            MoveTopLeft(frame, {s_startPos.x + dx, s_startPos.y - dy});
    } else if (s_click != FRAME_NC_CLOSE) {
        ChooseCursor(element);
    }
    // During a drag the pressed element stays the tracked one, even when the mouse is over
    // something else.
    SetClickTrack(0, s_click, dragging ? s_click : element);
}

void FrNonclientRelease(uint32_t element) {
    ASSERT(s_focus);
    Frame* frame = s_focus;
    FrameId id = frame->msg.m_id;
    if (IsResize(s_click) && s_moving) {
        FrameChangeState(frame, 0, FRAME_STATE_SIZING, 0);
        FrMsgSend(frame, FRAME_MSG_SIZE_END, nullptr, nullptr);
    } else if (s_click == FRAME_NC_CLOSE && element == FRAME_NC_CLOSE) {
        // When FrameClose returns true, the frame is not touched again, not even for a state
        // message.
        if (FrameClose(id))
            return;
    } else if (s_click == FRAME_NC_CAPTION && s_moving) {
        FrameChangeState(frame, 0, FRAME_STATE_MOVING, 0);
        FrMsgSend(frame, FRAME_MSG_MOVE_END, nullptr, nullptr);
    } else if (s_click == FRAME_NC_TOGGLE) {
        FramePosition pos = frame->rect.position;
        pos.anchorFlags ^= FRAME_ANCHOR_TOGGLED;
        FrameSetPosition(id, pos);
        FrameNonclientToggleMsg msg{id, (pos.anchorFlags & FRAME_ANCHOR_TOGGLED) ? 1u : 0u};
        FrMsgSend(frame, FRAME_MSG_NONCLIENT_TOGGLE, &msg, nullptr);
    }
    // The handlers above may have destroyed the frame or moved the focus, and SetClickTrack would
    // then reach the wrong receiver or none.
    if (!FrameIsValid(id) || s_focus != frame)
        return;
    ChooseCursor(element);
    SetClickTrack(0, 0, element);
}
