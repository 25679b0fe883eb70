/*
 * Registers the create and destroy functions of its property slot during static initialization,
 * then looks up the connection table through PropGet on each call. Setting and clearing demand a
 * property, while a lookup without one gives null.
 */
#include "Net/Msg/MsgProp.h"

#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Prop.h"

namespace {

constexpr uint32_t MSG_PROP_GROWTH = 64;

struct MsgProp {
    TArray<MsgConnection*> msgConns{MSG_PROP_GROWTH};
};

void* MsgPropCreate() {
    return new MsgProp;
}

void MsgPropDestroy(void* value) {
    delete static_cast<MsgProp*>(value);
}

bool RegisterMsgProp() {
    PropRegisterCreate(PROP_ID_MSG, MsgPropCreate);
    PropRegisterDestroy(PROP_ID_MSG, MsgPropDestroy);
    PropDefaultContext()->slot[PROP_ID_MSG] = MsgPropCreate();  // released by PropShutdown
    return true;
}

[[maybe_unused]] const bool s_registered = RegisterMsgProp();

}  // namespace

void MsgPropSetConn(uint32_t playerId, MsgConnection* msgConn) {
    ASSERT(playerId);
    auto* prop = static_cast<MsgProp*>(PropGet(PROP_ID_MSG));
    ASSERTMSG(prop, "prop");
    const uint32_t old = prop->msgConns.Count();
    if (playerId >= old) {
        // Rounds up to a whole step that includes the id: 63 needs 64 entries, 64 needs 128.
        const uint32_t count = (playerId / MSG_PROP_GROWTH + 1) * MSG_PROP_GROWTH;
        prop->msgConns.Grow(count, count);
        // Nulls only the added entries, so ids never entered read as null and earlier entries
        // stay.
        memset(prop->msgConns.Ptr() + old, 0, (count - old) * sizeof(MsgConnection*));
    }
    prop->msgConns[playerId] = msgConn;
}

MsgConnection* MsgPropGetConn(uint32_t playerId) {
    auto* prop = static_cast<MsgProp*>(PropGet(PROP_ID_MSG));
    return prop && playerId < prop->msgConns.Count() ? prop->msgConns[playerId] : nullptr;
}

void MsgPropClearConn(uint32_t playerId, MsgConnection* msgConn) {
    auto* prop = static_cast<MsgProp*>(PropGet(PROP_ID_MSG));
    ASSERTMSG(prop, "prop");
    // The count is tested first, so an id beyond the table fails without being read.
    ASSERTMSG(playerId < prop->msgConns.Count() && prop->msgConns[playerId] == msgConn,
              "prop->msgConns[playerId] == msgConn");
    prop->msgConns[playerId] = nullptr;
}
