// The instance accessor of the control classes: every control keeps one record per frame
// in its class's param slot, made on FRAME_MSG_CREATE and freed on FRAME_MSG_DESTROY.
#pragma once

#include "Engine/Frame/FrApi.h"

// The record in *hdr.param; fatal without a slot ("hdr.param") or before creation ("*hdr.param").
void* CtlInstanceGet(const FrameMsgHdr* hdr);

template <class T>
T* CtlInstanceGet(const FrameMsgHdr* hdr) {
    return static_cast<T*>(CtlInstanceGet(hdr));
}
