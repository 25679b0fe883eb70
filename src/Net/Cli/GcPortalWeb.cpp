/*
 * Runs a sign-in service as a chain of XML requests in which each reply handler checks its answer
 * and either sends the next request or ends the operation. A password or ticket login goes from
 * StartLogin through SessionStep and SendLogin to LoginStep; second factor, account list and token
 * requests start in SessionRequest and need the session that SessionStep stored. The file-level
 * state is shared between callers and reply threads under one lock, and the notify callback is
 * called after that lock is released. Requests carry the value s_activeRequest had when they were
 * sent, and a cancel raises it, so an older reply no longer matches and is dropped. One operation
 * may run at a time, and GcPortalWebInit has to come first because it fills in host and port.
 */
#include "Net/Cli/GcPortalWeb.h"

#include "Base/Compress/CmpApi.h"
#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Base64.h"
#include "Base/Services/Settings.h"
#include "Net/Sspi/Sspi.h"
#include "Param/Param.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// The handle returned by GcPortalWebInit is just the address of one such record; the working state
// is in the variables below, so there is a single portal per process.
struct GcPortalWebRec {
    int unused;
};

namespace {

// The program value that gives the custom portal's port; no switch sets it.
constexpr uint32_t PARAM_VALUE_PORTAL_PORT = 57;
constexpr uint16_t PORTAL_CUSTOM_PORT = 6601;
constexpr uint32_t PORTAL_PASSWORD_BYTES = 202;
constexpr uint32_t PORTAL_AUTH_HEADER_CHARS = 128;
constexpr char PORTAL_CUSTOM_PREFIX[] = "/Spawned/WebGate";

// Bits for LoginContext::flags. SendLogin turns each one that is set into an empty element at the
// end of the login request.
enum : uint32_t {
    LOGIN_FLAG_NO_CREATE = 1,
    LOGIN_FLAG_NO_SYNC = 2,
};

GcPortalWebRec s_portal;
OsCritSect s_lock;
std::once_flag s_lockOnce;
// Needs its explicit start value: a zeroed variable would equal PORTAL_NOTIFY_LOGIN, and the first
// StartOperation would find a login already running.
uint32_t s_activeOperation = PORTAL_NOTIFIES;
// The current request tag. Only GcPortalWebCancel changes it, so successive operations share a
// value; what keeps their replies apart is the rule of one operation at a time.
uint32_t s_activeRequest;
// Set once a session reply has been stored and cleared by a cancel. SessionRequest tests this
// flag, not the header buffer, to decide whether a request may go out.
bool s_haveSession;
CSecretBuf s_session;     // the session text, terminated
CSecretBuf s_authHeader;  // "Morva " and the session, terminated
PortalNotifyFunc s_notify;
void* s_notifyData;
char s_host[128];
bool s_custom;
bool s_open;
uint16_t s_port;
uint8_t s_userId[16];
// Owns its strings, each allocated with new[]; change it with the lock held and release the
// strings through FreeAccounts.
std::vector<char16_t*> s_accounts;

// Sets up the critical section on first use, whichever thread comes first, so no caller depends on
// GcPortalWebInit having run before it takes the lock.
OsCritSect* Lock() {
    std::call_once(s_lockOnce, [] { OsCritSectInit(&s_lock); });
    return &s_lock;
}

// What one login needs across its requests. It is handed from step to step by raw pointer: the
// step that receives it must either pass it to the next request or delete it on every way out.
struct LoginContext {
    uint32_t tag = 0;
    uint32_t flags = 0;
    SspiContext* sspi = nullptr;
    char provider[64] = "";
    CSecretBuf loginName;  // UTF-8, terminated
    CSecretBuf password;   // Base64, terminated
    // Deleting the login also ends a system-account handshake that was cut short, so the error
    // paths need no cleanup of their own. LoginStep sets sspi to null after destroying it to avoid
    // a second destroy here.
    ~LoginContext() {
        if (sspi)
            sspi->ops->destroy(sspi, 1);
    }
};

using ReplyHandler = void (*)(uint32_t kind, const GcWebReply* reply, uint32_t tag, LoginContext* login);

// Travels through the web layer as the user data of one request. OnWebReply frees the record
// itself, but not the login inside it, which belongs to the handler.
struct RequestRec {
    ReplyHandler handler;
    uint32_t tag;
    LoginContext* login;
};

// ---- text ---------------------------------------------------------------------------

// Appends text escaped as XML character data.
void AppendEscaped(std::string* out, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        switch (text[i]) {
        case '&':
            *out += "&amp;";
            break;
        case '<':
            *out += "&lt;";
            break;
        case '>':
            *out += "&gt;";
            break;
        case '"':
            *out += "&quot;";
            break;
        default:
            *out += text[i];
        }
    }
}

// Null gives an empty string. The count returned by StrToUtf8 sets the final length, so room
// reserved beyond the converted text does not stay in the string.
std::string Utf8(const char16_t* text) {
    if (!text)
        return {};
    uint32_t bytes = StrUtf8Bytes(text, 0xFFFFFFFFu);
    std::string out(bytes, '\0');
    out.resize(StrToUtf8(out.data(), text, bytes));
    return out;
}

std::string Escaped(const char16_t* text) {
    std::string plain = Utf8(text), out;
    AppendEscaped(&out, plain.data(), plain.size());
    return out;
}

// A body in wiped memory, its bytes exactly.
CSecretBuf SecretText(const std::string& a, const char* secret = nullptr, size_t secretBytes = 0,
                      const std::string& b = {}) {
    // The buffer is exactly the sum of the three parts with no terminator, because its size serves
    // as the length of the request body. Empty parts are skipped so that memcpy is not given a
    // null pointer.
    CSecretBuf out(a.size() + secretBytes + b.size());
    uint8_t* p = out.Data();
    if (!a.empty())
        memcpy(p, a.data(), a.size());
    if (secretBytes)
        memcpy(p + a.size(), secret, secretBytes);
    if (!b.empty())
        memcpy(p + a.size() + secretBytes, b.data(), b.size());
    return out;
}

// a need not be terminated: the lengths are compared first, so a mere prefix such as "Ro" does not
// match "Row".
bool EqualNoCase(const char* a, size_t length, const char* b) {
    return strlen(b) == length && StrCmpIAnsi(a, b, static_cast<uint32_t>(length)) == 0;
}

// ---- XML reading ---------------------------------------------------------------------

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A view into the text being parsed. Nothing is copied or terminated, so it may be used only while
// that text lives and only together with the lengths.
struct XmlElement {
    const char* name;
    size_t nameLength;
    const char* attrs;  // the rest of the start tag
    size_t attrsLength;
    const char* content;
    size_t contentLength;
};

// Reads a tag's name at p (after '<' and an optional '/'); returns its end.
const char* TagName(const char* p, const char* end) {
    while (p < end && !IsSpace(*p) && *p != '>' && *p != '/')
        ++p;
    return p;
}

// The next element at or after *cursor, before end; *cursor moves past it. False when
// there is none or it is not closed.
bool XmlNext(const char** cursor, const char* end, XmlElement* out) {
    // Works on a copy of the cursor; the caller's cursor moves only when an element is returned,
    // so after false it still stands where it was.
    const char* p = *cursor;
    for (;;) {
        while (p < end && *p != '<')
            ++p;
        if (p >= end)
            return false;
        ++p;
        // Declarations, comments and stray end tags are no elements.
        if (p < end && (*p == '?' || *p == '!' || *p == '/')) {
            while (p < end && *p != '>')
                ++p;
            continue;
        }
        break;
    }
    const char* name = p;
    const char* nameEnd = TagName(p, end);
    const char* close = static_cast<const char*>(memchr(nameEnd, '>', static_cast<size_t>(end - nameEnd)));
    if (!close || nameEnd == name)
        return false;
    out->name = name;
    out->nameLength = static_cast<size_t>(nameEnd - name);
    out->attrs = nameEnd;
    // For <Error code="5"/> the text after the name is 10 characters long including the slash; the
    // slash is taken off, leaving 9 for XmlAttr.
    bool empty = close[-1] == '/';
    out->attrsLength = static_cast<size_t>(close - nameEnd) - (empty ? 1 : 0);
    out->content = close + 1;
    if (empty) {
        out->contentLength = 0;
        *cursor = close + 1;
        return true;
    }
    // The content runs to the end tag of the same name, counting nested ones.
    uint32_t depth = 1;
    const char* q = close + 1;
    while (q < end) {
        const char* lt = static_cast<const char*>(memchr(q, '<', static_cast<size_t>(end - q)));
        if (!lt)
            return false;
        const char* n = lt + 1;
        bool closing = n < end && *n == '/';
        if (closing)
            ++n;
        const char* nEnd = TagName(n, end);
        const char* gt = static_cast<const char*>(memchr(nEnd, '>', static_cast<size_t>(end - nEnd)));
        if (!gt)
            return false;
        // End tags must match the start tag byte for byte, even where a caller later compares the
        // element's name without regard to case.
        if (static_cast<size_t>(nEnd - n) == out->nameLength && memcmp(n, name, out->nameLength) == 0) {
            if (closing) {
                if (--depth == 0) {
                    out->contentLength = static_cast<size_t>(lt - out->content);
                    *cursor = gt + 1;
                    return true;
                }
            } else if (gt[-1] != '/') {
                ++depth;
            }
        }
        q = gt + 1;
    }
    return false;
}

// The value of attribute name in a start tag's rest.
bool XmlAttr(const XmlElement& e, const char* name, std::string* value) {
    const char* p = e.attrs;
    const char* end = e.attrs + e.attrsLength;
    while (p < end) {
        while (p < end && IsSpace(*p))
            ++p;
        const char* n = p;
        while (p < end && *p != '=' && !IsSpace(*p))
            ++p;
        size_t nLength = static_cast<size_t>(p - n);
        // Reached at a stray '=' or after trailing spaces. Stepping one character on guarantees
        // progress; without it the loop would stand still on the '='.
        if (nLength == 0) {
            ++p;
            continue;
        }
        std::string v;
        if (p < end && *p == '=') {
            ++p;
            if (p < end && *p == '"') {
                const char* v0 = ++p;
                while (p < end && *p != '"')
                    ++p;
                v.assign(v0, p);
                if (p < end)
                    ++p;
            } else {
                const char* v0 = p;
                while (p < end && !IsSpace(*p))
                    ++p;
                v.assign(v0, p);
            }
        }
        if (nLength == strlen(name) && memcmp(n, name, nLength) == 0) {
            *value = v;
            return true;
        }
    }
    return false;
}

// A C integer text (decimal, octal, 0x hexadecimal), the whole value.
bool ParseInteger(const std::string& text, bool isSigned, uint16_t* out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoll reports overflow only through errno and does not reset it, so an old value would
    // make a good number look bad.
    errno = 0;
    long long v = isSigned ? strtoll(text.c_str(), &end, 0) : static_cast<long long>(strtoull(text.c_str(), &end, 0));
    if (*end || errno)
        return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

// False for an absent element as well as for text that is no GUID, so callers need a single test.
// The text is converted by length because the parameter points into the reply and has no
// terminator.
bool ReadGuid(const PortalReplyParam& param, uint8_t out[16]) {
    if (!param.text)
        return false;
    char16_t text[64];
    StrFromUtf8Len(text, param.text, 64, param.length);
    Guid guid;
    if (!GuidFromString(&guid, text))
        return false;
    memcpy(out, &guid, 16);
    SecretWipe(&guid, sizeof guid);
    return true;
}

// ---- notifications and requests -----------------------------------------------------

// Ends the operation of the request tagged tag with its notification, unless the
// request was cancelled meanwhile.
void Notify(uint32_t operation, uint32_t tag, const void* record, uint32_t bytes) {
    PortalNotifyFunc notify;
    void* data;
    {
        COsCritSectLock lock(Lock());
        // The check and the switch back to idle happen under one lock, so of a reply and a cancel
        // that race for the same operation, just one gets to report.
        if (tag != s_activeRequest)
            return;
        // Must come before the callback: a callback that starts the next operation runs into the
        // assertion in StartOperation, which expects the idle value.
        s_activeOperation = PORTAL_NOTIFIES;
        notify = s_notify;
        data = s_notifyData;
    }
    if (notify)
        notify(operation, bytes, record, data);
}

// The record must have the type that the operation's receiver expects. Each type begins with the
// PortalError, and the remaining fields are zero or null here; a login gets the bare 8-byte error.
void NotifyError(uint32_t operation, uint32_t tag, const PortalError& error) {
    switch (operation) {
    case PORTAL_NOTIFY_SECOND_FACTOR: {
        PortalSecondFactorRecord r{error, 0};
        Notify(operation, tag, &r, sizeof r);
        break;
    }
    case PORTAL_NOTIFY_TOKEN: {
        PortalTokenRecord r{error, {}};
        Notify(operation, tag, &r, sizeof r);
        break;
    }
    case PORTAL_NOTIFY_GAME_ACCOUNTS: {
        PortalAccountsRecord r{error, nullptr, 0};
        Notify(operation, tag, &r, sizeof r);
        break;
    }
    default:
        Notify(operation, tag, &error, sizeof error);
    }
}

void NotifyCode(uint32_t operation, uint32_t tag, uint16_t code) {
    NotifyError(operation, tag, PortalError{code, 0, 0, 0});
}

void OnWebReply(uint32_t kind, const GcWebReply* reply, void* userData) {
    auto* r = static_cast<RequestRec*>(userData);
    // The handler gets the tag stored at sending time, not the present one; comparing the two is
    // how a late reply is recognised.
    r->handler(kind, reply, r->tag, r->login);
    delete r;
}

// Sends a POST to the portal; call with the lock held (the tag is read here).
void BeginRequest(const char* path, CSecretBuf body, ReplyHandler handler, LoginContext* login, bool withSession) {
    ASSERT_CRITSECT_HELD(Lock());
    std::string target = s_custom ? std::string(PORTAL_CUSTOM_PREFIX) + path : std::string(path);
    // "Morva 0" stands in when no session header is wanted or none has been stored yet, as with
    // the request that creates the session.
    const char* auth = withSession && s_authHeader.Bytes() ? reinterpret_cast<const char*>(s_authHeader.Data())
                                                           : "Morva 0";
    GcWebHeader header{"Authorization", auth};
    LogMsg(LOG_TYPE_DEBUG, u"%S host %S target %S", "BeginRequest", s_host, target.c_str());
    auto* rec = new RequestRec{handler, s_activeRequest, login};
    GcWebRequest(s_host, true, GC_WEB_POST, s_port, target.c_str(), 1, &header, std::move(body), OnWebReply, rec);
}

// Starts an operation; a running one is a programming error.
void StartOperation(uint32_t operation) {
    ASSERTMSG(s_activeOperation == PORTAL_NOTIFIES, "s_activeOperation == PORTAL_NOTIFIES");
    s_activeOperation = operation;
}

// ---- steps --------------------------------------------------------------------------

void LoginStep(uint32_t kind, const GcWebReply* reply, uint32_t tag, LoginContext* login);

// The answer can be out of date as soon as the lock is released. It serves to skip needless work;
// code that sends or stores something compares the tag again under the lock.
bool Cancelled(uint32_t tag) {
    COsCritSectLock lock(Lock());
    return tag != s_activeRequest;
}

// The login request of a fresh session.
void SendLogin(LoginContext* login) {
    std::string head = "<Request>\n\t<GameCode>";
    AppendEscaped(&head, ProductGetCodeAnsi(), strlen(ProductGetCodeAnsi()));
    head += "</GameCode>\n\t<LoginName>";
    const char* name = reinterpret_cast<const char*>(login->loginName.Data());
    AppendEscaped(&head, name, strlen(name));
    head += "</LoginName>\n";
    const char* password = reinterpret_cast<const char*>(login->password.Data());
    // Declared out here because secret may point into it until SecretText has copied the bytes
    // into the body.
    CSecretBuf secretPart;
    std::string secretHead, secretTail;
    const char* secret = password;
    size_t secretBytes = strlen(password);
    bool windows = false;
    if (login->provider[0]) {
        secretHead = "\t<Provider>";
        AppendEscaped(&secretHead, login->provider, strlen(login->provider));
        secretHead += "</Provider>\n\t<Password>";
        secretTail = "</Password>\n";
    } else if (!*password && strchr(name, '\\')) {
        // The user's system account: the token of a first step of its context.
        if (SspiContext* sspi = SspiCreate("NTLM", true)) {
            // For the name "DOM\ann;x" the credentials get "DOM" (3 characters) and "ann" (3
            // characters); a ';' and what follows it are left out.
            const char* slash = strchr(name, '\\');
            const char* user = slash + 1;
            const char* userEnd = strchr(user, ';');
            if (!userEnd)
                userEnd = user + strlen(user);
            std::vector<uint8_t> token;
            bool done = false;
            uint32_t result = sspi->ops->acquireCredentials(sspi, name, static_cast<uint32_t>(slash - name), user,
                                                            static_cast<uint32_t>(userEnd - user), nullptr, 0);
            if (result == 0)
                result = sspi->ops->step(sspi, nullptr, 0, &token, &done);
            if (result == 0) {
                // From here the login owns the context, which has to outlive this request:
                // LoginStep feeds the portal's answer into the same handshake. A non-null sspi
                // also tells LoginStep that a second round is due.
                login->sspi = sspi;
                secretPart = CSecretBuf(Base64EncodeSize(static_cast<uint32_t>(token.size())));
                Base64Encode(static_cast<uint32_t>(token.size()), token.data(),
                             static_cast<uint32_t>(secretPart.Bytes()), reinterpret_cast<char*>(secretPart.Data()));
                secret = reinterpret_cast<const char*>(secretPart.Data());
                secretBytes = strlen(secret);
                SecretWipe(token.data(), token.size());
                secretHead = "\t<Provider>Ad</Provider>\n\t<KeyData>";
                secretTail = "</KeyData>\n";
                windows = true;
            } else {
                sspi->ops->destroy(sspi, 1);
            }
        }
    }
    // Also catches a system-account attempt that could not be started or failed its first step:
    // the request then goes out under the "Portal" provider with the empty password.
    if (!login->provider[0] && !windows) {
        secretHead = "\t<Provider>Portal</Provider>\n\t<Password>";
        secretTail = "</Password>\n";
    }
    head += secretHead;
    if (login->flags & LOGIN_FLAG_NO_CREATE)
        secretTail += "\t<NoCreate />\n";
    if (login->flags & LOGIN_FLAG_NO_SYNC)
        secretTail += "\t<NoSync />\n";
    secretTail += "</Request>\n";
    CSecretBuf body = SecretText(head, secret, secretBytes, secretTail);
    COsCritSectLock lock(Lock());
    // The request would otherwise carry the newer tag read in BeginRequest, and a cancelled login
    // would carry on as if it were current.
    if (login->tag != s_activeRequest) {
        delete login;
        return;
    }
    BeginRequest("/users/login.xml", std::move(body), LoginStep, login, true);
}

void SessionStep(uint32_t kind, const GcWebReply* reply, uint32_t tag, LoginContext* login) {
    PortalError error{};
    // Errors delete the login before notifying; the tag is a separate argument, so it remains
    // usable, and the callback may already start another login.
    if (!GcPortalWebParseReply(kind, reply, &error)) {
        delete login;
        NotifyError(PORTAL_NOTIFY_LOGIN, tag, error);
        return;
    }
    PortalReplyParam params[] = {{"Session", nullptr, 0}};
    if (!GcPortalWebReadReply(reply->body, reply->bytes, params, 1) || !params[0].text) {
        delete login;
        NotifyCode(PORTAL_NOTIFY_LOGIN, tag, PORTAL_CODE_REFUSED);
        return;
    }
    {
        COsCritSectLock lock(Lock());
        if (tag != s_activeRequest) {
            delete login;
            return;
        }
        size_t length = params[0].length;
        // The header is 6 bytes of prefix, the session and a terminator. At most 121 session bytes
        // are kept, so the largest header is 6 + 121 + 1 = 128 bytes.
        if (length > PORTAL_AUTH_HEADER_CHARS - 7)
            length = PORTAL_AUTH_HEADER_CHARS - 7;
        s_authHeader = CSecretBuf(6 + length + 1);
        memcpy(s_authHeader.Data(), "Morva ", 6);
        memcpy(s_authHeader.Data() + 6, params[0].text, length);
        s_session = CSecretBuf(length + 1);
        memcpy(s_session.Data(), params[0].text, length);
        s_haveSession = true;
    }
    // Called after the lock's block has ended: building the login text and the handshake's first
    // step do not hold up other threads, and SendLogin takes the lock itself for sending.
    SendLogin(login);
}

// Handles the replies to both the login and the upgrade request. With a live sspi context it
// answers the portal's challenge and is called again for the next reply; that time sspi is null,
// and the reply is read as the final result.
void LoginStep(uint32_t kind, const GcWebReply* reply, uint32_t tag, LoginContext* login) {
    PortalError error{};
    if (!GcPortalWebParseReply(kind, reply, &error)) {
        delete login;
        NotifyError(PORTAL_NOTIFY_LOGIN, tag, error);
        return;
    }
    // A cancelled login skips the handshake and goes on to the code below, which frees it; the
    // notification made there is dropped because the tag no longer matches.
    if (login->sspi && !Cancelled(tag)) {
        PortalReplyParam params[] = {{"Session", nullptr, 0}, {"KeyData", nullptr, 0}};
        if (!GcPortalWebReadReply(reply->body, reply->bytes, params, 2) || !params[0].text || !params[1].text) {
            delete login;
            NotifyCode(PORTAL_NOTIFY_LOGIN, tag, PORTAL_CODE_REFUSED);
            return;
        }
        std::vector<uint8_t> input(Base64DecodeSize(params[1].length));
        input.resize(Base64Decode(params[1].length, params[1].text, static_cast<uint32_t>(input.size()), input.data()));
        std::vector<uint8_t> output;
        bool done = false;
        uint32_t result = login->sspi->ops->step(login->sspi, input.data(), static_cast<uint32_t>(input.size()),
                                                 &output, &done);
        // The exchange is built for exactly two client tokens. The context's own result becomes
        // the error code, cut to 16 bits, or PORTAL_CODE_REFUSED if that result was zero.
        if (!done) {
            // A context that wants yet another round has not signed in: that is no success.
            delete login;
            NotifyCode(PORTAL_NOTIFY_LOGIN, tag, static_cast<uint16_t>(result ? result : uint32_t{PORTAL_CODE_REFUSED}));
            return;
        }
        login->sspi->ops->destroy(login->sspi, 1);
        // Marks the handshake as finished, both for the destructor and for the next run of this
        // function, which would otherwise look for another challenge.
        login->sspi = nullptr;
        CSecretBuf token(Base64EncodeSize(static_cast<uint32_t>(output.size())));
        Base64Encode(static_cast<uint32_t>(output.size()), output.data(), static_cast<uint32_t>(token.Bytes()),
                     reinterpret_cast<char*>(token.Data()));
        std::string head = "<Request>\n\t<Session>";
        AppendEscaped(&head, params[0].text, params[0].length);
        head += "</Session>\n\t<KeyData>";
        const char* tokenText = reinterpret_cast<const char*>(token.Data());
        CSecretBuf body = SecretText(head, tokenText, strlen(tokenText), "</KeyData>\n</Request>\n");
        // The head holds the session; the tokens are the system account's proofs.
        SecretWipe(head.data(), head.size());
        SecretWipe(input.data(), input.size());
        SecretWipe(output.data(), output.size());
        COsCritSectLock lock(Lock());
        if (tag != s_activeRequest) {
            delete login;
            return;
        }
        BeginRequest("/my_account/upgrade_login.xml", std::move(body), LoginStep, login, true);
        return;
    }
    delete login;
    PortalReplyParam params[] = {{"UserId", nullptr, 0}, {"AuthType", nullptr, 0}};
    if (!GcPortalWebReadReply(reply->body, reply->bytes, params, 2)) {
        NotifyCode(PORTAL_NOTIFY_LOGIN, tag, PORTAL_CODE_REFUSED);
        return;
    }
    // An "AuthType" element, even "None", ends the login operation with a second-factor
    // notification instead of a login one. The session stays valid, and
    // NetGameClientPortalLoginSecondary continues with it.
    if (params[1].text) {
        // The order must follow the PORTAL_AUTH_ values, because the index is reported as the
        // type: "totp" matches the last entry and gives 5. A word not in the list refuses the
        // login.
        static const char* const types[] = {"None", "SMS", "Smartphone", "Vasco", "Email", "Totp"};
        for (uint32_t type = 0; type < 6; ++type) {
            if (EqualNoCase(params[1].text, params[1].length, types[type])) {
                PortalSecondFactorRecord r{{}, type};
                Notify(PORTAL_NOTIFY_SECOND_FACTOR, tag, &r, sizeof r);
                return;
            }
        }
        NotifyCode(PORTAL_NOTIFY_LOGIN, tag, PORTAL_CODE_REFUSED);
        return;
    }
    uint8_t userId[16];
    if (!ReadGuid(params[0], userId)) {
        NotifyCode(PORTAL_NOTIFY_LOGIN, tag, PORTAL_CODE_REFUSED);
        return;
    }
    {
        COsCritSectLock lock(Lock());
        // Keeps a cancelled login from replacing the stored user id. Notify compares the tag
        // again, since a cancel may come between the two locks.
        if (tag == s_activeRequest)
            memcpy(s_userId, userId, 16);
    }
    NotifyCode(PORTAL_NOTIFY_LOGIN, tag, PORTAL_CODE_OK);
}

// A failure is reported as a second-factor notification, but success as PORTAL_NOTIFY_LOGIN,
// because the accepted code is what completes the sign-in.
void SecondFactorStep(uint32_t kind, const GcWebReply* reply, uint32_t tag, LoginContext*) {
    PortalError error{};
    if (!GcPortalWebParseReply(kind, reply, &error)) {
        NotifyError(PORTAL_NOTIFY_SECOND_FACTOR, tag, error);
        return;
    }
    PortalReplyParam params[] = {{"UserId", nullptr, 0}};
    uint8_t userId[16];
    if (!GcPortalWebReadReply(reply->body, reply->bytes, params, 1) || !ReadGuid(params[0], userId)) {
        NotifyCode(PORTAL_NOTIFY_SECOND_FACTOR, tag, PORTAL_CODE_REFUSED);
        return;
    }
    {
        COsCritSectLock lock(Lock());
        if (tag == s_activeRequest)
            memcpy(s_userId, userId, 16);
    }
    NotifyCode(PORTAL_NOTIFY_LOGIN, tag, PORTAL_CODE_OK);
}

// Call with the lock held. Pointers handed out earlier by GcPortalWebGetAccountList or in an
// accounts record are invalid afterwards.
void FreeAccounts() {
    for (char16_t* alias : s_accounts)
        delete[] alias;
    s_accounts.clear();
}

void GameAccountsStep(uint32_t kind, const GcWebReply* reply, uint32_t tag, LoginContext*) {
    PortalError error{};
    if (!GcPortalWebParseReply(kind, reply, &error)) {
        NotifyError(PORTAL_NOTIFY_GAME_ACCOUNTS, tag, error);
        return;
    }
    const char* p = reinterpret_cast<const char*>(reply->body);
    const char* end = p + reply->bytes;
    XmlElement root;
    if (!XmlNext(&p, end, &root)) {
        NotifyCode(PORTAL_NOTIFY_GAME_ACCOUNTS, tag, PORTAL_CODE_REFUSED);
        return;
    }
    // Collected outside the shared list, so the old accounts stay in place until the whole reply
    // has been read and the tag checked. Until the move below, this function has to free the
    // strings itself.
    std::vector<char16_t*> list;
    const char* row = root.content;
    const char* rowsEnd = root.content + root.contentLength;
    XmlElement r;
    while (XmlNext(&row, rowsEnd, &r)) {
        if (!EqualNoCase(r.name, r.nameLength, "Row"))
            continue;
        const char* field = r.content;
        XmlElement f;
        while (XmlNext(&field, r.content + r.contentLength, &f)) {
            if (!EqualNoCase(f.name, f.nameLength, "Alias"))
                continue;
            // One UTF-16 unit per UTF-8 byte is always enough, since no character takes more units
            // than bytes: a 4-byte character becomes 2 units. The extra unit is for the
            // terminator.
            auto* alias = new char16_t[f.contentLength + 1];
            StrFromUtf8Len(alias, f.content, static_cast<uint32_t>(f.contentLength + 1),
                           static_cast<uint32_t>(f.contentLength));
            list.push_back(alias);
        }
    }
    PortalAccountsRecord record{{}, nullptr, 0};
    {
        COsCritSectLock lock(Lock());
        if (tag != s_activeRequest) {
            for (char16_t* alias : list)
                delete[] alias;
            return;
        }
        FreeAccounts();
        // The record is filled in after the move, so it points at the storage that s_accounts now
        // owns. A reply without any alias is still a success, with count 0.
        s_accounts = std::move(list);
        record.list = s_accounts.data();
        record.count = static_cast<uint32_t>(s_accounts.size());
    }
    Notify(PORTAL_NOTIFY_GAME_ACCOUNTS, tag, &record, sizeof record);
}

void TokenStep(uint32_t kind, const GcWebReply* reply, uint32_t tag, LoginContext*) {
    PortalError error{};
    if (!GcPortalWebParseReply(kind, reply, &error)) {
        NotifyError(PORTAL_NOTIFY_TOKEN, tag, error);
        return;
    }
    PortalReplyParam params[] = {{"Token", nullptr, 0}};
    PortalTokenRecord record{{}, {}};
    if (!GcPortalWebReadReply(reply->body, reply->bytes, params, 1) || !ReadGuid(params[0], record.token)) {
        NotifyCode(PORTAL_NOTIFY_TOKEN, tag, PORTAL_CODE_REFUSED);
        return;
    }
    Notify(PORTAL_NOTIFY_TOKEN, tag, &record, sizeof record);
    SecretWipe(record.token, sizeof record.token);
}

// Starts a session-bound operation, or ends it at once without a session.
void SessionRequest(uint32_t operation, const char* path, CSecretBuf body, ReplyHandler handler) {
    uint32_t tag;
    {
        COsCritSectLock lock(Lock());
        // The operation is started even when there is no session, so the refusal reaches the
        // caller through the same notification as other results. The callback may therefore run
        // before this function returns, on the calling thread.
        StartOperation(operation);
        if (s_haveSession) {
            BeginRequest(path, std::move(body), handler, nullptr, true);
            return;
        }
        tag = s_activeRequest;
    }
    NotifyCode(operation, tag, PORTAL_CODE_NO_SESSION);
}

void StartLogin(LoginContext* login) {
    COsCritSectLock lock(Lock());
    StartOperation(PORTAL_NOTIFY_LOGIN);
    // The login keeps its own copy of the tag for SendLogin, which is called without one and has
    // to notice a cancel made since the session request.
    login->tag = s_activeRequest;
    BeginRequest("/session/create.xml", CSecretBuf(), SessionStep, login, false);
}

void CopyUtf8(char* out, size_t bytes, const char16_t* text) {
    StrToUtf8(out, text ? text : u"", static_cast<uint32_t>(bytes));
}

// UTF-8 of text in wiped memory, at most maxBytes bytes (whole characters).
CSecretBuf SecretUtf8(const char16_t* text, uint32_t maxBytes) {
    // One byte more than the limit, for the terminator. Null text gives an empty string, not a
    // null buffer.
    CSecretBuf out(maxBytes + 1);
    StrToUtf8(reinterpret_cast<char*>(out.Data()), text ? text : u"", maxBytes + 1);
    return out;
}

CSecretBuf Base64Secret(const uint8_t* data, uint32_t bytes) {
    CSecretBuf out(Base64EncodeSize(bytes));
    Base64Encode(bytes, data, static_cast<uint32_t>(out.Bytes()), reinterpret_cast<char*>(out.Data()));
    return out;
}

}  // namespace

// ---- reading replies ------------------------------------------------------------------

bool GcPortalWebReadReply(const uint8_t* body, uint32_t bytes, PortalReplyParam* params, uint32_t count) {
    // Clears the outputs before anything can fail, so a caller may test text for null whatever the
    // return value.
    for (uint32_t i = 0; i < count; ++i) {
        ASSERTMSG(params[i].name, "params[i].name");
        params[i].text = nullptr;
        params[i].length = 0;
    }
    const char* p = reinterpret_cast<const char*>(body);
    const char* end = p + bytes;
    XmlElement root;
    if (!body || !XmlNext(&p, end, &root) || !EqualNoCase(root.name, root.nameLength, "Reply"))
        return false;
    const char* child = root.content;
    const char* childEnd = root.content + root.contentLength;
    XmlElement e;
    while (XmlNext(&child, childEnd, &e)) {
        // The text points into body and lives no longer than the reply. An empty element such as
        // <UserId/> gives a non-null text of length 0, so a null test tells presence, not content;
        // if a child is repeated, the last one counts.
        for (uint32_t i = 0; i < count; ++i) {
            if (e.nameLength == strlen(params[i].name) && memcmp(e.name, params[i].name, e.nameLength) == 0) {
                params[i].text = e.content;
                params[i].length = static_cast<uint32_t>(e.contentLength);
            }
        }
    }
    return true;
}

bool GcPortalWebParseReply(uint32_t kind, const GcWebReply* reply, PortalError* error) {
    *error = PortalError{};
    if (kind == GC_WEB_FAILED) {
        error->code = PORTAL_CODE_NO_CONNECTION;
        return false;
    }
    if (kind != GC_WEB_REPLY || !reply) {
        error->code = PORTAL_CODE_SERVER;
        return false;
    }
    uint32_t status = reply->status;
    if (status >= 200 && status <= 299)
        return true;
    if (status == 404) {
        error->code = PORTAL_CODE_NOT_FOUND;
    } else if (status >= 400 && status <= 499) {
        error->code = PORTAL_CODE_REFUSED;
        const char* p = reinterpret_cast<const char*>(reply->body);
        XmlElement root;
        if (p && XmlNext(&p, p + reply->bytes, &root) && root.nameLength == 5 && memcmp(root.name, "Error", 5) == 0) {
            std::string value;
            if (XmlAttr(root, "code", &value))
                ParseInteger(value, true, &error->code);
            if (XmlAttr(root, "server", &value))
                ParseInteger(value, false, &error->server);
            if (XmlAttr(root, "module", &value))
                ParseInteger(value, false, &error->module);
            if (XmlAttr(root, "line", &value))
                ParseInteger(value, true, &error->line);
        }
    } else if (status >= 500 && status <= 599) {
        error->code = PORTAL_CODE_SERVER;
    } else {
        error->code = PORTAL_CODE_REFUSED;
    }
    return false;
}

// ---- operations -------------------------------------------------------------------------

HGcPortalWeb GcPortalWebInit(const char16_t* switchText, uint32_t* error) {
    GcWebInit();
    COsCritSectLock lock(Lock());
    std::string host;
    uint32_t port = 0;
    s_custom = switchText && *switchText;
    if (s_custom) {
        host = Utf8(switchText);
    } else {
        char16_t text[256];
        if (SettingsGetString(SETTINGS_SECTION_WEB, u"Portal", 0, text, 256))
            host = Utf8(text);
    }
    // Searches from the right and cuts the host there: "gate:7000" becomes host "gate" and port
    // 7000. Digits are read up to the first other character, so a colon without a number gives
    // port 0.
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        port = static_cast<uint32_t>(strtoul(host.c_str() + colon + 1, nullptr, 10));
        host.resize(colon);
    }
    // A port of 0 counts as not given. For a custom portal it is replaced here; for the configured
    // one the 0 is passed on to the web layer.
    if (s_custom && !port) {
        port = ParamGetValue(PARAM_VALUE_PORTAL_PORT);
        if (!port)
            port = PORTAL_CUSTOM_PORT;
    }
    s_port = static_cast<uint16_t>(port);
    snprintf(s_host, sizeof s_host, "%s", host.c_str());
    s_open = true;
    if (error)
        *error = 0;
    return &s_portal;
}

void GcPortalWebClose() {
    // The order matters: the cancel reports a running operation while the callback is still set,
    // and GcWebClose is called without the lock because reply handlers that are still finishing
    // need it. After that the shared state can be dropped.
    GcPortalWebCancel();
    GcWebClose();
    COsCritSectLock lock(Lock());
    s_open = false;
    FreeAccounts();
    s_authHeader.Clear();
    s_notify = nullptr;
    s_notifyData = nullptr;
    memset(s_userId, 0, sizeof s_userId);
}

bool GcPortalWebIsOpen() {
    COsCritSectLock lock(Lock());
    return s_open;
}

void GcPortalWebSetNotify(PortalNotifyFunc callback, void* userData) {
    COsCritSectLock lock(Lock());
    s_notify = callback;
    s_notifyData = userData;
}

void GcPortalWebCreateSession(const char16_t* userName, const char16_t* password) {
    auto* login = new LoginContext;
    login->loginName = SecretUtf8(userName, 127);
    // The buffer holds up to 202 bytes of password, and strlen below makes sure that just the
    // bytes in use are encoded, not the unused rest.
    CSecretBuf plain = SecretUtf8(password, PORTAL_PASSWORD_BYTES);
    const auto* bytes = plain.Data();
    login->password = Base64Secret(bytes, static_cast<uint32_t>(strlen(reinterpret_cast<const char*>(bytes))));
    StartLogin(login);
}

void GcPortalWebCreateSessionWithToken(const char16_t* provider, const char* loginNameText, const char* ticketText,
                                       bool allowCreate, const char16_t* loginName) {
    auto* login = new LoginContext;
    // A ticket login always asks for no sync, while a password login leaves both flags clear. The
    // no-create flag is the reverse of allowCreate.
    login->flags = LOGIN_FLAG_NO_SYNC | (allowCreate ? 0u : uint32_t{LOGIN_FLAG_NO_CREATE});
    // A non-empty provider makes SendLogin treat the password as that provider's ticket, so a
    // backslash in the login name does not lead to the system-account handshake.
    CopyUtf8(login->provider, sizeof login->provider, provider);
    if (loginName) {
        login->loginName = SecretUtf8(loginName, 127);
    } else {
        login->loginName = CSecretBuf(128);
        snprintf(reinterpret_cast<char*>(login->loginName.Data()), 128, "%s", loginNameText ? loginNameText : "");
    }
    const char* ticket = ticketText ? ticketText : "";
    login->password = Base64Secret(reinterpret_cast<const uint8_t*>(ticket), static_cast<uint32_t>(strlen(ticket)));
    StartLogin(login);
}

void NetGameClientPortalLoginSecondary(const char16_t* code, bool allowList) {
    LogMsg(LOG_TYPE_DEBUG, u"%S", "NetGameClientPortalLoginSecondary");
    std::string body = "<Request>\n\t<Otp>" + Escaped(code) + "</Otp>\n\t" + (allowList ? "<AllowlistIp/>" : "") +
                       "\n</Request>\n";
    CSecretBuf secret = SecretText(body);
    // The code was typed by the user and now lies in the secret buffer, so this ordinary string
    // copy is wiped before the request starts.
    SecretWipe(body.data(), body.size());
    SessionRequest(PORTAL_NOTIFY_SECOND_FACTOR, "/my_account/upgrade_login.xml", std::move(secret), SecondFactorStep);
}

void GcPortalWebGetGameAccounts(const char16_t* gameCode) {
    std::string body = "<Request>\n\t<GameCode>" + Escaped(gameCode) + "</GameCode>\n</Request>\n";
    SessionRequest(PORTAL_NOTIFY_GAME_ACCOUNTS, "/my_account/game_accounts.xml", SecretText(body), GameAccountsStep);
}

void GcPortalWebGetToken(const char16_t* gameCode, const char16_t* alias) {
    std::string body = "<Request>\n\t<GameCode>" + Escaped(gameCode) + "</GameCode>\n\t<AccountAlias>" +
                       Escaped(alias) + "</AccountAlias>\n</Request>\n";
    SessionRequest(PORTAL_NOTIFY_TOKEN, "/my_account/token.xml", SecretText(body), TokenStep);
}

// With tag 5 running, the tag becomes 6 and the notification goes out under 6, so Notify accepts
// it, while a later reply with 5 is dropped. The operation stays marked as running until then.
// When idle, the session is dropped without a notification.
void GcPortalWebCancel() {
    uint32_t operation, tag;
    {
        COsCritSectLock lock(Lock());
        ++s_activeRequest;
        s_haveSession = false;
        s_session.Clear();
        operation = s_activeOperation;
        if (operation == PORTAL_NOTIFIES)
            return;
        tag = s_activeRequest;
    }
    NotifyCode(operation, tag, PORTAL_CODE_NO_SESSION);
}

// Hands out the stored pointers, not copies. They last until the next account reply is stored,
// GcPortalWebFreeAccounts is called or the portal is closed.
void GcPortalWebGetAccountList(const char16_t* const** list, uint32_t* count) {
    COsCritSectLock lock(Lock());
    *list = s_accounts.data();
    *count = static_cast<uint32_t>(s_accounts.size());
}

void GcPortalWebFreeAccounts() {
    COsCritSectLock lock(Lock());
    FreeAccounts();
}

// All zeros before the first successful login and after GcPortalWebClose. A cancel leaves the id
// in place, so it does not show whether a session exists.
void GcPortalWebGetUserId(uint8_t userId[16]) {
    COsCritSectLock lock(Lock());
    memcpy(userId, s_userId, 16);
}
