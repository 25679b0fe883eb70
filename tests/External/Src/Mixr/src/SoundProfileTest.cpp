/*
 * Tests a profiler that sends CPU usage and the DSP graph as packets to viewers connected over
 * TCP. Time comes from a fake millisecond clock, so ticks happen only when a test moves it and
 * runs an update. Most tests connect a real loopback Viewer, send subscription requests, step the
 * clock and compare the bytes that arrive. The slow-viewer tests replace the socket functions with
 * a table of their own, so that a send can block or fail on demand, and set subscriptions
 * directly. The fake clock, and the table where it is used, must be in place before a system is
 * initialised.
 */
#include "External/Src/Mixr/src/SoundProfile.h"

#include "Base/Os/Exe/ExeTime.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspSoundCard.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundNet.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace SoundProfileTest_cpp {

namespace {

// The time that FakeTick returns. It starts at 1000 in each test, and the tests move it on by
// hand.
std::atomic<uint32_t> s_tickMs{1000};

uint32_t FakeTick() {
    return s_tickMs.load();
}

// Binding with port 0 makes the operating system pick an unused port, which getsockname then reads
// back. The socket is closed before returning so that the profiler can bind the same port.
uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    close(fd);
    return ntohs(at.sin_port);
}

// Reads four bytes, lowest first: 2C 01 00 00 gives 0x12C, or 300. The cast to uint8_t stops bytes
// from 0x80 up being sign-extended into the higher bits. The string must hold at least at + 4
// bytes.
uint32_t Le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t{static_cast<uint8_t>(b[at + i])} << (8 * i);
    return v;
}

// The inverse of Le32: 300 becomes 2C 01 00 00.
std::string Le32Text(uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>(v >> (8 * i));
    return b;
}

// Builds the 12 bytes that start both packets and requests: size, time stamp, type, then three
// zero bytes. The size counts the header too, so a packet with 12 bytes of data says 24. The
// braces build the tail from a list of characters, which keeps its zeros.
std::string Header(uint32_t size, uint32_t stamp, uint8_t type) {
    return Le32Text(size) + Le32Text(stamp) + std::string{static_cast<char>(type), '\0', '\0', '\0'};
}

// A viewer of the test's own: a blocking loopback connection whose reads never wait.
class Viewer {
public:
    explicit Viewer(uint16_t port, int receiveBuffer = 0) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        // Each request goes out at once (the update reads what has arrived).
        const int on = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (receiveBuffer)
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The connection completes as soon as the listening side queues it, before the profiler
        // accepts it. Tests can therefore connect and send requests first and let a later update
        // take in both.
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Viewer() { Close(); }
    // Clearing the descriptor lets a test close early without the destructor closing the same
    // number again, which by then could belong to another socket.
    void Close() {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }
    bool Connected() const { return m_connected; }
    // MSG_NOSIGNAL turns a write to a closed connection into a failed check instead of a signal
    // that would end the test program.
    void Send(const std::string& bytes) const { ASSERT_EQ(static_cast<ssize_t>(bytes.size()), send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)); }
    // A request is 18 bytes: the 12-byte header, one byte each for the wanted packet type and
    // subtype, and four for the interval. An interval of 0 cancels a subscription.
    void Subscribe(uint8_t type, int32_t interval, uint8_t subtype = 0, uint8_t requestType = 0) const {
        std::string request = Header(18, 0, requestType) + std::string{static_cast<char>(type), static_cast<char>(subtype)} +
                              Le32Text(static_cast<uint32_t>(interval));
        Send(request);
    }
    // Every byte that has arrived.
    std::string Arrived() {
        char buffer[65536];
        ssize_t n;
        // Stops both when nothing more is waiting (-1) and when the peer has closed (0). What was
        // read stays in m_pending until Packets takes it out.
        while ((n = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            m_pending.append(buffer, static_cast<size_t>(n));
        return m_pending;
    }
    // The complete packets that arrived, split.
    std::vector<std::string> Packets() {
        Arrived();
        std::vector<std::string> packets;
        // A packet that is only partly here stays for the next call. With 30 bytes pending and a
        // size of 24, one packet is returned and 6 bytes remain.
        while (m_pending.size() >= 12 && m_pending.size() >= Le32(m_pending, 0)) {
            const uint32_t size = Le32(m_pending, 0);
            packets.push_back(m_pending.substr(0, size));
            m_pending.erase(0, size);
        }
        return packets;
    }
    // Whether the server closed the connection.
    bool Dropped() {
        // recv returns 0 only at the end of the stream. An open but silent connection gives -1,
        // and unread data gives 1, so the close shows once the data before it has been read.
        // MSG_PEEK leaves that data in place.
        char c;
        return recv(m_fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    std::string m_pending;
};

// Gives each test a fake clock, a free port and one initialised system with the profiler on. Units
// and further systems made through the helpers are remembered and released in TearDown.
class SoundProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_tickMs = 1000;
        ExeTimeSetTickSourceForTest(FakeTick);
        m_port = FreePort();
        m_system = NewSystem(m_port);
        ASSERT_NE(nullptr, m_system);
    }
    // Units go before the systems that created them. A test may already have closed a system, so
    // the result of the second close is not checked. The real clock comes back last, after the
    // profiler is reset.
    void TearDown() override {
        for (SoundDspUnit* unit : m_units)
            unit->Release(true);
        for (SoundSystem* s : m_systems) {
            SoundSystemClose(s, true);
            SoundSystemRelease(s);
        }
        SoundProfileReset();
        ExeTimeSetTickSourceForTest(nullptr);
    }
    // The output and the profiler port have to be set before SoundSystemInit, which starts the
    // profiler. Checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    SoundSystem* NewSystem(uint16_t port, uint32_t flags = SOUND_INIT_PROFILER) {
        SoundSystem* s = nullptr;
        EXPECT_EQ(SOUND_OK, SoundSystemCreate(&s));
        EXPECT_EQ(SOUND_OK, SoundSystemSetOutput(s, SOUND_OUTPUT_NOSOUND_NRT));
        s->m_profilePort = port;
        EXPECT_EQ(SOUND_OK, SoundSystemInit(s, 4, flags | SOUND_INIT_NO_STREAM_THREAD, nullptr));
        m_systems.push_back(s);
        return s;
    }
    // Moves the clock on and runs the system update.
    void Step(uint32_t ms) {
        s_tickMs += ms;
        ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    }
    // A new unit is inactive until its flag is set here. The zeroed description and the size limit
    // keep the name terminated. Units are stored in order of creation, which a later test uses to
    // find the first leaf.
    SoundDspUnit* Unit(const char* name, bool active = true) {
        SoundDspDescription description = {};
        strncpy(description.name, name, sizeof description.name - 1);
        SoundDspUnit* unit = nullptr;
        EXPECT_EQ(SOUND_OK, SoundSystemCreateDspShort(m_system, &description, &unit));
        if (active)
            unit->m_flags |= SOUND_DSP_FLAG_ACTIVE;
        m_units.push_back(unit);
        return unit;
    }
    // The 45 bytes expected for one unit in a graph packet: serial 4, zero-padded name 32, input
    // count 4, active flag 1 and depth 4. The name may be at most 32 characters.
    static std::string Record(const SoundDspUnit* unit, const char* name, int32_t inputs, bool active, int32_t level) {
        std::string record = Le32Text(unit->m_serial);
        std::string text(32, '\0');
        memcpy(text.data(), name, strlen(name));
        return record + text + Le32Text(static_cast<uint32_t>(inputs)) + std::string(1, active ? '\1' : '\0') +
               Le32Text(static_cast<uint32_t>(level));
    }

    uint16_t m_port = 0;
    SoundSystem* m_system = nullptr;
    std::vector<SoundSystem*> m_systems;
    std::vector<SoundDspUnit*> m_units;
};

TEST_F(SoundProfileTest, CpuAndGraphPacketsAreLaidOutByteByByte) {
    // A: B, C; B: D; C: D; D: E (inactive). D is reached twice.
    SoundDspUnit* a = Unit("A");
    SoundDspUnit* b = Unit("B");
    SoundDspUnit* c = Unit("C");
    SoundDspUnit* d = Unit("D");
    SoundDspUnit* e = Unit("E", false);
    // Attaching A to the sound card puts the small graph into the output tree, which is where the
    // packet's walk starts.
    ASSERT_EQ(SOUND_OK, m_system->m_soundCard->AddInput(a, nullptr));
    ASSERT_EQ(SOUND_OK, a->AddInput(b, nullptr));
    ASSERT_EQ(SOUND_OK, a->AddInput(c, nullptr));
    ASSERT_EQ(SOUND_OK, b->AddInput(d, nullptr));
    ASSERT_EQ(SOUND_OK, c->AddInput(d, nullptr));
    ASSERT_EQ(SOUND_OK, d->AddInput(e, nullptr));

    Viewer viewer(m_port);
    ASSERT_TRUE(viewer.Connected());
    // With an interval of 1 ms, both packets are due at every 50 ms tick.
    viewer.Subscribe(SOUND_PROFILE_PACKET_CPU, 1);
    viewer.Subscribe(SOUND_PROFILE_PACKET_DSP, 1);
    Step(0);  // the first update ticks: the viewer is taken in and subscribes
    // Requests are read after the tick's packets have gone out, so a new subscription first shows
    // at the following tick.
    EXPECT_TRUE(viewer.Packets().empty());
    Step(50);
    const std::vector<std::string> packets = viewer.Packets();
    ASSERT_EQ(2u, packets.size());

    // The graph (the DSP provider runs first): the sound card, the system's own units,
    // then the test's in depth-first order, D twice and E once.
    const std::string& graph = packets[0];
    // Checks that the body is a whole number of 45-byte records before counting them. The count
    // itself is not fixed, because the system adds units of its own.
    ASSERT_EQ(0u, (graph.size() - 12) % 45);
    const uint32_t n = static_cast<uint32_t>((graph.size() - 12) / 45);
    // The stamp is 50 although the clock reads 1050, so stamps count from the profiler's start and
    // not from the clock's zero.
    EXPECT_EQ(Header(12 + 45 * n, 50, SOUND_PROFILE_PACKET_DSP), graph.substr(0, 12));
    SoundDspUnit* root = m_system->m_soundCard;
    char rootName[32] = {};
    root->GetInfo(rootName, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Record(root, rootName, root->m_numInputs, true, 0), graph.substr(12, 45));
    // The second D still reports one input, but E does not follow it again: a unit reached twice
    // is listed twice, and its inputs are walked only the first time.
    const std::string ours = Record(a, "A", 2, true, 1) + Record(b, "B", 1, true, 2) + Record(d, "D", 1, true, 3) +
                             Record(e, "E", 0, false, 4) + Record(c, "C", 1, true, 2) + Record(d, "D", 1, true, 3);
    ASSERT_GE(graph.size(), 12 + ours.size());
    EXPECT_EQ(ours, graph.substr(graph.size() - ours.size()));

    // No update has run since the packet was built, so these are the figures it carried. They are
    // compared bit for bit as little-endian floats, three of them after the header: 12 + 3 * 4 =
    // 24 bytes.
    float usage[3] = {};
    ASSERT_EQ(SOUND_OK, SoundSystemGetCpuUsage(m_system, &usage[0], &usage[1], &usage[2], nullptr));
    std::string cpu = Header(24, 50, SOUND_PROFILE_PACKET_CPU);
    for (float f : usage) {
        uint32_t bits = 0;
        memcpy(&bits, &f, 4);
        cpu += Le32Text(bits);
    }
    EXPECT_EQ(cpu, packets[1]);
}

TEST_F(SoundProfileTest, SubscriptionsSetTheirIntervalsAndOtherRequestsAreIgnored) {
    Viewer viewer(m_port);
    viewer.Subscribe(SOUND_PROFILE_PACKET_CPU, 100);
    viewer.Subscribe(SOUND_PROFILE_PACKET_DSP, 1, 0, 5);  // a request of another type
    // Another subtype. Appended piece by piece: gcc 12 at -O3 takes the joins of
    // temporaries for an overlapping copy (-Wrestrict, a false positive).
    std::string otherSubtype = Header(18, 0, 0);
    // Byte 9 is the one after the type in the header, so this changes the subtype of the request
    // itself.
    otherSubtype[9] = '\1';
    // The length is given because the text contains a zero, at which a plain literal would end.
    // With the interval the request is again 18 bytes.
    otherSubtype += std::string("\1\0", 2);
    otherSubtype += Le32Text(1);
    viewer.Send(otherSubtype);
    Step(0);
    // Ticks every 50 ms; a CPU packet only once more than 100 ms passed since the last.
    std::vector<uint32_t> stamps;
    for (int i = 0; i < 8; ++i) {
        Step(50);
        for (const std::string& packet : viewer.Packets()) {
            if (packet[8] == SOUND_PROFILE_PACKET_CPU)
                stamps.push_back(Le32(packet, 4));
        }
    }
    // The last-sent time starts at 0. At 50 and 100 no more than 100 ms have passed, so 150 is the
    // first packet. At 200 and 250 the gap is 50 and 100, so 300 is next, and 400 is once more
    // exactly 100 and sends nothing.
    EXPECT_EQ((std::vector<uint32_t>{150, 300}), stamps);

    // Interval 0 cancels (the request is read after this tick's packets went).
    viewer.Subscribe(SOUND_PROFILE_PACKET_CPU, 0);
    // At stamp 450, 150 ms have passed since the last packet, so one more goes out before the
    // cancel is read. The next line throws it away.
    Step(50);
    viewer.Packets();
    for (int i = 0; i < 6; ++i)
        Step(50);
    EXPECT_TRUE(viewer.Packets().empty());

    // Thirty-two entries at most: the 33rd request is ignored.
    for (int k = 0; k < 33; ++k)
        viewer.Subscribe(static_cast<uint8_t>(k < 32 ? 100 + k : SOUND_PROFILE_PACKET_CPU), 1);
    // The first step reads the requests and the second would send. An accepted CPU request would
    // show up here, since the other types, 100 to 131, have no provider.
    Step(50);
    Step(50);
    EXPECT_TRUE(viewer.Packets().empty());
    SoundProfiler* p = SoundProfileGet();
    ASSERT_NE(nullptr, p);
    ASSERT_FALSE(p->m_viewers.IsEmpty());
    auto* entry = static_cast<SoundProfilerViewer*>(p->m_viewers.next->owner);
    // Type 131 is request 32 (100 + 31) in the last entry, so the entry freed by the cancelled
    // subscription was used again. Had it stayed taken, type 130 would be here.
    EXPECT_EQ(131, entry->subscriptions[31].type);
}

TEST_F(SoundProfileTest, UpdatesTickEveryFiftyMillisecondsAndProvidersRunWithoutViewers) {
    SoundProfiler* p = SoundProfileGet();
    ASSERT_NE(nullptr, p);
    // Starting at a full interval is what makes the first update tick without waiting.
    EXPECT_EQ(50u, p->m_elapsedSinceTick);
    Step(0);  // the first update ticks at once
    EXPECT_EQ(0u, p->m_elapsedSinceTick);
    Step(30);
    EXPECT_EQ(30u, p->m_elapsedSinceTick);
    Step(30);  // 60: a tick
    // The count goes back to 0 and the 10 ms beyond 50 are not carried over.
    EXPECT_EQ(0u, p->m_elapsedSinceTick);
    // Nobody listens: the providers run and their packets go nowhere.
    EXPECT_EQ(SOUND_OK, SoundProfileUpdate(m_system, 50));
    EXPECT_TRUE(p->m_viewers.IsEmpty());
}

TEST_F(SoundProfileTest, ALargeGraphGrowsTheStackAndThePacket) {
    // The hub's 400 inputs sit at one level, so the walk has many units waiting at once and the
    // packet many records. Both must outgrow the limits checked below.
    SoundDspUnit* hub = Unit("hub");
    ASSERT_EQ(SOUND_OK, m_system->m_soundCard->AddInput(hub, nullptr));
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(SOUND_OK, hub->AddInput(Unit("leaf"), nullptr));
    Viewer viewer(m_port);
    viewer.Subscribe(SOUND_PROFILE_PACKET_DSP, 1);
    Step(0);
    Step(50);
    Step(50);
    uint32_t stack = 0, records = 0;
    SoundProfileDspCapacities(&stack, &records);
    EXPECT_GT(stack, 32u);
    EXPECT_GT(records, 300u);
    const std::vector<std::string> packets = viewer.Packets();
    ASSERT_EQ(2u, packets.size());
    // Takes the record count from the packet's own size field, which is then compared with the
    // number of bytes received.
    const uint32_t n = (Le32(packets[0], 0) - 12) / 45;
    EXPECT_GE(n, 402u);  // the sound card, the hub, 400 leaves and the system's own
    EXPECT_EQ(packets[0].size(), Le32(packets[0], 0));
    // The first leaf comes right after the hub.
    const std::string hubRecord = Record(hub, "hub", 400, true, 1);
    // The record holds the hub's serial number, so the search finds this unit wherever the
    // system's own units put it.
    const size_t at = packets[0].find(hubRecord);
    ASSERT_NE(std::string::npos, at);
    // m_units[0] is the hub, so m_units[1] is the leaf added first. The walk must therefore visit
    // inputs in the order they were added.
    EXPECT_EQ(Record(m_units[1], "leaf", 0, true, 2), packets[0].substr(at + 45, 45));
}

// Viewers over sockets of the test's own: what each sends is recorded, and a socket
// can be made to block or fail.
struct FakeViewers {
    std::vector<HSoundSocket> waiting;  // accepted next, in order
    std::map<HSoundSocket, std::string> sent;
    std::map<HSoundSocket, SoundResult> sendResult;
};
// The functions in the table below cannot capture anything and reach the current test's data
// through this pointer. It must be set while they are installed.
FakeViewers* s_viewers = nullptr;

// The entries fill SoundNetOs by position, so their order must follow that struct. A new socket
// gets handle 1, which is why the viewers use other numbers, 100 and 101.
const SoundNetOs kViewerOs = {
    [](const char*, uint32_t*) { return SOUND_ERR_NET_URL; },
    [](HSoundSocket* socket) {
        *socket = 1;
        return SOUND_OK;
    },
    [](HSoundSocket, uint32_t, uint16_t, uint32_t) { return SOUND_ERR_NET_CONNECT; },
    [](HSoundSocket, uint16_t, int32_t) { return SOUND_OK; },
    [](HSoundSocket, HSoundSocket* socket) {
        // Hands over one waiting connection per call, in order. An empty queue answers as a
        // non-blocking socket with nobody waiting would.
        if (s_viewers->waiting.empty())
            return SOUND_ERR_NET_WOULD_BLOCK;
        *socket = s_viewers->waiting.front();
        s_viewers->waiting.erase(s_viewers->waiting.begin());
        return SOUND_OK;
    },
    [](HSoundSocket socket, const void* data, uint32_t bytes, uint32_t* sent) {
        *sent = 0;
        // A socket with no entry, or with SOUND_OK, takes the whole block in one call. Any other
        // result is returned with nothing sent or recorded, so what appears in sent is exactly
        // what got through.
        const auto failed = s_viewers->sendResult.find(socket);
        if (failed != s_viewers->sendResult.end() && failed->second != SOUND_OK)
            return failed->second;
        s_viewers->sent[socket].append(static_cast<const char*>(data), bytes);
        *sent = bytes;
        return SOUND_OK;
    },
    [](HSoundSocket, void*, uint32_t, uint32_t* received, uint32_t) {
        *received = 0;
        return SOUND_ERR_NET_WOULD_BLOCK;  // no requests: subscriptions are set by the test
    },
    [](HSoundSocket) {},
    [](HSoundSocket) {},
};

// Runs the same profiler over the fake sockets with two viewers already taken in. Handle 100 is
// m_list[0] and handle 101 is m_list[1], which is also the order in which packets are offered to
// them.
class SoundProfileSlowViewerTest : public SoundProfileTest {
protected:
    void SetUp() override {
        // The pointer and the table come before the base SetUp, because initialising the system
        // already uses the network functions.
        s_viewers = &m_fake;
        SoundNetSetOs(&kViewerOs);
        SoundProfileTest::SetUp();
        m_fake.waiting = {100, 101};
        Step(0);  // one connection taken in per tick, in order
        Step(50);
        SoundProfiler* p = SoundProfileGet();
        ASSERT_NE(nullptr, p);
        // The list is circular and its head is no viewer, so the walk ends on coming back to the
        // head.
        for (SoundListNode* n = p->m_viewers.next; n != &p->m_viewers; n = n->next)
            m_list.push_back(static_cast<SoundProfilerViewer*>(n->owner));
        ASSERT_EQ(2u, m_list.size());
    }
    void TearDown() override {
        // Closing the systems still calls the fake sockets, so the base class goes first and the
        // table and pointer are taken away afterwards.
        SoundProfileTest::TearDown();
        SoundNetSetOs(nullptr);
        s_viewers = nullptr;
    }
    // Stands in for a subscription request: takes the first entry marked free by type 255 and
    // makes it due at each tick. With no free entry it does nothing.
    static void Subscribe(SoundProfilerViewer* viewer, uint8_t type) {
        for (SoundProfileSubscription& entry : viewer->subscriptions) {
            if (entry.type == 255) {
                entry.type = type;
                entry.interval = 1;
                return;
            }
        }
    }
    // Fills a viewer's buffer so that the next packet needs a flush first.
    static void Fill(SoundProfilerViewer* viewer) { viewer->writePos = viewer->capacity - 8; }

    FakeViewers m_fake;
    std::vector<SoundProfilerViewer*> m_list;
};

TEST_F(SoundProfileSlowViewerTest, APacketLargerThanTheBufferGrowsItKeepingWhatWaits) {
    SoundDspUnit* hub = Unit("hub");
    ASSERT_EQ(SOUND_OK, m_system->m_soundCard->AddInput(hub, nullptr));
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(SOUND_OK, hub->AddInput(Unit("leaf"), nullptr));
    SoundProfilerViewer* viewer = m_list[0];
    Subscribe(viewer, SOUND_PROFILE_PACKET_DSP);
    // With its socket blocked, the viewer cannot flush, so the waiting bytes and the new packet
    // must both fit in the buffer.
    m_fake.sendResult[100] = SOUND_ERR_NET_WOULD_BLOCK;
    memcpy(viewer->buffer, "pending", 7);
    viewer->writePos = 7;
    s_tickMs += 50;
    ASSERT_EQ(SOUND_OK, SoundProfileUpdate(m_system, 50));
    // The packet was added right after the 7 waiting bytes, so its size field is at offset 7. The
    // buffer pointer is read again here because growing may have moved it.
    const uint32_t size = Le32(std::string(reinterpret_cast<char*>(viewer->buffer + 7), 4), 0);
    ASSERT_GT(size, 16384u);
    // The capacity is the next multiple of 16384 above the packet size. With 402 records the size
    // is 12 + 45 * 402 = 18102, so the capacity is (1 + 1) * 16384 = 32768, which also holds the 7
    // bytes.
    EXPECT_EQ((size / 16384 + 1) * 16384, viewer->capacity);
    EXPECT_EQ(7 + size, viewer->writePos);
    EXPECT_EQ("pending", std::string(reinterpret_cast<char*>(viewer->buffer), 7));
    // Unblocked, everything goes in order and the buffer starts over.
    m_fake.sendResult[100] = SOUND_OK;
    s_tickMs += 50;
    ASSERT_EQ(SOUND_OK, SoundProfileUpdate(m_system, 50));
    EXPECT_EQ(0u, viewer->writePos);
    EXPECT_EQ(0u, viewer->sendPos);
    // The second update adds another graph packet of the same size, as the graph has not changed.
    // Sent are the 7 bytes, the packet that waited and the new one.
    EXPECT_EQ(7 + 2 * size, m_fake.sent[100].size());
    EXPECT_EQ("pending", m_fake.sent[100].substr(0, 7));
}

TEST_F(SoundProfileSlowViewerTest, ABlockedViewerEndsTheSendAndTheViewersAfterItMissThePacket) {
    for (SoundProfilerViewer* viewer : m_list)
        Subscribe(viewer, SOUND_PROFILE_PACKET_CPU);
    m_fake.sendResult[100] = SOUND_ERR_NET_WOULD_BLOCK;
    // Leaves 8 bytes, too few for a 24-byte CPU packet. The profiler has to flush first and so
    // runs into the blocked socket.
    Fill(m_list[0]);
    s_tickMs += 50;
    // The CPU provider's 53 ends the update: the second viewer neither gets the packet
    // nor a flush.
    EXPECT_EQ(SOUND_ERR_NET_WOULD_BLOCK, SoundProfileUpdate(m_system, 50));
    EXPECT_EQ(0u, m_list[1]->writePos);
    EXPECT_EQ(0u, m_fake.sent.count(101));
    EXPECT_EQ(2u, m_list.size());

    // The graph provider's 53 counts as success.
    for (SoundProfileSubscription& entry : m_list[0]->subscriptions)
        entry.type = 255;
    // The first viewer is still full and blocked, but now wants only the graph. That provider runs
    // first and its block is not passed on, so the CPU provider gets its turn.
    Subscribe(m_list[0], SOUND_PROFILE_PACKET_DSP);
    s_tickMs += 50;
    EXPECT_EQ(SOUND_OK, SoundProfileUpdate(m_system, 50));
    // One packet of 24 bytes, so the packet missed in the update before is not made up for.
    EXPECT_EQ(24u, m_fake.sent[101].size());  // the second viewer's CPU packet went
}

TEST_F(SoundProfileSlowViewerTest, AViewerWhoseConnectionFailedIsRemovedAtTheEndOfTheTick) {
    for (SoundProfilerViewer* viewer : m_list)
        Subscribe(viewer, SOUND_PROFILE_PACKET_CPU);
    // Unlike a blocked socket, this error means the connection is gone, so it costs only this
    // viewer and does not stop the update.
    m_fake.sendResult[100] = SOUND_ERR_NET_SOCKET;
    Fill(m_list[0]);
    s_tickMs += 50;
    // Its send fails: the packet goes on to the next viewer, and the dead one goes.
    EXPECT_EQ(SOUND_OK, SoundProfileUpdate(m_system, 50));
    EXPECT_EQ(24u, m_fake.sent[101].size());
    SoundProfiler* p = SoundProfileGet();
    // The head points to the second viewer in both directions, so it is the only one left and the
    // links around the removed one were mended.
    ASSERT_EQ(p->m_viewers.next, &m_list[1]->link);
    EXPECT_EQ(p->m_viewers.prev, &m_list[1]->link);
}

TEST_F(SoundProfileTest, BadRequestsAndClosedConnectionsDropTheViewer) {
    // A size must be from 12, the header alone, to 16384; 11 and 16385 lie just outside. The
    // stalled request announces 18 bytes but brings one of its 6 payload bytes. The octal \22 is
    // 18, and as the string is made from a literal it ends at the first zero, so a single byte is
    // sent.
    const struct {
        const char* what;
        std::string bytes;
        bool close;
    } cases[] = {
        {"size 11", Header(11, 0, 0), false},
        {"size 16385", Header(16385, 0, 0), false},
        {"a stalled payload", Header(18, 0, 0) + "\3", false},
        {"a short header, then the end", "\22\0\0", true},
        {"the end", "", true},
    };
    SoundProfiler* p = SoundProfileGet();
    // Uses up the immediate first tick, so that every Step(50) below is exactly one tick.
    Step(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Viewer viewer(m_port);
        if (!c.bytes.empty())
            viewer.Send(c.bytes);
        if (c.close)
            viewer.Close();
        Step(50);  // taken in, read, dropped at the end of the tick
        EXPECT_TRUE(p->m_viewers.IsEmpty());
        // A viewer that closed its own end has no socket left to ask.
        if (!c.close) {
            EXPECT_TRUE(viewer.Dropped());
        }
    }
}

TEST_F(SoundProfileTest, SystemsShareTheProfilerAndTheLastCloseReleasesIt) {
    SoundProfiler* p = SoundProfileGet();
    ASSERT_NE(nullptr, p);
    // The two providers are the graph and the CPU usage.
    int providers = 0;
    for (SoundListNode* n = p->m_providers.next; n != &p->m_providers; n = n->next)
        ++providers;
    EXPECT_EQ(2, providers);
    SoundSystem* second = NewSystem(FreePort());
    EXPECT_EQ(p, SoundProfileGet());  // shared, its port unused
    // Initialised without the profiler flag, so this system holds no share in the profiler, and
    // closing it must not count towards the release.
    SoundSystem* plain = NewSystem(0, 0);
    SoundSystemClose(m_system, true);
    EXPECT_EQ(p, SoundProfileGet());
    SoundSystemClose(plain, true);
    SoundSystemClose(second, true);
    // The second system was the last one using the profiler. With it gone, an update reports that
    // there is nothing to run.
    EXPECT_EQ(nullptr, SoundProfileGet());
    EXPECT_EQ(SOUND_ERR_UNINITIALIZED, SoundProfileUpdate(m_system, 50));

    // Measured with the system closed. Three rounds of init, use and close must return to the same
    // figure, so memory left behind by any round would show at the end.
    const int64_t before = SoundPoolGetCurrent();
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, 4, SOUND_INIT_PROFILER | SOUND_INIT_NO_STREAM_THREAD, nullptr));
        Viewer viewer(m_port);
        viewer.Subscribe(SOUND_PROFILE_PACKET_DSP, 1);
        Step(0);
        Step(50);
        // The first step ticks and then reads the subscription, the second sends, so exactly one
        // packet arrives in each round. That also shows the restarted profiler listening on the
        // same port.
        EXPECT_EQ(1u, viewer.Packets().size());
        ASSERT_EQ(SOUND_OK, SoundSystemClose(m_system, true));
        EXPECT_EQ(nullptr, SoundProfileGet());
    }
    EXPECT_EQ(before, SoundPoolGetCurrent());
}

}  // namespace

}  // namespace SoundProfileTest_cpp
