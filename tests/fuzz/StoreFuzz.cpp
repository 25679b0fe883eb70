// libFuzzer target for the in-game store: the authentication replies 55, 56 and 59 with
// records of any length and content (currencies, discounts and item counts near and past
// their limits), cart operations on items of chosen limits under a chosen account, the
// store-wide messages its pages send, answers of any child, updates and prepare passes; a
// details page under the store shows any item and takes add, skill-list and anchor clicks;
// the cart rows take typed quantities and remove clicks. No assertion may be reached,
// whatever the order.
//
// Input: the account (rights, second mask, a few feature counts, region), the items'
// maxima and regions, the create words, then steps; each step's first byte chooses what it
// is, the next bytes give its content.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "FuzzGameRecord.h"
#include "FuzzUi.h"
#include "Base/Services/Url.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Sound/SndMain.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Services/UiConstRows.h"
#include "Ui/Store/Store.h"
#include "Ui/Store/StoreCartPanel.h"
#include "Ui/Store/StoreCatalog.h"
#include "Ui/Store/StoreDetails.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/UiContext.h"
#include "Ui/UiGame.h"
#include "Ui/UiGameOps.h"

namespace {

using Reader = fuzz_game_record::Input;
constexpr int32_t DETAILS_CHILD = 97;
using namespace IUi::Store;

struct World {
    ConstStoreRec items[STORE_ITEMS];
    const ConstStoreRec* byCategory[STORE_ITEMS];
    ConstStoreCategory categories[2];
    uint64_t rights, rightsEx;
    std::map<uint32_t, uint32_t> features;
    uint32_t region;
};
World s_world;

const UiConstRows kRows = [] {
    UiConstRows rows = *UiConstRowsDefault();
    rows.storeItem = [](uint32_t id) { return static_cast<const ConstStoreRec*>(&s_world.items[id % STORE_ITEMS]); };
    rows.storeCategory = [](uint32_t c) {
        return static_cast<const ConstStoreCategory*>(&s_world.categories[c % 2]);
    };
    return rows;
}();

const StoreAccountOps kAccount = {
    [] { return s_world.rights; },
    [] { return s_world.rightsEx; },
    [](uint32_t t) {
        const auto at = s_world.features.find(t);
        return at == s_world.features.end() ? 0u : at->second;
    },
    [] { return s_world.region; },
};

// Files never arrive: the cache asks, finds nothing open and tries again later.
const StoreFileOps kFiles = {
    [](uint32_t) {},
    [](uint32_t) -> HandleRec* { return nullptr; },
    [](HandleRec*) { return false; },
    [](HandleRec*) {},
};

// The store's parent, as the game frame: a closed store is taken down.
uintptr_t ParentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = static_cast<const FrameNotifyMsg*>(data);
        if (n->notifyId == STORE_NOTIFY_CLOSED)
            FrameDestroy(n->frameId);
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The language check of the game frame's operations reads the mission client, which the
// target does not start: the text language is always allowed here.
UiGameOps s_gameOps;

bool Start() {
    FuzzUiStartPregame();
    s_gameOps = *UiGameGetOps();
    s_gameOps.languageRecheck = [](uint32_t*) { return true; };
    UiGameSetOps(&s_gameOps);
    UiConstRowsSet(&kRows);
    StoreAccountSetOps(&kAccount);
    StoreFileSetOps(&kFiles);
    UrlSetLanguage(0);  // the details page's links, as the program's start sets it
    return true;
}

void MakeWorld(Reader& in) {
    s_world.rights = in.Byte();
    s_world.rightsEx = static_cast<uint64_t>(in.Word()) | static_cast<uint64_t>(in.Byte() & 3) << 32;
    s_world.features.clear();
    for (uint32_t n = in.Byte() % 8; n; --n) {
        const uint32_t feature = in.Byte();
        s_world.features[feature] = in.Byte() % 8;
    }
    s_world.region = in.Byte() % 4;
    static constexpr uint32_t kMax[] = {0, 1, 4, 8, 26, 250};
    uint32_t n = 0;
    for (uint32_t c = 0; c < 2; ++c) {
        s_world.categories[c].first = &s_world.byCategory[n];
        for (uint32_t i = c; i < STORE_ITEMS; i += 2) {
            ConstStoreRec& rec = s_world.items[i];
            rec = {};
            rec.word[0] = i;
            rec.word[1] = c | kMax[in.Byte() % std::size(kMax)] << 8;
            rec.word[2] = in.Byte() % 8;  // regions 1..6, 0 for all, 7 for none
            rec.word[5] = in.Byte() % 5;  // layout kinds 0..3 and one beyond
            rec.word[7] = in.Byte() & 1 ? 0x01040000 + i : 0;
            s_world.byCategory[n++] = &rec;
        }
        s_world.categories[c].last = &s_world.byCategory[n - 1];
    }
}

void Reply(Reader& in) {
    static constexpr uint32_t kIds[] = {GC_EVENT_SHOP_INIT, GC_EVENT_SHOP_CATALOG, GC_EVENT_SHOP_CHECKOUT, 62};
    const uint32_t msgId = kIds[in.Byte() % std::size(kIds)];
    std::vector<uint8_t> record;
    if (msgId == GC_EVENT_SHOP_CATALOG && (in.Byte() & 3)) {
        // Whole records with small errors and limits near their edges.
        GcShopCatalogRecord r{};
        r.result = in.Byte() & 1 ? 0 : in.Byte();
        r.currency = in.Byte() % 6;
        r.discountFlag = in.Byte() % 6;
        r.itemCount = in.Count(GC_SHOP_MAX_ITEMS + 4);
        for (uint32_t i = 0; i < GC_SHOP_MAX_ITEMS; ++i)
            r.itemIds[i] = in.Byte() % 80;
        in.Fill(r.values, sizeof(r.values));
        record.resize(sizeof r);
        memcpy(record.data(), &r, sizeof r);
    } else {
        record.resize((in.Byte() & 1) ? (msgId == GC_EVENT_SHOP_CHECKOUT ? 36 : 4) : in.Byte() % 48);
        in.Fill(record.data(), record.size());
        if (record.size() >= 4 && (in.Byte() & 1))
            memset(record.data(), 0, 4);
    }
    FrameEventMessageMsg msg{0, msgId, static_cast<uint32_t>(record.size()), record.data()};
    FrMsgBroadcast(FRAME_MSG_EVENT_MESSAGE, &msg, nullptr);
}

void CartStep(Reader& in, FrameId store) {
    StoreCart* cart = nullptr;
    FrameSendMsg(store, STORE_MSG_GET_CART, nullptr, &cart);
    if (!cart)
        return;
    const uint32_t item = in.Byte() % STORE_ITEMS;
    switch (in.Byte() % 6) {
        case 0:
            if (StoreCartCanAdd(cart, item) == STORE_CAN_ADD || (in.Byte() & 1))
                StoreCartAdd(cart, item);
            return;
        case 1:
            if (StoreCartFind(cart, item) != 0xFFFFFFFF)
                StoreCartRemove(cart, item);
            return;
        case 2:
            if (StoreCartFind(cart, item) != 0xFFFFFFFF)
                StoreCartSetQuantity(cart, item, in.Byte());
            return;
        case 3: StoreCartClear(cart); return;
        case 4: StoreCartRemapRegion(cart); return;  // as after a change of the font set
        default:
            StoreCartGetPurchasable(cart, item, in.Byte() & 1);
            StoreCartIsDiscounted(cart, item, in.Byte() & 1);
            return;
    }
}

// A row of the cart panel's list, by its place.
FrameId CartRow(FrameId store, uint32_t index) {
    const FrameId list = FrameGetChild(FrameGetChild(store, STORE_CHILD_NAV_BAR), STORE_NAV_CHILD_LIST);
    const FrameId page = list ? CtlViewGetPage(FrameGetChild(list, STORE_CART_LIST_CHILD_VIEW)) : 0;
    FrameId row = page ? FrameGetRelative(page, FRAME_RELATION_CHILD_FIRST, 0) : 0;
    for (; row && index; --index)
        row = FrameGetRelative(page, FRAME_RELATION_CHILD_NEXT, row);
    return row;
}

void PageStep(Reader& in, FrameId store) {
    const FrameId details = FrameGetChild(store, DETAILS_CHILD);
    switch (in.Byte() % 6) {
        case 0:
            if (details)
                FrameSendMsg(details, STORE_DETAILS_MSG_SET_ITEM, reinterpret_cast<void*>(uintptr_t{in.Byte()}), nullptr);
            return;
        case 1:
            if (details)
                CtlSendMsgNone(FrameGetChild(details, STORE_DETAILS_CHILD_ADD), CTL_BTN_MSG_CLICK);
            return;
        case 2:
            if (details)
                CtlSendMsgNone(FrameGetChild(details, STORE_DETAILS_CHILD_SKILLS_BUTTON), CTL_BTN_MSG_CLICK);
            return;
        case 3:
            if (details)
                FrameNotifyParent(FrameGetChild(details, STORE_DETAILS_CHILD_DESCRIPTION), 8,
                                  reinterpret_cast<void*>(uintptr_t{in.Byte() % 5u}), nullptr);
            return;
        case 4: {  // a typed character
            const FrameId row = CartRow(store, in.Byte() % 4);
            const FrameId field = row ? FrameGetChild(FrameGetChild(row, STORE_CART_ROW_CHILD_QUANTITY),
                                                      UI_LABEL_EDIT_CHILD_FIELD)
                                      : 0;
            if (field) {
                FrameCharMsg msg{static_cast<char16_t>(in.Byte() & 1 ? u'0' + in.Byte() % 10 : in.Byte()), 0, 0};
                FrMsgSend(FrameFromId(field), FRAME_MSG_CHAR, &msg, nullptr);
            }
            return;
        }
        default:
            if (const FrameId row = CartRow(store, in.Byte() % 4))
                CtlSendMsgNone(FrameGetChild(row, STORE_CART_ROW_CHILD_REMOVE), CTL_BTN_MSG_CLICK);
            return;
    }
}

void Step(Reader& in, FrameId store) {
    switch (in.Byte() % 8) {
        case 7: PageStep(in, store); return;
        case 0:
        case 1: Reply(in); return;
        case 2: CartStep(in, store); return;
        case 3: {
            const FrameId child = FrameGetChild(store, static_cast<int32_t>(in.Byte() % 30));
            static constexpr uint32_t kNotes[] = {7, 8, 11, 12, 84, 85};
            if (child) {
                float rect[4] = {};
                FrameNotifyParent(child, kNotes[in.Byte() % std::size(kNotes)], nullptr, rect);
            }
            return;
        }
        case 4: {
            uint32_t value = in.Byte();
            switch (in.Byte() % 4) {
                case 0: value %= 2; FrMsgBroadcast(STORE_MSG_SET_CATEGORY, &value, nullptr); return;
                case 1: FrMsgBroadcast(STORE_MSG_ITEM_SHOW_DETAILS, &value, nullptr); return;
                case 2: FrMsgBroadcast(STORE_MSG_SHOW_PROMOTION, nullptr, nullptr); return;
                default: FrMsgBroadcast(STORE_MSG_GET_CATEGORY, nullptr, nullptr); return;  // as the creation screen
            }
        }
        case 5: {
            FrameUpdateMsg update{static_cast<float>(in.Byte()) / 64, 0};
            FrMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
            return;
        }
        default: FuzzUiPrepare(in.Byte()); return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    if (size > 4096)
        return 0;
    Reader in{{data, size}};
    MakeWorld(in);
    UiGameStoreOpen open{{in.Word(), in.Word(), static_cast<uint32_t>(in.Byte() % 3)}};
    UiContextCreate();
    const FrameId parent = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, ParentProc, nullptr, nullptr);
    const FrameId store = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, UI_GAME_CHILD_STORE, CStore::FrameProc, &open,
                                      u"Store");
    FrameCreate(store, 0, DETAILS_CHILD, StoreDetailsProc, nullptr, nullptr);
    while (in.size && FrameIsValid(store))
        Step(in, store);
    FrameDestroy(parent);
    FrameReleaseIds();
    UiContextDestroy();
    SndShutdown();  // frees the named values the store's music states wrote
    return 0;
}
