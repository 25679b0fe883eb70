/*
 * Tests a doubly linked list whose links are embedded in the nodes, and a ring of records that
 * share an owner. A list knows only the byte offset of its link inside a node, so a node can be in
 * one list per link and can leave it without the list being named. Most list checks go through a
 * helper that walks both directions, so a link mended on one side only is caught. Range moves are
 * driven by a table of cases.
 */
#include "Base/Rtl/List.h"

#include "Support/Fatal.h"

#include <cstddef>
#include <vector>

namespace ListTest_cpp {

namespace {

// Two links let a node be in two lists at once, provided the lists use different offsets.
struct Node {
    int id;
    TLink linkA;
    TLink linkB;
};

using NodeList = TList<Node>;

// Ids front to back, checked against the walk back to front.
std::vector<int> Ids(const NodeList& list) {
    // The backward walk inserts at the front, so both vectors come out in list order and can be
    // compared directly.
    std::vector<int> forward, backward;
    for (Node* n = list.Head(); n; n = list.Next(n))
        forward.push_back(n->id);
    for (Node* n = list.Tail(); n; n = list.Prev(n))
        backward.insert(backward.begin(), n->id);
    EXPECT_EQ(forward, backward);
    return forward;
}

// Lists `a` and `b` use the same link, so a node can be in only one of them. Members are destroyed
// in reverse order, so both lists go before the nodes.
struct Fixture : ::testing::Test {
    Node nodes[6] = {{0, {}, {}}, {1, {}, {}}, {2, {}, {}}, {3, {}, {}}, {4, {}, {}}, {5, {}, {}}};
    NodeList a{offsetof(Node, linkA)};
    NodeList b{offsetof(Node, linkA)};

    void Fill(NodeList& list, std::initializer_list<int> ids) {
        for (int id : ids)
            list.LinkTail(&nodes[id]);
    }
};

}  // namespace

using ListTest = Fixture;

TEST_F(ListTest, LinkPlacesNodesByTypeAndReference) {
    EXPECT_EQ(a.Head(), nullptr);
    EXPECT_EQ(a.Tail(), nullptr);
    a.LinkNode(&nodes[1], LIST_LINK_AFTER, nullptr);   // no reference: first
    a.LinkNode(&nodes[2], LIST_LINK_BEFORE, nullptr);  // no reference: last
    // The list grows from 1, 2 to 0, 1, 2; then 3 goes in behind 0, and 4 in front of 2.
    a.LinkNode(&nodes[0], LIST_LINK_AFTER, nullptr);
    a.LinkNode(&nodes[3], LIST_LINK_AFTER, &nodes[0]);
    a.LinkNode(&nodes[4], LIST_LINK_BEFORE, &nodes[2]);
    EXPECT_EQ(Ids(a), (std::vector<int>{0, 3, 1, 4, 2}));
    EXPECT_EQ(a.Prev(&nodes[0]), nullptr);
    EXPECT_EQ(a.Next(&nodes[2]), nullptr);
}

TEST_F(ListTest, LinkingALinkedNodeMovesIt) {
    Fill(a, {0, 1, 2, 3});
    a.LinkHead(&nodes[2]);
    EXPECT_EQ(Ids(a), (std::vector<int>{2, 0, 1, 3}));
    a.LinkNode(&nodes[2], LIST_LINK_AFTER, &nodes[3]);
    EXPECT_EQ(Ids(a), (std::vector<int>{0, 1, 3, 2}));
    // From one list into another through the same link.
    b.LinkTail(&nodes[1]);
    // `nodes[1]` left `a` when it was linked into `b`, because both lists go through `linkA`.
    EXPECT_EQ(Ids(a), (std::vector<int>{0, 3, 2}));
    EXPECT_EQ(Ids(b), (std::vector<int>{1}));
}

TEST_F(ListTest, UnlinkNeedsNoListAndNodesSitInSeveralLists) {
    NodeList other{offsetof(Node, linkB)};
    Fill(a, {0, 1, 2});
    other.LinkTail(&nodes[2]);
    other.LinkTail(&nodes[1]);
    // The link alone is enough to join its neighbours; membership through `linkB` is untouched.
    ListUnlink(&nodes[1].linkA);
    EXPECT_FALSE(a.IsLinked(&nodes[1]));
    EXPECT_TRUE(other.IsLinked(&nodes[1]));
    EXPECT_EQ(Ids(a), (std::vector<int>{0, 2}));
    EXPECT_EQ(Ids(other), (std::vector<int>{2, 1}));
    // Unlinking again, and unlinking the only node, leave valid lists.
    ListUnlink(&nodes[1].linkA);
    other.UnlinkNode(&nodes[2]);
    other.UnlinkNode(&nodes[1]);
    EXPECT_EQ(other.Head(), nullptr);
    EXPECT_EQ(Ids(a), (std::vector<int>{0, 2}));
}

TEST_F(ListTest, NodeDestroyedWhileLinkedLeavesTheListIntact) {
    Fill(a, {0, 2});
    {
        // The node's links take themselves out when the block ends; otherwise `a` would keep
        // pointers into dead stack memory.
        Node temp{9, {}, {}};
        a.LinkNode(&temp, LIST_LINK_AFTER, &nodes[0]);
        EXPECT_EQ(Ids(a), (std::vector<int>{0, 9, 2}));
    }
    EXPECT_EQ(Ids(a), (std::vector<int>{0, 2}));
}

TEST_F(ListTest, UnlinkAllResetsEveryNode) {
    Fill(a, {0, 1, 2});
    a.UnlinkAll();
    EXPECT_EQ(a.Head(), nullptr);
    // Clearing only the list head would not do: each node's own link has to be reset for
    // `IsLinked` to be false.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(a.IsLinked(&nodes[i]));
    Fill(a, {2, 0});  // the unlinked nodes are usable again
    EXPECT_EQ(Ids(a), (std::vector<int>{2, 0}));

    // The lists use different offsets, so the array function has to apply each list's own offset
    // to its nodes.
    NodeList lists[2] = {NodeList{offsetof(Node, linkA)}, NodeList{offsetof(Node, linkB)}};
    lists[1].LinkTail(&nodes[4]);
    lists[0].LinkTail(&nodes[5]);
    ListArrayUnlinkAll(lists, 2);
    EXPECT_EQ(lists[0].Head(), nullptr);
    EXPECT_EQ(lists[1].Head(), nullptr);
    EXPECT_FALSE(nodes[4].linkB.IsLinked());
    EXPECT_FALSE(nodes[5].linkA.IsLinked());
}

TEST_F(ListTest, MoveRangeSplicesTheNodesBetweenTheEnds) {
    // `after` and `before` are exclusive: the nodes strictly between them move. A null `after`
    // starts at the first node and a null `before` runs through the last. `source` and `dest` are
    // the expected contents afterwards.
    struct Case {
        int after, before;  // -1: null
        int linkType, existing;
        std::vector<int> source, dest;
    };
    // Each case starts with 0, 1, 2, 3 in the source and 4, 5 in the destination. In the fifth,
    // the ends 0 and 3 select 1 and 2, which go in behind 4 and give 4, 1, 2, 5.
    const Case cases[] = {
        {-1, -1, LIST_LINK_BEFORE, -1, {}, {4, 5, 0, 1, 2, 3}},       // whole list, at the tail
        {-1, -1, LIST_LINK_AFTER, -1, {}, {0, 1, 2, 3, 4, 5}},        // whole list, at the head
        {1, 2, LIST_LINK_BEFORE, -1, {0, 1, 2, 3}, {4, 5}},           // adjacent ends: nothing
        {3, -1, LIST_LINK_BEFORE, -1, {0, 1, 2, 3}, {4, 5}},          // after the last: nothing
        {0, 3, LIST_LINK_AFTER, 4, {0, 3}, {4, 1, 2, 5}},             // middle, after a node
        {-1, 2, LIST_LINK_BEFORE, 4, {2, 3}, {0, 1, 4, 5}},           // from the first node
        {1, -1, LIST_LINK_BEFORE, 5, {0, 1}, {4, 2, 3, 5}},           // to the end
    };
    for (const Case& c : cases) {
        NodeList source{offsetof(Node, linkA)}, dest{offsetof(Node, linkA)};
        Fill(source, {0, 1, 2, 3});
        Fill(dest, {4, 5});
        dest.MoveRange(&source, c.after < 0 ? nullptr : &nodes[c.after],
                       c.before < 0 ? nullptr : &nodes[c.before], c.linkType,
                       c.existing < 0 ? nullptr : &nodes[c.existing]);
        EXPECT_EQ(Ids(source), c.source) << c.after << "," << c.before;
        EXPECT_EQ(Ids(dest), c.dest) << c.after << "," << c.before;
        // Both lists stay fully usable after the splice.
        source.LinkTail(&nodes[1]);
        // `nodes[1]` may be in either list at this point; linking it moves it to the source's tail
        // in both situations.
        EXPECT_EQ(source.Tail(), &nodes[1]);
    }
}

TEST_F(ListTest, MisuseIsFatal) {
    NodeList unset;
    NodeList otherOffset{offsetof(Node, linkB)};
    Fill(a, {0, 1});
    EXPECT_FATAL(a.LinkNode(&nodes[0], LIST_LINK_AFTER, &nodes[0]), "node != existingNode");
    EXPECT_FATAL(unset.LinkTail(&nodes[2]), "m_linkOffset != LINK_OFFSET_UNINIT");
    EXPECT_FATAL(a.LinkNode(&nodes[2], 3, nullptr),
                 "(linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE)");
    // A list cannot be the source of its own range move.
    EXPECT_FATAL(a.MoveRange(&a, nullptr, nullptr, LIST_LINK_AFTER, nullptr), "sourceTerminator != &m_terminator");
    // Nodes spliced between lists keep using the same link, so the two offsets have to agree.
    EXPECT_FATAL(ListMoveRange(&otherOffset, &a, nullptr, nullptr, LIST_LINK_AFTER, nullptr),
                 "m_linkOffset == list->m_linkOffset");
    EXPECT_FATAL(b.MoveRange(&a, nullptr, nullptr, 0, nullptr), "No valid case for switch variable 'linkType'");
    // An end node that lies before the start of the range.
    EXPECT_FATAL(b.MoveRange(&a, &nodes[1], &nodes[0], LIST_LINK_AFTER, nullptr), "firstNode");
    // Nodes already in the list are linked at the old offset, so it may change only while the list
    // is empty.
    EXPECT_FATAL(a.SetLinkOffset(offsetof(Node, linkB)), "!Head()");
    // None of the refused calls may have changed the list.
    EXPECT_EQ(Ids(a), (std::vector<int>{0, 1}));
}

TEST(Ring, OwnerIsSharedAndDetachSplitsTheCircle) {
    TRingRec recs[3];
    for (TRingRec& rec : recs)
        RingInit(&rec);
    int owner = 0;
    RingSetOwner(&recs[0], &owner);
    // An added record goes in just before the one named first, which is the end of the circle seen
    // from there: 0, 1, 2 and back to 0. It also takes over the ring's owner.
    RingAdd(&recs[0], &recs[1]);
    RingAdd(&recs[0], &recs[2]);
    EXPECT_EQ(recs[0].m_next, &recs[1]);
    EXPECT_EQ(recs[2].m_next, &recs[0]);
    EXPECT_EQ(recs[0].m_prev, &recs[2]);
    for (TRingRec& rec : recs)
        EXPECT_EQ(rec.m_owner, &owner);
    int other = 0;
    // The owner can be set through any member and reaches the whole ring.
    RingSetOwner(&recs[1], &other);
    for (TRingRec& rec : recs)
        EXPECT_EQ(rec.m_owner, &other);
    // Every record ends up as a circle of its own without an owner, not just the one passed in.
    RingDetachAll(&recs[2]);
    for (TRingRec& rec : recs) {
        EXPECT_EQ(rec.m_next, &rec);
        EXPECT_EQ(rec.m_prev, &rec);
        EXPECT_EQ(rec.m_owner, nullptr);
    }
}

}  // namespace ListTest_cpp
