// Sockets on the completion port, over loopback: connects and their protocol byte,
// time-outs and cancels, the write queue and its backlog rule, accepted sockets that
// never identify themselves, and the sweep of idle accepted sockets.
#include "Base/Os/Exe/Nt/Nt.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Support/Fatal.h"

namespace NtSockTest_cpp {

namespace {

std::atomic<uint32_t> g_ntSockNow{0};
uint32_t NtSockNow() {
    return g_ntSockNow.load();
}

struct Event {
    uint32_t code;
    NtSockConn* sock;
    uint32_t protocol;
    void* value;
    std::vector<uint8_t> data;
};

std::mutex g_mutex;
std::condition_variable g_cond;
std::vector<Event> g_events;
int g_answer = 1;  // what the procedure answers
std::atomic<int> g_sendDuringRead{-1};  // a peer that sends "2" from inside the next read
std::atomic<bool> g_closeAfterSend{false};  // ... and then closes

int RecordProc(NtSockConn* sock, uint32_t code, void* record, void**) {
    Event e{code, sock, 0, nullptr, {}};
    if (code <= IO_SOCK_NOTIFY_CONNECTED || code == IO_SOCK_NOTIFY_ACCEPTED) {
        auto* arrival = static_cast<NtSockArrival*>(record);
        e.protocol = arrival->protocol;
        e.value = arrival->value;
        e.data.assign(arrival->data, arrival->data + arrival->bytes);
        arrival->consumed = arrival->bytes;
    } else if (code == IO_SOCK_NOTIFY_READ) {
        auto* read = static_cast<NtSockRead*>(record);
        e.data.assign(read->buffer, read->buffer + read->bytes);
        read->consumed = read->bytes;
        // Over loopback the bytes are in the socket when send returns, before this read ends.
        if (int peer = g_sendDuringRead.exchange(-1); peer >= 0) {
            EXPECT_EQ(send(peer, "2", 1, 0), 1);
            if (g_closeAfterSend.exchange(false))
                close(peer);
        }
    } else if (code == IO_SOCK_NOTIFY_WRITTEN) {
        e.value = record;
    }
    if (code == IO_SOCK_NOTIFY_DISCONNECTED)
        NtSocketDelete(sock);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.push_back(std::move(e));
    g_cond.notify_all();
    return g_answer;
}

// Waits (at most 5 s of real time) until count events with code have arrived.
bool WaitEvents(uint32_t code, size_t count) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_cond.wait_for(lock, std::chrono::seconds(5), [&] {
        size_t n = 0;
        for (const Event& e : g_events)
            n += e.code == code;
        return n >= count;
    });
}

std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_events;
}

// The bytes of every read notification so far, in order.
std::string ReadBytes() {
    std::string reads;
    for (const Event& e : Events())
        if (e.code == IO_SOCK_NOTIFY_READ)
            reads.append(e.data.begin(), e.data.end());
    return reads;
}

NetAddress Loopback(uint16_t port) {
    NetAddress addr{};
    addr.family = NET_ADDRESS_FAMILY_IPV4;
    addr.port = htons(port);
    addr.address = htonl(INADDR_LOOPBACK);
    return addr;
}

// A plain listening socket of the test; returns its fd and port.
int RawListen(uint16_t* port, int receiveBytes = 0) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBytes)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof(receiveBytes));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(fd, 8);
    *port = ntohs(addr.sin_port);
    return fd;
}

int RawConnect(uint32_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    return fd;
}

// True when the peer ended the connection (end of data or reset) within 5 s.
bool PeerEnded(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0)
        return false;
    char c;
    return recv(fd, &c, 1, 0) <= 0;
}

class NtSockTest : public ::testing::Test {
protected:
    void SetUp() override {
        IoDestroy();
        g_ntSockNow = 0xFFFF0000u;
        ExeTimeSetTickSourceForTest(NtSockNow);
        ExeTimerSetThreadlessForTest(true);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_events.clear();
        }
        g_answer = 1;
        IoInitialize();
    }
    void TearDown() override {
        IoDestroy();
        NtSocketSetThreadlessForTest(false);
        NtSocketHoldConnectsForTest(false);
        ExeTimerSetThreadlessForTest(false);
        ExeTimeSetTickSourceForTest(nullptr);
    }
    // Accepts on the test's listener, which the connect reached.
    static int AcceptOne(int listenFd) {
        pollfd p{listenFd, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 5000), 1);
        return accept(listenFd, nullptr, nullptr);
    }
};

TEST_F(NtSockTest, ConnectSendsItsDataFirstAndNamesTheProtocolByte) {
    struct Case {
        std::vector<uint8_t> data;
        uint32_t protocol;
    };
    std::vector<uint8_t> header12(12, 0);
    header12[1] = 7;
    std::vector<uint8_t> header11(11, 0);
    header11[1] = 7;
    const Case cases[] = {{{5, 1, 2, 3}, 5}, {header12, 7}, {header11, 0}};
    uint16_t port;
    int listenFd = RawListen(&port);
    int value = 0;
    size_t connected = 0;
    for (const Case& c : cases) {
        uint32_t cancelId = 0;
        const NetAddress remote = Loopback(port);
        IoSocketConnect(&cancelId, &remote, RecordProc, &value, c.data.data(),
                        static_cast<uint32_t>(c.data.size()), 0, 0, 0, 0, 0);
        EXPECT_EQ(cancelId & 1, 1u);
        int peer = AcceptOne(listenFd);
        ASSERT_TRUE(WaitEvents(IO_SOCK_NOTIFY_CONNECTED, ++connected));
        std::vector<uint8_t> got(c.data.size());
        EXPECT_EQ(recv(peer, got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
        EXPECT_EQ(got, c.data);
        const Event e = Events().back();
        EXPECT_EQ(e.protocol, c.protocol);
        EXPECT_EQ(e.value, &value);
        // Data from the peer arrives as a read; closing the peer ends the socket.
        EXPECT_EQ(send(peer, "hi", 2, 0), 2);
        ASSERT_TRUE(WaitEvents(IO_SOCK_NOTIFY_READ, connected));
        close(peer);
        ASSERT_TRUE(WaitEvents(IO_SOCK_NOTIFY_DISCONNECTED, connected));
    }
    close(listenFd);
    EXPECT_EQ(ReadBytes(), "hihihi");
}

// Data that comes while the owner is still in its read notification (no read under way)
// and data that came before the socket was accepted are both read at once by the next
// read, without waiting for more data.
TEST_F(NtSockTest, DataThatCameWithNoReadUnderWayIsReadNext) {
    // While a read is being handled.
    uint16_t port;
    int listenFd = RawListen(&port);
    const NetAddress remote = Loopback(port);
    IoSocketConnect(nullptr, &remote, RecordProc, nullptr, "\x01", 1, 0, 0, 0, 0, 0);
    int peer = AcceptOne(listenFd);
    ASSERT_TRUE(WaitEvents(IO_SOCK_NOTIFY_CONNECTED, 1));
    char first;
    EXPECT_EQ(recv(peer, &first, 1, MSG_WAITALL), 1);
    g_sendDuringRead = peer;
    EXPECT_EQ(send(peer, "1", 1, 0), 1);
    ASSERT_TRUE(WaitEvents(IO_SOCK_NOTIFY_READ, 2));
    // Before the accept: the listen pass runs on this thread, after the client sent.
    NtSocketSetThreadlessForTest(true);
    NtListenPort* listenPort = NtSocketListen(0, RecordProc, 0, 0, htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(listenPort);
    int client = RawConnect(NtSocketListenGetPort(listenPort));
    EXPECT_EQ(send(client, "3", 1, 0), 1);
    const size_t before = Events().size();
    for (int i = 0; i < 100 && Events().size() == before; ++i)
        NtListenRunPass(50);
    ASSERT_TRUE(WaitEvents(IO_SOCK_NOTIFY_ACCEPTED, 1));
    ASSERT_TRUE(WaitEvents(IO_SOCK_NOTIFY_READ, 3));
    EXPECT_EQ(ReadBytes(), "123");
    close(client);
    close(peer);
    close(listenFd);
    ASSERT_TRUE(WaitEvents(IO_SOCK_NOTIFY_DISCONNECTED, 2));
    NtSocketListenStop(listenPort);
    NtListenRunPass(0);
}

// A peer that sends its last bytes and closes at once, while no read is under way: the
// bytes and the end come on one edge, and the read that takes the bytes is followed by
// the disconnect all the same.
TEST_F(NtSockTest, AnEndThatCameWithTheLastBytesStillDisconnects) {
    uint16_t port;
    int listenFd = RawListen(&port);
    const NetAddress remote = Loopback(port);
    IoSocketConnect(nullptr, &remote, RecordProc, nullptr, "\x01", 1, 0, 0, 0, 0, 0);
    int peer = AcceptOne(listenFd);
    ASSERT_TRUE(WaitEvents(IO_SOCK_NOTIFY_CONNECTED, 1));
    char first;
    EXPECT_EQ(recv(peer, &first, 1, MSG_WAITALL), 1);
    g_closeAfterSend = true;
    g_sendDuringRead = peer;
    EXPECT_EQ(send(peer, "1", 1, 0), 1);
    ASSERT_TRUE(WaitEvents(IO_SOCK_NOTIFY_READ, 2));
    ASSERT_TRUE(WaitEvents(IO_SOCK_NOTIFY_DISCONNECTED, 1));
    EXPECT_EQ(ReadBytes(), "12");
    close(listenFd);
}

TEST_F(NtSockTest, RefusedConnectFailsWithoutASocket) {
    uint16_t port;
    int listenFd = RawListen(&port);
    close(listenFd);  // nobody listens there now
    const NetAddress remote = Loopback(port);
    IoSocketConnect(nullptr, &remote, RecordProc, nullptr, "\x01", 1, 0, 0, 0, 0, 0);
    ASSERT_TRUE(WaitEvents(IO_SOCK_NOTIFY_CONNECT_FAILED, 1));
    EXPECT_EQ(Events().back().sock, nullptr);
    EXPECT_EQ(Events().size(), 1u);
}

TEST_F(NtSockTest, TimeOutZeroMeansTenSecondsAndCancelFailsConnects) {
    NtSocketSetThreadlessForTest(true);
    NtSocketHoldConnectsForTest(true);
    uint16_t port;
    int listenFd = RawListen(&port);
    const NetAddress remote = Loopback(port);
    const uint32_t start = g_ntSockNow;
    uint32_t first = 0, second = 0, third = 0;
    IoSocketConnect(&first, &remote, RecordProc, nullptr, "\x01", 1, 0, 0, 0, 0, 0);
    IoSocketConnect(&second, &remote, RecordProc, nullptr, "\x01", 1, 20000, 0, 0, 0, 0);
    EXPECT_EQ(second, first + 2);
    g_ntSockNow = start + NT_SOCK_CONNECT_TIMEOUT_MS - 1;
    NtListenRunPass(0);
    EXPECT_TRUE(Events().empty());
    g_ntSockNow = start + NT_SOCK_CONNECT_TIMEOUT_MS;  // across the wrap of the tick clock
    NtListenRunPass(0);
    ASSERT_TRUE(WaitEvents(IO_SOCK_NOTIFY_CONNECT_FAILED, 1));
    EXPECT_EQ(Events().size(), 1u);
    // Cancel id 0 fails every connect of the procedure; a foreign procedure's stays.
    IoSocketConnect(&third, &remote, RecordProc, nullptr, "\x01", 1, 0, 0, 0, 0, 0);
    IoSocketConnectCancel(RecordProc, 0);
    ASSERT_TRUE(WaitEvents(IO_SOCK_NOTIFY_CONNECT_FAILED, 3));
    for (const Event& e : Events())
        EXPECT_EQ(e.sock, nullptr);
    close(listenFd);
}

// A connected socket whose peer reads nothing, so that writes pile up.
class NtSockWriteTest : public NtSockTest {
protected:
    NtSockConn* ConnectStalled() {
        listenFd_ = RawListen(&port_, 4096);
        const NetAddress remote = Loopback(port_);
        IoSocketConnect(nullptr, &remote, RecordProc, nullptr, "\x01", 1, 0, 0, 0, 4096, 0);
        peer_ = AcceptOne(listenFd_);
        EXPECT_TRUE(WaitEvents(IO_SOCK_NOTIFY_CONNECTED, 1));
        NtSockConn* sock = Events().back().sock;
        // Far more than the two socket buffers hold: the rest stays in flight.
        std::vector<uint8_t> big(4 << 20, 0xAB);
        EXPECT_TRUE(IoSocketWrite(sock, big.data(), static_cast<uint32_t>(big.size())));
        return sock;
    }
    void TearDown() override {
        if (peer_ >= 0)
            close(peer_);
        if (listenFd_ >= 0)
            close(listenFd_);
        WaitEvents(IO_SOCK_NOTIFY_DISCONNECTED, 1);
        NtSockTest::TearDown();
    }
    uint16_t port_ = 0;
    int listenFd_ = -1;
    int peer_ = -1;
};

TEST_F(NtSockWriteTest, WritesBehindOneInFlightShareOneBlock) {
    NtSockConn* sock = ConnectStalled();
    uint8_t small[100];
    memset(small, 1, sizeof(small));
    EXPECT_TRUE(IoSocketWrite(sock, small, sizeof(small)));
    EXPECT_TRUE(IoSocketWrite(sock, small, sizeof(small)));
    uint32_t capacities[4], bytes[4];
    ASSERT_EQ(NtSocketGetWriteQueueForTest(sock, capacities, bytes, 4), 2u);
    EXPECT_EQ(capacities[1], 4096u);
    EXPECT_EQ(bytes[1], 200u);
    // A notified write of the caller's buffer waits its turn behind them.
    static uint8_t notified[10];
    EXPECT_TRUE(NtSocketWriteNotify(sock, notified, sizeof(notified), notified));
    ASSERT_EQ(NtSocketGetWriteQueueForTest(sock, capacities, bytes, 4), 3u);
    EXPECT_EQ(capacities[2], 0u);
}

TEST_F(NtSockWriteTest, StaleBacklogEndsTheSocketButTheWriteAnswersTrue) {
    const uint32_t start = g_ntSockNow;
    NtSockConn* sock = ConnectStalled();
    uint8_t small[100] = {};
    g_ntSockNow = start + 179999;  // queue old enough, socket not yet
    EXPECT_TRUE(IoSocketWrite(sock, small, sizeof(small)));
    uint32_t capacities[4], bytes[4];
    EXPECT_EQ(NtSocketGetWriteQueueForTest(sock, capacities, bytes, 4), 2u);
    g_ntSockNow = start + 180000;
    const int32_t backlogs = IoGetPerfCounter(IOPERF_SOCK_BACKLOGS);
    EXPECT_TRUE(IoSocketWrite(sock, small, sizeof(small)));
    EXPECT_EQ(IoGetPerfCounter(IOPERF_SOCK_BACKLOGS), backlogs + 1);
    EXPECT_TRUE(WaitEvents(IO_SOCK_NOTIFY_DISCONNECTED, 1));
}

// Accepted connections on a port without a procedure, identified by their first bytes.
class NtSockAcceptTest : public NtSockTest {
protected:
    void SetUp() override {
        NtSockTest::SetUp();
        NtSocketSetThreadlessForTest(true);
        port_ = NtSocketListen(0, nullptr, 0, 0, htonl(INADDR_LOOPBACK));
        ASSERT_TRUE(port_);
    }
    void TearDown() override {
        NtSocketListenStop(port_);
        NtListenRunPass(0);
        NtSockTest::TearDown();
    }
    // Runs listen passes until the connection count moved.
    void AcceptPending(int32_t before) {
        for (int i = 0; i < 100 && IoGetPerfCounter(IOPERF_SOCK_ACCEPTS) == before; ++i)
            NtListenRunPass(50);
        EXPECT_EQ(IoGetPerfCounter(IOPERF_SOCK_ACCEPTS), before + 1);
    }
    NtListenPort* port_ = nullptr;
};

TEST_F(NtSockAcceptTest, OutOfDescriptorsTheListenerRestsInsteadOfSpinning) {
    const int32_t accepts = IoGetPerfCounter(IOPERF_SOCK_ACCEPTS);
    int client = RawConnect(NtSocketListenGetPort(port_));
    NtListenRunPass(0);  // the pending connection makes the port ready
    // Every descriptor below a lowered limit is taken: the accept fails with EMFILE.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    const int probe = dup(client);
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(probe + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken{probe};
    for (int fd; (fd = dup(client)) >= 0;)
        taken.push_back(fd);
    NtListenRunPass(0);
    for (int fd : taken)
        close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(IoGetPerfCounter(IOPERF_SOCK_ACCEPTS), accepts);
    // Descriptors are free again, but the listener rests until its pause has passed.
    for (int i = 0; i < 3; ++i)
        NtListenRunPass(0);
    EXPECT_EQ(IoGetPerfCounter(IOPERF_SOCK_ACCEPTS), accepts);
    g_ntSockNow += 100;
    AcceptPending(accepts);
    close(client);
}

TEST_F(NtSockAcceptTest, UnidentifiableFirstDataEndsTheSocket) {
    auto header = [](uint8_t protocol, uint16_t length, size_t size) {
        std::vector<uint8_t> h(size, 0);
        h[1] = protocol;
        h[2] = static_cast<uint8_t>(length);
        h[3] = static_cast<uint8_t>(length >> 8);
        return h;
    };
    const std::vector<uint8_t> cases[] = {
        {0, 1},               // starts with 0, shorter than a header
        header(1, 11, 12),    // header length below 12
        header(1, 40, 12),    // header length beyond the bytes held
        header(1, 12, 12),    // a well-formed header of no registered protocol
        {7},                  // a protocol byte nobody registered
    };
    for (const std::vector<uint8_t>& data : cases) {
        const int32_t unmatched = IoGetPerfCounter(IOPERF_UNMATCHED_PROTOCOL);
        const int32_t accepts = IoGetPerfCounter(IOPERF_SOCK_ACCEPTS);
        int client = RawConnect(NtSocketListenGetPort(port_));
        AcceptPending(accepts);
        EXPECT_EQ(send(client, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
        EXPECT_TRUE(PeerEnded(client));
        EXPECT_EQ(IoGetPerfCounter(IOPERF_UNMATCHED_PROTOCOL), unmatched + 1);
        close(client);
    }
}

TEST_F(NtSockAcceptTest, SilentAcceptedSocketIsClosedAfterTenSeconds) {
    const uint32_t start = g_ntSockNow;
    int client = RawConnect(NtSocketListenGetPort(port_));
    AcceptPending(IoGetPerfCounter(IOPERF_SOCK_ACCEPTS));
    struct Step {
        uint32_t age;
        int32_t next;
    };
    const Step steps[] = {{0, 10000}, {5000, 5000}, {9000, 2000}, {9999, 2000}, {10000, EXE_TIMER_UNSCHEDULED}};
    for (const Step& s : steps) {
        g_ntSockNow = start + s.age;
        EXPECT_EQ(NtSocketSweepAccepted(nullptr), s.next) << s.age;
    }
    EXPECT_TRUE(PeerEnded(client));
    close(client);
}

TEST_F(NtSockTest, ListenPortWithAProcedureOwnsItsSockets) {
    NtSocketSetThreadlessForTest(true);
    NtListenPort* port = NtSocketListen(0, RecordProc, 0, 0, htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(port);
    int client = RawConnect(NtSocketListenGetPort(port));
    for (int i = 0; i < 100 && Events().empty(); ++i)
        NtListenRunPass(50);
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].code, IO_SOCK_NOTIFY_ACCEPTED);
    // Not swept: it belongs to the port's procedure.
    g_ntSockNow += 60000;
    EXPECT_EQ(NtSocketSweepAccepted(nullptr), EXE_TIMER_UNSCHEDULED);
    EXPECT_EQ(send(client, "abc", 3, 0), 3);
    ASSERT_TRUE(WaitEvents(IO_SOCK_NOTIFY_READ, 1));
    close(client);
    ASSERT_TRUE(WaitEvents(IO_SOCK_NOTIFY_DISCONNECTED, 1));
    NtSocketListenStop(port);
    NtListenRunPass(0);
}

}  // namespace

}  // namespace NtSockTest_cpp
