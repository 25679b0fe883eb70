/*
 * Stacks the texts of a set so that they do not cover each other. A member enters the registry in
 * its constructor and leaves it in its destructor, so the set must be initialised before the first
 * member is created. The update pass lays out each member and sorts the visible ones by the height
 * of their centres, then raises and moves them from the lowest up. The AtSet functions work on the
 * set they are given; the avoid set is the one held here.
 */
#include "Ui/Game/AgentText/AtAvoid.h"

#include <cstddef>
#include <algorithm>

#include "Base/Os/Assert.h"

namespace {

constexpr uint32_t REGISTRY_MAX_SLOTS = 1024;

float Centre(const AtSetNode* node) {
    return (node->owner->m_rect.y0 + node->owner->m_rect.y1) / 2;
}

bool Overlap(const FrameRect& a, const FrameRect& m) {
    return std::min(a.x1, m.x1) > std::max(a.x0, m.x0) && std::min(a.y1, m.y1) > std::max(a.y0, m.y0);
}

AtSet& AvoidSet() {
    static AtSet s_set("s_avoidCount", "!s_avoidCount");
    return s_set;
}

}  // namespace

void AtSetInit(AtSet* set) {
    ASSERTMSG(!set->count, set->noneAlive);
    if (set->initialised)
        return;
    ASSERTMSG(!set->registry.Head(), "!m_fullList.Head()");
    ASSERTMSG(!set->registry.m_slotListArray, "!m_slotListArray.Count()");
    ASSERTMSG(!set->registry.m_slotMask, "!m_slotMask");
    HashTableInit(&set->registry, offsetof(AtSetNode, hash), REGISTRY_MAX_SLOTS);
    for (TList<AtSetNode>& list : set->sorted)
        list.SetLinkOffset(offsetof(AtSetNode, sorted));
    set->current = &set->sorted[0];
    set->initialised = true;
}

void AtSetAdd(AtSet* set, AtSetNode* node, CAtBase* owner) {
    ASSERTMSG(set->initialised, "initialised");
    node->key = owner->m_frame;
    node->owner = owner;
    set->registry.Add(node, HashKeyDword(node->key));
    ++set->count;
}

void AtSetRemove(AtSet* set, AtSetNode* node) {
    ASSERTMSG(set->count, set->countName);
    --set->count;
    node->sorted.Unlink();
    set->registry.Unlink(node);
}

void AtSetUpdate(AtSet* set) {
    if (!set->initialised)
        return;
    set->current = set->current == &set->sorted[0] ? &set->sorted[1] : &set->sorted[0];
    TList<AtSetNode>& list = *set->current;
    // Empty by now: the previous pass moved each member out of this list or unlinked it, and new
    // members start in neither list.
    ASSERTMSG(!list.Head(), "!s_sortedList->Head()");
    for (AtSetNode* node = set->registry.Head(); node; node = set->registry.Next(node)) {
        node->owner->Update();
        if (node->owner->m_flags & AT_FLAG_HIDDEN) {
            node->sorted.Unlink();
            continue;
        }
        const float centre = Centre(node);
        AtSetNode* above = list.Head();
        while (above && !(Centre(above) > centre))
            above = list.Next(above);
        list.LinkNode(node, LIST_LINK_BEFORE, above);
    }
    AtSetNode* first = list.Head();
    if (!first)
        return;
    first->owner->Move();
    for (AtSetNode* m = list.Next(first); m; m = list.Next(m)) {
        CAtBase& text = *m->owner;
        for (AtSetNode* a = list.Prev(m); a;) {
            const FrameRect& below = a->owner->m_rect;
            if (!Overlap(below, text.m_rect)) {
                a = list.Prev(a);
                continue;
            }
            // The texts below already have their final place. With one at 10 to 30 and this text
            // at 25 to 45, d is 5 and the text goes to 30 to 50; touching edges do not count as
            // overlap.
            const float d = below.y1 - text.m_rect.y0;
            text.m_rect.y0 += d;
            text.m_rect.y1 += d;
            text.m_pos.y += d;
            // The raised text may now cover one that was already passed, so the search starts
            // again from its nearest lower neighbour.
            a = list.Prev(m);
        }
        text.Move();
    }
}

void AtSetDestroyAll(AtSet* set) {
    while (AtSetNode* node = set->registry.Head()) {
        const FrameId frame = node->owner->m_frame;
        if (FrameIsValid(frame) && !FrameIsDestroying(frame))
            FrameDestroy(frame);  // its procedure deletes the member
        // Only the pointer is compared, since the node may be gone with its frame. If it is still
        // the head, its owner is deleted here and the destructor unlinks it; otherwise the loop
        // would not end.
        if (set->registry.Head() == node)
            delete node->owner;
    }
}

CAtAvoid::CAtAvoid(FrameId frame) : CAtBase(frame) {
    AtSetAdd(&AvoidSet(), &m_node, this);
}

CAtAvoid::~CAtAvoid() {
    AtSetRemove(&AvoidSet(), &m_node);
}

void AtAvoidInit() {
    AtSetInit(&AvoidSet());
}

void AtAvoidUpdate() {
    AtSetUpdate(&AvoidSet());
}

void AtAvoidDestroyAll() {
    AtSetDestroyAll(&AvoidSet());
}

uint32_t AtAvoidCount() {
    return AvoidSet().count;
}
