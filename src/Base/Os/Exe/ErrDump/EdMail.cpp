// The crash report's mail: the reply matcher, the dialogue, and the copy that is sent.
#include "Base/Os/Exe/ErrDump/EdMail.h"

#include "Base/Os/OsStr.h"
#include "Base/Services/Settings.h"

#include <cstdlib>
#include <cstring>

namespace {

// A missing setting and an empty one both come back as an empty string, so callers only test for
// empty.
std::string Setting(const char16_t* key) {
    char16_t wide[512];
    if (!SettingsGetString(SETTINGS_SECTION_REPORTS, key, 0, wide, 512))
        return {};
    // Leaves three bytes for each of the 512 wide characters: 512 * 3 = 1536.
    char narrow[1536];
    OsStrToNarrow(narrow, sizeof narrow, wide);
    return narrow;
}

// Compares only the first characters of the line, which has no terminator; the length check keeps
// the loop inside it.
bool LineMatches(const char* line, uint32_t length, const char* pattern) {
    uint32_t n = static_cast<uint32_t>(strlen(pattern));
    if (length < n)
        return false;
    for (uint32_t i = 0; i < n; ++i)
        if (pattern[i] != '?' && pattern[i] != line[i])
            return false;
    return true;
}

// Lines of the data part: CR LF line ends, and a line that begins with '.' gets a
// second one so that no line of the report can end the message early.
std::string DataLines(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 64);
    bool lineStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (lineStart && c == '.')
            out += '.';
        // A line feed that already follows a carriage return is left alone, so mixed line ends
        // come out uniform: "a\n.b\r\n" becomes "a\r\n..b\r\n".
        if (c == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

bool Send(const ErrMailTransport& t, const std::string& s) {
    return t.send(t.context, s.data(), static_cast<uint32_t>(s.size()));
}

// Receives until a line matches; false when the peer closed, failed or the buffer
// filled with one line that never ends.
bool Await(const ErrMailTransport& t, ErrMailBuffer* buffer, const char* pattern) {
    while (!ErrMailMatchReply(buffer, pattern)) {
        // The matcher has just removed every complete line, so a full buffer here holds a single
        // unfinished one.
        if (buffer->used == sizeof buffer->bytes)
            return false;
        int32_t got = t.receive(t.context, buffer->bytes + buffer->used, sizeof buffer->bytes - buffer->used);
        if (got <= 0)
            return false;
        buffer->used += static_cast<uint32_t>(got);
    }
    return true;
}

}  // namespace

void ErrMailParseServer(const char* text, ErrMailConfig* config) {
    const char* colon = strchr(text, ':');
    if (!colon) {
        config->host = text;
        config->port = ERR_MAIL_DEFAULT_PORT;
        return;
    }
    config->host.assign(text, static_cast<size_t>(colon - text));
    // Base 0 lets the prefix choose the radix: "25", "0x19" and "031" all give 25.
    config->port = static_cast<uint32_t>(strtoul(colon + 1, nullptr, 0));
}

bool ErrMailConfigFromSettings(ErrMailConfig* config) {
    std::string server = Setting(u"Server");
    config->recipients = Setting(u"Recipients");
    config->sender = Setting(u"Sender");
    config->mailDomain = Setting(u"MailDomain");
    config->caFile = Setting(u"CaFile");
    if (server.empty() || config->recipients.empty())
        return false;
    // Must run before the defaults below, which are built from the host.
    ErrMailParseServer(server.c_str(), config);
    if (config->sender.empty())
        config->sender = "noreply@" + config->host;
    if (config->mailDomain.empty())
        config->mailDomain = config->host;
    // A server setting such as ":25" is not empty but yields an empty host.
    return !config->host.empty();
}

bool ErrMailMatchReply(ErrMailBuffer* buffer, const char* pattern) {
    uint32_t start = 0;
    bool matched = false;
    while (start < buffer->used) {
        auto* end = static_cast<char*>(memchr(buffer->bytes + start, '\n', buffer->used - start));
        if (!end)
            break;  // an incomplete line waits for the rest
        uint32_t length = static_cast<uint32_t>(end - (buffer->bytes + start));
        bool hit = LineMatches(buffer->bytes + start, length, pattern);
        start += length + 1;
        if (hit) {
            matched = true;
            break;
        }
    }
    // The remaining bytes move to the front, where the next receive appends; the ranges can
    // overlap, hence memmove.
    memmove(buffer->bytes, buffer->bytes + start, buffer->used - start);
    buffer->used -= start;
    return matched;
}

std::string ErrMailSubject(const char* kind, const char* exeName, const char* sourceFile, uint32_t line,
                           bool hasNotes) {
    const char* name = sourceFile;
    // Both separators count, so "src/a\b.cpp" leaves "b.cpp"; a path without one is used whole.
    for (const char* p = sourceFile; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    std::string s = std::string("Error:") + kind + " " + exeName + " (" + name + ":" + std::to_string(line) + ")";
    if (hasNotes)
        s += " (notes)";
    return s;
}

std::string ErrReportForSending(const char* report) {
    static const char* const kRegisters[] = {"rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8",  "r9",
                                             "r10", "r11", "r12", "r13", "r14", "r15"};
    std::string out;
    bool skipping = false;
    for (const char* line = report; *line;) {
        const char* end = strchr(line, '\n');
        // The length includes the line feed, so kept lines are copied with their own line ends;
        // the last line may lack one.
        size_t length = end ? static_cast<size_t>(end - line + 1) : strlen(line);
        std::string_view text(line, length);
        line += length;
        std::string_view bare = text.substr(0, text.find_first_of("\r\n"));
        if (skipping) {
            // A memory section runs to the first blank line, which is dropped with it.
            if (bare.empty())
                skipping = false;
            continue;
        }
        if (bare == "*--> Code <--*" || bare == "*--> Stack <--*") {
            skipping = true;
            continue;
        }
        // The memory around a register: the register's name, then a signed offset.
        bool around = false;
        // "rax+10 00 01" is left out, while "rax=10" stays because '=' is not among the accepted
        // followers.
        for (const char* reg : kRegisters) {
            size_t n = strlen(reg);
            if (bare.size() > n + 1 && bare.compare(0, n, reg) == 0 &&
                (bare[n] == '+' || bare[n] == '-' || bare[n] == ' '))
                around = true;
        }
        if (!around)
            out.append(text);
    }
    return out;
}

uint32_t ErrMailDialogue(const ErrMailTransport& t, const ErrMailConfig& config, const ErrMailMessage& m) {
    ErrMailBuffer buffer;
    std::string list;
    // Recipients: split at ';', leading blanks skipped, empty ones left out.
    std::string recipients[32];
    uint32_t count = 0;
    // The end position itself is still visited, giving an empty last piece that is skipped; the
    // step past it ends the loop. At most 32 recipients are taken.
    for (size_t at = 0; at <= config.recipients.size() && count < 32;) {
        size_t semi = config.recipients.find(';', at);
        if (semi == std::string::npos)
            semi = config.recipients.size();
        std::string r = config.recipients.substr(at, semi - at);
        // For a piece of blanks only, the search returns npos and the erase empties it.
        r.erase(0, r.find_first_not_of(' '));
        if (!r.empty())
            recipients[count++] = r;
        at = semi + 1;
    }
    if (!count)
        return 1;
    // Each wait takes the reply to the step before it; this first one takes the server's greeting.
    if (!Await(t, &buffer, "2?? ") || !Send(t, "helo " + config.mailDomain + "\r\n"))
        return 1;
    if (!Await(t, &buffer, "2?? ") || !Send(t, "mail from:<" + config.sender + ">\r\n"))
        return 1;
    // The first pass awaits the reply to "mail from", each later pass that of the previous
    // recipient; the last recipient's reply is awaited before "data".
    for (uint32_t i = 0; i < count; ++i)
        if (!Await(t, &buffer, "2?? ") || !Send(t, "rcpt to:<" + recipients[i] + ">\r\n"))
            return 1;
    if (!Await(t, &buffer, "2?? ") || !Send(t, "data\r\n"))
        return 1;
    if (!Await(t, &buffer, "354 "))
        return 1;
    // Only the report, reply address and notes go through DataLines; the closing "." line is added
    // outside it, since a doubled dot would not end the message.
    std::string message = "From: " + config.sender + " <" + config.sender + ">\r\nTo: " + config.recipients +
                          "\r\nSubject: " + m.subject + "\r\nContent-Type: text/plain; charset=\"utf-8\"" +
                          "\r\n\r\n" + DataLines(m.report) + "\r\n*--> Email from <--*\r\n" +
                          DataLines(m.replyAddress) + "\r\n\r\n" + DataLines(m.notes) + "\r\n.\r\n";
    if (!Send(t, message))
        return 1;
    // This reply is the server's acceptance of the message.
    if (!Await(t, &buffer, "2?? ") || !Send(t, "quit\r\n"))
        return 1;
    // The server closes the connection after quit: a success only here.
    return 0;
}
