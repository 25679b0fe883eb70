// The store goldens' fixture: the golden device and the interface's content with the store
// tests' item rows, account and a cart, and a frame standing for the store that owns the
// cart, under which pages are made.
#pragma once

#include "Ui/UiGoldenFixture.h"

#include "StorePagesFixture.h"

#include "Engine/Frame/FrFrame.h"

namespace StoreTest {

class StoreGoldenFixture : public UiGoldenFixture {
protected:
    void SetUp() override {
        UiGoldenFixture::SetUp();
        if (IsSkipped())
            return;
        s_state = &m_rows;
        s_cart = &m_cart;
        UiConstRowsSet(&kRows);
        StoreAccountSetOps(&kAccount);
        StoreCartInit(&m_cart);
    }
    void TearDown() override {
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
        StoreAccountSetOps(nullptr);
        UiConstRowsSet(nullptr);
        s_cart = nullptr;
        s_state = nullptr;
        UiGoldenFixture::TearDown();
    }
    FrameId Owner() {
        const FrameId ground = StartGround();
        return Make(ground, CartOwnerProc, nullptr, 0, {0, 0}, {320, 240});
    }

    State m_rows;
    StoreCart m_cart;
};

}  // namespace StoreTest
