// A loopback radio server for the sound engine's network-stream tests. It plays the
// answers of a script, one route per request path, and appends every request it got to
// the log (the request's text, then a line "----").
//
// Script lines (text values take \r, \n, \\ and \xHH escapes; "$PORT" becomes the port):
//   route /path          starts a route
//   status TEXT          the status line ("ICY 200 OK", "HTTP/1.1 302 Found", ...)
//   header TEXT          one header line, in the order given
//   pattern N            N bytes of audio, byte i = (i * 7 + i / 251) & 0xFF
//   file PATH            the audio is the file's bytes
//   meta N               a metadata block after every N audio bytes
//   title TEXT           the next block's text (in turn; later blocks are empty)
//   chunks A,B,...       the body goes chunked in these sizes (hex size lines), in turn
//   raw TEXT             bytes sent as they stand after the headers, before the body
//   stall N              after N body bytes on the wire, sends nothing more until the
//                        client goes
//   close N              after N body bytes on the wire, closes
// Usage: KsRadioServer --log PATH --script PATH   (prints "port N", then serves)
//        KsRadioServer --script PATH --dump /path (writes the answer to stdout and ends)
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Route {
    std::string status = "HTTP/1.1 200 OK";
    std::vector<std::string> headers;
    std::string audio;
    size_t metaInterval = 0;
    std::vector<std::string> titles;
    std::vector<size_t> chunks;
    std::string raw;
    long stallAfter = -1;
    long closeAfter = -1;
};

std::map<std::string, Route> s_routes;
std::string s_logPath;
std::mutex s_logLock;
unsigned s_port = 0;

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 'x' && i + 2 < text.size() + 0) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

std::string WithPort(std::string text) {
    for (size_t at; (at = text.find("$PORT")) != std::string::npos;)
        text.replace(at, 5, std::to_string(s_port));
    return text;
}

bool LoadScript(const char* path) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    Route* route = nullptr;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "route") {
            route = &s_routes[value];
            continue;
        }
        if (!route || key.empty())
            continue;
        if (key == "status")
            route->status = Unescape(value);
        else if (key == "header")
            route->headers.push_back(Unescape(value));
        else if (key == "pattern")
            for (long i = 0, n = std::stol(value); i < n; ++i)
                route->audio += static_cast<char>((i * 7 + i / 251) & 0xFF);
        else if (key == "file") {
            std::ifstream f(value, std::ios::binary);
            std::ostringstream bytes;
            bytes << f.rdbuf();
            route->audio = bytes.str();
        } else if (key == "meta")
            route->metaInterval = std::stoul(value);
        else if (key == "title")
            route->titles.push_back(Unescape(value));
        else if (key == "chunks") {
            std::stringstream list(value);
            for (std::string size; std::getline(list, size, ',');)
                route->chunks.push_back(std::stoul(size));
        } else if (key == "raw")
            route->raw += Unescape(value);
        else if (key == "stall")
            route->stallAfter = std::stol(value);
        else if (key == "close")
            route->closeAfter = std::stol(value);
    }
    return true;
}

// The audio with its metadata blocks, chunked when asked.
std::string Body(const Route& route) {
    std::string body;
    size_t title = 0;
    for (size_t i = 0; i < route.audio.size(); ++i) {
        if (route.metaInterval && i && i % route.metaInterval == 0) {
            std::string text = title < route.titles.size() ? route.titles[title++] : "";
            const size_t blocks = (text.size() + 15) / 16;
            text.resize(blocks * 16, '\0');
            body += static_cast<char>(blocks);
            body += text;
        }
        body += route.audio[i];
    }
    if (route.chunks.empty())
        return body;
    std::string chunked;
    size_t at = 0;
    for (size_t k = 0; at < body.size(); ++k) {
        const size_t n = std::min(route.chunks[k % route.chunks.size()], body.size() - at);
        char size[32];
        snprintf(size, sizeof size, "%zx\r\n", n);
        chunked += size + body.substr(at, n) + "\r\n";
        at += n;
    }
    return chunked + "0\r\n\r\n";
}

std::string Head(const Route& route) {
    std::string head = WithPort(route.status) + "\r\n";
    for (const std::string& header : route.headers)
        head += WithPort(header) + "\r\n";
    return head + "\r\n" + route.raw;
}

bool SendAll(int fd, const char* data, size_t size) {
    while (size) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void Serve(int fd) {
    std::string request;
    char c;
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && recv(fd, &c, 1, 0) == 1)
        request += c;
    {
        std::lock_guard<std::mutex> lock(s_logLock);
        std::ofstream log(s_logPath, std::ios::app | std::ios::binary);
        log << request << "----\n";
    }
    const size_t first = request.find(' '), second = request.find(' ', first + 1);
    const std::string path =
        first == std::string::npos || second == std::string::npos ? "" : request.substr(first + 1, second - first - 1);
    const auto found = s_routes.find(path);
    if (found == s_routes.end()) {
        const std::string missing = "HTTP/1.1 404 Not Found\r\n\r\n";
        SendAll(fd, missing.data(), missing.size());
        return;
    }
    const Route& route = found->second;
    const std::string head = Head(route), body = Body(route);
    if (!SendAll(fd, head.data(), head.size()))
        return;
    size_t end = body.size();
    if (route.stallAfter >= 0)
        end = std::min(end, static_cast<size_t>(route.stallAfter));
    if (route.closeAfter >= 0)
        end = std::min(end, static_cast<size_t>(route.closeAfter));
    if (!SendAll(fd, body.data(), end))
        return;
    if (route.stallAfter >= 0 && static_cast<size_t>(route.stallAfter) < body.size() &&
        (route.closeAfter < 0 || route.stallAfter < route.closeAfter)) {
        // Nothing more until the client goes.
        while (recv(fd, &c, 1, 0) > 0) {
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGPIPE, SIG_IGN);
    const char* script = nullptr;
    const char* dump = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--log"))
            s_logPath = argv[i + 1];
        else if (!strcmp(argv[i], "--script"))
            script = argv[i + 1];
        else if (!strcmp(argv[i], "--dump"))
            dump = argv[i + 1];
        else
            return fprintf(stderr, "unknown argument %s\n", argv[i]), 2;
    }
    if (!script || !LoadScript(script))
        return fprintf(stderr, "cannot read the script\n"), 2;
    if (dump) {
        const auto found = s_routes.find(dump);
        if (found == s_routes.end())
            return fprintf(stderr, "no route %s\n", dump), 2;
        const std::string bytes = Head(found->second) + Body(found->second);
        fwrite(bytes.data(), 1, bytes.size(), stdout);
        return 0;
    }
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0)
        return fprintf(stderr, "cannot listen\n"), 2;
    s_port = ntohs(at.sin_port);
    printf("port %u\n", s_port);
    fflush(stdout);
    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::thread([fd] {
            Serve(fd);
            close(fd);
        }).detach();
    }
}
