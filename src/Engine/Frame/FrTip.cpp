// Tooltips: one at a time, a popup under the root (child code -1) made by the owner's tip
// procedure and placed against the owner's outer rectangle. The active tip part is the
// one hover, keyboard or gamepad asked for; the popup order keeps the shown tip topmost.
#include "Engine/Frame/FrFrame.h"

#include "Base/Os/Assert.h"

#include <cstring>
#include <vector>

struct FrTipRecord {
    uint32_t styles = 0;
    FrameProc proc = nullptr;
    void* createParam = nullptr;
    uint32_t createBytes = 0;
    uint32_t anchorFlags = FRAME_TIP_ANCHOR_RIGHT | FRAME_TIP_ANCHOR_TOP;
    uint32_t alignFlags = FRAME_TIP_ALIGN_BOTTOM | FRAME_TIP_ALIGN_LEFT;
    Coord2f offset{0, 0};
    std::vector<uint8_t> bytes;  // the copied create bytes
};

namespace {

Frame* s_tipFrame;  // the shown tooltip frame
Frame* s_active;    // the frame whose tip part is active

Frame* Get(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameFromId(frameId);
}

void DestroyShown() {
    if (Frame* shown = s_tipFrame)
        FrameDestroy(shown->msg.m_id);  // clears s_tipFrame on the way
}

void Place(Frame* owner) {
    ASSERTMSG(owner == s_active, "this == s_active");
    const FrTipRecord* tip = owner->tip;
    ASSERTMSG(tip, "m_tip");
    FrameId tipId = s_tipFrame->msg.m_id;
    const FrameRect& r = owner->rect.outer;
    Coord2f size{0, 0};
    FrameGetPreferredSize(&size, tipId);
    if (!FrameIsValid(tipId) || !FrameIsValid(owner->msg.m_id))
        return;
    float x = (tip->anchorFlags & FRAME_TIP_ANCHOR_LEFT)    ? r.x0
              : (tip->anchorFlags & FRAME_TIP_ANCHOR_RIGHT) ? r.x1
                                                            : (r.x0 + r.x1) / 2;
    float y = (tip->anchorFlags & FRAME_TIP_ANCHOR_BOTTOM) ? r.y0
              : (tip->anchorFlags & FRAME_TIP_ANCHOR_TOP)  ? r.y1
                                                           : (r.y0 + r.y1) / 2;
    if (!(tip->alignFlags & FRAME_TIP_ALIGN_LEFT))
        x -= (tip->alignFlags & FRAME_TIP_ALIGN_RIGHT) ? size.x : size.x / 2;
    if (!(tip->alignFlags & FRAME_TIP_ALIGN_BOTTOM))
        y -= (tip->alignFlags & FRAME_TIP_ALIGN_TOP) ? size.y : size.y / 2;
    FrameMove(tipId, Coord2f{x + tip->offset.x, y + tip->offset.y});
}

void Show(Frame* owner) {
    const FrTipRecord* tip = owner->tip;
    if (!tip || !tip->proc)
        return;
    ASSERTMSG(owner == s_active, "this == s_active");
    FrameId tipId = FrameCreate(FRAME_ID_ROOT, tip->styles | FRAME_STYLE_POPUP, -1, tip->proc, tip->createParam,
                                nullptr);
    ASSERTMSG(FrameIsValid(tipId), "frame");
    if (s_active != owner)
        return;  // the tip's own creation asked for another one
    s_tipFrame = FrameFromId(tipId);
    FrameSetMouseFlags(tipId, 0, 0xFFFFFFFF);  // the tip takes no mouse hits
    Place(owner);
}

// The record of the frame, made with the default or the old placement.
FrTipRecord* Record(Frame* frame) {
    if (!frame->tip)
        frame->tip = new FrTipRecord;
    return frame->tip;
}

void Reshow(Frame* frame) {
    if (frame != s_active)
        return;
    DestroyShown();
    if (frame == s_active && FrameIsValid(frame->msg.m_id))
        Show(frame);
}

}  // namespace

Frame* FrTipGetFrame() {
    return s_tipFrame;
}

void FrTipSetFrame(Frame* frame) {
    s_tipFrame = frame;
}

void FrameTipSetActive(Frame* frame) {
    if (frame == s_active)
        return;
    if (frame && s_tipFrame && FrameIsAncestor(s_tipFrame->msg.m_id, frame->msg.m_id))
        return;  // the tooltip stays while the mouse is over it
    DestroyShown();
    s_active = frame;
    if (!frame)
        return;
    FrameFromId(frame->msg.m_id);
    Show(frame);
}

void FrTipCloseActive() {
    FrameTipSetActive(nullptr);
}

void FrameSetTip(FrameId frameId, uint32_t tipStyles, FrameProc frameProc, void* createParam, uint32_t createBytes) {
    Frame* frame = Get(frameId);
    ASSERTMSG(frameProc, "frameProc");
    ASSERTMSG(!createBytes || createParam, "!createBytes || createParam");
    FrTipRecord* tip = Record(frame);
    tip->styles = tipStyles;
    tip->proc = frameProc;
    tip->createBytes = createBytes;
    if (createBytes) {
        // The caller's bytes may live in the old copy.
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(createParam),
                                  static_cast<const uint8_t*>(createParam) + createBytes);
        tip->bytes.swap(copy);
        tip->createParam = tip->bytes.data();
    } else {
        tip->createParam = createParam;
    }
    Reshow(frame);
}

void FrameSetTipPlacement(FrameId frameId, uint32_t anchorFlags, uint32_t alignFlags, Coord2f offset) {
    Frame* frame = Get(frameId);
    FrTipRecord* tip = Record(frame);
    tip->anchorFlags = anchorFlags;
    tip->alignFlags = alignFlags;
    tip->offset = offset;
    Reshow(frame);
}

void FrameClearTip(FrameId frameId) {
    Frame* frame = Get(frameId);
    if (FrTipRecord* tip = frame->tip) {
        tip->styles = 0;
        tip->proc = nullptr;
        tip->createParam = nullptr;
        tip->createBytes = 0;
    }
    if (frame == s_active)
        DestroyShown();
}

bool FrameHasTip(FrameId frameId) {
    const FrTipRecord* tip = Get(frameId)->tip;
    return tip && tip->proc;
}

void FrTipSizeChanged() {
    if (s_tipFrame && s_active && s_active->tip)
        Place(s_active);
}

void FrTipDestroy(Frame* frame) {
    if (frame == s_active) {
        DestroyShown();
        s_active = nullptr;
    }
    delete frame->tip;
    frame->tip = nullptr;
}
