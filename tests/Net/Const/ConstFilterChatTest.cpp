// The chat filter over a test trie: levels, the match conditions of the actions, the
// normalised forms that still match, the ring of candidate matches; and the trie builder
// and the built-in words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Net/Const/ConstFilterChat.h"
#include "Support/TempFolder.h"

namespace ConstFilterChatTest_cpp {

namespace {

// Each word carries one action for each of the levels 1 to 3, so level n uses entry n-1, and 0
// leaves the word alone at that level. The actions are 1 for inside one word, 2 for anywhere, 3
// for a word's start and 4 for whole words.
const ConstFilterWord s_testWords[] = {
    {u"darn", {0, 1, 1}},                // levels 2 and 3 only
    {u"heck", {4, 4, 4}},                // whole words
    {u"poo", {2, 2, 2}},                 // anywhere, across spaces
    {u"boo", {3, 3, 3}},                 // at a word's start
    {u"rat", {1, 1, 1}},                 // inside one word
    {u"\u3042\u307b", {1, 1, 1}},        // hiragana
    {u"abcdefghijklmnopq", {1, 1, 1}},   // 17 letters: as long as the ring follows
    {u"zyxwvutsrqponmlkji", {1, 1, 1}},  // 18 letters: one too many
};

class ConstFilterChatTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Roomy for this table: its words have 54 letters together, so they need at most 54 nodes
        // even with no shared prefix.
        m_nodes.resize(256);
        const uint32_t used = ConstFilterBuildTrie(s_testWords, std::size(s_testWords), m_nodes.data(),
                                                   (uint32_t)m_nodes.size(), &m_trie.rootCount);
        ASSERT_GT(used, 0u);
        // The trie borrows the vector's storage, so m_nodes must not be resized after this.
        m_trie.nodes = m_nodes.data();
        m_trie.nodeCount = used;
    }
    std::u16string Filter(std::u16string text, uint32_t level) {
        // Masks the by-value copy in place; the caller's text stays as it was and the length does
        // not change.
        ConstFilterChatTrie(&m_trie, text.data(), level);
        return text;
    }

    std::vector<ConstFilterNode> m_nodes;
    ConstFilterTrie m_trie{};
};

// Masking replaces letters and keeps what stands between them: "p o, o!" becomes "- -, -!". The
// pairs show where the actions differ: "shampoo" is masked from its fifth letter because "poo" may
// stand anywhere, while "taboo" stays because "boo" must begin a word.
TEST_F(ConstFilterChatTest, MasksByLevelAndAction) {
    struct Case {
        const char* what;
        const char16_t* text;
        uint32_t level;
        const char16_t* masked;
    } cases[] = {
        {"level 0 changes nothing", u"darn heck poo", 0, u"darn heck poo"},
        {"level 4 changes nothing", u"darn heck poo", 4, u"darn heck poo"},
        {"level 1 skips a level-2 word", u"darn heck", 1, u"darn ----"},
        {"level 2 masks it", u"darn heck", 2, u"---- ----"},
        {"full-width letters", u"\uFF28\uFF25\uFF23\uFF2B", 1, u"----"},
        {"upper case, punctuation after", u"HeCk!", 1, u"----!"},
        {"whole word inside a word", u"checking heckle", 1, u"checking heckle"},
        {"anywhere across spaces", u"p o, o!", 1, u"- -, -!"},
        {"anywhere inside a word", u"shampoo", 1, u"sham---"},
        {"word start", u"booze taboo", 1, u"---ze taboo"},
        {"inside one word", u"pirate", 1, u"pi---e"},
        {"inside one word, not across spaces", u"r a t", 1, u"r a t"},
        {"katakana as hiragana", u"\u30A2\u30DB!", 1, u"--!"},
        {"half-width katakana", u"x \uFF71\uFF8E", 1, u"x --"},
        {"the ring's length", u"abcdefghijklmnopq", 1, u"-----------------"},
        {"a match the ring moves past", u"abcdefghijklmnopqxy", 1, u"-----------------xy"},
        {"an 18th candidate reuses the oldest cursor", u"zyxwvutsrqponmlkji", 1, u"zyxwvutsrqponmlkji"},
        {"empty", u"", 1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(U8(Filter(c.text, c.level)), U8(c.masked));
    }
}

TEST_F(ConstFilterChatTest, TrieKeepsChildrenTogetherAndSorted) {
    // Given out of order, with "a" after its own extensions, so the builder has to sort siblings
    // and add an action to a node that already has children.
    const ConstFilterWord words[] = {{u"ac", {1, 0, 0}}, {u"b", {0, 2, 0}}, {u"ab", {0, 0, 3}}, {u"a", {4, 4, 4}}};
    ConstFilterNode nodes[8];
    uint16_t rootCount = 0;
    // Four nodes: a and b at the root, then b and c below a. The prefix "a" is shared by three
    // words.
    ASSERT_EQ(ConstFilterBuildTrie(words, 4, nodes, 8, &rootCount), 4u);
    EXPECT_EQ(rootCount, 2);
    EXPECT_EQ(nodes[0].ch, u'a');
    EXPECT_EQ(nodes[0].action[0], 4);
    EXPECT_EQ(nodes[1].ch, u'b');
    EXPECT_EQ(nodes[1].action[1], 2);
    ASSERT_EQ(nodes[0].childCount, 2);
    // firstChild indexes the same array, and siblings are adjacent, so the second child is at
    // firstChild + 1.
    const ConstFilterNode& ab = nodes[nodes[0].firstChild];
    const ConstFilterNode& ac = nodes[nodes[0].firstChild + 1];
    EXPECT_EQ(ab.ch, u'b');
    EXPECT_EQ(ab.action[2], 3);
    EXPECT_EQ(ac.ch, u'c');
    EXPECT_EQ(ac.action[0], 1);
    EXPECT_EQ(nodes[1].childCount, 0);
    // Three slots cannot hold the four nodes, and the builder reports that with 0.
    EXPECT_EQ(ConstFilterBuildTrie(words, 4, nodes, 3, &rootCount), 0u);
}

// Level 1 masks the strong word in upper case and spread over spaces, but leaves "damn", which
// level 3 masks. "pass" and "class" must come through untouched at the strictest level.
TEST(ConstFilterChat, BuiltInWords) {
    std::u16string text = u"What the FUCK, you f u c k!";
    ConstFilterChat(text.data(), 1);
    EXPECT_EQ(U8(text), "What the ----, you - - - -!");
    std::u16string mild = u"damn it, pass the class";
    ConstFilterChat(mild.data(), 3);
    EXPECT_EQ(U8(mild), "---- it, pass the class");
    std::u16string off = u"damn it";
    ConstFilterChat(off.data(), 1);
    EXPECT_EQ(U8(off), "damn it");
}

}  // namespace

}  // namespace ConstFilterChatTest_cpp
