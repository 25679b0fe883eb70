// Overlap avoidance of texts over agents. Name plates, party plates and speech bubbles
// (CAtAvoid) form one set, edge markers (CAtBaseEdge) another; once per drawn frame each set
// lays out its members, sorts the visible ones from the lowest to the highest on screen and
// pushes each one up until it covers none of those below it. Only the vertical position
// changes; hidden members neither move nor push.
// Policies: a set's registry keeps its members in creation order (ties in height keep that
// order); the two sorted lists alternate frame by frame, so a member is moved into this
// frame's list or dropped from last frame's without a search.
#pragma once

#include <cstdint>

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Ui/Game/AgentText/AtBase.h"

// A member's entry: the frame id is the registry key (first, as the registry wants it).
struct AtSetNode {
    uint32_t key = 0;
    HashLink hash;
    TLink sorted;
    CAtBase* owner = nullptr;
};

// One set: its registry, the two sorted lists, the live count.
struct AtSet {
    AtSet(const char* count, const char* none) : countName(count), noneAlive(none) {}

    THashTable<AtSetNode> registry;
    TList<AtSetNode> sorted[2];
    TList<AtSetNode>* current = nullptr;
    uint32_t count = 0;
    bool initialised = false;
    const char* countName;  // the assertion texts name the counter
    const char* noneAlive;
};

// Fatal with members alive; nothing when already initialised.
void AtSetInit(AtSet* set);
void AtSetAdd(AtSet* set, AtSetNode* node, CAtBase* owner);
void AtSetRemove(AtSet* set, AtSetNode* node);
// The layout pass.
void AtSetUpdate(AtSet* set);
// Destroys every member (its frame with it).
void AtSetDestroyAll(AtSet* set);

class CAtAvoid : public CAtBase {
public:
    explicit CAtAvoid(FrameId frame);
    ~CAtAvoid() override;

    AtSetNode m_node;
};

void AtAvoidInit();
void AtAvoidUpdate();
void AtAvoidDestroyAll();
// Live members of the avoid set.
uint32_t AtAvoidCount();

class CAtBaseEdge : public CAtBase {
public:
    explicit CAtBaseEdge(FrameId frame);
    ~CAtBaseEdge() override;

    AtSetNode m_node;
};

void AtBaseEdgeInit();
void AtBaseEdgeUpdate();
void AtBaseEdgeDestroyAll();
uint32_t AtBaseEdgeCount();
