/*
 * Tests the network layer, from parsing URLs, status lines and Base64 up to opening an HTTP file,
 * without a real network. The parsers run from tables of cases. The rest calls the layer through a
 * replaced table of socket functions: a test queues what the peer will send, then checks the
 * bytes, addresses and results that come out. The functions carry no context and reach the current
 * test's fake through a shared pointer, which therefore has to be set before the network is
 * started.
 */
#include "External/Src/Mixr/src/SoundNet.h"

#include "External/Src/Mixr/src/SoundFileNet.h"
#include "External/Src/Mixr/src/SoundMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace SoundNetTest_cpp {

namespace {

// Sockets scripted by the test: receives are served from a queue of pieces (bytes, or
// a result), sends and connects are recorded.
struct FakeNet {
    // A piece whose result is not SOUND_OK hands out that result once, and its bytes are ignored.
    struct Piece {
        std::string bytes;
        SoundResult result = SOUND_OK;
    };
    std::deque<Piece> pieces;
    std::string sent;
    uint32_t address = 0;
    uint16_t port = 0;
    std::string resolved;
    // Both flags are atomic because a lookup runs on a thread of its own while the test sets and
    // reads them.
    std::atomic<bool> holdResolve{false};
    std::atomic<bool> resolveEnded{false};
};

FakeNet* s_fake = nullptr;

// Lambdas without captures convert to plain function pointers. They are matched to the fields of
// SoundNetOs by position, so their order matters.
const SoundNetOs kFakeOs = {
    [](const char* host, uint32_t* address) {
        s_fake->resolved = host;
        // Spins for as long as the test holds the lookup, which lets it outlast the connect
        // timeout.
        while (s_fake->holdResolve)
            std::this_thread::yield();
        *address = 0x0100007F;
        // Set after the last other use of the fake, so a test that waits for it may end right
        // away.
        s_fake->resolveEnded = true;
        return SOUND_OK;
    },
    [](HSoundSocket* socket) {
        *socket = 7;
        return SOUND_OK;
    },
    [](HSoundSocket, uint32_t address, uint16_t port, uint32_t) {
        s_fake->address = address;
        s_fake->port = port;
        return SOUND_OK;
    },
    [](HSoundSocket, uint16_t, int32_t) { return SOUND_OK; },
    [](HSoundSocket, HSoundSocket*) { return SOUND_ERR_NET_WOULD_BLOCK; },
    [](HSoundSocket, const void* data, uint32_t bytes, uint32_t* sent) {
        // Two bytes at a time: the layer must send the rest itself.
        *sent = bytes < 2 ? bytes : 2;
        s_fake->sent.append(static_cast<const char*>(data), *sent);
        return SOUND_OK;
    },
    [](HSoundSocket, void* buffer, uint32_t bytes, uint32_t* received, uint32_t) {
        *received = 0;
        if (s_fake->pieces.empty())
            return SOUND_OK;  // the peer closed
        FakeNet::Piece& piece = s_fake->pieces.front();
        if (piece.result != SOUND_OK) {
            // Copied first, because popping the piece destroys what the reference points to.
            SoundResult result = piece.result;
            s_fake->pieces.pop_front();
            return result;
        }
        // One call gives at most one piece. If fewer bytes are asked for, the rest of the piece
        // stays in front for the next call, as in a TCP stream.
        const uint32_t n = std::min<uint32_t>(bytes, static_cast<uint32_t>(piece.bytes.size()));
        memcpy(buffer, piece.bytes.data(), n);
        piece.bytes.erase(0, n);
        if (piece.bytes.empty())
            s_fake->pieces.pop_front();
        *received = n;
        return SOUND_OK;
    },
    [](HSoundSocket) {},
    [](HSoundSocket) {},
};

// Installs the fake before the network starts and removes it after shutdown. The fake is a member,
// so every test begins with an empty queue and nothing recorded.
class SoundNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_fake = &m_fake;
        SoundNetSetOs(&kFakeOs);
        ASSERT_EQ(SOUND_OK, SoundNetInit());
    }
    void TearDown() override {
        SoundNetSetOs(nullptr);
        // One test shortens the timeout, and the next must not inherit that.
        SoundNetSetTimeout(0);
        SoundNetShutdown();
        s_fake = nullptr;
    }
    FakeNet m_fake;
};

TEST(SoundUrlParseTest, SplitsHostPortPathAndCredentials) {
    // The host buffer below has 255 bytes including the terminator, so 254 characters are the
    // longest host that fits and 255 are refused. The strings are named because the table keeps
    // pointers into them.
    const std::string longHost = "http://" + std::string(255, 'h') + "/x";
    const std::string longest(254, 'h');
    const std::string longestHost = "http://" + longest + "/x";
    // The rows show that the scheme ignores letter case, backslashes count as slashes, blanks and
    // line ends at the end are cut, and a missing port or path becomes 80 or "/". An @ after the
    // first slash belongs to the path. Credentials come out Base64 encoded. Port 70000 does not
    // fit 16 bits, and a line break with text after it is refused.
    const struct {
        const char* url;
        SoundResult result;
        const char* host;
        uint16_t port;
        const char* path;
        const char* userInfo;
        bool mms;
    } cases[] = {
        {"http://user:pw@127.0.0.1:8000/live", SOUND_OK, "127.0.0.1", 8000, "/live", "dXNlcjpwdw==", false},
        {"HTTP://radio.example", SOUND_OK, "radio.example", 80, "/", "", false},
        {"http:\\\\radio.example:81", SOUND_OK, "radio.example", 81, "/", "", false},
        {"http://h:8000/live \t\n", SOUND_OK, "h", 8000, "/live", "", false},
        {"http://h:8000\n", SOUND_OK, "h", 8000, "/", "", false},
        {"https://h/a/b.ogg", SOUND_OK, "h", 80, "/a/b.ogg", "", false},
        {"mms://h/x", SOUND_OK, "h", 80, "/x", "", true},
        {"http://h/a@b", SOUND_OK, "h", 80, "/a@b", "", false},
        {longestHost.c_str(), SOUND_OK, longest.c_str(), 80, "/x", "", false},
        {longHost.c_str(), SOUND_ERR_INVALID_PARAM, "", 0, "", "", false},
        {"ftp://h/x", SOUND_ERR_INVALID_PARAM, "", 0, "", "", false},
        {"http://h:70000/x", SOUND_ERR_INVALID_PARAM, "", 0, "", "", false},
        {"http://h/x\r\nX-Injected: 1", SOUND_ERR_INVALID_PARAM, "", 0, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        char host[255] = {}, path[255] = {}, info[4096] = {};
        uint16_t port = 0;
        bool mms = false;
        ASSERT_EQ(c.result, SoundUrlParse(c.url, host, sizeof host, info, sizeof info, &port, path, sizeof path, &mms));
        // What a refused URL leaves in the outputs is not checked.
        if (c.result != SOUND_OK)
            continue;
        EXPECT_STREQ(c.host, host);
        EXPECT_EQ(c.port, port);
        EXPECT_STREQ(c.path, path);
        EXPECT_STREQ(c.userInfo, info);
        EXPECT_EQ(c.mms, mms);
    }
    // The path has 19 characters and the buffer 16 bytes; a path that does not fit is refused, not
    // cut.
    char host[16], path[16];
    uint16_t port = 0;
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundUrlParse("http://h/much-too-long-path", host, sizeof host, nullptr, 0,
                                                     &port, path, sizeof path, nullptr));
}

TEST(SoundHttpParseStatusTest, KnowsThreeVersionsAndNeedsTwoTokens) {
    // The length decides where the line ends, not the terminator. Versions come out as 0 for
    // HTTP/1.0, 1 for HTTP/1.1 and 2 for ICY, in exactly this letter case, and several spaces
    // between the tokens are allowed.
    const struct {
        const char* line;
        uint32_t length;
        SoundResult result;
        int32_t version;
        int32_t code;
    } cases[] = {
        {"HTTP/1.0 200 OK", 15, SOUND_OK, 0, 200},
        {"HTTP/1.1 404 Not Found", 22, SOUND_OK, 1, 404},
        {"ICY 200 OK", 10, SOUND_OK, 2, 200},
        {"ICY  302", 8, SOUND_OK, 2, 302},
        {"HTTP/1.1 200", 8, SOUND_ERR_INVALID_PARAM, 0, 0},  // the second token lies past the length
        {"HTTP/1.1", 8, SOUND_ERR_INVALID_PARAM, 0, 0},
        {"HTTP/2 200", 10, SOUND_ERR_INVALID_PARAM, 0, 0},
        {"icy 200", 7, SOUND_ERR_INVALID_PARAM, 0, 0},
        {"", 0, SOUND_ERR_INVALID_PARAM, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        int32_t version = -1, code = -1;
        ASSERT_EQ(c.result, SoundHttpParseStatus(c.line, c.length, &version, &code));
        if (c.result == SOUND_OK) {
            EXPECT_EQ(c.version, version);
            EXPECT_EQ(c.code, code);
        }
    }
}

TEST(SoundBase64Test, EncodesWithPaddingWithinTheCapacity) {
    // Each three bytes become four characters and the capacity includes the terminator: "abc"
    // needs 5, "user:pw" with 7 bytes needs 12 + 1, and even empty text needs 1. The last row has
    // bytes above 0x7F, which go wrong if they are read as signed.
    const struct {
        const char* text;
        uint32_t capacity;
        SoundResult result;
        const char* encoded;
    } cases[] = {
        {"", 1, SOUND_OK, ""},
        {"", 0, SOUND_ERR_INVALID_PARAM, ""},
        {"a", 5, SOUND_OK, "YQ=="},
        {"ab", 5, SOUND_OK, "YWI="},
        {"abc", 5, SOUND_OK, "YWJj"},
        {"abc", 4, SOUND_ERR_INVALID_PARAM, ""},
        {"user:pw", 13, SOUND_OK, "dXNlcjpwdw=="},
        {"\xff\xfe\xfd", 5, SOUND_OK, "//79"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char out[32] = {};
        ASSERT_EQ(c.result, SoundBase64Encode(c.text, out, c.capacity));
        if (c.result == SOUND_OK) {
            EXPECT_STREQ(c.encoded, out);
        }
    }
    char out[8];
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundBase64Encode(nullptr, out, sizeof out));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundBase64Encode("a", nullptr, 8));
}

TEST_F(SoundNetTest, ReceiveTakesExactlyTheSizeAcrossPiecesAndNamesHowItEnded) {
    m_fake.pieces = {{"abc"}, {"defg"}, {"h"}};
    char buffer[16] = {};
    uint32_t received = 0;
    // Six bytes take "abc" and the "def" of the second piece; "g" stays queued for the next
    // receive.
    ASSERT_EQ(SOUND_OK, SoundNetReceive(7, buffer, 6, &received));
    EXPECT_EQ(6u, received);
    EXPECT_EQ("abcdef", std::string(buffer, 6));
    EXPECT_EQ(SOUND_ERR_FILE_EOF, SoundNetReceive(7, buffer, 4, &received));  // the peer closed after "gh"
    EXPECT_EQ(2u, received);

    m_fake.pieces = {{"x"}, {"", SOUND_ERR_NET_WOULD_BLOCK}, {"", SOUND_ERR_NET_CONNECT}};
    // The byte that came before the socket ran dry is still reported, next to the would-block
    // result.
    EXPECT_EQ(SOUND_ERR_NET_WOULD_BLOCK, SoundNetReceive(7, buffer, 4, &received));
    EXPECT_EQ(1u, received);
    // The fake fails with a connect error here, but the layer reports its own socket error
    // instead.
    EXPECT_EQ(SOUND_ERR_NET_SOCKET, SoundNetReceive(7, buffer, 4, &received));
    EXPECT_EQ(SOUND_ERR_NET_SOCKET, SoundNetReceive(SOUND_SOCKET_NONE, buffer, 4, &received));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundNetReceive(7, nullptr, 4, &received));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundNetReceive(7, buffer, 0, &received));
}

TEST_F(SoundNetTest, ReadLineDropsCarriageReturnsAndCutsToTheCapacity) {
    m_fake.pieces = {{"HTTP/1.1 200 OK\r\nicy-name: a very long name\r\n\r\nlast"}};
    // Room for 11 characters and the terminator. The cut-off rest of a line is read and dropped,
    // or the second call would return the end of the status line instead of the next header.
    char line[12];
    ASSERT_EQ(SOUND_OK, SoundNetReadLine(7, line, sizeof line));
    EXPECT_STREQ("HTTP/1.1 20", line);
    ASSERT_EQ(SOUND_OK, SoundNetReadLine(7, line, sizeof line));
    EXPECT_STREQ("icy-name: a", line);
    ASSERT_EQ(SOUND_OK, SoundNetReadLine(7, line, sizeof line));
    EXPECT_STREQ("", line);
    ASSERT_EQ(SOUND_OK, SoundNetReadLine(7, line, sizeof line));  // ends where no byte comes
    EXPECT_STREQ("last", line);

    // Would-block is passed on even though "ab" had arrived, whereas another error after some
    // bytes, as in the next case, ends the line and returns what there is.
    m_fake.pieces = {{"ab"}, {"", SOUND_ERR_NET_WOULD_BLOCK}};
    EXPECT_EQ(SOUND_ERR_NET_WOULD_BLOCK, SoundNetReadLine(7, line, sizeof line));
    m_fake.pieces = {{"ab"}, {"", SOUND_ERR_NET_SOCKET}, {"cd\n"}};
    ASSERT_EQ(SOUND_OK, SoundNetReadLine(7, line, sizeof line));
    EXPECT_STREQ("ab", line);
    EXPECT_EQ(SOUND_ERR_NET_SOCKET, SoundNetReadLine(SOUND_SOCKET_NONE, line, sizeof line));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundNetReadLine(7, line, 0));
}

TEST_F(SoundNetTest, SendGoesOnUntilEverythingWent) {
    uint32_t sent = 0;
    // The fake takes two bytes per call, so 16 bytes need eight calls; comparing the whole text
    // shows that none was skipped or sent twice.
    ASSERT_EQ(SOUND_OK, SoundNetSend(7, "GET / HTTP/1.1\r\n", 16, &sent));
    EXPECT_EQ(16u, sent);
    EXPECT_EQ("GET / HTTP/1.1\r\n", m_fake.sent);
    EXPECT_EQ(SOUND_ERR_NET_SOCKET, SoundNetSend(SOUND_SOCKET_NONE, "x", 1, &sent));
}

TEST_F(SoundNetTest, ADottedAddressIsUsedAsItStandsAndANameIsLookedUp) {
    HSoundSocket socket = SOUND_SOCKET_NONE;
    ASSERT_EQ(SOUND_OK, SoundNetConnect("10.1.2.3", 8000, &socket));
    EXPECT_EQ(7, socket);
    // The address is in network byte order: the first number, 10, lies in the lowest byte, which
    // gives 0x0302010A on a little-endian machine.
    EXPECT_EQ(0x0302010Au, m_fake.address);
    EXPECT_EQ(8000, m_fake.port);
    // Still empty, so the lookup function was not called for the dotted address.
    EXPECT_EQ("", m_fake.resolved);

    ASSERT_EQ(SOUND_OK, SoundNetConnect("radio.example", 80, &socket));
    EXPECT_EQ("radio.example", m_fake.resolved);
    EXPECT_EQ(0x0100007Fu, m_fake.address);
    EXPECT_EQ(80, m_fake.port);
}

TEST_F(SoundNetTest, ALookupThatDoesNotEndInTimeIsAbandoned) {
    SoundNetSetTimeout(30);
    m_fake.holdResolve = true;
    // An arbitrary value that a failed connect has to replace with SOUND_SOCKET_NONE.
    HSoundSocket socket = 3;
    EXPECT_EQ(SOUND_ERR_NET_URL, SoundNetConnect("slow.example", 80, &socket));
    EXPECT_EQ(SOUND_SOCKET_NONE, socket);
    EXPECT_EQ(0, m_fake.port);  // nothing was connected
    // The abandoned lookup ends on its own thread.
    m_fake.holdResolve = false;
    // The lookup thread still uses m_fake, which is destroyed with the fixture, so the test may
    // not end before it.
    while (!m_fake.resolveEnded)
        std::this_thread::yield();
}

TEST_F(SoundNetTest, ANameWithoutAPortConnectsToEightyAndWithoutAPathAsksForTheRoot) {
    // The shortest useful answer: a status line and the empty line that ends the headers.
    m_fake.pieces = {{"HTTP/1.0 200 OK\r\n\r\n"}};
    auto* file = SOUND_NEW(SoundFileNet);
    file->m_blockSize = 0;
    ASSERT_EQ(SOUND_OK, SoundFileOpen(file, "http://10.0.0.1", 0, false, nullptr));
    EXPECT_EQ(80, m_fake.port);
    EXPECT_EQ(0x0100000Au, m_fake.address);
    // Searching backwards from position 0 can only match at the start, so this compares the
    // beginning of the request and leaves open which headers follow.
    EXPECT_EQ(0u, m_fake.sent.rfind("GET / HTTP/1.1\r\nHost: 10.0.0.1\r\n", 0));
    SoundFileClose(file);
    SOUND_DELETE(file);
}

}  // namespace

}  // namespace SoundNetTest_cpp
