/*
 * Keeps the lines of a shopping cart and decides which items may join them, in what quantity and
 * at a discount. The answers combine a compile-time rule table, the cart's own lines and the
 * account's rights and feature counts, read through one replaceable table of functions.
 * StoreCartCanAdd asks StoreCartGetPurchasable for an amount and, when that is zero, works out a
 * reason code; feature-based items go on to ByFeature. Changes to lines are announced by frame
 * broadcasts, and removing a line tests its dependents with the same rules and may drop them too.
 * StoreCartAdd applies no rule itself, so a caller has to ask StoreCartCanAdd first.
 */
#include "Ui/Store/StoreCart.h"

#include <array>
#include <iterator>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/RtlMathRoutines.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Services/UiConstRows.h"

namespace {

// ---- The account ---------------------------------------------------------------------

uint64_t MirrorRights() {
    return GcApiGetAccountRights(false);
}
uint64_t MirrorRightsEx() {
    return GcApiGetAccountRightsEx(false);
}
// The two wrappers above exist because the table's entries take no argument, while the calls
// behind them need one fixed at false.
constexpr StoreAccountOps kMirrorOps = {MirrorRights, MirrorRightsEx, GcApiGetAccountFeatureCount,
                                        GcApiGetAccountRegion};
// Shared by all carts and not null: StoreAccountSetOps turns a null into the default table, so the
// rules call through it unchecked.
const StoreAccountOps* s_account = &kMirrorOps;

// ---- Product rows ----------------------------------------------------------------------

struct ProductRule {
    // False for ids that MakeRules leaves out, such as 20 to 26 and 30; those get a purchasable
    // quantity of 0.
    bool exists;
    uint64_t granted;    // over the six low account-rights bits
    uint64_t grantedEx;  // over the second rights mask
    // 0 means the item is not tied to a feature, and its quantity is limited by the store row
    // alone.
    uint32_t featureType;
};

constexpr uint64_t EX_BASE_ANY = 0x20000;
constexpr uint64_t EX_UPGRADES = 0x3F80;
constexpr uint64_t EX_BIT_33 = 1ull << 33;

constexpr std::array<ProductRule, STORE_ITEMS> MakeRules() {
    std::array<ProductRule, STORE_ITEMS> r{};
    auto set = [&](uint32_t item, uint64_t granted, uint64_t ex, uint32_t feature) {
        r[item] = {true, granted, ex, feature};
    };
    for (uint32_t i = 0; i <= 6; ++i)
        set(i, 1, 0, 0);
    for (uint32_t i = 7; i <= 13; ++i)
        set(i, 2, 0, 0);
    set(14, 4, 0, 0);
    set(15, 4, 0, 0);
    set(16, 0, 0x10000, 0);
    set(17, 0, EX_BASE_ANY, 0);
    set(18, 1, EX_BASE_ANY, 0);
    set(19, 0, 0, 1);
    set(27, 0, 0, 15);
    set(28, 0, 0, 17);
    set(29, 0, 0, 18);
    for (uint32_t i = 31; i <= 36; ++i)
        set(i, 1, EX_UPGRADES, 0);
    for (uint32_t i = 37; i <= 42; ++i)
        set(i, 0, EX_UPGRADES, 0);
    for (uint32_t i = 43; i <= 48; ++i)
        set(i, 1, EX_UPGRADES, 0);
    constexpr uint32_t features49[] = {28, 29, 30, 31, 32, 88, 33};
    for (uint32_t i = 0; i < 7; ++i)
        set(49 + i, 0, 0, features49[i]);
    set(56, 0, EX_BIT_33, 0);
    constexpr uint32_t features57[] = {87, 91, 92, 89, 90, 93};
    for (uint32_t i = 0; i < 6; ++i)
        set(57 + i, 0, 0, features57[i]);
    set(63, 7, 0, 0);
    constexpr uint64_t granted64[] = {1, 2, 4, 7};
    for (uint32_t i = 0; i < 4; ++i)
        set(64 + i, granted64[i], EX_BASE_ANY, 0);
    constexpr uint32_t features68[] = {98, 99, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110};
    for (uint32_t i = 0; i < 12; ++i)
        set(68 + i, 0, 0, features68[i]);
    constexpr uint32_t features80[] = {112, 114, 115, 117};
    for (uint32_t i = 0; i < 4; ++i)
        set(80 + i, 0, 0, features80[i]);
    constexpr uint32_t features87[] = {118, 119, 120, 121, 122, 123, 124, 125, 126, 129, 130, 131, 132};
    for (uint32_t i = 0; i < 13; ++i)
        set(87 + i, 0, 0, features87[i]);
    return r;
}
constexpr std::array<ProductRule, STORE_ITEMS> kRules = MakeRules();
constexpr uint32_t CountRules() {
    uint32_t n = 0;
    for (const ProductRule& rule : kRules)
        n += rule.exists;
    return n;
}
// Catches an id set twice or left out when the table is edited: a duplicate overwrites its earlier
// row and lowers the count.
static_assert(CountRules() == 89);

// The order is a priority. With 31 and 8 both in the cart, 8 becomes the lead item because it
// stands earlier here, whichever was added first.
constexpr uint32_t kLeadList[] = {14, 7, 8, 9, 10, 11, 12, 31, 32, 33, 34, 35, 36};
constexpr uint32_t kDependents[] = {87, 88, 89, 84, 80, 85, 81, 82, 86, 83, 74, 75, 76, 77, 78, 79, 73, 71, 72,
                                    70, 68, 69, 61, 58, 59, 60, 62, 19, 56, 17, 49, 50, 51, 52, 53, 55, 57};
static_assert(std::size(kDependents) == 37);

// Items that stand for a base while still in the cart, before the account has the right. Bits 2, 4
// and 8 are the rights bits 1, 2 and 4 shifted left by one; 0x10 gathers items that grant
// EX_BASE_ANY. The count must match the list, since the unused tail of the array holds zeros and 0
// is a real item id.
struct Group {
    uint32_t bit;
    std::array<uint32_t, 10> items;
    uint32_t count;
};
constexpr Group kGroups[] = {
    {2, {31, 32, 33, 34, 35, 36, 63, 18, 64, 67}, 10},
    {4, {7, 8, 9, 10, 11, 12, 63, 65, 67}, 9},
    {8, {14, 63, 66, 67}, 4},
    {0x10, {17, 18, 64, 65, 66, 67}, 6},
};
constexpr uint32_t GROUPS_ALL = 0xFFFFFFFF;
constexpr uint32_t GROUPS_BASE = 2 | 4 | 8;

bool InLeadList(uint32_t item) {
    for (uint32_t id : kLeadList)
        if (id == item)
            return true;
    return false;
}

// Stops at zero, because an unsigned wrap would turn an exceeded limit into a huge allowance.
uint32_t Sub(uint32_t a, uint32_t b) {
    return a > b ? a - b : 0;
}

// Handlers receive the address of this function's own parameter, so the pointer is good only until
// the broadcast returns.
void BroadcastId(uint32_t msgId, uint32_t itemId) {
    FrameBroadcast(msgId, &itemId, nullptr);
}

void BroadcastUpdate(const StoreCartEntry& line) {
    StoreMsgUpdate msg{line.item, line.quantity};
    FrameBroadcast(STORE_MSG_UPDATE_TO_CART, &msg, nullptr);
}

// The first id of the lead list that has a line, else STORE_ITEM_NONE.
uint32_t FirstLeadInCart(const StoreCart* cart) {
    for (uint32_t id : kLeadList)
        if (StoreCartFind(cart, id) != 0xFFFFFFFF)
            return id;
    return STORE_ITEM_NONE;
}

// What the rules read, gathered once per question.
struct Facts {
    const StoreCart* cart;
    uint64_t R;  // the six low rights bits
    uint64_t X;
    bool In(uint32_t item) const { return StoreCartFind(cart, item) != 0xFFFFFFFF; }
    uint32_t Qty(uint32_t item) const { return StoreCartGetQuantity(cart, item); }
    bool Group(uint32_t mask) const { return StoreCartHasGroup(cart, mask); }
    static uint32_t FC(uint32_t feature) { return s_account->featureCount(feature); }
    static bool Owned(uint32_t feature) { return FC(feature) != 0; }
    // True for any of the six rights bits, not just the three base bits, or for an item of any
    // group in the cart.
    bool AnyBase() const { return R || Group(GROUPS_ALL); }
};

// The sets of the set features and their parts, as {feature, item}.
struct SetPart {
    uint32_t feature, item;
};
bool OwnedOrIn(const Facts& f, SetPart p) {
    return Facts::Owned(p.feature) || f.In(p.item);
}

// Gives the quantity for a feature-based item. The caller passes inCart as 0 when it wants the
// full allowance. In several cases the cart decides only whether the answer is zero and is not
// subtracted from the amount, so a nonzero result with the cart counted means "one more is
// possible", not "this many more".
uint32_t ByFeature(const Facts& f, uint32_t feature, uint32_t max, uint32_t inCart) {
    const uint32_t u = Facts::FC(feature);
    const uint32_t oneTime = u == 0 && inCart == 0 ? 1 : 0;
    switch (feature) {
        case 1: {
            const int32_t bases = static_cast<int32_t>(MathCountBits(static_cast<uint32_t>(f.R & 7)) +
                                                       MathCountBits(static_cast<uint32_t>(f.X & EX_BASE_ANY)));
            // The first base adds nothing and each further one accounts for two units that do not
            // use up the maximum. With two bases and a count of 5, granted is 2 and bought is 3;
            // if max is 10, 7 may be bought.
            const uint32_t granted = 2 * static_cast<uint32_t>(bases - 1 > 0 ? bases - 1 : 0);
            const uint32_t bought = Sub(u, granted);
            if ((f.R == 0 && !f.Group(GROUPS_ALL)) || bought + inCart >= max)
                return 0;
            return max - bought;
        }
        case 15:
        case 17:
        case 18: return oneTime;
        case 27:
        case 88:
            // Refused once all four parts are covered: 15 or 29, 17 or 30, 18 or 31, and 32. A
            // single uncovered part keeps the item available.
            if ((Facts::Owned(15) || Facts::Owned(29)) && (Facts::Owned(17) || Facts::Owned(30)) &&
                (Facts::Owned(18) || Facts::Owned(31)) && Facts::Owned(32))
                return 0;
            return oneTime;
        case 28:
            if (Facts::Owned(15) || Facts::Owned(17) || Facts::Owned(18))
                return 0;
            return f.AnyBase() || f.In(54) ? oneTime : 0;
        case 29:
        case 30:
        case 31: {
            // The three features share one rule through parallel arrays. Feature 30 gives index 1:
            // refused when 17 is owned, otherwise it needs rights bit 0x10, an item of group 4, or
            // item 54 in the cart. StoreCartCanAdd repeats these conditions for items 50 to 52, so
            // change both together.
            const uint32_t i = feature - 29;
            constexpr uint32_t kBase[] = {15, 17, 18};
            constexpr uint64_t kRight[] = {8, 0x10, 0x20};
            constexpr uint32_t kGroup[] = {2, 4, 8};
            if (Facts::Owned(kBase[i]))
                return 0;
            return (f.R & kRight[i]) || f.Group(kGroup[i]) || f.In(54) ? oneTime : 0;
        }
        case 32: return (f.X & (1ull << 32)) || f.Group(0x10) || f.In(54) ? oneTime : 0;
        case 33: return f.AnyBase() || f.In(54) ? oneTime : 0;
        case 89:
        case 90:
        case 91:
        case 92:
        case 93:
            if (!f.AnyBase())
                return 0;
            return u + inCart < max ? max - u : 0;
        case 118:
        case 119: {
            if (!f.AnyBase())
                return 0;
            // Features 118 and 119 draw on one allowance, where a unit of 119 weighs three. One
            // owned 118 and one item 88 in the cart make n = 4, so one more 119 is offered; at n =
            // 2 two would be, and at 6 none, which keeps the sum within 8.
            const uint32_t n = Facts::FC(118) + f.Qty(87) + 3 * (Facts::FC(119) + f.Qty(88));
            if (feature == 119)
                return n < 6 ? (n > 2 ? 1 : 2) : 0;
            if (Facts::Owned(120) || f.Qty(89))
                return 0;
            return n <= 8 ? Sub(max, n) : 0;
        }
        case 120:
            if (!f.AnyBase())
                return 0;
            return !Facts::FC(118) && !f.Qty(87) && !Facts::FC(119) && !f.Qty(88) ? oneTime : 0;
        default: break;
    }

    // The set features: parts, two- and three-part sets, and the set of sets.
    struct PartRow {
        uint32_t feature;
        SetPart set;
        bool capped;  // also refused when the set of sets is owned or in the cart
    };
    // Each row pairs a part with the set containing it. Feature 98 is refused once feature 101 is
    // owned or item 70, which carries it, is in the cart. The item numbers must agree with those
    // MakeRules gives the same features.
    static constexpr PartRow kParts[] = {
        {98, {101, 70}, true},   {99, {101, 70}, true},   {102, {104, 73}, false}, {103, {104, 73}, false},
        {105, {107, 76}, false}, {106, {107, 76}, false}, {108, {110, 79}, true},  {109, {110, 79}, true},
        {112, {117, 83}, false}, {114, {117, 83}, false}, {115, {117, 83}, false}, {121, {123, 92}, false},
        {122, {123, 92}, false}, {124, {126, 95}, false}, {125, {126, 95}, false}, {129, {131, 98}, true},
        {130, {131, 98}, true},
    };
    struct SetRow {
        uint32_t feature;
        SetPart parts[3];
        uint32_t count;
        bool capped;
        bool anyFree;  // one free part is enough (else every part must be free)
    };
    // The reverse direction: a set is judged by how many of its parts are taken. With one of two
    // parts taken, 101 is still offered but 104 is not. The three-part set ignores anyFree and
    // tolerates one taken part.
    static constexpr SetRow kSets[] = {
        {101, {{99, 69}, {98, 68}}, 2, true, true},
        {110, {{108, 77}, {109, 78}}, 2, true, true},
        {131, {{129, 96}, {130, 97}}, 2, true, true},
        {104, {{102, 71}, {103, 72}}, 2, false, false},
        {107, {{105, 74}, {106, 75}}, 2, false, false},
        {123, {{122, 91}, {121, 90}}, 2, false, false},
        {126, {{124, 93}, {125, 94}}, 2, false, false},
        {117, {{112, 80}, {114, 81}, {115, 82}}, 3, false, false},
        {132, {}, 0, false, false},
    };
    // Conditions common to parts and sets: not owned, not counted in the cart, and some base
    // present. Capped rows also close when feature 132 is owned or its item 99 is in the cart.
    auto opening = [&](bool capped) {
        if (u || inCart || (f.R == 0 && !f.Group(GROUPS_ALL)))
            return false;
        return !(capped && (Facts::Owned(132) || f.In(99)));
    };
    for (const PartRow& p : kParts) {
        if (p.feature == feature) {
            if (!opening(p.capped))
                return 0;
            return OwnedOrIn(f, p.set) ? 0 : 1;
        }
    }
    for (const SetRow& s : kSets) {
        if (s.feature != feature)
            continue;
        if (!opening(s.capped))
            return 0;
        if (feature == 132) {
            // The set of sets cannot share a cart with any of its parts or inner sets, so those
            // must be taken out first.
            for (uint32_t item : {68, 69, 77, 78, 96, 97, 98, 79, 70})
                if (f.In(item))
                    return 0;
            // Six parts in total, an inner set counting as two. Owning 101 and 108 gives 3, so the
            // set is still offered; owning 101, 110 and 131 gives 6 and refuses it.
            uint32_t n = 0;
            for (uint32_t part : {98, 99, 108, 109, 129, 130})
                n += Facts::Owned(part);
            for (uint32_t set : {101, 110, 131})
                n += 2 * Facts::Owned(set);
            return n <= 5 ? 1 : 0;
        }
        uint32_t taken = 0;
        for (uint32_t i = 0; i < s.count; ++i)
            taken += OwnedOrIn(f, s.parts[i]);
        if (s.count == 3)
            return taken <= 1 ? 1 : 0;
        return s.anyFree ? (taken < s.count ? 1 : 0) : (taken == 0 ? 1 : 0);
    }
    return Sub(max, inCart);
}

}  // namespace

const ConstStoreRec* StoreItemGet(uint32_t itemId) {
    return UiConstRowsGet()->storeItem(itemId);
}

const StoreAccountOps* StoreAccountGetOps() {
    return s_account;
}

void StoreAccountSetOps(const StoreAccountOps* ops) {
    // The pointer is kept, not the table's contents, so the caller's table must outlive its use
    // here. Null restores the default.
    s_account = ops ? ops : &kMirrorOps;
}

uint32_t StorePlayerRegion() {
    return ConstStoreRegion(s_account->accountRegion(), TextGetLanguage());
}

void StoreCartInit(StoreCart* cart) {
    *cart = StoreCart{};
    // Reserving has to follow the assignment, which replaces the line vector together with its
    // storage.
    cart->m_lines.reserve(32);
}

void StoreCartSetFlags(StoreCart* cart, uint32_t flags) {
    cart->m_flags = flags;
}

uint32_t StoreCartTestFlags(const StoreCart* cart, uint32_t mask) {
    return cart->m_flags & mask;
}

// Gives an index, or 0xFFFFFFFF when there is no line. The index does not survive a removal, which
// moves the last line into the gap.
uint32_t StoreCartFind(const StoreCart* cart, uint32_t itemId) {
    for (size_t i = 0; i < cart->m_lines.size(); ++i)
        if (StoreItemId(cart->m_lines[i].item) == itemId)
            return static_cast<uint32_t>(i);
    return 0xFFFFFFFF;
}

uint32_t StoreCartGetQuantity(const StoreCart* cart, uint32_t itemId) {
    const uint32_t i = StoreCartFind(cart, itemId);
    return i == 0xFFFFFFFF ? 0 : cart->m_lines[i].quantity;
}

bool StoreCartIsReady(const StoreCart* cart) {
    if (cart->m_lines.empty())
        return false;
    // A line can stay in the cart with quantity 0, since StoreCartSetQuantity may clamp to that,
    // and such a cart is not ready for checkout.
    for (const StoreCartEntry& line : cart->m_lines)
        if (!line.quantity)
            return false;
    return true;
}

void StoreCartAdd(StoreCart* cart, uint32_t itemId) {
    ASSERTMSG(itemId < STORE_ITEMS, "itemId < STORE_ITEMS");
    const uint32_t i = StoreCartFind(cart, itemId);
    if (i != 0xFFFFFFFF) {
        // No maximum is applied to the increment.
        ++cart->m_lines[i].quantity;
        BroadcastUpdate(cart->m_lines[i]);
        return;
    }
    cart->m_lines.push_back({StoreItemGet(itemId), 1});
    // The line is already in place here, so the search by priority sees it, and handlers of the
    // broadcast find the new lead item set.
    if (InLeadList(itemId))
        cart->m_leadItem = cart->m_leadItem == STORE_ITEM_NONE ? itemId : FirstLeadInCart(cart);
    BroadcastId(STORE_MSG_ADD_TO_CART, itemId);
}

void StoreCartSetQuantity(StoreCart* cart, uint32_t itemId, uint32_t quantity) {
    const uint32_t i = StoreCartFind(cart, itemId);
    ASSERTMSG(i != 0xFFFFFFFF, "index != (unsigned)-1");
    // The cart is not counted because the new quantity replaces the old one. Otherwise a one-time
    // item such as 27 would be refused on account of its own line and clamped to 0.
    const uint32_t allowed = StoreCartGetPurchasable(cart, itemId, false);
    cart->m_lines[i].quantity = quantity < allowed ? quantity : allowed;
    // Sent even when the value was clamped, so listeners get the quantity actually stored.
    BroadcastUpdate(cart->m_lines[i]);
}

void StoreCartRemove(StoreCart* cart, uint32_t itemId) {
    const uint32_t i = StoreCartFind(cart, itemId);
    ASSERTMSG(i != 0xFFFFFFFF, "index != (unsigned)-1");
    // The last line fills the gap, so removal does not preserve the order of lines.
    cart->m_lines[i] = cart->m_lines.back();
    cart->m_lines.pop_back();
    if (cart->m_leadItem == itemId)
        cart->m_leadItem = FirstLeadInCart(cart);
    BroadcastId(STORE_MSG_REMOVE_TO_CART, itemId);
    for (uint32_t dependent : kDependents) {
        // Also needed because the call below recurses: an inner removal may already have dropped a
        // later dependent, and removing it twice would hit the assertion. The recursion ends
        // because each level takes one line out.
        if (StoreCartFind(cart, dependent) == 0xFFFFFFFF)
            continue;
        const uint32_t answer = StoreCartCanAdd(cart, dependent);
        // Compares the numeric order of the answer codes, so renumbering them changes which
        // dependents are dropped.
        if (answer >= STORE_NEEDS_BASE && answer <= STORE_CART_FULL)
            StoreCartRemove(cart, dependent);
    }
}

void StoreCartClear(StoreCart* cart) {
    // The lines are taken out before anything is announced, so a handler that looks at the cart
    // finds it empty. The lead item is reset only after the broadcasts.
    const std::vector<StoreCartEntry> lines = std::move(cart->m_lines);
    cart->m_lines.clear();
    for (const StoreCartEntry& line : lines)
        BroadcastId(STORE_MSG_REMOVE_TO_CART, StoreItemId(line.item));
    // An id that matches no item follows the individual ones and is sent even when the cart was
    // already empty.
    BroadcastId(STORE_MSG_REMOVE_TO_CART, 0xFFFFFFFF);
    if (cart->m_leadItem != STORE_ITEM_NONE) {
        cart->m_leadItem = STORE_ITEM_NONE;
        if (!cart->m_purchased)
            cart->m_discount = 2;
    }
}

void StoreCartMarkPurchased(StoreCart* cart, const void* reply, uint32_t bytes) {
    constexpr uint32_t AMOUNT_AT = 6 * 4;
    float amount = 0;
    // The amount is a float at byte 24, so at least 28 bytes are required; a shorter reply leaves
    // the cart unmarked. The copy avoids relying on the buffer's alignment.
    if (!reply || bytes < AMOUNT_AT + 4)
        return;
    memcpy(&amount, static_cast<const uint8_t*>(reply) + AMOUNT_AT, 4);
    if (amount > 0)
        cart->m_purchased = 1;
}

bool StoreCartHasGroup(const StoreCart* cart, uint32_t mask) {
    for (const Group& g : kGroups) {
        if (!(mask & g.bit))
            continue;
        for (uint32_t i = 0; i < g.count; ++i)
            if (StoreCartFind(cart, g.items[i]) != 0xFFFFFFFF)
                return true;
    }
    return false;
}

uint32_t StoreCartCanAdd(const StoreCart* cart, uint32_t itemId) {
    uint32_t units = 0;
    for (const StoreCartEntry& line : cart->m_lines)
        units += line.quantity;
    if (units >= STORE_CART_MAX_UNITS)
        return STORE_CART_FULL;
    if (StoreCartGetPurchasable(cart, itemId, true))
        return STORE_CAN_ADD;
    const Facts f{cart, s_account->rights() & 0x3F, s_account->rightsEx()};
    // Reached once the item is known to be refused. If its base requirement is met, the cause lies
    // elsewhere and the general refusal is given; if not, the specific reason is. Item 50 with no
    // rights and an empty cart yields STORE_NEEDS_MATCHING_BASE.
    auto needs = [](bool allowed, uint32_t otherwise) { return allowed ? STORE_CANNOT_ADD : otherwise; };
    switch (itemId) {
        case 17:
        case 56: return needs((f.R & 7) || f.Group(GROUPS_BASE), STORE_NEEDS_BASE);
        case 57: return needs((f.R & 7) || f.Group(GROUPS_BASE | 0x10), STORE_NEEDS_BASE);
        case 37: case 38: case 39: case 40: case 41: case 42:
            return needs(f.R & 1, STORE_NEEDS_BASE_1);
        case 49:
        case 55: return needs(f.AnyBase() || f.In(54), STORE_NEEDS_MATCHING_BASE);
        case 50: return needs((f.R & 8) || f.Group(2) || f.In(54), STORE_NEEDS_MATCHING_BASE);
        case 51: return needs((f.R & 0x10) || f.Group(4) || f.In(54), STORE_NEEDS_MATCHING_BASE);
        case 52: return needs((f.R & 0x20) || f.Group(8) || f.In(54), STORE_NEEDS_MATCHING_BASE);
        case 53: return needs((f.X & (1ull << 32)) || f.Group(0x10) || f.In(54), STORE_NEEDS_MATCHING_BASE);
        default: break;
    }
    const bool needsAnyBase = itemId == 19 || (itemId >= 58 && itemId <= 62) || (itemId >= 68 && itemId <= 83) ||
                              itemId == 87 || (itemId >= 90 && itemId <= 99);
    if (needsAnyBase)
        return needs(f.AnyBase(), STORE_NEEDS_BASE);
    return STORE_CANNOT_ADD;
}

// The order of the tests matters: several item ranges return early to escape later, broader
// refusals. With countCart false the item's own quantity is left out of the subtraction, though
// the group tests still see its line.
uint32_t StoreCartGetPurchasable(const StoreCart* cart, uint32_t itemId, bool countCart) {
    if (itemId >= STORE_ITEMS || !kRules[itemId].exists)
        return 0;
    const ProductRule& rule = kRules[itemId];
    const uint32_t max = StoreItemMaxQuantity(StoreItemGet(itemId));
    const uint32_t inCart = countCart ? StoreCartGetQuantity(cart, itemId) : 0;
    const Facts f{cart, s_account->rights() & 0x3F, s_account->rightsEx()};

    if (itemId == 63 || itemId == 67) {
        // Must precede the ownership test below, where a rule granting all three bits would be
        // refused for a single one. Here rights of 1 still allow the item, while rights of 3 do
        // not.
        if (MathCountBits(static_cast<uint32_t>(f.R & 7)) > 1 || f.Group(GROUPS_BASE))
            return 0;
        return Sub(max, inCart);
    }
    if (((rule.granted & 1) && f.Group(2)) || ((rule.granted & 2) && f.Group(4)) || ((rule.granted & 4) && f.Group(8)))
        return 0;
    if (f.R & rule.granted)
        return 0;  // already owned
    // Leaves before the second rights mask is read, so upgrade rights do not refuse these items as
    // they do 43 to 48.
    if (itemId >= 31 && itemId <= 36)
        return Sub(max, inCart);
    if (itemId == 57) {
        if (f.R == 0 || f.Group(GROUPS_BASE | 0x10))
            return 0;
        return Facts::FC(rule.featureType) == 0 ? Sub(max, inCart) : 0;
    }
    if (itemId >= 64 && itemId <= 66) {
        constexpr uint32_t kGroup[] = {2, 4, 8};
        if (f.In(17) || f.Group(kGroup[itemId - 64]))
            return 0;
        return Facts::FC(rule.featureType) == 0 ? Sub(max, inCart) : 0;
    }

    // Refuses an item when the account holds any second-mask right it grants. Bits 32 and 33 are
    // tested apart: for item 56 the shifted rule value is 2, which matches an account with bit 33.
    if ((f.X & rule.grantedEx & 0x33F80) || ((f.X >> 32) & (rule.grantedEx >> 32) & 3))
        return 0;
    if (rule.grantedEx & EX_BASE_ANY) {
        if (rule.granted & 7) {
            constexpr uint32_t kGroup[] = {2, 4, 8};
            for (uint32_t bit = 0; bit < 3; ++bit) {
                if ((rule.granted & (1u << bit)) && (f.In(17) || f.Group(kGroup[bit])) && itemId != 64 + bit)
                    return 0;
            }
        } else {
            // Item 17 reaches this branch: these five items grant the same right, so having one in
            // the cart rules it out.
            for (uint32_t item : {18, 64, 65, 66, 67})
                if (f.In(item))
                    return 0;
            if (!(f.R & 7) && !f.Group(GROUPS_BASE))
                return 0;
        }
    } else if (rule.grantedEx & EX_BIT_33) {
        if (!(f.R & 7) && !f.Group(GROUPS_BASE))
            return 0;
    }
    if (rule.grantedEx & EX_UPGRADES) {
        if (rule.granted)
            return f.In(18) ? 0 : Sub(max, inCart);
        // The right must already be on the account; a base waiting in the cart does not count for
        // items 37 to 42.
        return (f.R & 1) ? Sub(max, inCart) : 0;
    }
    if (!rule.featureType)
        return Sub(max, inCart);
    return ByFeature(f, rule.featureType, max, inCart);
}

bool StoreCartIsDiscounted(const StoreCart* cart, uint32_t itemId, bool strict) {
    const uint32_t flags = cart->m_flags;
    if (InLeadList(itemId)) {
        if (flags & 0x10)
            return true;
        if (!(flags & 4))
            return false;
        if (!strict)
            return true;
        const uint32_t lead = cart->m_leadItem;
        if (cart->m_discount == 2)
            return itemId == lead || lead == STORE_ITEM_NONE;
        // With any discount mode but 2 the reduction goes to a second lead-list item. With lead 14
        // and both 8 and 31 in the cart, 8 alone qualifies, being earlier in the list. While the
        // lead is the sole one, every other id of the list qualifies.
        for (uint32_t id : kLeadList) {
            if (id != lead && StoreCartFind(cart, id) != 0xFFFFFFFF)
                return itemId == id;
        }
        return itemId != lead && lead != STORE_ITEM_NONE;
    }
    // Outside the lead list the flags alone decide; strict and the cart's contents play no part.
    switch (itemId) {
        case 17:
        case 63: return flags & 0x10;
        case 19: return flags & 0x2000;
        case 49: case 50: case 51: case 52: case 53: case 87: return flags & 0x800;
        case 61: return flags & (8 | 0x2000);
        case 70: case 79: case 98: return flags & 0x1000;
        default: return false;
    }
}
