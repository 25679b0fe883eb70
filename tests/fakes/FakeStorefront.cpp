/*
 * Plays the storefront library from one shared state: the operations answer from it and note in it
 * what was asked. Registered callbacks are kept by id, and the test's answers wait in a queue
 * until the program runs the callbacks.
 */
#include "fakes/FakeStorefront.h"

#include <functional>
#include <map>
#include <utility>

namespace {

FakeStorefrontState s_state;
std::map<uint32_t, std::pair<StorefrontCallback, void*>> s_callbacks;
std::vector<std::function<void()>> s_queued;

// The entries are matched to StorefrontOps by position, so their order has to follow that struct.
const StorefrontOps s_ops = {
    [] { return s_state.initResult; },
    [] { s_state.shutDown = true; },
    [] { return s_state.userId; },
    [] { return "Tester"; },
    [] { return uint32_t{4242}; },
    [](const char*) { return s_state.nextTicket; },
    [](uint32_t ticket) { s_state.cancelled.push_back(ticket); },
    [] { return s_state.keyboardCapable; },
    [](uint32_t, int32_t x, int32_t y, int32_t w, int32_t h) {
        s_state.shownAt = {x, y, w, h};
        return s_state.showResult;
    },
    [] {
        ++s_state.dismissed;
        return true;
    },
    [] { return s_state.handheld; },
    [](uint32_t id, StorefrontCallback callback, void* user) { s_callbacks[id] = {callback, user}; },
    [](uint32_t id) { s_callbacks.erase(id); },
    [] {
        // The queue is moved out first, so a callback that queues another answer does not disturb
        // the loop; that answer waits for the next run.
        auto queued = std::move(s_queued);
        s_queued.clear();
        for (auto& run : queued)
            run();
    },
};

// The callback is looked up on delivery, not on queueing, so an answer whose id is no longer
// registered is dropped.
void Call(uint32_t id, const void* data) {
    auto it = s_callbacks.find(id);
    if (it != s_callbacks.end())
        it->second.first(id, data, it->second.second);
}

}  // namespace

FakeStorefrontState& FakeStorefront() {
    return s_state;
}

void FakeStorefrontReset() {
    s_state = FakeStorefrontState{};
    s_callbacks.clear();
    s_queued.clear();
}

const StorefrontOps* FakeStorefrontOps() {
    return &s_ops;
}

void FakeStorefrontAnswerTicket(uint32_t ticket, uint32_t result, std::vector<uint8_t> bytes) {
    // The bytes are copied into the closure because delivery comes later. The answer points into
    // that copy, so it is valid only during the callback.
    s_queued.push_back([ticket, result, bytes] {
        StorefrontTicketAnswer answer{ticket, result, bytes.data(), static_cast<uint32_t>(bytes.size())};
        Call(STOREFRONT_CALLBACK_TICKET, &answer);
    });
}

void FakeStorefrontCloseKeyboard() {
    s_queued.push_back([] { Call(STOREFRONT_CALLBACK_KEYBOARD_CLOSED, nullptr); });
}
