/*
 * Builds and searches two open-addressing hash tables over one token array, one keyed by name and
 * one by value. TokenTableInit must run first, since the lookups take their mask from m_slots and
 * rely on empty slots to end a search. TokenTableMatch and TokenTableFind share Probe and differ
 * in whether text may follow the name; TokenTableGetName walks the value table instead.
 */
#include "Base/Services/TokenTable.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"

TokenTable::~TokenTable() {
    delete[] m_byName;
    delete[] m_byValue;
}

void TokenTableInit(TokenTable* table, uint32_t count, const Token* tokens) {
    ASSERT(count);
    // The smallest power of two that is at least twice the count: 5 tokens need 10 and get 16
    // slots. At least half the slots stay empty, so every probe loop ends.
    uint32_t slots = 1;
    while (slots < 2 * count)
        slots <<= 1;
    uint32_t hashLength = 0xFFFFFFFF;
    // Text that starts with a name is at least as long as the shortest name, so hashing that many
    // characters gives text and name the same hash.
    for (uint32_t i = 0; i < count; ++i)
        hashLength = std::min(hashLength, StrLen(tokens[i].name));
    ASSERTMSG(hashLength >= 1, "m_hashLength");
    delete[] table->m_byName;
    delete[] table->m_byValue;
    table->m_slots = slots;
    table->m_hashLength = hashLength;
    table->m_byName = new TokenTable::NameSlot[slots]();
    table->m_byValue = new TokenTable::ValueSlot[slots]();
    const uint32_t mask = slots - 1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t hash = StrHashI(tokens[i].name, hashLength);
        uint32_t slot = hash & mask;
        // Tokens go in by array order and a collision moves to the next slot, so a probe meets the
        // earlier of two equal hashes first.
        while (table->m_byName[slot].name)
            slot = (slot + 1) & mask;
        table->m_byName[slot] = {tokens[i].name, tokens[i].value, hash, StrLen(tokens[i].name)};
        // The value is its own hash; with 16 slots, -1 starts at slot 15. When a value occurs
        // twice, its first name is the one found.
        slot = static_cast<uint32_t>(tokens[i].value) & mask;
        while (table->m_byValue[slot].name)
            slot = (slot + 1) & mask;
        table->m_byValue[slot] = {tokens[i].name, tokens[i].value};
    }
}

namespace {

// Probes for text's hash; whole: the name must be all of the text.
const TokenTable::NameSlot* Probe(const TokenTable* table, const char16_t* text, bool whole) {
    const uint32_t mask = table->m_slots - 1;
    const uint32_t hash = StrHashI(text, table->m_hashLength);
    for (uint32_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const TokenTable::NameSlot& entry = table->m_byName[slot];
        if (!entry.name)
            return nullptr;
        // Equal hashes only cover the leading characters, so the name is compared over its full
        // length.
        if (entry.hash != hash || StrCmpI(entry.name, text, entry.length))
            continue;
        if (!whole || !text[entry.length])
            return &entry;
    }
}

}  // namespace

bool TokenTableMatch(const TokenTable* table, const char16_t** text, int32_t* value) {
    const TokenTable::NameSlot* entry = Probe(table, *text, false);
    *value = entry ? entry->value : -1;
    if (entry)
        *text += entry->length;
    return entry != nullptr;
}

bool TokenTableFind(const TokenTable* table, const char16_t* text, int32_t* value) {
    const TokenTable::NameSlot* entry = Probe(table, text, true);
    *value = entry ? entry->value : -1;
    return entry != nullptr;
}

const char16_t* TokenTableGetName(const TokenTable* table, int32_t value) {
    const uint32_t mask = table->m_slots - 1;
    for (uint32_t slot = static_cast<uint32_t>(value) & mask;; slot = (slot + 1) & mask) {
        const TokenTable::ValueSlot& entry = table->m_byValue[slot];
        // An empty slot holds a null name, so the same return also reports a value that is not in
        // the table.
        if (!entry.name || entry.value == value)
            return entry.name;
    }
}
