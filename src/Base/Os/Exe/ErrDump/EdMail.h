// Sending a crash report by mail to the report server.
// The report goes only over TLS with the server's certificate verified, to the server
// and recipients the deployment settings name ([Reports] in Settings.ini: Server as
// "host:port", Recipients separated by ';', Sender, MailDomain, and CaFile for a
// private authority); with none set there is no send. The sent copy leaves out what
// a report holds of the process's memory: the memory around the registers, the code
// bytes and the stack bytes.
// After the connection (and, on a port other than 25, one selector byte of value 8 that
// picks the report server's mail service) a plain mail dialogue runs: helo, mail from,
// one rcpt to per recipient, data, the message, quit; it succeeds only when the server
// accepted the message.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint32_t ERR_MAIL_BUFFER_BYTES = 1460;
inline constexpr uint32_t ERR_MAIL_DEFAULT_PORT = 25;
inline constexpr uint32_t ERR_SEND_TIMEOUT_MS = 60000;

// Where and how a report is sent.
struct ErrMailConfig {
    std::string host;
    uint32_t port = ERR_MAIL_DEFAULT_PORT;
    std::string recipients;  // separated by ';'
    std::string sender;      // the no-reply address
    std::string mailDomain;  // sent after "helo"
    std::string caFile;      // a private certificate authority (empty: the system's)
};

// Reads the [Reports] settings; false (no send offered) when no server or recipients
// are set.
bool ErrMailConfigFromSettings(ErrMailConfig* config);
// Splits "host:port" (the port decimal, 0x hexadecimal or leading-0 octal; 25 without ':').
void ErrMailParseServer(const char* text, ErrMailConfig* config);

// The transport of a mail dialogue: send all bytes (false on failure); receive at most
// bytes (the count, 0 when the peer closed, negative on failure).
struct ErrMailTransport {
    void* context;
    bool (*send)(void* context, const void* data, uint32_t bytes);
    int32_t (*receive)(void* context, void* data, uint32_t bytes);
};

// The receive buffer of a dialogue.
struct ErrMailBuffer {
    char bytes[ERR_MAIL_BUFFER_BYTES];
    uint32_t used = 0;
};
// Looks through the complete lines at the start of the buffer for one that begins with
// pattern ('?' matches any character); lines before it are dropped, it is consumed.
// True when one matched; false (the unmatched complete lines dropped) when more must be
// received first.
bool ErrMailMatchReply(ErrMailBuffer* buffer, const char* pattern);

// What a send carries.
struct ErrMailMessage {
    std::string subject;
    std::string replyAddress;
    std::string notes;  // "User notes:\r\n...\r\n" or empty
    std::string report;
};
// The subject line: "Error:<kind> <exeName> (<source file name>:<line>)" and " (notes)"
// when there are notes.
std::string ErrMailSubject(const char* kind, const char* exeName, const char* sourceFile, uint32_t line,
                           bool hasNotes);
// The report without the memory sections (see above).
std::string ErrReportForSending(const char* report);

// Runs the dialogue; 0 on success, 1 on any failure.
uint32_t ErrMailDialogue(const ErrMailTransport& transport, const ErrMailConfig& config, const ErrMailMessage& message);

// Connects to the server over TLS (certificate and host name verified), sends the
// selector byte when the port is not 25 and runs the dialogue; 0 on success, 1 on any
// failure (nothing at all is sent without a verified TLS connection).
uint32_t ErrSendReport(const ErrMailConfig& config, const ErrMailMessage& message);
