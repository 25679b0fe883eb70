// The window instance base: see UiCtlInstance.h.
#include "Ui/Controls/UiCtlInstance.h"

#include "Base/Os/Assert.h"

uintptr_t CUiCtlInstance::OnFrameMessage(const FrameMsgHdr* hdr, void* data, void* result) {
    // Handlers receive only the pointers their message uses: closing and insets get just the
    // result, while gamepad and notify handlers get both data and result.
    switch (hdr->msgId) {
        case FRAME_MSG_RENDER_START: OnRenderStart(data); break;
        case FRAME_MSG_UPDATE: OnUpdate(data); break;
        case FRAME_MSG_ADD_ELEMENT: OnAddElement(data); break;
        case FRAME_MSG_CHAR: OnChar(data); break;
        case FRAME_MSG_CLOSE: OnClose(result); break;
        case FRAME_MSG_PAINT: OnPaint(data); break;
        case FRAME_MSG_CREATE: OnCreate(data); break;
        case FRAME_MSG_DESTROY: OnDestroy(); break;
        case FRAME_MSG_ENABLE: OnEnable(data); break;
        case FRAME_MSG_GAMEPAD_NAV: OnGamepadButton(data, result); break;
        case FRAME_MSG_GAMEPAD_SNAP: OnGamepadSnap(data, result); break;
        case FRAME_MSG_GET_INSETS: OnGetInsets(result); break;
        case FRAME_MSG_KEY_DOWN: OnKeyDown(data); break;
        case FRAME_MSG_KEY_REMAP_CHANGED: OnKeyRemapChanged(); break;
        case FRAME_MSG_FONT_SET_CHANGED: OnFontSetChanged(data); break;
        case FRAME_MSG_MOUSE_DOWN: OnMouseDown(data); break;
        case FRAME_MSG_MOUSE_HOVER: OnMouseHover(data); break;
        // Some names differ from their message: mouse movement arrives as OnMouseDrag, and the
        // event message below as OnFrameNet.
        case FRAME_MSG_MOUSE_MOVE: OnMouseDrag(data); break;
        case FRAME_MSG_MOUSE_UP: OnMouseUp(data); break;
        case FRAME_MSG_MOUSE_WHEEL: OnMouseWheel(data); break;
        case FRAME_MSG_MOUSE_HWHEEL: OnMouseWheelHorizontal(data); break;
        case FRAME_MSG_EVENT_MESSAGE: OnFrameNet(data); break;
        case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(data); break;
        case FRAME_MSG_NOTIFY: OnNotify(data, result); break;
        case FRAME_MSG_POSITION: OnPosition(data); break;
        case FRAME_MSG_PREPARE: OnFramePrepare(data); break;
        case FRAME_MSG_RENDER_3D: OnRender3d(data); break;
        case FRAME_MSG_SHOW: OnShow(data); break;
        case FRAME_MSG_LAYOUT: OnLayout(data); break;
        case FRAME_MSG_MEASURE: OnMeasure(data); break;
        case FRAME_MSG_TEXT_DECODED: OnTextDecoded(data); break;
        case FRAME_MSG_TIMER: OnTimer(data); break;
        default: break;
    }
    // Reached for unmapped messages too. The base's return value is the answer, so a handler can
    // reply only through the result pointer.
    return FrameCallBaseProc(hdr, data, result);
}

CUiCtlInstance* UiCtlInstanceGet(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param, "hdr.param");
    auto* ptr = static_cast<CUiCtlInstance*>(*hdr->param);
    ASSERTMSG(ptr, "ptr");
    return ptr;
}

uintptr_t UiCtlInstanceDispatch(const FrameMsgHdr* hdr, void* data, void* result, CUiCtlInstance* (*make)()) {
    // The object is stored before the dispatch below, so the creation message itself already
    // reaches OnCreate. The frame id is set after construction, which means a constructor still
    // sees 0.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(hdr->param, "hdr.param");
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        CUiCtlInstance* object = make();
        *hdr->param = object;
        object->m_frameId = hdr->frameId;
    }
    // Messages that come before creation or after destruction are answered with 0, and neither a
    // handler nor the base runs. This also keeps the lookup below from asserting.
    if (!hdr->param || !*hdr->param)
        return 0;
    const uintptr_t answer = UiCtlInstanceGet(hdr)->OnFrameMessage(hdr, data, result);
    // Deletion waits until OnFrameMessage has returned, since that member function is still
    // running on the object while the base handles the destroy message. The answer is already held
    // in a local.
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        delete UiCtlInstanceGet(hdr);
        *hdr->param = nullptr;
    }
    return answer;
}
