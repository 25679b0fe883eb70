/*
 * Tests the error-report mail client without a network. Reply matching, server parsing, subject
 * building and report trimming are checked on plain values, then whole dialogues run against a
 * scripted peer. The peer plugs in through a transport made of a context and two functions: each
 * receive hands over the next scripted chunk, and each send is appended to one string, so a test
 * can compare the client's complete side of the conversation. A dialogue returns 0 on success and
 * 1 on failure.
 */
#include "Base/Os/Exe/ErrDump/EdMail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace EdMailTest_cpp {

namespace {

ErrMailBuffer Buffer(const std::string& text) {
    ErrMailBuffer b;
    memcpy(b.bytes, text.data(), text.size());
    // No terminator is added, so `used` alone marks the end; the text must fit in the buffer.
    b.used = static_cast<uint32_t>(text.size());
    return b;
}

TEST(EdMail, RepliesMatchAtTheStartOfAWholeLine) {
    struct Case {
        const char* received;
        const char* pattern;
        bool matched;
        const char* left;
    } cases[] = {
        {"220 ready\r\n", "2?? ", true, ""},
        {"250-first\r\n250 last\r\nnext", "2?? ", true, "next"},  // continuation lines dropped
        {"354 go\r\n", "2?? ", false, ""},                      // no match: the line is dropped
        {"354 go\r\n", "354 ", true, ""},
        {"250 partial", "2?? ", false, "250 partial"},          // waits for the line's end
        {"25\r\n", "2?? ", false, ""},                          // too short to match
        {"", "2?? ", false, ""},
    };
    // A question mark matches any one character, and the pattern's final space separates a last
    // line from a continuation: "250-first" fails at its fourth character, "250 last" matches, and
    // "next" stays for a later call.
    for (const Case& c : cases) {
        ErrMailBuffer b = Buffer(c.received);
        EXPECT_EQ(ErrMailMatchReply(&b, c.pattern), c.matched) << c.received;
        EXPECT_EQ(std::string(b.bytes, b.used), c.left) << c.received;
    }
}

TEST(EdMail, ServerTextGivesHostAndPort) {
    struct Case {
        const char* text;
        const char* host;
        uint32_t port;
    } cases[] = {{"reports.example:6112", "reports.example", 6112},
                 {"reports.example", "reports.example", 25},
                 {"h:0x1A", "h", 26},
                 {"h:010", "h", 8}};
    // Text without a port falls back to 25. Number prefixes count as in C: 0x1A is 26, and 010 is
    // octal, so 8.
    for (const Case& c : cases) {
        ErrMailConfig config;
        ErrMailParseServer(c.text, &config);
        EXPECT_EQ(config.host, c.host);
        EXPECT_EQ(config.port, c.port);
    }
}

TEST(EdMail, SubjectNamesTheFailure) {
    EXPECT_EQ(ErrMailSubject("Assertion", "Ks", "src/Base/Rtl/Log.cpp", 42, false), "Error:Assertion Ks (Log.cpp:42)");
    EXPECT_EQ(ErrMailSubject("Exception", "Ks", "a\\b.cpp", 7, true), "Error:Exception Ks (b.cpp:7) (notes)");
}

TEST(EdMail, TheSentCopyLeavesOutTheMemorySections) {
    const char* report =
        "*--> Crash <--*\r\nAssertion: x\r\n*--> Thread 0x1 <--*\r\nrax=0000000000000001 rbx=0\r\n\r\n"
        "rax-32 0x1000  00000000 00000000 00000000 00000000 \r\nr15+16 0x2000  1 2 3 4 \r\n"
        "rax +0 0x1010  00000000 00000000 00000000 00000000 \r\n\r\n"
        "*--> Code <--*\r\n0x4000  90909090 \r\n\r\n*--> Trace <--*\r\nPc:0x1 Rt:0x2 \r\n\r\n"
        "*--> Stack <--*\r\n0x5000  1 2 3 4 ....\r\n\r\n*--> Error Logs <--*\r\n(2) rax-1 is a log line\r\n";
    // Code and Stack go entirely, and the register memory lines go from the thread section while
    // its rax= line stays. The log line starting "(2) rax-1" proves that a register name alone
    // does not get a line removed.
    std::string sent = ErrReportForSending(report);
    EXPECT_EQ(sent,
              "*--> Crash <--*\r\nAssertion: x\r\n*--> Thread 0x1 <--*\r\nrax=0000000000000001 rbx=0\r\n\r\n\r\n"
              "*--> Trace <--*\r\nPc:0x1 Rt:0x2 \r\n\r\n*--> Error Logs <--*\r\n(2) rax-1 is a log line\r\n");
}

// A mail server scripted by its replies; records what the client sent.
struct ScriptedPeer {
    std::vector<std::string> replies;
    size_t next = 0;
    std::string sent;
    static bool Send(void* c, const void* data, uint32_t bytes) {
        static_cast<ScriptedPeer*>(c)->sent.append(static_cast<const char*>(data), bytes);
        return true;
    }
    static int32_t Receive(void* c, void* data, uint32_t bytes) {
        auto* p = static_cast<ScriptedPeer*>(c);
        // A spent script returns 0, which plays the part of a closed connection.
        if (p->next == p->replies.size())
            return 0;
        const std::string& r = p->replies[p->next++];
        uint32_t n = std::min<uint32_t>(bytes, static_cast<uint32_t>(r.size()));
        memcpy(data, r.data(), n);
        return static_cast<int32_t>(n);
    }
    // The transport points back at this peer, so the peer must outlive the dialogue.
    ErrMailTransport Transport() { return {this, Send, Receive}; }
};

ErrMailConfig Config() {
    ErrMailConfig c;
    c.host = "reports.example";
    c.port = 6112;
    c.recipients = "a@x.example; b@x.example;";
    c.sender = "noreply@x.example";
    c.mailDomain = "x.example";
    return c;
}

TEST(EdMail, TheDialogueRunsInOrder) {
    ScriptedPeer peer;
    // The second recipient's answer arrives as "25" and "0 b", so the client has to join chunks
    // before it can match a line.
    peer.replies = {"220-welcome\r\n220 ready\r\n", "250 hi\r\n", "250 ok\r\n", "250 a\r\n", "25", "0 b\r\n",
                    "354 go\r\n", "250 queued\r\n"};
    ErrMailMessage m{"Error:Assertion Ks (x.cpp:1)", "me@home.example", "User notes:\r\nit broke\n.\r\n",
                     "line\r\n.hidden\r\n"};
    EXPECT_EQ(ErrMailDialogue(peer.Transport(), Config(), m), 0u);
    // Body lines that start with a dot get a second one, so that only the closing lone dot ends
    // the message; the bare newline in the notes is sent as a full line end.
    EXPECT_EQ(peer.sent,
              "helo x.example\r\nmail from:<noreply@x.example>\r\nrcpt to:<a@x.example>\r\nrcpt to:<b@x.example>\r\n"
              "data\r\nFrom: noreply@x.example <noreply@x.example>\r\nTo: a@x.example; b@x.example;\r\n"
              "Subject: Error:Assertion Ks (x.cpp:1)\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\n"
              "line\r\n..hidden\r\n\r\n*--> Email from <--*\r\nme@home.example\r\n\r\nUser notes:\r\nit broke\r\n..\r\n"
              "\r\n.\r\nquit\r\n");
}

TEST(EdMail, ARefusalOrAClosedConnectionFails) {
    struct Case {
        std::vector<std::string> replies;
        const char* lastSent;
    } cases[] = {
        {{"554 go away\r\n"}, ""},
        {{"220 ok\r\n", "250 ok\r\n", "550 no such sender\r\n"}, "mail from:<noreply@x.example>\r\n"},
        {{"220 ok\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "250 not 354\r\n"}, "data\r\n"},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        peer.replies = c.replies;
        EXPECT_EQ(ErrMailDialogue(peer.Transport(), Config(), ErrMailMessage{}), 1u);
        // The size test must come first: on a shorter text the subtraction would wrap and compare
        // would throw. Matching the tail shows where the client stopped; in the last case a 250 in
        // place of 354 keeps it from sending anything after "data".
        EXPECT_TRUE(peer.sent.size() >= strlen(c.lastSent) &&
                    peer.sent.compare(peer.sent.size() - strlen(c.lastSent), std::string::npos, c.lastSent) == 0)
            << peer.sent;
    }
    // One endless line fills the buffer: the dialogue gives up instead of waiting.
    ScriptedPeer flood;
    flood.replies.assign(4, std::string(1000, 'x'));
    EXPECT_EQ(ErrMailDialogue(flood.Transport(), Config(), ErrMailMessage{}), 1u);
    EXPECT_TRUE(flood.sent.empty());
}

}  // namespace

}  // namespace EdMailTest_cpp
