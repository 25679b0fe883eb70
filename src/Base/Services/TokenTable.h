// Token tables: find keywords at the start of text (chat commands, mark-up tags, the
// message of the day) and the name of a value. Names compare ignoring ASCII case. The
// table hashes only the first m_hashLength characters (the length of the shortest name),
// so among names that share them the one earlier in the token array wins, even where a
// longer one would also match. The table keeps the caller's name pointers.
#pragma once

#include <cstdint>

struct Token {
    const char16_t* name;
    int32_t value;
};

class TokenTable {
public:
    TokenTable() = default;
    ~TokenTable();
    TokenTable(const TokenTable&) = delete;
    TokenTable& operator=(const TokenTable&) = delete;

    struct NameSlot {
        const char16_t* name;
        int32_t value;
        uint32_t hash;
        uint32_t length;
    };
    struct ValueSlot {
        const char16_t* name;
        int32_t value;
    };
    uint32_t m_slots = 0;  // a power of two, at least twice the tokens
    uint32_t m_hashLength = 0;
    NameSlot* m_byName = nullptr;
    ValueSlot* m_byValue = nullptr;
};

// Builds both tables from count (non-zero) tokens.
void TokenTableInit(TokenTable* table, uint32_t count, const Token* tokens);
// Matches a name at the start of *text: moves *text past it and sets *value; else
// *value = -1 and false.
bool TokenTableMatch(const TokenTable* table, const char16_t** text, int32_t* value);
// The value of the name that equals the whole text; else *value = -1 and false.
bool TokenTableFind(const TokenTable* table, const char16_t* text, int32_t* value);
// The name of a value, or null.
const char16_t* TokenTableGetName(const TokenTable* table, int32_t value);
