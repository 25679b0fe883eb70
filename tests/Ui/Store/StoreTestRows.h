// The store tests' own item rows and account: 100 item records (id, category id % 2, a
// chosen maximum and region) handed to the store through the constant rows, an account of
// chosen rights, feature counts and region through the store's account operations, and a
// frame that records the store-wide broadcasts it hears.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Const/Tool/ConstTables.h"
#include "Ui/Services/UiConstRows.h"
#include "Ui/Store/StoreCart.h"

namespace StoreTest {

// categories point into byCategory and byCategory points into items of the same object, so a
// copied or moved State would still refer to the old one's arrays. Keep one in place and hand its
// address to s_state.
struct State {
    std::array<ConstStoreRec, STORE_ITEMS> items{};
    std::array<const ConstStoreRec*, STORE_ITEMS> byCategory{};
    ConstStoreCategory categories[2]{};
    uint64_t rights = 0, rightsEx = 0;
    std::map<uint32_t, uint32_t> features;
    uint32_t accountRegion = 1;
    std::vector<std::string> heard;  // "add 7", "remove 7", "update 7 2", ...

    State() {
        for (uint32_t i = 0; i < STORE_ITEMS; ++i)
            Set(i, 26, 0);
        // n runs on across both categories instead of starting again: with 100 items, category 0
        // fills slots 0 to 49 with items 0, 2, ... 98 and category 1 fills slots 50 to 99 with
        // items 1, 3, ... 99.
        uint32_t n = 0;
        for (uint32_t c = 0; c < 2; ++c) {
            categories[c].first = &byCategory[n];
            for (uint32_t i = c; i < STORE_ITEMS; i += 2)
                byCategory[n++] = &items[i];
            // last points at the final entry itself, not one past it: &byCategory[49] for category
            // 0.
            categories[c].last = &byCategory[n - 1];
        }
    }
    // Item i: category i % 2, the maximum and region given, file ids 0.
    void Set(uint32_t i, uint32_t max, uint32_t region) {
        // Clearing first drops what an earlier call wrote. The record is rewritten in place, so
        // the pointers in byCategory stay good and a test may call Set at any time.
        items[i] = {};
        items[i].word[0] = i;
        // The category sits in the low byte and the maximum starts at bit 8: item 7 with maximum
        // 26 gives 1 | 26 << 8 = 0x1A01.
        items[i].word[1] = (i % 2) | max << 8;
        items[i].word[2] = region;
    }
};
// Must point at a live State before the store uses the tables below or a listener hears a
// broadcast; they read it at each call and do not test for null.
inline State* s_state = nullptr;

// Starts from a copy of the default rows, so lookups other than these two keep their usual
// answers.
inline const UiConstRows kRows = [] {
    UiConstRows rows = *UiConstRowsDefault();
    // at() throws for an id of STORE_ITEMS or more, while the category lookup below is unchecked
    // and takes only 0 or 1.
    rows.storeItem = [](uint32_t id) { return static_cast<const ConstStoreRec*>(&s_state->items.at(id)); };
    rows.storeCategory = [](uint32_t c) { return static_cast<const ConstStoreCategory*>(&s_state->categories[c]); };
    return rows;
}();

inline const StoreAccountOps kAccount = {
    .rights = [] { return s_state->rights; },
    .rightsEx = [] { return s_state->rightsEx; },
    .featureCount =
        [](uint32_t t) {
            // find, unlike operator[], adds no entry for a feature that is merely asked about; an
            // absent one counts 0.
            const auto at = s_state->features.find(t);
            return at == s_state->features.end() ? 0u : at->second;
        },
    .accountRegion = [] { return s_state->accountRegion; },
};

// Records the cart's broadcasts into s_state->heard.
inline uintptr_t ListenerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Reads the payload as a single id, and only when called, so the cases whose payload is a
    // structure must not use it.
    auto id = [&] { return std::to_string(*static_cast<const uint32_t*>(data)); };
    switch (hdr->msgId) {
        // Creation breaks out to the base procedure after registering; the recorded broadcasts
        // return 0 and end here.
        case FRAME_MSG_CREATE:
            for (uint32_t msg : {STORE_MSG_ADD_TO_CART, STORE_MSG_REMOVE_TO_CART, STORE_MSG_UPDATE_TO_CART,
                                 STORE_MSG_ITEM_REPLACED, STORE_MSG_ITEMS_REMAPPED, STORE_MSG_FILE_LOADED,
                                 STORE_MSG_CATEGORY_CHANGED, STORE_MSG_CHECKOUT_COMPLETE})
                FrameRegisterBroadcast(hdr->frameId, msg);
            break;
        case STORE_MSG_ADD_TO_CART: s_state->heard.push_back("add " + id()); return 0;
        case STORE_MSG_REMOVE_TO_CART: s_state->heard.push_back("remove " + id()); return 0;
        case STORE_MSG_FILE_LOADED: s_state->heard.push_back("file " + id()); return 0;
        case STORE_MSG_CATEGORY_CHANGED: s_state->heard.push_back("category " + id()); return 0;
        case STORE_MSG_CHECKOUT_COMPLETE: s_state->heard.push_back("checkout " + id()); return 0;
        case STORE_MSG_UPDATE_TO_CART: {
            const auto& m = *static_cast<const StoreMsgUpdate*>(data);
            s_state->heard.push_back("update " + std::to_string(StoreItemId(m.item)) + " " +
                                     std::to_string(m.quantity));
            return 0;
        }
        case STORE_MSG_ITEM_REPLACED: {
            const auto& m = *static_cast<const StoreMsgReplaced*>(data);
            s_state->heard.push_back("replace " + std::to_string(m.oldItem) + " " + std::to_string(m.newItem));
            return 0;
        }
        case STORE_MSG_ITEMS_REMAPPED: s_state->heard.push_back("remapped"); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

}  // namespace StoreTest
