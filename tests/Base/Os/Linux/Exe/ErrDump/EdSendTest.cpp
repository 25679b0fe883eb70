// The report send against loopback peers: a mail server speaking TLS with a certificate
// made here, and one that speaks no TLS at all.
#include "Base/Os/Exe/ErrDump/EdMail.h"

#include "MailPeer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace EdSendTest_cpp {

namespace {

// Both recipients share one string, split at the semicolon: the first test expects a separate rcpt
// line for each, in this order. caFile names the certificate the client is to trust, so a test
// chooses success or refusal by what it passes here.
ErrMailConfig Config(uint16_t port, const std::string& caFile) {
    ErrMailConfig c;
    c.host = "localhost";
    c.port = port;
    c.recipients = "crash@reports.example;dev@reports.example";
    c.sender = "noreply@reports.example";
    c.mailDomain = "client.example";
    c.caFile = caFile;
    return c;
}

// The sample holds parts that must not be sent: register memory (rax-32), code bytes and stack
// content. ErrReportForSending has to drop them and keep the assertion text, which the first test
// checks on the received message.
ErrMailMessage Message() {
    ErrMailMessage m;
    m.subject = ErrMailSubject("Assertion", "Ks", "src/Base/Rtl/Log.cpp", 12, false);
    m.replyAddress = "player@home.example";
    m.report = ErrReportForSending(
        "*--> Crash <--*\r\nAssertion: boom\r\n*--> Thread 0x7 <--*\r\nrax=1\r\n\r\nrax-32 0x10  1 2 3 4 \r\n\r\n"
        "*--> Code <--*\r\n0x4000  90909090 \r\n\r\n*--> Stack <--*\r\n0x5000  secret\r\n\r\n");
    return m;
}

TEST(EdSend, TheReportGoesOverVerifiedTlsInTheDialoguesOrder) {
    TestCert cert;
    uint16_t port;
    int listener = Listen(&port);
    MailPeer peer;
    // The peer needs its own thread because ErrSendReport occupies this one during the dialogue.
    // The port is already listening, so a client that connects before accept waits in the queue.
    std::thread server([&] { peer.Serve(listener, cert); });
    uint32_t result = ErrSendReport(Config(port, cert.file), Message());
    // The server thread fills peer without a lock, so its fields may be read only after this join.
    server.join();
    close(listener);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(peer.selector, 8);
    EXPECT_EQ(peer.commands,
              (std::vector<std::string>{"helo client.example\r\n", "mail from:<noreply@reports.example>\r\n",
                                        "rcpt to:<crash@reports.example>\r\n", "rcpt to:<dev@reports.example>\r\n",
                                        "data\r\n", "quit\r\n"}));
    EXPECT_NE(peer.message.find("Subject: Error:Assertion Ks (Log.cpp:12)\r\n"), std::string::npos);
    EXPECT_NE(peer.message.find("Assertion: boom"), std::string::npos);
    EXPECT_NE(peer.message.find("player@home.example"), std::string::npos);
    for (const char* left : {"Code", "Stack", "secret", "rax-32"})
        EXPECT_EQ(peer.message.find(left), std::string::npos) << left;
}

TEST(EdSend, APeerWithoutTlsOrAnUntrustedOneGetsNothing) {
    // A plain mail server: it greets and records what arrives.
    uint16_t port;
    int listener = Listen(&port);
    std::string received;
    std::thread server([&] {
        BlockBrokenPipe();
        int fd = accept(listener, nullptr, nullptr);
        const char greeting[] = "220 plain server\r\n";
        (void)!write(fd, greeting, sizeof greeting - 1);
        char buf[4096];
        // Ends when the client hangs up or a read fails; the join below waits for that.
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            received.append(buf, static_cast<size_t>(n));
        close(fd);
    });
    TestCert cert;
    EXPECT_EQ(ErrSendReport(Config(port, cert.file), Message()), 1u);
    server.join();
    close(listener);
    for (const char* plain : {"helo", "mail from", "Assertion", "player@"})
        EXPECT_EQ(received.find(plain), std::string::npos) << plain;

    // A TLS peer whose certificate nobody vouched for: the handshake fails.
    TestCert other;
    listener = Listen(&port);
    MailPeer peer;
    std::thread tls([&] { peer.Serve(listener, other); });
    // The client trusts cert while the peer presents other. Serve sets selector and commands only
    // after SSL_accept succeeds, so -1 and an empty list show that nothing followed the handshake.
    EXPECT_EQ(ErrSendReport(Config(port, cert.file), Message()), 1u);
    tls.join();
    close(listener);
    EXPECT_TRUE(peer.commands.empty());
    EXPECT_EQ(peer.selector, -1);
}

}  // namespace

}  // namespace EdSendTest_cpp
