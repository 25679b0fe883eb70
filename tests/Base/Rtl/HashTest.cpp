/*
 * Tests the byte hash, its fixed-width key variants and a hash table that links caller-owned nodes
 * through a link embedded in them. A node sits in a full list, which gives the iteration order,
 * and in one slot list, chosen by its hash and the slot mask. The caller supplies the hash when
 * adding, and a finder computes it again from the key, so both sides must use the same function.
 * The later tests cover slot growth under colliding keys, resizing, destruction and reuse.
 */
#include "Base/Rtl/Hash.h"

#include "Base/Rtl/Str.h"
#include "Support/Fatal.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace HashTest_cpp {

namespace {

// The table finds `rec` through the offset given at construction. The node has to stay at its
// address while linked, because its neighbours point into it.
struct Entry {
    uint32_t key;
    HashLink rec;
};

struct QEntry {
    uint64_t key;
    HashLink rec;
};

struct NamedEntry {
    void* first;  // the name pointer lives in the second word
    const char16_t* name;
    HashLink rec;
};

using EntryTable = THashTable<Entry>;

std::vector<uint32_t> Keys(const EntryTable& table) {
    std::vector<uint32_t> keys;
    for (Entry* e = table.Head(); e; e = table.Next(e))
        keys.push_back(e->key);
    return keys;
}

// Counts by walking the slot's list; `slot` must be below `m_slotCount`.
uint32_t SlotLength(const CHashRaw& table, uint32_t slot) {
    uint32_t n = 0;
    for (void* node = ListHead(&table.m_slotListArray[slot]); node; node = ListNext(&table.m_slotListArray[slot], node))
        ++n;
    return n;
}

}  // namespace

TEST(HashKeys, ByteHashOfKeysInMemoryOrder) {
    EXPECT_EQ(HashBytes(nullptr, 0), 0x325D1EAEu);
    const uint32_t dwords[] = {0, 1, 0x12345678, 0xFFFFFFFF};
    for (uint32_t key : dwords)
        EXPECT_EQ(HashKeyDword(key), HashBytes(&key, 4)) << key;
    const uint64_t qwords[] = {0, 0x0123456789ABCDEFull, ~0ull};
    for (uint64_t key : qwords)
        EXPECT_EQ(HashKeyQword(key), HashBytes(&key, 8)) << key;
    // These keys hold the same four bytes in a different order, so a hash that ignored byte
    // positions would fail here.
    EXPECT_NE(HashKeyDword(1), HashKeyDword(0x01000000));
    // Every pair of first and second bytes, against the byte-by-byte hash.
    uint32_t mismatches = 0;
    // `low` runs through all 65536 values of the low half, and a multiple of it varies the upper
    // half: 1 gives 0x9E370001.
    for (uint32_t low = 0; low < 0x10000; ++low) {
        const uint32_t dword = low | (low * 0x9E37u) << 16;
        const uint64_t qword = (uint64_t{dword} << 32 | dword) * 0x9E3779B97F4A7C15ull;
        // The multiplication scrambles the low 16 bits, so they are replaced with `low` to make
        // sure every pair occurs in the 64-bit keys too.
        const uint64_t qwordLow = (qword & ~0xFFFFull) | low;
        // Mismatches are summed so that 131072 comparisons end in one expectation, not in a flood
        // of failures.
        mismatches += HashKeyDword(dword) != HashBytes(&dword, 4);
        mismatches += HashKeyQword(qwordLow) != HashBytes(&qwordLow, 8);
    }
    EXPECT_EQ(mismatches, 0u);

    EXPECT_EQ(HASH_BYTE_TABLE[0], 0x2EB3C21Du);
    EXPECT_EQ(HASH_BYTE_TABLE[1], 0xA6F1D482u);
    EXPECT_EQ(HASH_BYTE_TABLE[254], 0x37AB9607u);
    EXPECT_EQ(HASH_BYTE_TABLE[255], 0xFE23282Bu);
    std::vector<uint32_t> words(HASH_BYTE_TABLE.begin(), HASH_BYTE_TABLE.end());
    // Sorting brings equal words next to each other, so one adjacent search finds any duplicate.
    std::sort(words.begin(), words.end());
    EXPECT_EQ(std::adjacent_find(words.begin(), words.end()), words.end()) << "table words must differ";
    // Pinned: the table may never change once hashes are in use.
    EXPECT_EQ(HashBytes("Kesterun", 8), 0x88AC81B7u);
}

TEST(HashTable, FindsByEachKindOfKeyAndIteratesInInsertionOrder) {
    std::vector<Entry> entries(40);
    EntryTable table(offsetof(Entry, rec));
    for (uint32_t i = 0; i < entries.size(); ++i) {
        entries[i].key = i * 7919;
        table.Add(&entries[i], HashKeyDword(entries[i].key));
    }
    EXPECT_GT(table.m_slotCount, 8u);  // forty nodes overflow eight slots
    for (Entry& e : entries) {
        // The start value is no valid slot, so a finder that failed to store the slot would be
        // noticed.
        uint32_t slot = ~0u;
        EXPECT_EQ(table.FindDword(e.key, &slot), &e);
        EXPECT_EQ(slot, HashKeyDword(e.key) & table.m_slotMask);
    }
    EXPECT_EQ(table.FindDword(5), nullptr);
    std::vector<uint32_t> expected;
    for (Entry& e : entries)
        expected.push_back(e.key);
    EXPECT_EQ(Keys(table), expected);

    table.Unlink(&entries[3]);
    EXPECT_EQ(table.FindDword(entries[3].key), nullptr);
    EXPECT_EQ(Keys(table).size(), 39u);

    // Both keys have 1 as their low half, so a lookup that compared only 32 bits could return the
    // wrong node. The absent key tried last shares its high half with the first entry.
    QEntry q[2] = {{0x100000001ull, {}}, {0x1ull, {}}};
    THashTable<QEntry> qtable(offsetof(QEntry, rec));
    for (QEntry& e : q)
        qtable.Add(&e, HashKeyQword(e.key));
    EXPECT_EQ(qtable.FindQword(0x1ull), &q[1]);
    EXPECT_EQ(qtable.FindQword(0x100000001ull), &q[0]);
    EXPECT_EQ(qtable.FindQword(0x100000000ull), nullptr);

    NamedEntry named[2] = {{nullptr, u"Data/Map.dat", {}}, {nullptr, u"Log.txt", {}}};
    THashTable<NamedEntry> ntable(offsetof(NamedEntry, rec));
    // The hash has to ignore case as the lookup does; otherwise a name in other case would be
    // sought in the wrong slot.
    for (NamedEntry& e : named)
        ntable.Add(&e, StrHashI(e.name, STR_COUNT_ALL));
    EXPECT_EQ(ntable.FindStrI(u"DATA/map.DAT"), &named[0]);
    EXPECT_EQ(ntable.FindStrI(u"log.txt"), &named[1]);
    EXPECT_EQ(ntable.FindStrI(u"Log.tx"), nullptr);

    // Keys that are their own hash.
    Entry masked[2] = {{0x1234, {}}, {0x1234 + 8, {}}};  // same slot
    EntryTable mtable(offsetof(Entry, rec));
    for (Entry& e : masked)
        mtable.Add(&e, e.key);
    // With eight slots the mask is 7, and 0x1234, 0x123C and 0x1244 all give slot 4. Only the key
    // comparison tells the two nodes apart, and the third lookup walks the whole chain before
    // returning null.
    EXPECT_EQ(mtable.FindMaskedDword(0x123C), &masked[1]);
    EXPECT_EQ(mtable.FindMaskedDword(0x1234), &masked[0]);
    EXPECT_EQ(mtable.FindMaskedDword(0x1244), nullptr);
}

TEST(HashTable, SlotsDoubleOnlyWhileASlotOverflowsWithinTheLimit) {
    struct Case {
        uint32_t limit, adds, slotsAfter;
    };
    // Every hash lands in slot 3 of 8.
    const Case cases[] = {{16, 4, 8}, {16, 5, 16}, {8, 6, 8}};
    // Four nodes in a slot are tolerated and the fifth doubles the slots to 16. With a limit of 8,
    // even six nodes cause no growth.
    for (const Case& c : cases) {
        std::vector<Entry> entries(c.adds);
        EntryTable table(offsetof(Entry, rec), c.limit);
        EXPECT_EQ(table.m_slotCount, 8u);
        for (uint32_t i = 0; i < c.adds; ++i) {
            entries[i].key = i;
            // The hashes are 3, 11, 19, 27 and so on. After a doubling to 16 slots they alternate
            // between slots 3 and 11, so five nodes split into three and two.
            table.Add(&entries[i], 3 + 8 * i);
        }
        EXPECT_EQ(table.m_slotCount, c.slotsAfter) << c.limit << " " << c.adds;
        // Summing all slot lists shows that redistribution neither dropped a node nor linked one
        // twice.
        uint32_t total = 0;
        for (uint32_t s = 0; s < table.m_slotCount; ++s)
            total += SlotLength(table, s);
        EXPECT_EQ(total, c.adds);
    }
}

TEST(HashTable, CollidingHashesCannotInflateTheSlots) {
    // Hashes that share their low 24 bits all land in one slot: each add into it asks
    // for a doubling. The slots stay within a few times the nodes; spread keys still
    // get short slot lists.
    constexpr uint32_t adds = 2000;
    for (bool colliding : {true, false}) {
        std::vector<Entry> entries(adds);
        EntryTable table(offsetof(Entry, rec));
        for (uint32_t i = 0; i < adds; ++i) {
            entries[i].key = i;
            // The shift drops all but the low eight bits of `i`, so the 2000 colliding adds
            // produce only 256 distinct hashes, all with 0x5A in the low 24 bits.
            table.Add(&entries[i], colliding ? (i << 24) | 0x5A : HashKeyDword(i));
        }
        EXPECT_LE(table.m_slotCount, 4 * adds) << colliding;
        uint32_t total = 0, longest = 0;
        for (uint32_t s = 0; s < table.m_slotCount; ++s) {
            total += SlotLength(table, s);
            longest = std::max(longest, SlotLength(table, s));
        }
        EXPECT_EQ(total, adds);
        // The lower bound is 2000 / 256 = 7 in integer division.
        if (colliding)
            EXPECT_GE(longest, adds / 256) << "the colliding keys share few slots";
        else
            EXPECT_LE(longest, 8u);
        // Only the spread keys can be looked up: the colliding nodes were added under a hash that
        // `FindDword` would not compute from their keys.
        for (uint32_t i = 0; !colliding && i < adds; i += 97)
            EXPECT_EQ(table.FindDword(i), &entries[i]);
    }
}

TEST(HashTable, CollidingNodesThatComeAndGoKeepTheSlotsFew) {
    // A table that lives for the process (the frames' relations) sees its nodes unlinked
    // and new ones added again and again; colliding adds must not grow it past the nodes
    // it holds at a time.
    std::vector<Entry> entries(8);
    EntryTable table(offsetof(Entry, rec));
    // There are 40000 adds in total but never more than eight nodes at once, so the bound below is
    // 32 slots.
    for (uint32_t round = 0; round < 5000; ++round) {
        for (uint32_t i = 0; i < entries.size(); ++i) {
            entries[i].key = i;
            table.Add(&entries[i], (i << 24) | 0x5A);
        }
        for (Entry& e : entries)
            table.Unlink(&e);
    }
    EXPECT_LE(table.m_slotCount, 4 * entries.size());
    // Spread keys still double it while they fill it.
    std::vector<Entry> spread(2000);
    for (uint32_t i = 0; i < spread.size(); ++i) {
        spread[i].key = i;
        table.Add(&spread[i], HashKeyDword(i));
    }
    uint32_t longest = 0;
    for (uint32_t s = 0; s < table.m_slotCount; ++s)
        longest = std::max(longest, SlotLength(table, s));
    EXPECT_LE(longest, 8u);
    EXPECT_LE(table.m_slotCount, 4 * spread.size());
}

TEST(HashTable, ResizeRedistributesWithoutReorderingTheFullList) {
    std::vector<Entry> entries(12);
    EntryTable table(offsetof(Entry, rec));
    for (uint32_t i = 0; i < entries.size(); ++i) {
        entries[i].key = 100 + i;
        table.Add(&entries[i], HashKeyDword(entries[i].key));
    }
    std::vector<uint32_t> order = Keys(table);
    // The sequence shrinks, grows, shrinks again and finally asks for the size already in place.
    // Twelve nodes in two slots are allowed, since an explicit resize does not depend on the load.
    const uint32_t counts[] = {2, 64, 4, 4};
    for (uint32_t count : counts) {
        HashResize(&table, count);
        EXPECT_EQ(table.m_slotCount, count);
        EXPECT_EQ(table.m_slotMask, count - 1);
        EXPECT_EQ(Keys(table), order);
        for (Entry& e : entries)
            EXPECT_EQ(table.FindDword(e.key), &e);
    }
    // The mask is `count - 1`, which selects slots evenly only for a power of two: 12 & 11 is 8,
    // so 12 is refused. A count of 1 passes that test and needs the separate minimum.
    EXPECT_FATAL(HashResize(&table, 12), "!(count & (count - 1))");
    EXPECT_FATAL(HashResize(&table, 1), "count >= 2");
    EXPECT_FATAL(HashTableInit(&table, offsetof(Entry, rec), 16), "!m_slotListArray.Count()");

    // A table whose slots are gone but whose mask is not is not a fresh table either.
    CHashRaw stale;
    stale.m_slotMask = 7;
    EXPECT_FATAL(HashTableInit(&stale, offsetof(Entry, rec), 16), "!m_slotMask");
    // Puts the table back into its constructed state before its destructor runs.
    stale.m_slotMask = 0;
}

TEST(HashTable, DestroyUnlinksNodesAndAllowsANewStart) {
    Entry entries[3] = {{1, {}}, {2, {}}, {3, {}}};
    EntryTable table(offsetof(Entry, rec));
    for (Entry& e : entries)
        table.Add(&e, HashKeyDword(e.key));
    // Destroying the table leaves the nodes themselves alone and only resets their links. Lookups
    // then return null, but adding is fatal until the table is initialized again.
    HashTableDestroy(&table);
    EXPECT_EQ(table.Head(), nullptr);
    EXPECT_EQ(table.FindDword(1), nullptr);
    for (Entry& e : entries) {
        EXPECT_FALSE(e.rec.m_fullLink.IsLinked());
        EXPECT_FALSE(e.rec.m_slotLink.IsLinked());
    }
    EXPECT_FATAL(table.Add(&entries[0], 1), "m_slotListArray.Count()");

    HashTableInit(&table, offsetof(Entry, rec), 16);
    table.Add(&entries[2], HashKeyDword(3));
    EXPECT_EQ(table.FindDword(3), &entries[2]);
    EXPECT_EQ(Keys(table), (std::vector<uint32_t>{3}));

    // A record made in raw memory is put into the unlinked state first.
    alignas(Entry) unsigned char raw[sizeof(Entry)];
    // The fill puts nonsense into both links, so `HashLinkInit` must overwrite them without
    // following them.
    std::memset(raw, 0xCD, sizeof(raw));
    auto* fresh = reinterpret_cast<Entry*>(raw);
    HashLinkInit(&fresh->rec);
    fresh->key = 9;
    table.Add(fresh, HashKeyDword(9));
    EXPECT_EQ(Keys(table), (std::vector<uint32_t>{3, 9}));
    // No destructor runs for an object in a raw buffer, so nothing else would take this node out
    // of the table before the buffer goes away.
    table.Unlink(fresh);
}

}  // namespace HashTest_cpp
