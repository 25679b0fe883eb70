// The store pages' fixture: the tests' item rows and account, and a frame standing for the
// store window that owns a cart (answering STORE_MSG_GET_CART), under which pages are made.
#pragma once

#include "StoreTestRows.h"
#include "../UiTest.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "Engine/Controls/CtlTextMl.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Store/StoreCatalog.h"

namespace StoreTest {

inline StoreCart* s_cart = nullptr;

inline uintptr_t CartOwnerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: FrameRegisterBroadcast(hdr->frameId, STORE_MSG_GET_CART); break;
        case STORE_MSG_GET_CART:
            if (result)
                *static_cast<StoreCart**>(result) = s_cart;
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            // "notify CODE ID DATA", the data word as a number.
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.notifyId < FRAME_NOTIFY_EX)
                return 0;  // the frame system's own
            s_state->heard.push_back("notify " + std::to_string(n.childCode) + " " + std::to_string(n.notifyId) +
                                     " " + std::to_string(reinterpret_cast<uintptr_t>(n.data)));
            return 0;
        }
        default: break;
    }
    return ListenerProc(hdr, data, result);
}

class PagesTest : public UiFrameTest {
protected:
    void SetUp() override {
        UiFrameTest::SetUp();
        s_state = &m_state;
        s_cart = &m_cart;
        UiConstRowsSet(&kRows);
        StoreAccountSetOps(&kAccount);
        StoreCartInit(&m_cart);
        m_owner = Make(CartOwnerProc, nullptr, 0, {0, 0}, {800, 600});
    }
    void TearDown() override {
        FrameDestroy(m_owner);
        StoreAccountSetOps(nullptr);
        UiConstRowsSet(nullptr);
        s_cart = nullptr;
        s_state = nullptr;
        UiFrameTest::TearDown();
    }
    // Prices of catalogue codes: price + k in currency k, the cart's currency given.
    void Prices(uint32_t currency, std::initializer_list<std::pair<uint32_t, float>> entries) {
        auto r = std::make_unique<GcShopCatalogRecord>();
        memset(r.get(), 0, sizeof *r);
        r->currency = currency;
        for (const auto& [code, price] : entries) {
            const uint32_t i = r->itemCount++;
            r->itemIds[i] = code;
            for (uint32_t k = 0; k < 4; ++k)
                r->values[k][i] = price + static_cast<float>(k);
        }
        StoreSetPrices(&m_cart, *r);
    }
    // A page of the class under the owner (which hears its notifications).
    FrameId Page(FrameProc proc, uint32_t styles = 0, const void* param = nullptr, Coord2f size = {600, 400}) {
        return Make(proc, param, styles, {0, 0}, size, m_owner, 5);
    }
    static std::string MlText(FrameId frameId) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(frameId, &coded);
        return UiTestCoded(coded.Ptr());
    }
    std::vector<std::string> Heard() { return std::exchange(m_state.heard, {}); }

    State m_state;
    StoreCart m_cart;
    FrameId m_owner = 0;
};

}  // namespace StoreTest
