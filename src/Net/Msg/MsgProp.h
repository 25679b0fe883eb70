// The message property: per property context, the message connections by player id
// (slot PROP_ID_MSG). The table grows in steps of 64 entries. The client's own
// connections use player id 0 and never enter it.
#pragma once

#include <cstdint>

struct MsgConnection;

// Enters a connection under a non-zero player id of the current context.
void MsgPropSetConn(uint32_t playerId, MsgConnection* msgConn);
// The connection entered under a player id, or null.
MsgConnection* MsgPropGetConn(uint32_t playerId);
// Clears the entry of a connection being destroyed; fatal when the context has no
// property or the entry holds another connection.
void MsgPropClearConn(uint32_t playerId, MsgConnection* msgConn);
