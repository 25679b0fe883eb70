/*
 * Runs SoundFileNet against a scripted radio server on the local machine and checks the requests
 * it sends, the answers it accepts and the bytes and tags it delivers. A test first calls Serve,
 * which starts the server and settles the port; after that Url, Open and the read helpers can be
 * used. Received audio is compared with Pattern, and sent requests are read back from the server's
 * log. The tests with a stalled server replace the socket receive function with one that reports
 * through s_watch. Two tests go further and play the URL through a complete sound system.
 */
#include "External/Src/Mixr/src/SoundFileNet.h"

#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundCreate.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundMetadata.h"
#include "External/Src/Mixr/src/SoundNet.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include "Support/TempFolder.h"
#include "Support/TestServer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace SoundFileNetTest_cpp {

namespace {

// The radio server's audio pattern.
uint8_t PatternByte(size_t i) {
    // 7 * i alone repeats every 256 bytes, so a lost block of that size would go unnoticed. The i
    // / 251 term shifts the pattern as it goes: byte 251 is (1757 + 1) & 0xFF = 222. The formula
    // must stay equal to the server's.
    return static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
}

std::string Pattern(size_t from, size_t count) {
    std::string bytes;
    for (size_t i = from; i < from + count; ++i)
        bytes += static_cast<char>(PatternByte(i));
    return bytes;
}

// Files opened through Open belong to the fixture, which closes them in TearDown, so tests don't
// close them. The tags of a test gather in the one list m_tags.
class SoundFileNetTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Files are closed while the network layer is still up; the server is still there too, as
        // members are destroyed after TearDown. The socket functions and the time-out are global
        // settings, so they are reset here or they would carry over into the next test.
        for (SoundFileNet* file : m_files) {
            SoundFileClose(file);
            SOUND_DELETE(file);
        }
        if (m_tags)
            SoundTagListRelease(m_tags);
        SoundNetSetOs(nullptr);
        SoundNetSetTimeout(0);
        SoundNetShutdown();
    }
    void Serve(const std::string& script) {
        const std::string path = m_temp.SysSub("radio.script");
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before the server starts.
        std::ofstream(path) << script;
        m_log = m_temp.SysSub("radio.log");
        m_server = std::make_unique<CServer>(KS_RADIO_SERVER, m_log, std::vector<std::string>{"--script", path});
        // A failed ASSERT in a helper returns from the helper, and the test itself goes on.
        ASSERT_NE(0u, m_server->Port());
    }
    // Works only after Serve, which creates m_server. A caller that passes userInfo includes the
    // closing @, as in "user:pw@".
    std::string Url(const std::string& path, const std::string& userInfo = "") const {
        return "http://" + userInfo + "127.0.0.1:" + std::to_string(m_server->Port()) + path;
    }
    // Opens the URL as sound creation does; the file is unbuffered so that reads reach it.
    SoundResult Open(const std::string& url, SoundFileNet** out = nullptr) {
        auto* file = SOUND_NEW(SoundFileNet);
        file->m_blockSize = 0;
        SoundResult result = SoundFileOpen(file, url.c_str(), 0, false, nullptr);
        // A file that didn't open is deleted here and out is left untouched, so a caller that
        // started with a null pointer can use it to tell whether it has a file.
        if (result != SOUND_OK) {
            SOUND_DELETE(file);
            return result;
        }
        m_files.push_back(file);
        if (out)
            *out = file;
        return result;
    }
    // Every request the server got, as it got it.
    std::vector<std::string> Requests() const {
        std::ifstream in(m_log, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<std::string> requests;
        const std::string all = text.str();
        // Each request ends with a 5-byte separator line, hence end + 5. Text after the last
        // separator is left out, so a request counts only once its separator has been logged.
        for (size_t at = 0, end; (end = all.find("----\n", at)) != std::string::npos; at = end + 5)
            requests.push_back(all.substr(at, end - at));
        return requests;
    }
    // Tests compare the whole text, so the order of the header lines counts as well as their
    // content. The Host line has no port, and auth is passed in already encoded.
    static std::string Request(const std::string& path, const std::string& auth = "") {
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mixr/22.2\r\nIcy-MetaData:1\r\n" +
               (auth.empty() ? "" : "Authorization: Basic " + auth + "\r\n") + "Connection: close\r\n\r\n";
    }
    // Reads until the file ends or fails; the result it ended with.
    static SoundResult ReadAll(SoundFileNet* file, std::string* bytes, uint32_t piece = 4096) {
        std::vector<char> buffer(piece);
        for (;;) {
            uint32_t n = 0;
            SoundResult result = file->ReallyRead(buffer.data(), piece, &n);
            // The bytes are kept before the result is looked at, because a read may deliver its
            // last bytes together with the end or the error.
            bytes->append(buffer.data(), n);
            if (result != SOUND_OK)
                return result;
        }
    }
    // The tags the file learnt so far, taken into the test's list as a codec takes them.
    SoundTagNode* Tags(SoundFileNet* file) {
        if (!m_tags)
            SoundTagListCreate(&m_tags);
        void* list = nullptr;
        // The file may have nothing to hand over, in which case the list stays null and m_tags
        // keeps what earlier calls merged.
        EXPECT_EQ(SOUND_OK, file->GetTagList(&list));
        if (list)
            SoundTagMerge(m_tags, static_cast<SoundTagNode*>(list));
        return m_tags;
    }
    std::string TagText(SoundFileNet* file, const char* name, int32_t* type = nullptr, bool* updated = nullptr) {
        SoundTag tag = {};
        if (SoundTagGet(Tags(file), name, 0, &tag) != SOUND_OK)
            return "<none>";
        if (type)
            *type = tag.type;
        if (updated)
            *updated = tag.updated;
        EXPECT_EQ(SOUND_TAGDATA_STRING, tag.dataType);
        return static_cast<const char*>(tag.data);
    }

    // Members are destroyed in reverse order, so the server goes before the folder that holds its
    // script and log.
    CTempFolder m_temp;
    std::string m_log;
    std::unique_ptr<CServer> m_server;
    std::vector<SoundFileNet*> m_files;
    SoundTagNode* m_tags = nullptr;
};

TEST_F(SoundFileNetTest, TheRequestNamesPathHostAgentMetadataAndCredentials) {
    Serve("route /live\npattern 10\nroute /\npattern 10\n");
    ASSERT_EQ(SOUND_OK, Open(Url("/live", "user:pw@")));
    // A URL that ends after the port is requested as "/", which is the second entry in the list
    // below.
    ASSERT_EQ(SOUND_OK, Open(Url("")));
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, Open("https://127.0.0.1:" + std::to_string(m_server->Port()) + "/live"));
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, Open("mms://127.0.0.1:" + std::to_string(m_server->Port()) + "/live"));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, Open("ftp://127.0.0.1/live"));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, Open("http://" + std::string(255, 'h') + "/live"));
    // Just two requests were logged, so the refused schemes and the overlong host name were turned
    // down without asking the server.
    EXPECT_EQ((std::vector<std::string>{Request("/live", "dXNlcjpwdw=="), Request("/")}), Requests());
}

TEST_F(SoundFileNetTest, StatusesOpenRedirectOrGiveTheirResults) {
    // The field redirected says that a second request, for /ok, must follow the first. The
    // Location values cover a full URL, one without a scheme and one with the scheme in capitals.
    // A 302 without a Location is a plain HTTP error.
    const struct {
        const char* route;
        const char* status;
        const char* header;
        SoundResult result;
        bool redirected;
    } cases[] = {
        {"/ok", "HTTP/1.0 200 OK", "", SOUND_OK, false},
        {"/icy", "ICY 200 OK", "", SOUND_OK, false},
        {"/301", "HTTP/1.1 301 Moved", "Location: http://127.0.0.1:$PORT/ok", SOUND_OK, true},
        {"/302", "HTTP/1.1 302 Found", "Location: 127.0.0.1:$PORT/ok", SOUND_OK, true},
        {"/303", "HTTP/1.1 303 See Other", "Location: HTTP://127.0.0.1:$PORT/ok", SOUND_OK, true},
        {"/305", "HTTP/1.1 305 Use Proxy", "Location: 127.0.0.1:$PORT/ok", SOUND_OK, true},
        {"/307", "HTTP/1.1 307 Temporary", "Location: 127.0.0.1:$PORT/ok", SOUND_OK, true},
        {"/nowhere", "HTTP/1.1 302 Found", "Server: x", SOUND_ERR_HTTP, false},
        {"/401", "HTTP/1.1 401 Unauthorized", "", SOUND_ERR_HTTP_ACCESS, false},
        {"/403", "HTTP/1.1 403 Forbidden", "", SOUND_ERR_HTTP_ACCESS, false},
        {"/404", "HTTP/1.1 404 Not Found", "", SOUND_ERR_FILE_NOT_FOUND, false},
        {"/407", "HTTP/1.1 407 Proxy", "", SOUND_ERR_HTTP_PROXY_AUTH, false},
        {"/408", "HTTP/1.1 408 Timeout", "", SOUND_ERR_HTTP_TIMEOUT, false},
        {"/500", "HTTP/1.1 500 Error", "", SOUND_ERR_HTTP_SERVER_ERROR, false},
        {"/505", "HTTP/1.1 505 Version", "", SOUND_ERR_HTTP_SERVER_ERROR, false},
        {"/418", "HTTP/1.1 418 Teapot", "", SOUND_ERR_HTTP, false},
        {"/oneword", "HTTP/1.1", "", SOUND_ERR_INVALID_PARAM, false},
        {"/garbage", "SPDY/3 200 OK", "", SOUND_ERR_INVALID_PARAM, false},
    };
    std::string script;
    // The port isn't known until the server runs, so the script says $PORT and leaves it to the
    // server to fill in. Each route gets a body of 4 bytes, whatever its status.
    for (const auto& c : cases)
        script += std::string("route ") + c.route + "\nstatus " + c.status + "\n" +
                  (*c.header ? std::string("header ") + c.header + "\n" : "") + "pattern 4\n";
    Serve(script);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        // The log grows over all cases, so each case counts from here: one request, or two if it
        // is redirected.
        const size_t before = Requests().size();
        SoundFileNet* file = nullptr;
        ASSERT_EQ(c.result, Open(Url(c.route), &file));
        const std::vector<std::string> requests = Requests();
        ASSERT_EQ(before + (c.redirected ? 2 : 1), requests.size());
        if (c.redirected) {
            EXPECT_EQ(Request("/ok"), requests.back());
        }
        if (file) {
            // After a redirect the file holds the status of the last answer, 200, and not the 3xx
            // it came through. The ICY status line counts the same way.
            EXPECT_EQ(200, file->m_statusCode);
            std::string bytes;
            EXPECT_EQ(SOUND_ERR_FILE_EOF, ReadAll(file, &bytes));
            EXPECT_EQ(Pattern(0, 4), bytes);
        }
    }
}

TEST_F(SoundFileNetTest, SixteenRedirectsAreFollowedAndTheSeventeenthFails) {
    std::string script = "route /r0\npattern 4\n";
    // Each route points to the one below it and /r0 has the audio. From /r16 there are 16
    // redirects and so 17 requests; from /r17 the requests /r17 down to /r1 are also 17, and the
    // redirect to /r0 is the one too many.
    for (int k = 1; k <= 17; ++k)
        script += "route /r" + std::to_string(k) + "\nstatus HTTP/1.1 302 Found\nheader Location: 127.0.0.1:$PORT/r" +
                  std::to_string(k - 1) + "\n";
    Serve(script);
    EXPECT_EQ(SOUND_OK, Open(Url("/r16")));
    EXPECT_EQ(17u, Requests().size());
    EXPECT_EQ(SOUND_ERR_HTTP, Open(Url("/r17")));
    EXPECT_EQ(17u + 17u, Requests().size());  // the 17th redirect is not followed
}

TEST_F(SoundFileNetTest, CredentialsGoOnlyToTheHostAndPortTheyCameWith) {
    // The name localhost leads to the same server but isn't the host the credentials were given
    // for. This shows that the host names are compared as written, not the machine they reach.
    Serve("route /ok\npattern 4\n"
          "route /same\nstatus HTTP/1.1 302 Found\nheader Location: http://127.0.0.1:$PORT/ok\n"
          "route /other\nstatus HTTP/1.1 302 Found\nheader Location: http://localhost:$PORT/ok\n");
    ASSERT_EQ(SOUND_OK, Open(Url("/same", "user:pw@")));
    ASSERT_EQ(SOUND_OK, Open(Url("/other", "user:pw@")));
    // Each Open makes two requests, so the redirected ones are at 1 and 3.
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(4u, requests.size());
    EXPECT_EQ(Request("/ok", "dXNlcjpwdw=="), requests[1]);
    EXPECT_EQ(std::string::npos, requests[3].find("Authorization"));
    EXPECT_NE(std::string::npos, requests[3].find("Host: localhost\r\n"));
}

TEST_F(SoundFileNetTest, IcyMetadataIsTakenOutOfTheAudioAndBecomesTags) {
    // The two spaces before the station name and the missing space before 128 check that values
    // are trimmed. With 40000 bytes of audio, metadata blocks follow bytes 16000 and 32000, one
    // for each title.
    Serve("route /icy\nstatus ICY 200 OK\nheader icy-metaint: 16000\nheader icy-name:  Test Radio\n"
          "header icy-br:128\nheader ice-name: ignored kind\npattern 40000\nmeta 16000\n"
          "title StreamTitle='A - B';\ntitle StreamTitle='Solo';StreamUrl='http://example/';\n");
    SoundFileNet* file = nullptr;
    ASSERT_EQ(SOUND_OK, Open(Url("/icy"), &file));
    EXPECT_EQ(SOUND_NET_PROTOCOL_ICY, file->m_protocol);
    EXPECT_EQ(SOUND_NET_FORMAT_MPEG, file->m_formatHint);
    EXPECT_EQ(16000u, file->m_metaInterval);
    EXPECT_EQ(SOUND_FILE_LENGTH_UNKNOWN, file->m_fileSize);
    int32_t type = 0;
    EXPECT_EQ("Test Radio", TagText(file, "icy-name", &type));
    EXPECT_EQ(SOUND_TAGTYPE_ICY, type);
    EXPECT_EQ("128", TagText(file, "icy-br"));
    EXPECT_EQ("ignored kind", TagText(file, "ice-name", &type));
    EXPECT_EQ(SOUND_TAGTYPE_ICE, type);

    // Up to the first block: audio only, no title yet.
    std::string audio;
    std::vector<char> buffer(20000);
    // A read stops at the metadata border even though the buffer has room for more, so the sum
    // comes to exactly 16000. A single read also returns at most 4096 of the 20000 bytes asked
    // for.
    while (audio.size() < 16000) {
        uint32_t n = 0;
        ASSERT_EQ(SOUND_OK, file->ReallyRead(buffer.data(), 20000, &n));
        ASSERT_LE(n, 4096u);
        audio.append(buffer.data(), n);
    }
    EXPECT_EQ(16000u, audio.size());
    EXPECT_EQ("<none>", TagText(file, "ARTIST"));
    uint32_t n = 0;
    // The first metadata block lies in front of these bytes, so this read has to take it in. "A -
    // B" is split at " - " into artist and title.
    ASSERT_EQ(SOUND_OK, file->ReallyRead(buffer.data(), 10, &n));
    audio.append(buffer.data(), n);
    bool updated = false;
    EXPECT_EQ("A", TagText(file, "ARTIST", &type, &updated));
    EXPECT_EQ(SOUND_TAGTYPE_ICY, type);
    EXPECT_TRUE(updated);
    EXPECT_EQ("B", TagText(file, "TITLE"));

    // On the way to the end lies the second block, after byte 32000, whose title "Solo" has no
    // separator.
    EXPECT_EQ(SOUND_ERR_FILE_EOF, ReadAll(file, &audio));
    EXPECT_EQ(Pattern(0, 40000), audio);  // no metadata byte among the audio
    EXPECT_EQ("Solo", TagText(file, "ARTIST", nullptr, &updated));
    EXPECT_TRUE(updated);  // replaced, and marked
    EXPECT_EQ("B", TagText(file, "TITLE", nullptr, &updated));
    EXPECT_FALSE(updated);  // without " - " only the artist changes
    EXPECT_EQ("http://example/", TagText(file, "StreamUrl"));
    int32_t total = 0, changed = 0;
    SoundTagCount(m_tags, &total, &changed);
    EXPECT_EQ(6, total);  // three headers, artist, title and URL, each once
}

TEST_F(SoundFileNetTest, TheFirstHeaderOfAKindFixesTheProtocolAndTheNameHintsTheFormat) {
    // The order of the headers matters: /b has both kinds, but its Content-Length comes first and
    // makes it plain HTTP. For ICY and for an unknown protocol the hint is MPEG even if the name
    // ends in .ogg; the ICE and HTTP cases go by the extension, in either case of letters.
    const struct {
        const char* route;
        const char* headers;
        int32_t protocol;
        int32_t hint;
    } cases[] = {
        {"/a.ogg", "header ice-name: x\nheader icy-br:1\n", SOUND_NET_PROTOCOL_ICE, SOUND_NET_FORMAT_OGG},
        {"/b.OGG", "header Content-Length: 4\nheader icy-br:1\n", SOUND_NET_PROTOCOL_HTTP, SOUND_NET_FORMAT_OGG},
        {"/c.mp3", "header Content-Length: 4\n", SOUND_NET_PROTOCOL_HTTP, SOUND_NET_FORMAT_MPEG},
        {"/d.raw", "header Content-Length: 4\n", SOUND_NET_PROTOCOL_HTTP, SOUND_NET_FORMAT_UNKNOWN},
        {"/e.ogg", "header icy-br:1\nheader Content-Length: 4\n", SOUND_NET_PROTOCOL_ICY, SOUND_NET_FORMAT_MPEG},
        {"/f.ogg", "header Server: x\n", SOUND_NET_PROTOCOL_UNKNOWN, SOUND_NET_FORMAT_MPEG},
    };
    std::string script;
    for (const auto& c : cases)
        script += std::string("route ") + c.route + "\n" + c.headers + "pattern 4\n";
    Serve(script);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        SoundFileNet* file = nullptr;
        ASSERT_EQ(SOUND_OK, Open(Url(c.route), &file));
        EXPECT_EQ(c.protocol, file->m_protocol);
        EXPECT_EQ(c.hint, file->m_formatHint);
    }
}

TEST_F(SoundFileNetTest, LengthAndChunksBoundTheBody) {
    // The doubled backslashes put the text \r\n into the script for the server to turn into line
    // ends. In /badsize the chunk size isn't a hexadecimal number, and in /nobreak the line break
    // after the data "abc" is left out.
    Serve("route /length\nheader Content-Length: 60\npattern 100\n"
          "route /chunks\nheader Transfer-Encoding: chunked\npattern 29\nchunks 26,3\n"
          "route /badsize\nheader Transfer-Encoding: chunked\nraw zz\\r\\nabc\\r\\n0\\r\\n\\r\\n\n"
          "route /nobreak\nheader Transfer-Encoding: chunked\nraw 3\\r\\nabc3\\r\\ndef\\r\\n0\\r\\n\\r\\n\n");
    SoundFileNet* file = nullptr;
    ASSERT_EQ(SOUND_OK, Open(Url("/length"), &file));
    EXPECT_EQ(60u, file->m_fileSize);
    EXPECT_EQ(60u, file->m_length);
    std::string bytes;
    // Pieces of 7 don't divide 60, so the ninth read must be cut to 4 bytes, although the server
    // has 100 to send.
    EXPECT_EQ(SOUND_ERR_FILE_EOF, ReadAll(file, &bytes, 7));
    EXPECT_EQ(Pattern(0, 60), bytes);

    ASSERT_EQ(SOUND_OK, Open(Url("/chunks"), &file));
    EXPECT_TRUE(file->m_chunked);
    bytes.clear();
    EXPECT_EQ(SOUND_ERR_FILE_EOF, ReadAll(file, &bytes, 5));  // pieces across the chunk borders
    EXPECT_EQ(Pattern(0, 29), bytes);

    // A broken chunk ends the file as a normal end would. What came before it is kept, so /nobreak
    // still yields "abc".
    for (const char* route : {"/badsize", "/nobreak"}) {
        SCOPED_TRACE(route);
        ASSERT_EQ(SOUND_OK, Open(Url(route), &file));
        bytes.clear();
        EXPECT_EQ(SOUND_ERR_FILE_EOF, ReadAll(file, &bytes));
        EXPECT_EQ(std::string(route) == "/badsize" ? "" : "abc", bytes);
    }
}

TEST_F(SoundFileNetTest, SeekingSkipsForwardWithoutReadingTheMetadata) {
    Serve("route /icy\nstatus ICY 200 OK\nheader icy-metaint: 1000\npattern 5000\nmeta 1000\n"
          "title StreamTitle='X - Y';\n");
    SoundFileNet* file = nullptr;
    ASSERT_EQ(SOUND_OK, Open(Url("/icy"), &file));
    EXPECT_EQ(SOUND_OK, file->ReallySeek(0));
    // The skip crosses the metadata blocks after bytes 1000 and 2000. They don't count in
    // m_bytesRead, which is a position in the audio alone.
    ASSERT_EQ(SOUND_OK, file->ReallySeek(2500));
    EXPECT_EQ(2500u, file->m_bytesRead);
    EXPECT_EQ("<none>", TagText(file, "ARTIST"));  // dropped, not parsed
    std::string bytes;
    EXPECT_EQ(SOUND_ERR_FILE_EOF, ReadAll(file, &bytes));
    EXPECT_EQ(Pattern(2500, 2500), bytes);
    // The file now stands at 5000. It can't go back, a seek to the place where it stands succeeds,
    // and one beyond the end fails.
    EXPECT_EQ(SOUND_ERR_FILE_COULD_NOT_SEEK, file->ReallySeek(100));
    EXPECT_EQ(SOUND_OK, file->ReallySeek(5000));
    EXPECT_EQ(SOUND_ERR_FILE_COULD_NOT_SEEK, file->ReallySeek(6000));  // past the end
}

// The system's sockets, with a note of when a receive finds the stalled server silent.
struct StallWatch {
    // The lock guards the fields below, which the reading thread changes and the test reads. Both
    // received and stallAt count every byte since the watch was put in place, the response head
    // included. Once set, waiting stays set.
    std::mutex lock;
    std::condition_variable changed;
    uint32_t received = 0;
    uint32_t stallAt = 0;
    bool waiting = false;
};
// The receive function has no parameter for extra data, so it finds its watch here. The pointer
// has to be valid before WatchedReceive is installed and stay so until it is taken out again.
StallWatch* s_watch = nullptr;

SoundResult WatchedReceive(HSoundSocket socket, void* buffer, uint32_t bytes, uint32_t* received, uint32_t timeoutMs) {
    {
        // The lock is held only for the check and released before the real receive. That call can
        // block for the whole time-out, and a test waiting on the condition needs the lock in the
        // meantime.
        std::lock_guard<std::mutex> hold(s_watch->lock);
        if (s_watch->received >= s_watch->stallAt) {
            s_watch->waiting = true;
            s_watch->changed.notify_all();
        }
    }
    SoundResult result = SoundNetOsSystem()->receive(socket, buffer, bytes, received, timeoutMs);
    std::lock_guard<std::mutex> hold(s_watch->lock);
    s_watch->received += *received;
    return result;
}

TEST_F(SoundFileNetTest, AStalledServerFailsTheReadAfterTheTimeOutAndACloseEndsTheWait) {
    // The head is 19 bytes, the body stalls after 3000.
    Serve("route /stall\npattern 100000\nstall 3000\n");
    SoundFileNet* file = nullptr;
    ASSERT_EQ(SOUND_OK, Open(Url("/stall"), &file));
    SoundNetSetTimeout(200);  // the body is on its way already
    std::string bytes;
    // The bytes that did arrive are all delivered before the time-out turns into an error.
    EXPECT_EQ(SOUND_ERR_NET_SOCKET, ReadAll(file, &bytes, 1000));
    EXPECT_EQ(Pattern(0, 3000), bytes);

    // With a time-out no test would wait out, the reader's thread stalls until the file
    // is cancelled (the first step of its close).
    SoundNetSetTimeout(3600 * 1000);
    StallWatch watch;
    s_watch = &watch;
    // The system's table is copied and only receive is replaced, so connecting and sending work as
    // before.
    SoundNetOs watched = *SoundNetOsSystem();
    watched.receive = WatchedReceive;
    SoundNetSetOs(&watched);
    ASSERT_EQ(SOUND_OK, Open(Url("/stall"), &file));
    {
        std::lock_guard<std::mutex> hold(watch.lock);
        watch.stallAt = watch.received + 3000;
    }
    // The reader writes this and the test looks at it after the join, so it needs no lock.
    SoundResult ended = SOUND_OK;
    std::thread reader([&] {
        std::string got;
        ended = ReadAll(file, &got, 1000);
    });
    {
        std::unique_lock<std::mutex> hold(watch.lock);
        watch.changed.wait(hold, [&] { return watch.waiting; });
    }
    // Cancel is called from this thread while the other one reads. Without its effect the join
    // could last as long as the time-out of an hour.
    file->ReallyCancel();
    reader.join();
    EXPECT_NE(SOUND_OK, ended);
    // The function goes first and the pointer after it, because WatchedReceive uses s_watch
    // unchecked. Both must happen before watch and watched leave scope; TearDown then closes the
    // file with the system's sockets.
    SoundNetSetOs(nullptr);
    s_watch = nullptr;
}

// Plays a raw 16-bit mono stream through the WAV writer for a number of updates; the
// file's bytes.
std::string PlayIntoWav(const void* nameOrData, uint32_t mode, uint32_t length, const std::string& wav, int updates) {
    SoundSystem* system = nullptr;
    EXPECT_EQ(SOUND_OK, SoundSystemCreate(&system));
    // Rate, format, buffer size and output are chosen before SoundSystemInit, which starts the
    // system with them. At 44100 a buffer of 4410 frames is a tenth of a second.
    system->m_outputRate = 44100;
    system->m_outputFormat = SOUND_FORMAT_PCM16;
    SoundSystemSetDspBufferSize(system, 4410, 4);
    SoundSystemSetSoftwareChannels(system, 4);
    EXPECT_EQ(SOUND_OK, SoundSystemSetOutput(system, SOUND_OUTPUT_WAVWRITER_NRT));
    // Without a stream thread, streaming happens in the SoundSystemStreamPass calls below, at the
    // same point after each update. Two runs therefore go through the same steps and their files
    // can be compared.
    EXPECT_EQ(SOUND_OK, SoundSystemInit(system, 4, SOUND_INIT_NO_STREAM_THREAD, const_cast<char*>(wav.c_str())));
    // Raw data has no header, so format, channels and rate must be given here. The rate of 32000
    // differs from the output's 44100, so the sound is resampled as well.
    SoundExInfo info = {};
    info.size = sizeof info;
    info.length = length;
    info.format = SOUND_FORMAT_PCM16;
    info.channels = 1;
    info.defaultFrequency = 32000;
    SoundClip* sound = nullptr;
    EXPECT_EQ(SOUND_OK, SoundSystemCreateSound(system, nameOrData,
                                               mode | SOUND_MODE_OPEN_RAW | SOUND_MODE_CREATE_STREAM |
                                                   SOUND_MODE_SOFTWARE | SOUND_MODE_2D,
                                               &info, &sound));
    if (sound) {
        uint32_t handle = 0;
        EXPECT_EQ(SOUND_OK, SoundSystemPlaySound(system, -1, sound, false, &handle));
        for (int i = 0; i < updates; ++i) {
            EXPECT_EQ(SOUND_OK, SoundSystemUpdate(system));
            SoundSystemStreamPass(system);
        }
        sound->Release(true);
    }
    // The system is closed and released before the file is read back, so that the writer has
    // finished with it.
    SoundSystemClose(system, true);
    SoundSystemRelease(system);
    std::ifstream in(wav, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST_F(SoundFileNetTest, RawAudioWithMetadataAndChunksPlaysAsTheSameBytesFromMemory) {
    std::string pcm;
    uint32_t seed = 4711;
    for (int i = 0; i < 80000; ++i) {
        // Each step gives one 16-bit sample from the upper half of the seed, low byte first. In
        // noise like this a dropped, doubled or foreign byte changes the output, where silence or
        // a steady tone might hide it.
        seed = seed * 1103515245u + 12345u;
        pcm += static_cast<char>(seed >> 16);
        pcm += static_cast<char>(seed >> 24);
    }
    const std::string raw = m_temp.SysSub("noise.raw");
    std::ofstream(raw, std::ios::binary) << pcm;
    // Metadata comes every 5000 bytes while the chunk sizes repeat after 4093 + 17 + 1000 = 5110.
    // The two borders therefore shift against each other and meet in many different ways.
    Serve("route /live\nstatus ICY 200 OK\nheader icy-metaint: 5000\nheader Transfer-Encoding: chunked\nfile " + raw +
          "\nmeta 5000\nchunks 4093,17,1000\ntitle StreamTitle='Noise - One';\ntitle StreamTitle='Noise - Two';\n");
    // Ten updates of 4410 frames play 1.4 s of the 5 s of sound: neither end is reached.
    const std::string streamed = PlayIntoWav(Url("/live").c_str(), 0, 0, m_temp.SysSub("net.wav"), 10);
    const std::string expected =
        PlayIntoWav(pcm.data(), SOUND_MODE_OPEN_MEMORY, static_cast<uint32_t>(pcm.size()), m_temp.SysSub("mem.wav"), 10);
    // Two empty files would also be equal, so the size is checked first: it must be above 176400
    // bytes.
    ASSERT_GT(expected.size(), 44100u * 4);
    EXPECT_EQ(expected.size(), streamed.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
    EXPECT_TRUE(expected == streamed);
}

}  // namespace
namespace {

TEST_F(SoundFileNetTest, ReleasingAStreamWhoseServerStalledReturnsAtOnce) {
    // Creation reads the first 40960 bytes; the file thread, asked for the next block
    // while the stream plays, meets the stall.
    Serve("route /stall\npattern 400000\nstall 41000\n");
    SoundNetSetTimeout(3600 * 1000);  // longer than any test would wait
    StallWatch watch;
    watch.stallAt = 19 + 41000;  // the status line and the empty line, then the body
    s_watch = &watch;
    SoundNetOs watched = *SoundNetOsSystem();
    watched.receive = WatchedReceive;
    SoundNetSetOs(&watched);
    SoundSystem* system = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreate(&system));
    // With this output nothing plays by itself: the loop below mixes each block and then runs the
    // stream pass.
    ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(system, SOUND_OUTPUT_NOSOUND_NRT));
    ASSERT_EQ(SOUND_OK, SoundSystemInit(system, 4, SOUND_INIT_NO_STREAM_THREAD, nullptr));
    SoundExInfo info = {};
    info.size = sizeof info;
    info.format = SOUND_FORMAT_PCM16;
    info.channels = 1;
    info.defaultFrequency = 32000;
    SoundClip* sound = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateSound(system, Url("/stall").c_str(),
                                               SOUND_MODE_OPEN_RAW | SOUND_MODE_CREATE_STREAM | SOUND_MODE_SOFTWARE |
                                                   SOUND_MODE_2D,
                                               &info, &sound));
    uint32_t handle = 0;
    ASSERT_EQ(SOUND_OK, SoundSystemPlaySound(system, -1, sound, false, &handle));
    // Play until the file thread is asked for a block: the reader still has the other
    // half to play, and the thread ends up waiting on the silent server.
    SoundFile* file = sound->m_codec->m_file;
    std::vector<int16_t> block(1024 * 2);
    // Both flags are checked because the request may already have been taken up by the file thread
    // when the loop looks. The limit of 200 blocks keeps the loop finite.
    for (int i = 0; i < 200 && !(file->m_flags & (SOUND_FILE_FLAG_FILL_REQUESTED | SOUND_FILE_FLAG_FILLING)); ++i) {
        ASSERT_EQ(SOUND_OK, SoundOutputMix(system->m_output, block.data(), 1024));
        SoundSystemStreamPass(system);
    }
    {
        std::unique_lock<std::mutex> hold(watch.lock);
        // The wait checks the flag under the lock, so it also returns if the receive reported
        // before this line was reached.
        watch.changed.wait(hold, [&] { return watch.waiting; });
    }
    // The file thread is inside a receive with an hour to go, so Release has to break that wait
    // itself. No time is measured; the test shows it by getting past this line.
    EXPECT_EQ(SOUND_OK, sound->Release(true));
    // The system is shut down before the socket functions are put back and s_watch is cleared,
    // since a thread still in WatchedReceive needs both s_watch and the local watch behind it.
    SoundSystemClose(system, true);
    SoundSystemRelease(system);
    SoundNetSetOs(nullptr);
    s_watch = nullptr;
}

}  // namespace

}  // namespace SoundFileNetTest_cpp
