/*
 * Keeps the CAtBaseEdge objects in one shared avoidance set: construction joins it, destruction
 * leaves it, and the free functions pass that set to the AtSet routines.
 */
#include "Ui/Game/AgentText/AtAvoid.h"

namespace {

AtSet& EdgeSet() {
    static AtSet s_set("s_edgeCount", "!s_edgeCount");
    return s_set;
}

}  // namespace

CAtBaseEdge::CAtBaseEdge(FrameId frame) : CAtBase(frame) {
    m_flags |= AT_FLAG_EDGE;
    AtSetAdd(&EdgeSet(), &m_node, this);
}

CAtBaseEdge::~CAtBaseEdge() {
    AtSetRemove(&EdgeSet(), &m_node);
}

void AtBaseEdgeInit() {
    AtSetInit(&EdgeSet());
}

void AtBaseEdgeUpdate() {
    AtSetUpdate(&EdgeSet());
}

void AtBaseEdgeDestroyAll() {
    AtSetDestroyAll(&EdgeSet());
}

uint32_t AtBaseEdgeCount() {
    return EdgeSet().count;
}
