// Content layers: what a frame shows, rebuilt on paint; the frame's own opacity and its
// fades, the darkening quad behind modal frames and the blinking caret layer.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrModel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

// Keeps the models each frame shows, sorted into layers, and has them refilled by message.
// Invalidating sets layer bits and queues the frame; FrContentUpdate drains the queue through
// Rebuild, which closes the old models and sends the paint message, during which FrContentAdd may
// take in new ones. The same update then destroys frames whose fade ended earlier and steps the
// blink, the fades and the modal quads. Whenever models come or go, the render cache's commands
// are dropped, because they refer to the same handles.
struct FrModalRecord {
    float elapsed = 0;
    HGrModel model = nullptr;
};

namespace {

constexpr uint32_t ALL_LAYERS = (1u << FRAME_CONTENT_LAYERS) - 1;
constexpr uint32_t OUTER_LAYERS = 0x20F;  // 0-3 and 9: drawn in the area the frame lives in
constexpr uint32_t BLINK_LAYER = 7;
constexpr float BLINK_SECONDS = 0.5f;
constexpr float MODAL_FADE_SECONDS = 0.25f;

struct Module {
    TList<Frame> updateQueue{offsetof(Frame, content.updateLink)};  // first in, first out; a frame at most once
    std::vector<Frame*> fades;
    // Filled when a fade ends and emptied by the next update, so the final opacity stands for one
    // update before the frame goes.
    std::vector<Frame*> destroyAfterFade;
    // Borrowed from the frames' content; FrContentDestroy takes a record out before deleting it.
    std::vector<FrModalRecord*> modalFadeIns;
    // Modal frames alive. They share modalMaterial, made for the first and closed with the last.
    uint32_t modalCount = 0;
    HGrMaterial modalMaterial = nullptr;
    Frame* blinkFrame = nullptr;
    bool blinkVisible = true;
    float blinkTime = 0;
};
Module s_m;
uint32_t s_layerInvalid;  // layers being rebuilt now

void EraseFrom(std::vector<Frame*>& list, Frame* frame) {
    std::erase(list, frame);
}

void Queue(Frame* frame) {
    if (!frame->content.updateLink.IsLinked())
        s_m.updateQueue.LinkTail(frame);
}

// The render cache lets go of its models before they are closed.
void ReleaseLayers(Frame* frame, uint32_t mask) {
    auto& layers = frame->content.layers;
    for (uint32_t i = 0; i < layers.size(); ++i) {
        if (!(mask & 1u << i) || layers[i].empty())
            continue;
        FrCacheInvalidateCommands();
        for (HGrModel model : layers[i])
            HandleClose(model);
        // The layer itself stays, empty, so FrContentGetLayerCount does not shrink.
        layers[i].clear();
    }
}

void SetLayerVisible(Frame* frame, uint32_t layer, bool visible) {
    if (layer < frame->content.layers.size())
        for (HGrModel model : frame->content.layers[layer])
            GrModelSetVisible(model, visible);
}

// Expects 0 to 1 and rounds to nearest: 0.5 gives 128, and 0.001 gives 0, which ApplyOpacity
// treats as transparent.
uint8_t AlphaOf(float e) {
    return static_cast<uint8_t>(std::lround(e * 255));
}

// Eases out towards a fifth of full alpha: 0 at the start, 38 after 0.125 seconds (t is 0.5, so
// 0.15 * 255) and 51 from 0.25 seconds on.
float ModalAlpha(float elapsed) {
    float t = std::max((MODAL_FADE_SECONDS - elapsed) * 4, 0.0f);
    return std::round((0.2f - 0.2f * t * t) * 255);
}

void SetModalAlpha(FrModalRecord* record) {
    if (record->model)
        GrModelSetAlpha(record->model, static_cast<uint32_t>(ModalAlpha(record->elapsed)));
}

// Transforms of the layers of mask: outer clip for 0-3 and 9, own clip for 4-8.
void Capture(Frame* frame, uint32_t mask) {
    auto& layers = frame->content.layers;
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t passMask = mask & (pass == 0 ? OUTER_LAYERS : ALL_LAYERS & ~OUTER_LAYERS);
        bool any = false;
        // Looks first, so the transforms are not set for a pass without models.
        for (uint32_t i = 0; i < layers.size(); ++i)
            any |= (passMask & 1u << i) && !layers[i].empty();
        if (!any)
            continue;
        if (pass == 0)
            FrRectSetOuterClipTransform(frame);
        else
            FrRectSetOwnClipTransform(frame);
        for (uint32_t i = 0; i < layers.size(); ++i)
            if ((passMask & 1u << i) && !layers[i].empty())
                GrModelCaptureFrustumArray(static_cast<uint32_t>(layers[i].size()), layers[i].data());
    }
}

void RebuildModal(Frame* frame) {
    FrModalRecord* record = frame->content.modal;
    FrCacheInvalidateCommands();
    HandleCloseSafe(record->model);
    record->model = nullptr;
    Frame* root = FrRelationGetRoot();
    // The quad covers the root rather than the modal frame, and takes the root's transform for the
    // same reason.
    record->model = FrModelCreateQuad(root->rect.outer, Coord2f{0, 0}, Coord2f{1, 1}, s_m.modalMaterial);
    FrRectSetOwnClipTransform(root);
    GrModelCaptureFrustum(record->model);
    // A new quad must take up the fade where the old one stood.
    SetModalAlpha(record);
}

void Rebuild(Frame* frame) {
    const CRect& rc = frame->rect;
    ASSERTMSG(rc.inner.x1 >= rc.inner.x0 && rc.inner.y1 >= rc.inner.y0, "inner.IsValid()");
    ASSERTMSG(rc.outer.x1 >= rc.outer.x0 && rc.outer.y1 >= rc.outer.y0, "outer.IsValid()");
    float w = rc.inner.x1 - rc.inner.x0, h = rc.inner.y1 - rc.inner.y0;
    // Coordinates are relative to the inner corner: with inner x from 10 to 110 and outer from 5
    // to 115, the outer rectangle is passed as -5 to 105.
    FramePaintMsg paint{0, w, h, FrameRect{0, 0, w, h},
                        FrameRect{rc.outer.x0 - rc.inner.x0, rc.outer.y0 - rc.inner.y0, rc.outer.x1 - rc.inner.x0,
                                  rc.outer.y1 - rc.inner.y0},
                        0, 0};
    // The invalid bits stay set here although the frame has left the queue. Becoming visible or
    // changing size queues it again.
    if (!FrameIsVisible(frame->msg.m_id) || rc.outer.x0 >= rc.outer.x1 || rc.outer.y0 >= rc.outer.y1) {
        ReleaseLayers(frame, ALL_LAYERS);
        return;
    }
    uint32_t mask = frame->content.invalid & ALL_LAYERS;
    ReleaseLayers(frame, mask);
    // Opens these layers to FrContentAdd, which asserts on any other.
    s_layerInvalid = mask;
    // Cleared before the messages go out, so that bits set while painting are not lost.
    frame->content.invalid = 0;
    paint.layerMask = mask;
    // Either message may destroy the frame, so the id is checked before the pointer is used again.
    FrameId id = frame->msg.m_id;
    if (mask & 1) {
        if (frame->content.modal)
            RebuildModal(frame);
        FrameAddElementMsg element{0, 0, paint.outer, 0, nullptr};
        FrMsgSend(frame, FRAME_MSG_ADD_ELEMENT, &element, nullptr);
    }
    if (FrameIsValid(id))
        FrMsgSend(frame, FRAME_MSG_PAINT, &paint, nullptr);
    if (FrameIsValid(id)) {
        Capture(frame, mask);
        // The frame invalidated itself while painting. It is back in the queue, and the running
        // update will rebuild it once more.
        if (frame->content.invalid)
            LogMsg(1, u"Frame: Cyclical model invalidation detected (layers:%u)", frame->content.invalid);
    }
    s_layerInvalid = 0;
}

// Multiplies opacities up the parents, so 0.5 inside 0.5 gives 0.25. A popup or overlay counts its
// own and stops there, independent of its parent.
float EffectiveOpacity(const Frame* frame) {
    float e = 1;
    for (; frame; frame = frame->relation.parent) {
        e *= frame->opacity;
        if (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            break;
    }
    return std::clamp(e, 0.0f, 1.0f);
}

// Returns false when the frame was destroyed by its opacity message.
bool ApplyOpacity(Frame* frame, float e) {
    // The opacity passed in already includes the parents; children get it times their own, with no
    // second walk upwards.
    uint8_t a = AlphaOf(e);
    FrameChangeState(frame, a ? 0 : FRAME_STATE_TRANSPARENT, a ? FRAME_STATE_TRANSPARENT : 0, 0);
    // Such a frame is told its opacity and handles its models itself; FrContentAdd leaves their
    // alpha alone too.
    if (frame->state & FRAME_STATE_OPACITY_MSG) {
        FrameId id = frame->msg.m_id;
        FrMsgSend(frame, FRAME_MSG_OPACITY, &e, nullptr);
        // The whole walk stops, as the child lists being followed may have changed with it.
        if (!FrameIsValid(id))
            return false;
    } else {
        for (const auto& layer : frame->content.layers)
            for (HGrModel model : layer)
                GrModelSetAlpha(model, a);
    }
    for (Frame* child = frame->relation.childList.Head(); child; child = frame->relation.childList.Next(child))
        if (!(child->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)))
            if (!ApplyOpacity(child, e * child->opacity))
                return false;
    return true;
}

void GiveFocusAfterFade(Frame* frame) {
    FrameSetFocus(frame->msg.m_id);
}

void InvalidateTree(Frame* frame) {
    FrContentInvalidate(frame, ALL_LAYERS);
    for (Frame* child = frame->relation.childList.Head(); child; child = frame->relation.childList.Next(child))
        InvalidateTree(child);
}

}  // namespace

// ---- Frame system side ----------------------------------------------------------------

void FrContentCreate(Frame* frame) {
    // A new frame starts wholly invalid and queued, so the next update paints it for the first
    // time.
    frame->content.invalid = ALL_LAYERS;
    Queue(frame);
    if (frame->styles & FRAME_STYLE_MODAL) {
        if (!s_m.modalCount++) {
            ASSERTMSG(!s_m.modalMaterial, "!s_material");
            s_m.modalMaterial = FrModelCreateColorMaterial(0xff000000, 0, 10);
        }
        frame->content.modal = new FrModalRecord;
        s_m.modalFadeIns.push_back(frame->content.modal);
    }
}

// Every list here holds raw pointers, so the frame has to leave the update queue, the fades, the
// pending destructions and the blink. FrContentUpdate's destroy loop ends only because the frame
// is removed here.
void FrContentDestroy(Frame* frame) {
    ReleaseLayers(frame, ALL_LAYERS);
    frame->content.layers.clear();
    if (FrModalRecord* record = frame->content.modal) {
        // The cached commands may hold the quad, so they go before its handle is closed.
        FrCacheInvalidateCommands();
        HandleCloseSafe(record->model);
        std::erase(s_m.modalFadeIns, record);
        delete record;
        frame->content.modal = nullptr;
        ASSERTMSG(s_m.modalMaterial, "s_material");
        if (!--s_m.modalCount) {
            HandleClose(s_m.modalMaterial);
            s_m.modalMaterial = nullptr;
        }
    }
    frame->content.updateLink.Unlink();
    EraseFrom(s_m.fades, frame);
    EraseFrom(s_m.destroyAfterFade, frame);
    if (s_m.blinkFrame == frame)
        s_m.blinkFrame = nullptr;
}

void FrContentInvalidate(Frame* frame, uint32_t mask) {
    frame->content.invalid |= mask & ALL_LAYERS;
    Queue(frame);
}

// A move keeps the models and only captures their transforms again; a new size needs a repaint.
void FrContentRectChanged(Frame* frame, bool sizeChanged) {
    if (sizeChanged)
        FrContentInvalidate(frame, ALL_LAYERS);
    else
        Capture(frame, ALL_LAYERS);
}

void FrContentStateChanged(Frame* frame, uint32_t oldState) {
    uint32_t changed = oldState ^ frame->state;
    if (changed & FRAME_STATE_FOCUSED) {
        bool focused = (frame->state & FRAME_STATE_FOCUSED) != 0;
        SetLayerVisible(frame, BLINK_LAYER, focused);
        s_m.blinkVisible = true;
        s_m.blinkTime = 0;
        // On losing focus, the blink is cleared only if it is still this frame's: another frame
        // may have gained focus already.
        s_m.blinkFrame = focused ? frame : (s_m.blinkFrame == frame ? nullptr : s_m.blinkFrame);
    }
    if (changed & FRAME_STATE_INVISIBLE_MASK) {
        bool wasVisible = !(oldState & FRAME_STATE_INVISIBLE_MASK);
        bool isVisible = !(frame->state & FRAME_STATE_INVISIBLE_MASK);
        // Swapping one hiding bit for another leaves the frame hidden, so the tree is not rebuilt
        // for it.
        if (wasVisible != isVisible) {
            InvalidateTree(frame);
            FrCacheInvalidateList();
        }
    }
}

// With transfer the layer takes over the caller's handles, otherwise it holds duplicates. Either
// way ReleaseLayers closes them later.
void FrContentAdd(Frame* frame, uint32_t count, const HGrModel* models, uint32_t layer, bool transfer) {
    ASSERTMSG(count > 0, "modelCount");
    ASSERTMSG(models, "models");
    ASSERTMSG(layer < FRAME_CONTENT_LAYERS && (s_layerInvalid & 1u << layer), "s_layerInvalid & 1 << layer");
    auto& layers = frame->content.layers;
    if (layers.size() <= layer)
        layers.resize(layer + 1);
    bool setAlpha = !(frame->state & FRAME_STATE_OPACITY_MSG);
    uint8_t alpha = AlphaOf(EffectiveOpacity(frame));
    // A caret added in the dark half of the blink, or by a frame that does not own the blink,
    // starts hidden.
    bool hide = layer == BLINK_LAYER && !(frame == s_m.blinkFrame && s_m.blinkVisible);
    for (uint32_t i = 0; i < count; ++i) {
        HGrModel model = transfer ? models[i] : HandleDuplicate(models[i]);
        if (setAlpha && alpha != 255)
            GrModelSetAlpha(model, alpha);
        if (hide)
            GrModelSetVisible(model, 0);
        layers[layer].push_back(model);
    }
    FrCacheInvalidateCommands();
}

uint32_t FrContentGetLayerCount(const Frame* frame) {
    return static_cast<uint32_t>(frame->content.layers.size());
}

const std::vector<HGrModel>& FrContentGetLayer(const Frame* frame, uint32_t layer) {
    return frame->content.layers[layer];
}

// Null for a frame that is not modal, and for a modal one until its layer 0 is first rebuilt.
HGrModel FrContentGetModalModel(const Frame* frame) {
    return frame->content.modal ? frame->content.modal->model : nullptr;
}

uint32_t FrContentLayersBeingRebuilt() {
    return s_layerInvalid;
}

void FrContentUpdate(float elapsed) {
    while (Frame* frame = s_m.updateQueue.Head()) {
        // Unlinked before the rebuild, so an invalidation during painting can queue the frame
        // again.
        frame->content.updateLink.Unlink();
        Rebuild(frame);
    }
    while (!s_m.destroyAfterFade.empty())
        FrameDestroy(s_m.destroyAfterFade.front()->msg.m_id);  // leaves the list on destruction

    // The phase flips even when no frame blinks; gaining focus restarts it visible.
    s_m.blinkTime += elapsed;
    if (s_m.blinkTime > BLINK_SECONDS) {
        if (s_m.blinkFrame)
            SetLayerVisible(s_m.blinkFrame, BLINK_LAYER, !s_m.blinkVisible);
        s_m.blinkVisible = !s_m.blinkVisible;
        s_m.blinkTime = 0;
    }

    // Works on a copy, since opacity messages can destroy frames and change the list.
    std::vector<Frame*> fades = s_m.fades;
    for (Frame* frame : fades) {
        if (std::find(s_m.fades.begin(), s_m.fades.end(), frame) == s_m.fades.end())
            continue;  // gone while an earlier fade was applied
        FrameId id = frame->msg.m_id;
        CContent& c = frame->content;
        c.fadeElapsed += elapsed;
        // Fading 0 to 1 over 2 seconds, 0.5 seconds in gives 0.25. A duration of zero goes
        // straight to the target, avoiding the division.
        frame->opacity = c.fadeDuration <= 0
                             ? c.fadeTarget
                             : c.fadeSource + (c.fadeTarget - c.fadeSource) * std::min(c.fadeElapsed / c.fadeDuration, 1.0f);
        // The content reference dies with the frame, so nothing below may run once it is gone.
        if (!ApplyOpacity(frame, EffectiveOpacity(frame)) || !FrameIsValid(id))
            continue;
        if (c.fadeElapsed >= c.fadeDuration) {
            uint32_t flags = c.fadeFlags;
            // Removed before the focus change, so that a fade started in response to it stays
            // listed.
            EraseFrom(s_m.fades, frame);
            if (flags & 2)
                GiveFocusAfterFade(frame);
            // Flag 1 destroys the frame, but the focus change may have done so already.
            if ((flags & 1) && FrameIsValid(id))
                s_m.destroyAfterFade.push_back(frame);
        }
    }

    for (size_t i = 0; i < s_m.modalFadeIns.size();) {
        FrModalRecord* record = s_m.modalFadeIns[i];
        record->elapsed += elapsed;
        SetModalAlpha(record);
        // Tested after the alpha is set, so the last step leaves the quad at its full 51.
        if (record->elapsed >= MODAL_FADE_SECONDS)
            s_m.modalFadeIns.erase(s_m.modalFadeIns.begin() + static_cast<ptrdiff_t>(i));
        else
            ++i;
    }
}

// ---- Public --------------------------------------------------------------------------

void FrameInvalidate(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    FrContentInvalidate(FrameFromId(frameId), ALL_LAYERS);
}

void FrameInvalidateLayers(FrameId frameId, uint32_t layerFlags) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(layerFlags, "layerFlags");
    FrContentInvalidate(FrameFromId(frameId), layerFlags);
}

void FrameSetOpacity(FrameId frameId, float opacity) {
    ASSERTMSG(opacity >= 0.0f, "opacity >= 0.0f");
    ASSERTMSG(opacity <= 1.0f, "opacity <= 1.0f");
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameFromId(frameId);
    if (opacity == frame->opacity)
        return;
    frame->opacity = opacity;
    CContent& c = frame->content;
    // A running fade carries on from the new opacity: for 0 to 1 over 4 seconds, setting 0.25
    // moves elapsed to 1. Where the division is impossible, elapsed goes to the end and the next
    // update finishes the fade.
    if (std::find(s_m.fades.begin(), s_m.fades.end(), frame) != s_m.fades.end()) {
        if (c.fadeSource == c.fadeTarget || c.fadeDuration <= 0)
            c.fadeElapsed = c.fadeDuration;
        else
            c.fadeElapsed = c.fadeDuration * (opacity - c.fadeSource) / (c.fadeTarget - c.fadeSource);
    }
    ApplyOpacity(frame, EffectiveOpacity(frame));
}

float FrameGetOpacity(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameFromId(frameId)->opacity;
}

float FrameGetEffectiveOpacity(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return EffectiveOpacity(FrameFromId(frameId));
}

// Without flag 4 the fade picks up from the present opacity: from 0 to 1 over 2 seconds, a frame
// at 0.5 starts with 1 second elapsed. An opacity short of the source gives a negative elapsed,
// and the fade then lasts longer than asked.
void FrameFadeOpacity(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds, uint32_t flags) {
    ASSERTMSG(seconds >= 0.0f, "seconds >= 0.0f");
    ASSERTMSG(sourceOpacity >= 0.0f, "sourceOpacity >= 0.0f");
    ASSERTMSG(sourceOpacity <= 1.0f, "sourceOpacity <= 1.0f");
    ASSERTMSG(targetOpacity >= 0.0f, "targetOpacity >= 0.0f");
    ASSERTMSG(targetOpacity <= 1.0f, "targetOpacity <= 1.0f");
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameFromId(frameId);
    CContent& c = frame->content;
    if (flags & 4)
        frame->opacity = sourceOpacity;
    c.fadeDuration = seconds;
    c.fadeSource = sourceOpacity;
    c.fadeTarget = targetOpacity;
    c.fadeFlags = flags;
    if (seconds > 0 && targetOpacity != sourceOpacity)
        c.fadeElapsed = seconds * (frame->opacity - sourceOpacity) / (targetOpacity - sourceOpacity);
    else
        c.fadeElapsed = seconds;
    // Restarting a fade replaces the old entry, so a frame is listed once. The opacity reaches the
    // models at the next update.
    EraseFrom(s_m.fades, frame);
    s_m.fades.push_back(frame);
}
