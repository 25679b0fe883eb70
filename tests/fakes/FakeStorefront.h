// A storefront library for tests: what the program asked of it, and the answers and
// callbacks the test makes it give.
#pragma once

#include "Platform/Storefront/Storefront.h"

#include <cstdint>
#include <string>
#include <vector>

struct FakeStorefrontState {
    bool initResult = true;
    uint64_t userId = 0x0110000100000042ull;
    uint32_t nextTicket = 1;           // the handle the next request gets (0: refused)
    std::vector<uint32_t> cancelled;   // tickets cancelled, in order
    bool keyboardCapable = true;
    bool showResult = true;
    std::vector<int32_t> shownAt;      // x, y, width, height of the last show
    uint32_t dismissed = 0;
    bool handheld = false;
    bool shutDown = false;
};

// The fake's state; FakeStorefrontReset starts it afresh (callbacks forgotten).
FakeStorefrontState& FakeStorefront();
void FakeStorefrontReset();
const StorefrontOps* FakeStorefrontOps();
// Queues a ticket answer, delivered at the next run of the callbacks.
void FakeStorefrontAnswerTicket(uint32_t ticket, uint32_t result, std::vector<uint8_t> bytes);
// Queues the keyboard-closed callback.
void FakeStorefrontCloseKeyboard();
