#include "Base/Rtl/Hash.h"

#include <cstring>
#include <new>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Str.h"

// Any well-mixed table serves: these hashes only index in-memory tables. The
// words between the fixed ends come from a splitmix64 sequence so the table
// never changes from build to build.
static constexpr std::array<uint32_t, 256> MakeByteTable() {
    std::array<uint32_t, 256> table{};
    constexpr uint32_t head[8] = {0x2EB3C21D, 0xA6F1D482, 0xBE24628F, 0x35699E30,
                                  0xC87EE224, 0x04BA0097, 0x791F0EAF, 0xA162D466};
    for (int i = 0; i < 8; ++i)
        table[i] = head[i];
    uint64_t state = 0x325D1EAE2EB3C21Dull;
    for (int i = 8; i < 254; ++i) {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        table[i] = static_cast<uint32_t>(z >> 32);
    }
    table[254] = 0x37AB9607;
    table[255] = 0xFE23282B;
    return table;
}

static constexpr std::array<uint32_t, 256> s_byteTable = MakeByteTable();
static_assert(s_byteTable[0] == 0x2EB3C21D && s_byteTable[7] == 0xA162D466 && s_byteTable[255] == 0xFE23282B);

constinit const std::array<uint32_t, 256> HASH_BYTE_TABLE = s_byteTable;

static constexpr uint32_t HASH_SEED = 0x325D1EAE;
// Nodes a slot may hold before an add doubles the slots.
static constexpr uint32_t HASH_SLOT_FULL = 4;
// Slots never outnumber the nodes held by more than this: keys whose hashes share
// their low bits (chosen by whoever wrote the data) would otherwise double the slots
// with every add. Such keys then share a long slot list, which costs time per lookup
// but no more memory. The nodes held, not the nodes ever added: a table whose nodes
// come and go for the life of the process (the frames' relations) would otherwise
// still grow with every colliding add.
static constexpr uint32_t HASH_SLOTS_PER_NODE = 4;

// Whether the table, with the node being added, holds enough nodes for twice its slots.
// The full list is walked only when the upper bound allows it, and no further than needed.
static bool HoldsNodesForDoubleSlots(CHashRaw* table) {
    const uint64_t needed = 2 * static_cast<uint64_t>(table->m_slotCount) / HASH_SLOTS_PER_NODE;
    if (table->m_nodesCounted + table->m_addsSinceCount + 1 < needed)
        return false;
    uint64_t nodes = 1;
    for (void* n = ListHead(&table->m_fullList); n && nodes < needed; n = ListNext(&table->m_fullList, n))
        ++nodes;
    if (nodes >= needed)
        return true;
    // The whole list was counted: the bound starts again from the exact count.
    table->m_nodesCounted = static_cast<uint32_t>(nodes - 1);
    table->m_addsSinceCount = 0;
    return false;
}

static constexpr uint32_t HashStep(uint32_t h, uint8_t b) {
    return h + (s_byteTable[h >> 24] ^ s_byteTable[b] ^ (h >> 6));
}

// The first step starts from the seed, so its result depends on the first byte alone:
// that result, and the part of the second step that depends on it, are tabled. The key
// hashes then start at the third byte with two independent loads instead of two
// dependent steps; the values are those of the step-by-step hash.
struct HashFirstStep {
    uint32_t h;    // HashStep(HASH_SEED, byte)
    uint32_t mix;  // what the second step takes from h besides the byte's word
};

static constexpr std::array<HashFirstStep, 256> MakeFirstSteps() {
    std::array<HashFirstStep, 256> steps{};
    for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t h = HashStep(HASH_SEED, static_cast<uint8_t>(b));
        steps[b] = {h, s_byteTable[h >> 24] ^ (h >> 6)};
    }
    return steps;
}

static constexpr std::array<HashFirstStep, 256> s_firstSteps = MakeFirstSteps();

static uint32_t HashTwoSteps(uint8_t b0, uint8_t b1) {
    const HashFirstStep& first = s_firstSteps[b0];
    return first.h + (first.mix ^ s_byteTable[b1]);
}
static_assert(HashStep(HashStep(HASH_SEED, 0x9C), 0x3E) ==
              s_firstSteps[0x9C].h + (s_firstSteps[0x9C].mix ^ s_byteTable[0x3E]));

uint32_t HashBytes(const void* bytes, uint32_t count) {
    auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t h = HASH_SEED;
    for (uint32_t i = 0; i < count; ++i)
        h = HashStep(h, p[i]);
    return h;
}

// The key hashes, inlined into the table searches below.
template <class Key>
[[gnu::always_inline]] static inline uint32_t KeyHash(Key key) {
    uint32_t h = HashTwoSteps(static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8));
    for (uint32_t i = 2; i < sizeof(Key); ++i)
        h = HashStep(h, static_cast<uint8_t>(key >> (8 * i)));
    return h;
}

uint32_t HashKeyDword(uint32_t key) {
    return KeyHash(key);
}

uint32_t HashKeyQword(uint64_t key) {
    return KeyHash(key);
}

static HashLink* RecOf(const CHashRaw* table, const void* node) {
    return reinterpret_cast<HashLink*>(reinterpret_cast<uintptr_t>(node) + table->m_hashOffset);
}

static uint32_t SlotLinkOffset(const CHashRaw* table) {
    return table->m_hashOffset + static_cast<uint32_t>(offsetof(HashLink, m_slotLink));
}

CHashRaw::~CHashRaw() {
    HashTableDestroy(this);
}

void HashLinkInit(HashLink* rec) {
    new (rec) HashLink;
}

void HashTableInit(CHashRaw* table, uint32_t hashOffset, uint32_t maxSlotCount) {
    ASSERTMSG(!table->m_slotCount, "!m_slotListArray.Count()");
    ASSERTMSG(!table->m_slotMask, "!m_slotMask");
    table->m_hashOffset = hashOffset;
    table->m_maxSlotCount = maxSlotCount;
    ListSetLinkOffset(&table->m_fullList, hashOffset + static_cast<uint32_t>(offsetof(HashLink, m_fullLink)));
    HashResize(table, HASH_INITIAL_SLOTS);
}

void HashResize(CHashRaw* table, uint32_t count) {
    ASSERT(!(count & (count - 1)));
    ASSERT(count >= 2);
    if (count == table->m_slotCount)
        return;

    // Reset the slot links before the old lists go, so no link points into freed slots.
    ListArrayUnlinkAll(table->m_slotListArray, table->m_slotCount);
    for (uint32_t i = 0; i < table->m_slotCount; ++i)
        table->m_slotListArray[i].~CListRaw();
    MEMFREE(table->m_slotListArray);

    table->m_slotListArray = static_cast<CListRaw*>(MEMALLOC(sizeof(CListRaw) * count, 0));
    table->m_slotCount = count;
    uint32_t slotLinkOffset = SlotLinkOffset(table);
    for (uint32_t i = 0; i < count; ++i) {
        CListRaw* slot = new (&table->m_slotListArray[i]) CListRaw;
        ListSetLinkOffset(slot, slotLinkOffset);
        ASSERTMSG(!ListHead(slot), "!Head()");
    }
    table->m_slotMask = count - 1;

    for (void* node = ListHead(&table->m_fullList); node; node = ListNext(&table->m_fullList, node)) {
        uint32_t slot = RecOf(table, node)->m_hash & table->m_slotMask;
        ListLink(&table->m_slotListArray[slot], node, LIST_LINK_BEFORE, nullptr);
    }
}

void HashAdd(CHashRaw* table, void* node, uint32_t hash) {
    ASSERTMSG(table->m_slotCount, "m_slotListArray.Count()");
    RecOf(table, node)->m_hash = hash;
    uint32_t slot = hash & table->m_slotMask;
    if (table->m_maxSlotCount >= 2 * table->m_slotCount) {
        const CListRaw* list = &table->m_slotListArray[slot];
        uint32_t nodes = 0;
        for (void* n = ListHead(list); n && nodes < HASH_SLOT_FULL; n = ListNext(list, n))
            ++nodes;
        if (nodes >= HASH_SLOT_FULL && HoldsNodesForDoubleSlots(table)) {
            HashResize(table, 2 * table->m_slotCount);
            slot = hash & table->m_slotMask;
        }
    }
    ++table->m_addsSinceCount;
    ListLink(&table->m_fullList, node, LIST_LINK_BEFORE, nullptr);
    ListLink(&table->m_slotListArray[slot], node, LIST_LINK_BEFORE, nullptr);
}

// Walks the slot of hash for the first node with that hash that matches.
template <class Match>
static void* FindInSlot(const CHashRaw* table, uint32_t hash, Match match) {
    if (!table->m_slotCount)
        return nullptr;
    const CListRaw* list = &table->m_slotListArray[hash & table->m_slotMask];
    for (void* node = ListHead(list); node; node = ListNext(list, node)) {
        if (RecOf(table, node)->m_hash == hash && match(node))
            return node;
    }
    return nullptr;
}

template <class Key>
static bool KeyAtStart(const void* node, Key key) {
    Key stored;
    std::memcpy(&stored, node, sizeof(stored));
    return stored == key;
}

void* HashFindDword(const CHashRaw* table, uint32_t key, uint32_t* slot) {
    uint32_t hash = KeyHash(key);
    if (slot)
        *slot = hash & table->m_slotMask;
    return FindInSlot(table, hash, [key](const void* node) { return KeyAtStart(node, key); });
}

void* HashFindQword(const CHashRaw* table, uint64_t key) {
    return FindInSlot(table, KeyHash(key), [key](const void* node) { return KeyAtStart(node, key); });
}

void* HashFindStrI(const CHashRaw* table, const char16_t* str) {
    return FindInSlot(table, StrHashI(str, STR_COUNT_ALL), [str](const void* node) {
        const char16_t* name;
        std::memcpy(&name, static_cast<const uint8_t*>(node) + HASH_STR_KEY_OFFSET, sizeof(name));
        return !StrCmpI(name, str, STR_COUNT_ALL);
    });
}

void* HashFindMaskedDword(const CHashRaw* table, uint32_t key) {
    return FindInSlot(table, key, [key](const void* node) { return KeyAtStart(node, key); });
}

void HashUnlinkNode(HashLink* rec) {
    ListUnlink(&rec->m_fullLink);
    ListUnlink(&rec->m_slotLink);
}

void HashTableDestroy(CHashRaw* table) {
    ListArrayUnlinkAll(table->m_slotListArray, table->m_slotCount);
    for (uint32_t i = 0; i < table->m_slotCount; ++i)
        table->m_slotListArray[i].~CListRaw();
    MEMFREE(table->m_slotListArray);
    table->m_slotListArray = nullptr;
    table->m_slotCount = 0;
    table->m_nodesCounted = 0;
    table->m_addsSinceCount = 0;
    // Cleared too, so that the table can be initialised again.
    table->m_slotMask = 0;
    if (table->m_fullList.m_linkOffset != LINK_OFFSET_UNINIT)
        ListUnlinkAll(&table->m_fullList);
}
