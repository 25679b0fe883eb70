// A test portal on loopback: the account portal's web service over HTTPS, for tests and
// development, with scripted accounts and faults.
//
//   KsWebPortal --cert FILE --key FILE [--make-ca FILE] [--accounts FILE] [--log FILE]
//               [--chunked] [--fault PATH=KIND]... [--delay PATH=MS]... [--hold PATH]...
//
// With --make-ca the portal makes a certificate authority of its own for this run, writes
// the authority's certificate to FILE (for the client to trust) and issues itself a
// certificate for "localhost" into the --cert and --key files, which it then serves with.
//
// Prints "port N http M" once it listens: N speaks HTTPS with the certificate and key
// given (PEM), M plain HTTP that answers any request with the caller's address (the
// network diagnostics' echo). Every portal path is served as it stands and under the
// "/Spawned/WebGate" prefix: /session/create.xml, /users/login.xml,
// /my_account/upgrade_login.xml, /my_account/game_accounts.xml, /my_account/token.xml;
// /echo answers with the request's head and body. Any other path is 404.
// The accounts file, one record a line:
//   account LOGIN PASSWORD USERID [SECONDFACTOR CODE]   (SECONDFACTOR: SMS, Totp, ...)
//   alias LOGIN ALIAS TOKEN                              (a game account of LOGIN)
//   ntlm DOMAIN\USER USERID                              (a system-account sign-in)
// The scripted system-account exchange: the first token is "NEGOTIATE:DOMAIN\USER",
// the portal answers "CHALLENGE", the second token is "AUTHENTICATE:DOMAIN\USER".
// Faults replace a path's answer: 404, 403 (an "Error" root with code 12, server 3,
// module 0x10, line 200), 500, wrongroot (root "Answer"), empty (200 without body), big
// (a body over 1 MiB), cut (the connection ends mid-body). --delay holds a path's answer
// back for a while, --hold until the process gets SIGUSR1. --chunked sends every answer in chunks. --log writes one line a request:
// "METHOD PATH auth=none|zero|session|bad" (no secret is written).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/Services/Base64.h"
#include "Support/TestCert.h"

namespace {

struct Account {
    std::string password, userId, secondFactor, code;
    std::vector<std::pair<std::string, std::string>> aliases;  // alias, token
};

struct Session {
    std::string login;
    bool loggedIn = false;
    bool pendingSecond = false;
};

std::map<std::string, Account> s_accounts;
std::map<std::string, std::string> s_ntlm;  // DOMAIN\USER -> user id
std::map<std::string, std::string> s_faults;
std::map<std::string, int> s_delays;
std::vector<std::string> s_holds;
// Set by SIGUSR1, read by the connection threads: an atomic (lock-free, so safe in the
// handler), since the handler may run on any thread.
std::atomic<int> s_released{0};
static_assert(std::atomic<int>::is_always_lock_free);
bool s_chunked;
std::string s_logPath;
std::mutex s_lock;  // sessions, log
std::map<std::string, Session> s_sessions;

void Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_logPath.empty())
        return;
    std::ofstream out(s_logPath, std::ios::app);
    out << line << "\n";
}

// One connection, plain or TLS.
struct Conn {
    int fd;
    SSL* ssl;
    bool Write(const std::string& s) {
        size_t at = 0;
        while (at < s.size()) {
            ssize_t n = ssl ? SSL_write(ssl, s.data() + at, static_cast<int>(s.size() - at))
                            : send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }
    int Read(char* p, int n) { return ssl ? SSL_read(ssl, p, n) : static_cast<int>(recv(fd, p, static_cast<size_t>(n), 0)); }
};

struct Request {
    std::string method, path, head, body, auth;
};

bool ReadRequest(Conn& c, Request* r) {
    std::string data;
    char buffer[4096];
    size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        int n = c.Read(buffer, sizeof buffer);
        if (n <= 0 || data.size() > (1u << 20))
            return false;
        data.append(buffer, static_cast<size_t>(n));
    }
    r->head = data.substr(0, end + 4);
    std::istringstream in(r->head);
    std::string line;
    std::getline(in, line);
    std::istringstream first(line);
    first >> r->method >> r->path;
    size_t length = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon), value = line.substr(colon + 1);
        while (!value.empty() && value[0] == ' ')
            value.erase(0, 1);
        for (char& ch : name)
            ch = static_cast<char>(tolower(ch));
        if (name == "content-length")
            length = strtoul(value.c_str(), nullptr, 10);
        else if (name == "authorization")
            r->auth = value;
    }
    r->body = data.substr(end + 4);
    while (r->body.size() < length) {
        int n = c.Read(buffer, sizeof buffer);
        if (n <= 0)
            return false;
        r->body.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

std::string Element(const std::string& body, const std::string& name) {
    size_t b = body.find("<" + name + ">");
    if (b == std::string::npos)
        return {};
    b += name.size() + 2;
    size_t e = body.find("</" + name + ">", b);
    return e == std::string::npos ? std::string() : body.substr(b, e - b);
}

std::string Decode(const std::string& text) {
    std::vector<char> out(Base64DecodeSize(static_cast<uint32_t>(text.size())));
    uint32_t n = Base64Decode(static_cast<uint32_t>(text.size()), text.c_str(), static_cast<uint32_t>(out.size()),
                              out.data());
    return std::string(out.data(), n);
}

std::string Encode(const std::string& bytes) {
    std::vector<char> out(Base64EncodeSize(static_cast<uint32_t>(bytes.size())));
    Base64Encode(static_cast<uint32_t>(bytes.size()), bytes.data(), static_cast<uint32_t>(out.size()), out.data());
    return out.data();
}

std::string NewSession() {
    static std::mt19937_64 random{std::random_device{}()};
    char text[33];
    snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
             static_cast<unsigned long long>(random()));
    return text;
}

struct Answer {
    int status = 200;
    std::string body;
};

Answer Reply(const std::string& inner) {
    return {200, "<Reply>\n" + inner + "</Reply>\n"};
}

Answer Refuse(int code) {
    return {403, "<Error code=\"" + std::to_string(code) + "\" server=\"1\" module=\"2\" line=\"3\"/>\n"};
}

// The portal's own behaviour for a path (prefix removed).
Answer Portal(const std::string& path, const Request& r) {
    std::lock_guard<std::mutex> lock(s_lock);
    Session* session = nullptr;
    if (r.auth.rfind("Morva ", 0) == 0) {
        auto it = s_sessions.find(r.auth.substr(6));
        if (it != s_sessions.end())
            session = &it->second;
    }
    if (path == "/session/create.xml") {
        if (r.auth != "Morva 0")
            return Refuse(1);
        std::string id = NewSession();
        s_sessions[id] = Session{};
        return Reply("\t<Session>" + id + "</Session>\n");
    }
    if (!session)
        return Refuse(1);
    if (path == "/users/login.xml") {
        std::string login = Element(r.body, "LoginName"), provider = Element(r.body, "Provider");
        if (provider == "Ad") {
            std::string token = Decode(Element(r.body, "KeyData"));
            if (token.rfind("NEGOTIATE:", 0) != 0 || !s_ntlm.count(token.substr(10)))
                return Refuse(11);
            session->login = token.substr(10);
            return Reply("\t<Session>" + r.auth.substr(6) + "</Session>\n\t<KeyData>" + Encode("CHALLENGE") +
                         "</KeyData>\n");
        }
        auto it = s_accounts.find(login);
        if (provider != "Portal" || it == s_accounts.end() || Decode(Element(r.body, "Password")) != it->second.password)
            return Refuse(11);
        session->login = login;
        if (!it->second.secondFactor.empty()) {
            session->pendingSecond = true;
            return Reply("\t<AuthType>" + it->second.secondFactor + "</AuthType>\n");
        }
        session->loggedIn = true;
        return Reply("\t<UserId>" + it->second.userId + "</UserId>\n");
    }
    if (path == "/my_account/upgrade_login.xml") {
        std::string keyData = Element(r.body, "KeyData");
        if (!keyData.empty()) {
            if (Decode(keyData) != "AUTHENTICATE:" + session->login || !s_ntlm.count(session->login))
                return Refuse(11);
            session->loggedIn = true;
            return Reply("\t<UserId>" + s_ntlm[session->login] + "</UserId>\n");
        }
        auto it = s_accounts.find(session->login);
        if (!session->pendingSecond || it == s_accounts.end() || Element(r.body, "Otp") != it->second.code)
            return Refuse(13);
        session->pendingSecond = false;
        session->loggedIn = true;
        return Reply("\t<UserId>" + it->second.userId + "</UserId>\n");
    }
    if (!session->loggedIn)
        return Refuse(1);
    auto account = s_accounts.find(session->login);
    if (path == "/my_account/game_accounts.xml") {
        std::string rows;
        if (account != s_accounts.end()) {
            for (auto& [alias, token] : account->second.aliases)
                rows += "\t<Row>\n\t\t<Alias>" + alias + "</Alias>\n\t</Row>\n";
        }
        return Reply(rows);
    }
    if (path == "/my_account/token.xml") {
        std::string alias = Element(r.body, "AccountAlias");
        if (account != s_accounts.end()) {
            for (auto& [a, token] : account->second.aliases) {
                if (a == alias)
                    return Reply("\t<Token>" + token + "</Token>\n");
            }
        }
        return Refuse(14);
    }
    return {404, ""};
}

void Send(Conn& c, const Answer& a) {
    std::string head = "HTTP/1.1 " + std::to_string(a.status) + " Portal\r\nContent-Type: text/xml\r\n";
    if (s_chunked && !a.body.empty()) {
        std::string out = head + "Transfer-Encoding: chunked\r\n\r\n";
        for (size_t at = 0; at < a.body.size(); at += 7) {
            std::string part = a.body.substr(at, 7);
            char size[16];
            snprintf(size, sizeof size, "%zx", part.size());
            out += std::string(size) + ";part\r\n" + part + "\r\n";
        }
        c.Write(out + "0\r\n\r\n");
        return;
    }
    c.Write(head + "Content-Length: " + std::to_string(a.body.size()) + "\r\n\r\n" + a.body);
}

void Serve(Conn c) {
    Request r;
    if (!ReadRequest(c, &r))
        return;
    std::string path = r.path;
    const std::string prefix = "/Spawned/WebGate";
    if (path.rfind(prefix, 0) == 0)
        path = path.substr(prefix.size());
    std::string auth = r.auth.empty() ? "none" : r.auth == "Morva 0" ? "zero" : "bad";
    {
        std::lock_guard<std::mutex> lock(s_lock);
        if (r.auth.rfind("Morva ", 0) == 0 && s_sessions.count(r.auth.substr(6)))
            auth = "session";
    }
    Log(r.method + " " + r.path + " auth=" + auth);
    if (auto d = s_delays.find(path); d != s_delays.end())
        std::this_thread::sleep_for(std::chrono::milliseconds(d->second));
    if (std::find(s_holds.begin(), s_holds.end(), path) != s_holds.end()) {
        while (!s_released.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto fault = s_faults.find(path);
    std::string kind = fault == s_faults.end() ? "" : fault->second;
    if (path == "/echo") {
        Send(c, {200, r.head + r.body});
    } else if (kind == "404") {
        Send(c, {404, "<Error code=\"99\"/>"});
    } else if (kind == "403") {
        Send(c, {403, "<Error code=\"12\" server=\"3\" module=\"0x10\" line=\"200\"/>\n"});
    } else if (kind == "500") {
        Send(c, {500, "<Reply/>"});
    } else if (kind == "wrongroot") {
        Send(c, {200, "<Answer>\n\t<Session>0123</Session>\n\t<UserId>x</UserId>\n</Answer>\n"});
    } else if (kind == "empty") {
        Send(c, {200, ""});
    } else if (kind == "big") {
        Send(c, {200, "<Reply>" + std::string((1u << 20) + 1, ' ') + "</Reply>"});
    } else if (kind == "cut") {
        c.Write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<Reply>\n");
    } else {
        Send(c, Portal(path, r));
    }
}

int Listen(uint16_t* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0)
        return -1;
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

bool LoadAccounts(const std::string& file) {
    std::ifstream in(file);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "account") {
            std::string login;
            Account a;
            words >> login >> a.password >> a.userId >> a.secondFactor >> a.code;
            s_accounts[login] = a;
        } else if (kind == "alias") {
            std::string login, alias, token;
            words >> login >> alias >> token;
            s_accounts[login].aliases.emplace_back(alias, token);
        } else if (kind == "ntlm") {
            std::string user, id;
            words >> user >> id;
            s_ntlm[user] = id;
        }
    }
    return true;
}

bool Pair(const char* arg, std::string* key, std::string* value) {
    const char* eq = strchr(arg, '=');
    if (!eq)
        return false;
    *key = std::string(arg, eq);
    *value = eq + 1;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The portal ends with the test that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGUSR1, [](int) {
        const int saved = errno;  // the interrupted thread may be about to read it
        s_released.store(1);
        errno = saved;
    });
    std::string certFile, keyFile, caFile;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i], key, value;
        const char* next = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--cert")
            certFile = argv[++i];
        else if (a == "--key")
            keyFile = argv[++i];
        else if (a == "--make-ca" && *next)
            caFile = argv[++i];
        else if (a == "--accounts" && !LoadAccounts(argv[++i]))
            return fprintf(stderr, "cannot read %s\n", argv[i]), 2;
        else if (a == "--log")
            s_logPath = argv[++i];
        else if (a == "--chunked")
            s_chunked = true;
        else if (a == "--fault" && Pair(next, &key, &value))
            s_faults[key] = value, ++i;
        else if (a == "--hold" && *next)
            s_holds.push_back(argv[++i]);
        else if (a == "--delay" && Pair(next, &key, &value))
            s_delays[key] = atoi(value.c_str()), ++i;
        else if (a != "--accounts")
            return fprintf(stderr, "unknown argument %s\n", a.c_str()), 2;
    }
    if (!caFile.empty()) {
        const CTestCa ca("Kesterun Run CA");
        if (!ca.Write(caFile) || !ca.Issue("localhost", certFile, keyFile))
            return fprintf(stderr, "cannot write the certificates\n"), 2;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        return fprintf(stderr, "cannot use the certificate\n"), 2;
    uint16_t port = 0, plainPort = 0;
    int secure = Listen(&port), plain = Listen(&plainPort);
    if (secure < 0 || plain < 0)
        return 2;
    printf("port %u http %u\n", port, plainPort);
    fflush(stdout);
    for (;;) {
        pollfd p[2] = {{secure, POLLIN, 0}, {plain, POLLIN, 0}};
        if (poll(p, 2, -1) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & POLLIN))
                continue;
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            int fd = accept(p[i].fd, reinterpret_cast<sockaddr*>(&peer), &len);
            if (fd < 0)
                continue;
            bool isSecure = i == 0;
            std::thread([fd, isSecure, ctx, peer] {
                timeval timeout{20, 0};
                setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
                Conn c{fd, nullptr};
                if (isSecure) {
                    c.ssl = SSL_new(ctx);
                    SSL_set_fd(c.ssl, fd);
                    if (SSL_accept(c.ssl) == 1)
                        Serve(c);
                    SSL_shutdown(c.ssl);
                    SSL_free(c.ssl);
                } else {
                    Request r;
                    if (ReadRequest(c, &r)) {
                        char address[INET_ADDRSTRLEN];
                        inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
                        Send(c, {200, address});
                    }
                }
                ERR_clear_error();
                close(fd);
            }).detach();
        }
    }
}
