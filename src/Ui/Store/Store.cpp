#include "Ui/Store/Store.h"

#include <cstring>

namespace IUi::Store {

uintptr_t CStore::FrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CStore>(hdr, data, result);
}

void CStore::OnCreate(void* data) {
    if (data)
        memcpy(m_open, data, sizeof(m_open));
}

void CStore::OnClose(void* result) {
    // The game frame takes the store down and shows the pre-game scene again.
    if (result)
        *static_cast<uint32_t*>(result) = 1;
    FrameNotifyParent(m_frameId, STORE_NOTIFY_CLOSED, nullptr, nullptr);
}

}  // namespace IUi::Store
