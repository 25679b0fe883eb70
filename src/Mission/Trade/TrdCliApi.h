// The trade client: the client module (slot PROP_ID_TRADE) that keeps the player's side of
// a trade with one other player: whether a trade is open, the one request waiting for the
// server's answer, both offers, the submitted and accepted marks and the partner's name.
//
// Policies:
// - One request at a time: every request returns false and sends nothing while another
//   waits for its answer.
// - Accepting and submitting set their mark at once; a refusal takes it back.
// - A trade that ends tells every own item withdrawn before it tells the end.
#pragma once

#include <cstdint>

// Flags.
inline constexpr uint32_t TRADE_OPEN = 0x1;
inline constexpr uint32_t TRADE_SUBMITTED = 0x2;
inline constexpr uint32_t TRADE_ACCEPTED = 0x4;

// The request waiting for an answer.
enum TrdCliPending : uint32_t {
    TRADE_PENDING_NONE,
    TRADE_PENDING_CLOSE,
    TRADE_PENDING_ACCEPT,
    TRADE_PENDING_ADD_ITEM,
    TRADE_PENDING_TAKE_BACK_ACCEPT,
    TRADE_PENDING_REMOVE_ITEM,
    TRADE_PENDING_TAKE_BACK_OFFER,
    TRADE_PENDING_SUBMIT,
};

inline constexpr uint32_t TRADE_STATUS_OFFER_COUNT = 0;

struct TrdCliItem {
    uint32_t item;
    uint32_t quantity;
};

// An offer as the getters give it; the items stay valid until the offer changes.
struct TrdCliOffer {
    const TrdCliItem* items;
    uint32_t count;
    uint32_t gold;
};

struct UiMsgTradeOpened {
    uint32_t answered;  // 1 for message 0, 0 for message 5
    uint32_t player;
};
struct UiMsgTradeOfferCount {
    uint32_t count;
};

struct TrdCliOps {
    void (*broadcast)(uint32_t msgId, void* data);
    void (*send)(uint32_t bytes, const void* record);
};
const TrdCliOps* TrdCliGetOps();
void TrdCliSetOps(const TrdCliOps* ops);

// Create and destroy functions of slot PROP_ID_TRADE (registered at start-up).
void* TrdCliContextCreate();
void TrdCliContextDestroy(void* context);
// Registers the trade messages (0-9) once.
void TrdCliMsgRegister();
// One decoded server record.
void TrdCliMsgHandle(const void* record);

bool TrdCliClose();
bool TrdCliAccept();
bool TrdCliAddItem(uint32_t item, uint32_t quantity);
bool TrdCliTakeBackAccept();
bool TrdCliRemoveItem(uint32_t item);
bool TrdCliTakeBackOffer();
bool TrdCliSubmit(uint32_t gold);

bool TrdCliIsBusy();
uint32_t TrdCliGetFlags();
TrdCliOffer TrdCliGetOwnOffer();
TrdCliOffer TrdCliGetPartnerOffer();
// True when a partner name is set and equals the name exactly.
bool TrdCliIsPartner(const char16_t* name);
// The window sets the partner's name from the opening notice (null forgets it).
void TrdCliSetPartnerName(const char16_t* name);
// Both offers emptied; flags, the pending request and its first argument 0 (leaving a map).
void TrdCliReset();
