#include "Ui/Store/Store.h"

#include <cstring>

namespace IUi::Store {

uintptr_t CStore::FrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CStore>(hdr, data, result);
}

void CStore::OnCreate(void* data) {
    // The create data points at the create parameter, which points at the three words.
    if (const void* words = data ? *static_cast<void* const*>(data) : nullptr)
        memcpy(m_open, words, sizeof(m_open));
}

void CStore::OnClose(void* result) {
    // The game frame takes the store down and shows the pre-game scene again.
    if (result)
        *static_cast<uint32_t*>(result) = 1;
    FrameNotifyParent(m_frameId, STORE_NOTIFY_CLOSED, nullptr, nullptr);
}

}  // namespace IUi::Store
