// The chat filter: masks offensive words in chat text with '-' at one of three levels.
// Words live in a trie whose nodes list their children sorted by character; each node
// says, per level, whether a word ends there and under which condition it matches.
// Matching runs on a normalised copy (full-width forms and upper case folded, punctuation
// as spaces, katakana as hiragana), so variants of a word are caught; spaces are skipped,
// so words spelt out across spaces are caught where their action allows it.
#pragma once

#include <cstddef>
#include <cstdint>

// What a word ending at a node does at one level.
inline constexpr uint8_t FILTER_ACTION_NONE = 0;
inline constexpr uint8_t FILTER_ACTION_IN_WORD = 1;     // no space inside the match
inline constexpr uint8_t FILTER_ACTION_ANYWHERE = 2;    // spaces inside the match too
inline constexpr uint8_t FILTER_ACTION_WORD_START = 3;  // starts a word, no space inside
inline constexpr uint8_t FILTER_ACTION_WHOLE_WORD = 4;  // as 3 and followed by a space or the end
inline constexpr uint32_t FILTER_LEVELS = 3;
// Candidate matches followed at once; a new one takes the oldest one's place.
inline constexpr uint32_t FILTER_CURSORS = 17;

// One trie node (10 bytes).
#pragma pack(push, 1)
struct ConstFilterNode {
    uint16_t ch;
    uint16_t firstChild;
    uint16_t childCount;
    uint8_t action[FILTER_LEVELS];  // levels 1..3
    uint8_t spare;
};
#pragma pack(pop)
static_assert(sizeof(ConstFilterNode) == 10 && offsetof(ConstFilterNode, action) == 6);

// A trie: the root's children are nodes 0 .. rootCount-1.
struct ConstFilterTrie {
    const ConstFilterNode* nodes;
    uint32_t nodeCount;
    uint16_t rootCount;
};

// A word a trie is built from, in normalised form (lower case, hiragana), with its actions.
struct ConstFilterWord {
    const char16_t* text;
    uint8_t action[FILTER_LEVELS];
};

// Masks text in place at level 1..3 with the built-in words; other levels leave it alone.
void ConstFilterChat(char16_t* text, uint32_t level);
// The same with the given trie.
void ConstFilterChatTrie(const ConstFilterTrie* trie, char16_t* text, uint32_t level);
// The built-in trie.
const ConstFilterTrie* ConstFilterGetTrie();
// Builds a trie of count distinct, non-empty words (in any order) into nodes; returns
// the nodes used, 0 when maxNodes (at most 65,535) is too small.
uint32_t ConstFilterBuildTrie(const ConstFilterWord* words, uint32_t count, ConstFilterNode* nodes,
                              uint32_t maxNodes, uint16_t* rootCount);
