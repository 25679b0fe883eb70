// The in-game store, screen 4 of the game frame. Its session, pages and cart come later:
// for now it is a window that keeps its three create words and, when it is closed, tells
// the game frame with notification 7.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

namespace IUi::Store {

// Notification raised when the store is closed.
inline constexpr uint32_t STORE_NOTIFY_CLOSED = 7;

class CStore : public CUiCtlInstance {
public:
    static uintptr_t FrameProc(const FrameMsgHdr* hdr, void* data, void* result);

    void OnCreate(void* data) override;
    void OnClose(void* result) override;

    uint32_t m_open[3] = {};  // the words of the request that opened the store
};

}  // namespace IUi::Store
