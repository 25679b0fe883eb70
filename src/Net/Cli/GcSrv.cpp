/*
 * Turns the socket events of an event context into calls on one protocol handler per connection. A
 * connected event creates a GcSrvConn and links it into a hash table by connection id; later
 * events find it there by their target id. A disconnect notifies the handler and posts a closed
 * event, which leads to Free, where the context ends. Handled events finish by pumping the
 * transactions.
 */
#include "Net/Cli/GcSrv.h"

#include <cstddef>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Event/EvtApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcGameCmd.h"

namespace {

struct GcSrvConn {
    uint32_t connId;  // the hash key: first in the node
    HashLink hashLink;
    NtSockConn* socket;
    GcConnRecord* record;
    uintptr_t state;
    GcSocketHandler handler;
};

THashTable<GcSrvConn>& Conns() {
    static THashTable<GcSrvConn> s_conns{static_cast<uint32_t>(offsetof(GcSrvConn, hashLink))};
    return s_conns;
}

GcSocketHandler HandlerOf(uint32_t protocol) {
    switch (protocol) {
        case GC_PROTOCOL_GAME: return GcGameCmdOnSocket;
        case GC_PROTOCOL_AUTH: return GcAuthCmdOnSocket;
        default: FATAL_SWITCH(protocol);
    }
}

// The handler runs first, while the socket pointer, the record and the state word are still in
// place, so it can release what its state holds. Unlinking must come before delete, since the link
// is part of the node.
void Free(GcSrvConn* conn) {
    conn->handler(GC_SOCKET_CLOSED, conn->socket, 0, nullptr, &conn->state);
    if (conn->record)
        GcConnRelease(conn->record);
    Conns().Unlink(conn);
    delete conn;
}

void GcSrvOnEvent(const EvtMsgHdr* hdr, const void* data) {
    uint32_t head[3];
    // A message opens with three 32-bit words, 12 bytes in all; bytes counts only the payload
    // after them.
    memcpy(head, data, sizeof(head));
    const uint32_t target = head[0], msgId = head[1], bytes = head[2];
    const auto* payload = static_cast<const uint8_t*>(data) + sizeof(head);
    switch (msgId) {
        case GC_EVENT_CONNECT_FAILED: {
            uint32_t protocol = 0;
            memcpy(&protocol, payload, bytes >= 4 ? 4 : 0);
            uintptr_t state = 0;
            HandlerOf(protocol)(GC_SOCKET_CONNECT_FAILED, nullptr, 0, nullptr, &state);
            break;
        }
        case GC_EVENT_CONNECTED: {
            if (bytes != sizeof(GcConnectRecord))
                return;
            GcConnectRecord connect;
            memcpy(&connect, payload, sizeof(connect));
            NtSockConn* socket = nullptr;
            GcConnRecord* record = nullptr;
            // In playback no live connection is taken, so socket and record stay null; the null
            // checks before IoSocketDisconnect and GcConnRelease depend on this.
            if (!EvtIsPlayback()) {
                record = GcConnTakeConnected(connect.connId, &socket);
                if (!record) {
                    memset(connect.seed, 0, sizeof(connect.seed));
                    break;  // the layer closed before the event was handled
                }
            }
            auto* conn = new GcSrvConn{};
            conn->connId = connect.connId;
            HashLinkInit(&conn->hashLink);
            conn->handler = HandlerOf(connect.protocol);
            conn->record = record;
            conn->socket = socket;
            Conns().Add(conn, HashKeyDword(conn->connId));
            // A zero return only asks for a disconnect; the context stays in the table until
            // GC_EVENT_CLOSED or GcSrvDestroyAll frees it.
            if (!conn->handler(GC_SOCKET_CONNECTED, conn->socket, bytes, &connect, &conn->state) && conn->socket)
                IoSocketDisconnect(conn->socket);
            memset(connect.seed, 0, sizeof(connect.seed));
            break;
        }
        case GC_EVENT_DISCONNECTED:
            if (GcSrvConn* conn = Conns().FindDword(target))
                conn->handler(GC_SOCKET_DISCONNECTED, conn->socket, 0, nullptr, &conn->state);
            // The close step runs after any events already queued for the connection.
            EvtPost(EventContextGetActive(), target, GC_EVENT_CLOSED, nullptr, 0);
            break;
        case GC_EVENT_CLOSED:
            if (GcSrvConn* conn = Conns().FindDword(target))
                Free(conn);
            break;
        case GC_EVENT_DATA:
            if (GcSrvConn* conn = Conns().FindDword(target)) {
                if (!conn->handler(GC_SOCKET_DATA, conn->socket, bytes, payload, &conn->state) && conn->socket)
                    IoSocketDisconnect(conn->socket);
            }
            break;
        case GC_EVENT_LOOKUP:
            break;
        default:
            return;
    }
    // Unknown message ids and a connect record of the wrong size return earlier, so they neither
    // set stop nor pump the transactions.
    if (hdr->stop)
        *hdr->stop = 1;
    GcTransPump();
}

}  // namespace

void GcSrvRegister() {
    EvtRegisterHandler(EVENT_MESSAGE, GcSrvOnEvent, 0);
}

void GcSrvCloseAll() {
    for (GcSrvConn* c = Conns().Head(); c; c = Conns().Next(c)) {
        if (c->socket)
            IoSocketDisconnect(c->socket);
    }
}

void GcSrvDestroyAll() {
    // Free unlinks the head, so Head is read afresh each time until the table is empty; calling
    // Next on a freed node would read deleted memory.
    while (GcSrvConn* c = Conns().Head())
        Free(c);
}
