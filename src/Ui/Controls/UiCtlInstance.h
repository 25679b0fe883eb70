// The window instance base: most game windows keep an object derived from CUiCtlInstance
// behind their frame, in the param slot of their class. The class's static frame procedure
// answers its own messages first (class creation, control messages, UI messages) and
// hands the rest to UiCtlInstanceProc, which creates the object on FRAME_MSG_CREATE, turns
// every message into one call of a virtual handler followed by the base procedure, and
// deletes the object after FRAME_MSG_DESTROY.
// Policies:
// - The object knows its frame id before OnCreate; OnDestroy is its last handler call and
//   the slot is empty afterwards.
// - A handler never keeps a message from the base procedure; results it writes may be
//   changed there afterwards.
// - A second creation into an occupied slot ("!*hdr.param"), a header without a slot
//   ("hdr.param") and an empty slot where an object is needed ("ptr") are fatal.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

class CUiCtlInstance {
public:
    virtual ~CUiCtlInstance() = default;

    // Calls the one handler mapped to hdr->msgId, then FrameCallBaseProc.
    uintptr_t OnFrameMessage(const FrameMsgHdr* hdr, void* data, void* result);

    // The handlers, in dispatch order; each default does nothing.
    virtual void OnRenderStart(void* /*data*/) {}
    virtual void OnUpdate(void* /*data*/) {}
    virtual void OnAddElement(void* /*data*/) {}
    virtual void OnChar(void* /*data*/) {}
    virtual void OnClose(void* /*result*/) {}  // a non-zero result vetoes the close
    virtual void OnPaint(void* /*data*/) {}
    virtual void OnCreate(void* /*data*/) {}
    virtual void OnDestroy() {}
    virtual void OnEnable(void* /*data*/) {}
    virtual void OnGamepadButton(void* /*data*/, void* /*result*/) {}
    virtual void OnGamepadSnap(void* /*data*/, void* /*result*/) {}
    virtual void OnGetInsets(void* /*result*/) {}
    virtual void OnKeyDown(void* /*data*/) {}
    virtual void OnKeyRemapChanged() {}
    virtual void OnFontSetChanged(void* /*data*/) {}
    virtual void OnMouseDown(void* /*data*/) {}
    virtual void OnMouseHover(void* /*data*/) {}
    virtual void OnMouseDrag(void* /*data*/) {}
    virtual void OnMouseUp(void* /*data*/) {}
    virtual void OnMouseWheel(void* /*data*/) {}
    virtual void OnMouseWheelHorizontal(void* /*data*/) {}
    virtual void OnFrameNet(void* /*data*/) {}
    virtual void OnChildNotify(void* /*data*/) {}
    virtual void OnNotify(void* /*data*/, void* /*result*/) {}
    virtual void OnPosition(void* /*data*/) {}
    virtual void OnFramePrepare(void* /*data*/) {}
    virtual void OnRender3d(void* /*data*/) {}
    virtual void OnShow(void* /*data*/) {}
    virtual void OnLayout(void* /*data*/) {}
    virtual void OnMeasure(void* /*data*/) {}
    virtual void OnTextDecoded(void* /*data*/) {}
    virtual void OnTimer(void* /*data*/) {}

    uint32_t m_frameId = 0;
};

// The object in the header's slot (fatal "hdr.param" without a slot, "ptr" when empty).
CUiCtlInstance* UiCtlInstanceGet(const FrameMsgHdr* hdr);
template <class T>
T* UiCtlInstanceGet(const FrameMsgHdr* hdr) {
    return static_cast<T*>(UiCtlInstanceGet(hdr));
}

// The common part of a class's frame procedure; make is called on FRAME_MSG_CREATE.
uintptr_t UiCtlInstanceDispatch(const FrameMsgHdr* hdr, void* data, void* result, CUiCtlInstance* (*make)());

// The common part for class T (default-constructible, derived from CUiCtlInstance).
template <class T>
uintptr_t UiCtlInstanceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceDispatch(hdr, data, result, [] { return static_cast<CUiCtlInstance*>(new T); });
}
