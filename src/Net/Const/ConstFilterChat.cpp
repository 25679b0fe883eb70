/*
 * Masks listed words in chat text by following several candidate matches at once through a trie.
 * Build turns a word list into a flat node array, at compile time for the built-in words and at
 * run time for a caller's. ConstFilterChatTrie then folds the text with Normalise, starts a cursor
 * at each character that is not a space, and steps all active cursors with Find. Matching reads
 * only the folded copy and masking writes only the original, so the two must keep the same
 * indices.
 */
#include "Net/Const/ConstFilterChat.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

namespace IFilterChat {

// Orders by UTF-16 code unit. The terminator is the lowest value, so a word sorts before longer
// words that begin with it, and Build relies on that to find a word's end at the front of its
// group.
constexpr int Compare(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (!*a)
            return 0;
    }
}

// A node whose children are still to be made: the words order[lo] to order[hi - 1] share its first
// depth characters.
struct BuildItem {
    uint32_t lo, hi, depth;
    int32_t node;  // -1: the root
};

// Breadth first, so that every node's children lie side by side and the root's come first.
// The caller gives the scratch: order (count entries) and queue (maxNodes + 1 entries), so
// the same code builds the built-in table at compile time and a caller's at run time.
constexpr uint32_t Build(const ConstFilterWord* words, uint32_t count, uint32_t* order, BuildItem* queue,
                         ConstFilterNode* nodes, uint32_t maxNodes, uint16_t* rootCount) {
    // Insertion sort: word lists are short, and it needs nothing the compile-time
    // evaluation of every compiler accepts.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t j = i;
        for (; j > 0 && Compare(words[order[j - 1]].text, words[i].text) > 0; --j)
            order[j] = order[j - 1];
        order[j] = i;
    }
    uint32_t queued = 0;
    // The root takes one entry and each node adds one, hence the scratch size of maxNodes + 1.
    queue[queued++] = {0, count, 0, -1};
    uint32_t used = 0;
    *rootCount = 0;
    for (uint32_t head = 0; head < queued; ++head) {
        const BuildItem item = queue[head];
        const uint32_t first = used;
        uint32_t i = item.lo;
        while (i < item.hi) {
            const char16_t* word = words[order[i]].text;
            const char16_t ch = word[item.depth];
            if (!ch) {  // ends at the parent, which carries its actions
                ++i;
                continue;
            }
            // Words i to j - 1 share the character at this depth and become one node. With "ass"
            // and "asshole", nodes 0 to 2 are a, s, s and hold both words; node 2 takes the
            // actions of "ass". At depth 3 "ass" has ended and is skipped, and "asshole" alone
            // adds h as node 3.
            uint32_t j = i + 1;
            while (j < item.hi && words[order[j]].text[item.depth] == ch)
                ++j;
            if (used == maxNodes)
                return 0;
            ConstFilterNode node{ch, 0, 0, {0, 0, 0}, 0};
            // Sorted shorter first: a word ending here leads its group.
            if (!word[item.depth + 1])
                for (uint32_t level = 0; level < FILTER_LEVELS; ++level)
                    node.action[level] = words[order[i]].action[level];
            nodes[used] = node;
            queue[queued++] = {i, j, item.depth + 1, (int32_t)used};
            ++used;
            i = j;
        }
        if (item.node < 0) {
            *rootCount = (uint16_t)(used - first);
        } else {
            // Both fields are 16 bits wide, which is why ConstFilterBuildTrie caps maxNodes at
            // 0xFFFF. A leaf gets childCount 0, so its firstChild is not used.
            nodes[item.node].firstChild = (uint16_t)first;
            nodes[item.node].childCount = (uint16_t)(used - first);
        }
    }
    return used;
}

// The built-in words: level 1 masks the worst, level 3 the most. Short words that stand
// inside harmless ones match only as whole words.
constexpr ConstFilterWord s_words[] = {
    {u"fuck", {2, 2, 2}},     {u"cunt", {2, 2, 2}},    {u"shit", {1, 1, 1}},     {u"bitch", {1, 1, 1}},
    {u"asshole", {1, 1, 1}},  {u"slut", {1, 1, 1}},    {u"whore", {1, 1, 1}},    {u"motherfucker", {2, 2, 2}},
    {u"bastard", {0, 1, 1}},  {u"dick", {0, 4, 4}},    {u"cock", {0, 4, 4}},     {u"piss", {0, 3, 3}},
    {u"wanker", {0, 1, 1}},   {u"twat", {0, 4, 4}},    {u"damn", {0, 0, 4}},     {u"crap", {0, 0, 4}},
    {u"ass", {0, 0, 4}},      {u"bollocks", {0, 1, 1}}, {u"\u304f\u305d", {0, 1, 1}},
    {u"\u3061\u304f\u3057\u3087\u3046", {0, 1, 1}},
};

constexpr uint32_t BUILT_IN_WORDS = (uint32_t)std::size(s_words);
constexpr uint32_t BUILT_IN_MAX_NODES = 256;

struct BuiltIn {
    std::array<ConstFilterNode, BUILT_IN_MAX_NODES> nodes;
    uint32_t count;
    uint16_t rootCount;
};
constexpr BuiltIn BuildBuiltIn() {
    BuiltIn built{};
    std::array<uint32_t, BUILT_IN_WORDS> order{};
    std::array<BuildItem, BUILT_IN_MAX_NODES + 1> queue{};
    built.count = Build(s_words, BUILT_IN_WORDS, order.data(), queue.data(), built.nodes.data(), BUILT_IN_MAX_NODES,
                        &built.rootCount);
    return built;
}
constexpr BuiltIn s_builtIn = BuildBuiltIn();
static_assert(s_builtIn.count > 0, "the built-in words outgrow their node table");
constexpr ConstFilterTrie s_trie = {s_builtIn.nodes.data(), s_builtIn.count, s_builtIn.rootCount};

// Half-width katakana U+FF66..U+FF9F as hiragana, less U+3041.
constexpr char16_t s_halfWidthKana[58] = {
    0x3092, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3083, 0x3085, 0x3087, 0x3063, 0x30FC, 0x3042,
    0x3044, 0x3046, 0x3048, 0x304A, 0x304B, 0x304D, 0x304F, 0x3051, 0x3053, 0x3055, 0x3057, 0x3059,
    0x305B, 0x305D, 0x305F, 0x3061, 0x3064, 0x3066, 0x3068, 0x306A, 0x306B, 0x306C, 0x306D, 0x306E,
    0x306F, 0x3072, 0x3075, 0x3078, 0x307B, 0x307E, 0x307F, 0x3080, 0x3081, 0x3082, 0x3084, 0x3086,
    0x3088, 0x3089, 0x308A, 0x308B, 0x308C, 0x308D, 0x308F, 0x3093, 0x309B, 0x309C,
};
// The largest entry, 0x30FC, gives 0xBB, so each offset fits a byte. That long vowel mark is not
// hiragana, but Normalise leaves its full-width form unchanged too, so both widths still compare
// equal.
constexpr uint8_t HalfWidthOffset(uint32_t i) {
    return (uint8_t)(s_halfWidthKana[i] - 0x3041);
}
constexpr std::array<uint8_t, 58> MakeOffsets() {
    std::array<uint8_t, 58> offsets{};
    for (uint32_t i = 0; i < 58; ++i)
        offsets[i] = HalfWidthOffset(i);
    return offsets;
}
constexpr std::array<uint8_t, 58> s_halfWidthOffsets = MakeOffsets();
static_assert(s_halfWidthOffsets[0x71 - 0x66] == 1, "half-width A is hiragana A");

// Maps one character to one character, which keeps text and copy aligned. Full-width forms are
// folded first so that the result still passes the later tests: 0xFF21 becomes 0x41 and then 'a',
// while 0xFF01 becomes '!' and then a space. Digits and characters below 0x20 stay as they are.
constexpr char16_t Normalise(char16_t ch) {
    if (ch >= 0xFF01 && ch <= 0xFF5E)
        ch = (char16_t)(ch - 0xFEE0);
    if (ch >= u'A' && ch <= u'Z')
        return (char16_t)(ch + 0x20);
    if (ch <= 0xFF) {
        if ((ch >= 0x20 && ch <= 0x2F) || (ch >= 0x3A && ch <= 0x40) || (ch >= 0x5B && ch <= 0x60) ||
            (ch >= 0x7B && ch <= 0xBF))
            return u' ';
        return ch;
    }
    if ((ch >= 0x3000 && ch <= 0x301F) || (ch >= 0x2010 && ch <= 0x2670) || (ch >= 0xFF61 && ch <= 0xFF65))
        return u' ';
    if (ch >= 0x30A1 && ch <= 0x30F6)
        return (char16_t)(ch - 0x60);
    if (ch >= 0xFF66 && ch <= 0xFF9F)
        return (char16_t)(0x3041 + s_halfWidthOffsets[ch - 0xFF66]);
    return ch;
}
static_assert(Normalise(0xFF21) == u'a' && Normalise(0x30A2) == 0x3042 && Normalise(0xFF71) == 0x3042);

// One candidate match, from its first character to the trie node reached so far. It has found a
// word only when end is greater than start.
struct Cursor {
    bool active;
    bool wordStart;    // the match began a word
    bool spanned;      // a space lies inside the match
    uint32_t start;
    uint32_t end;      // just past the longest match so far; start when none
    uint32_t first;    // the current node's children
    uint32_t count;
};

// Skips whatever was folded to a space, so a match over "ab c" becomes "-- -" and punctuation
// inside it survives.
void Mask(char16_t* text, const char16_t* norm, const Cursor& cursor) {
    for (uint32_t i = cursor.start; i < cursor.end; ++i)
        if (norm[i] != u' ')
            text[i] = u'-';
}

// The binary search needs siblings in ascending order of ch, which the sort in Build provides. A
// leaf has count 0, giving an empty range and null, and that ends the cursor.
const ConstFilterNode* Find(const ConstFilterTrie* trie, uint32_t first, uint32_t count, char16_t ch) {
    const ConstFilterNode* lo = trie->nodes + first;
    const ConstFilterNode* hi = lo + count;
    const ConstFilterNode* at =
        std::lower_bound(lo, hi, ch, [](const ConstFilterNode& node, char16_t c) { return node.ch < c; });
    return at != hi && at->ch == ch ? at : nullptr;
}

}  // namespace IFilterChat

uint32_t ConstFilterBuildTrie(const ConstFilterWord* words, uint32_t count, ConstFilterNode* nodes,
                              uint32_t maxNodes, uint16_t* rootCount) {
    if (maxNodes > 0xFFFF)
        maxNodes = 0xFFFF;
    std::vector<uint32_t> order(count);
    std::vector<IFilterChat::BuildItem> queue(maxNodes + 1);
    return IFilterChat::Build(words, count, order.data(), queue.data(), nodes, maxNodes, rootCount);
}

const ConstFilterTrie* ConstFilterGetTrie() {
    return &IFilterChat::s_trie;
}

void ConstFilterChat(char16_t* text, uint32_t level) {
    ConstFilterChatTrie(&IFilterChat::s_trie, text, level);
}

void ConstFilterChatTrie(const ConstFilterTrie* trie, char16_t* text, uint32_t level) {
    if (level < 1 || level > FILTER_LEVELS || !text)
        return;
    const uint32_t action = level - 1;
    uint32_t length = 0;
    while (text[length])
        ++length;
    // The extra terminator lets the whole-word test read norm[i + 1] at the last character.
    std::vector<char16_t> norm(length + 1);
    for (uint32_t i = 0; i < length; ++i)
        norm[i] = IFilterChat::Normalise(text[i]);
    norm[length] = 0;

    // Each character that is not a space takes the next slot, so a cursor sees at most 17 such
    // characters before it is replaced. A longer word could not complete; the longest built-in one
    // has 12.
    IFilterChat::Cursor ring[FILTER_CURSORS] = {};
    uint32_t next = 0;
    bool wordStart = true;
    // The pass at i == length finds no node for any cursor, which flushes the matches still held
    // when the text ends.
    for (uint32_t i = 0; i <= length; ++i) {
        const char16_t ch = norm[i];
        if (i < length && ch == u' ') {
            wordStart = true;
            // Cursors stay where they are in the trie across a space; only the flag changes, and
            // the actions decide later whether it matters.
            for (IFilterChat::Cursor& cursor : ring)
                cursor.spanned = true;
            continue;
        }
        // The slot goes to the new candidate; a match its old cursor already found still
        // counts (dropping it would let a word through at the end of a long text).
        IFilterChat::Cursor& slot = ring[next];
        next = (next + 1) % FILTER_CURSORS;
        if (slot.active && slot.end > slot.start)
            IFilterChat::Mask(text, norm.data(), slot);
        // The new cursor starts at the root's children with end equal to start, and the loop below
        // tests it against this same character.
        slot = IFilterChat::Cursor{true, wordStart, false, i, i, 0, trie->rootCount};
        wordStart = false;
        for (IFilterChat::Cursor& cursor : ring) {
            if (!cursor.active)
                continue;
            const ConstFilterNode* node = i < length ? IFilterChat::Find(trie, cursor.first, cursor.count, ch) : nullptr;
            if (!node) {
                if (cursor.end > cursor.start)
                    IFilterChat::Mask(text, norm.data(), cursor);
                cursor.active = false;
                continue;
            }
            cursor.first = node->firstChild;
            cursor.count = node->childCount;
            bool match = false;
            switch (node->action[action]) {
                case FILTER_ACTION_IN_WORD: match = !cursor.spanned; break;
                case FILTER_ACTION_ANYWHERE: match = true; break;
                case FILTER_ACTION_WORD_START: match = cursor.wordStart && !cursor.spanned; break;
                case FILTER_ACTION_WHOLE_WORD:
                    // At level 3 "crap!" matches, because '!' was folded to a space. In "scrap"
                    // the cursor at 'c' did not begin a word, so nothing is masked.
                    match = cursor.wordStart && !cursor.spanned && (norm[i + 1] == u' ' || !norm[i + 1]);
                    break;
                default: break;
            }
            // A later, longer match overwrites end, and a failed continuation keeps the earlier
            // one. In "ass hole" at level 3 end becomes 3; the cursor goes on through "hole", but
            // that word's action refuses the space, so the result is "--- hole".
            if (match)
                cursor.end = i + 1;
        }
    }
}
