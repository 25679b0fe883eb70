// Loopback echo through the frame's sockets (the port's workers) against libuv with its
// server and its clients on two loops on two threads: 1 and 16 connections, each playing
// ping-pong with 64-byte messages, the next ping sent from the callback that received the
// echo. Reported: "completions/s" (reads delivered to either end per second of wall time),
// "p99_us" (the 99th percentile of a round trip), "sleeps/rt" (the process's voluntary
// context switches per round trip: a thread that finds no message yet sleeps and is woken
// for it) and "preempted/rt" (involuntary ones: a thread taken off its processor, mostly by
// a thread woken there). The time compared is wall time per round, so the speed column is
// the ratio of completions per second; the CPU column is the whole process's.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <uv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/Nt/Nt.h"
#include "../BenchRatio.h"

namespace {

constexpr uint32_t MESSAGE_BYTES = 64;
constexpr uint32_t ROUNDS = 2000;  // round trips per connection and iteration

uint64_t NowNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// One connection's ping-pong: latencies of its round trips, and where the echo stands.
struct Pinger {
    uint32_t got = 0;
    uint32_t left = 0;
    uint64_t sentAt = 0;
    NtSockConn* sock = nullptr;  // ours
    std::vector<uint32_t> latencyNs;
    uint8_t message[MESSAGE_BYTES] = {};
};

// The process's context switches so far.
struct Switches {
    uint64_t sleeps;
    uint64_t preempted;

    static Switches Now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return {static_cast<uint64_t>(usage.ru_nvcsw), static_cast<uint64_t>(usage.ru_nivcsw)};
    }
    Switches Since(const Switches& before) const { return {sleeps - before.sleeps, preempted - before.preempted}; }
};

// What a run found, kept per case over the repetitions for the closing note.
struct Figures {
    std::vector<double> completionsPerS;
    std::vector<double> p99Us;
    std::vector<double> sleepsPerRoundTrip;
    std::vector<double> preemptedPerRoundTrip;
};
std::map<std::string, Figures>& AllFigures() {
    static std::map<std::string, Figures> s_figures;
    return s_figures;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Records the run's figures and rewrites the note of the case beside its ratio.
void Report(benchmark::State& state, const std::string& caseName, const std::string& who, uint64_t completions,
            double seconds, Switches switches, std::vector<Pinger*> pingers) {
    std::vector<uint32_t> all;
    for (Pinger* p : pingers)
        all.insert(all.end(), p->latencyNs.begin(), p->latencyNs.end());
    BenchCheck(!all.empty(), caseName + "/" + who + ": no round trip measured");
    const size_t at = all.size() * 99 / 100;
    std::nth_element(all.begin(), all.begin() + static_cast<ptrdiff_t>(at), all.end());
    const double p99 = all[at] / 1000.0;
    const double rate = seconds > 0 ? completions / seconds : 0;
    state.counters["completions/s"] = rate;
    state.counters["p99_us"] = p99;
    const double sleeps = static_cast<double>(switches.sleeps) / static_cast<double>(all.size());
    const double preempted = static_cast<double>(switches.preempted) / static_cast<double>(all.size());
    state.counters["sleeps/rt"] = sleeps;
    state.counters["preempted/rt"] = preempted;
    Figures& f = AllFigures()[caseName + "/" + who];
    f.completionsPerS.push_back(rate);
    f.p99Us.push_back(p99);
    f.sleepsPerRoundTrip.push_back(sleeps);
    f.preemptedPerRoundTrip.push_back(preempted);
    const Figures& ours = AllFigures()[caseName + "/ours"];
    const Figures& uv = AllFigures()[caseName + "/libuv"];
    char note[280];
    std::snprintf(note, sizeof(note),
                  "completions/s %.0f vs %.0f (%.2fx), p99 %.1f vs %.1f us, sleeps/rt %.2f vs %.2f, preempted/rt %.2f "
                  "vs %.2f",
                  Median(ours.completionsPerS), Median(uv.completionsPerS),
                  Median(uv.completionsPerS) > 0 ? Median(ours.completionsPerS) / Median(uv.completionsPerS) : 0.0,
                  Median(ours.p99Us), Median(uv.p99Us), Median(ours.sleepsPerRoundTrip), Median(uv.sleepsPerRoundTrip),
                  Median(ours.preemptedPerRoundTrip), Median(uv.preemptedPerRoundTrip));
    BenchNote(caseName, note);
}

// ---- Ours: the frame's sockets ---------------------------------------------------------

struct OursRun {
    std::atomic<uint64_t> completions{0};
    std::atomic<uint32_t> connected{0};
    std::atomic<uint32_t> pingersLeft{0};
    std::atomic<uint32_t> alive{0};  // sockets not yet disconnected
    std::mutex mutex;
    std::condition_variable cond;
};
OursRun* g_ours = nullptr;

// Changes a count the main thread waits on, under the lock it reads the count under: once it
// sees the value it waits for, no socket thread is still inside this call, so it may end the
// run. (Changed first and signalled after, the main thread could see the last change, end the
// run and free it while the signal still reached for its lock.)
void Change(std::atomic<uint32_t>& count, int32_t by) {
    std::lock_guard<std::mutex> lock(g_ours->mutex);
    count.fetch_add(static_cast<uint32_t>(by));
    g_ours->cond.notify_all();
}

int OursEchoProc(NtSockConn* sock, uint32_t code, void* record, void**) {
    switch (code) {
        case IO_SOCK_NOTIFY_ACCEPTED:
            Change(g_ours->alive, 1);
            IoSocketSetNagle(sock, false);
            return 1;
        case IO_SOCK_NOTIFY_READ: {
            auto* read = static_cast<NtSockRead*>(record);
            g_ours->completions.fetch_add(1, std::memory_order_relaxed);
            IoSocketWrite(sock, read->buffer, read->bytes);
            read->consumed = read->bytes;
            return 1;
        }
        case IO_SOCK_NOTIFY_DISCONNECTED:
            NtSocketDelete(sock);
            Change(g_ours->alive, -1);
            return 0;
        default:
            return 1;
    }
}

int OursPingProc(NtSockConn* sock, uint32_t code, void* record, void** userWord) {
    switch (code) {
        case IO_SOCK_NOTIFY_CONNECTED:
            *userWord = static_cast<NtSockArrival*>(record)->value;
            static_cast<Pinger*>(*userWord)->sock = sock;
            IoSocketSetNagle(sock, false);
            Change(g_ours->alive, 1);
            Change(g_ours->connected, 1);
            return 1;
        case IO_SOCK_NOTIFY_READ: {
            auto* read = static_cast<NtSockRead*>(record);
            auto* p = static_cast<Pinger*>(*userWord);
            g_ours->completions.fetch_add(1, std::memory_order_relaxed);
            read->consumed = read->bytes;
            p->got += read->bytes;
            while (p->got >= MESSAGE_BYTES) {
                p->got -= MESSAGE_BYTES;
                const uint64_t now = NowNs();
                p->latencyNs.push_back(static_cast<uint32_t>(now - p->sentAt));
                if (--p->left) {
                    p->sentAt = now;
                    IoSocketWrite(sock, p->message, MESSAGE_BYTES);
                } else {
                    Change(g_ours->pingersLeft, -1);
                }
            }
            return 1;
        }
        case IO_SOCK_NOTIFY_DISCONNECTED:
            NtSocketDelete(sock);
            Change(g_ours->alive, -1);
            return 0;
        default:
            return 1;
    }
}

void OursEcho(benchmark::State& state, uint32_t connections) {
    // Freed only once every socket has closed: a socket thread may still call in until then
    // (after a failed check too, which leaves the run to them).
    OursRun& run = *new OursRun;
    g_ours = &run;
    IoInitialize();
    NtListenPort* port = NtSocketListen(0, OursEchoProc, 0, 0, htonl(INADDR_LOOPBACK));
    BenchCheck(port != nullptr, "listen on loopback");
    NetAddress addr{};
    addr.family = NET_ADDRESS_FAMILY_IPV4;
    addr.port = htons(static_cast<uint16_t>(NtSocketListenGetPort(port)));
    addr.address = htonl(INADDR_LOOPBACK);
    std::vector<std::unique_ptr<Pinger>> pingers;
    for (uint32_t i = 0; i < connections; ++i) {
        pingers.push_back(std::make_unique<Pinger>());
        uint32_t cancelId;
        IoSocketConnect(&cancelId, &addr, OursPingProc, pingers.back().get(), nullptr, 0, 0, 0, 0, 0, 0);
    }
    {
        std::unique_lock<std::mutex> lock(run.mutex);
        BenchCheck(run.cond.wait_for(lock, std::chrono::seconds(10),
                                     [&] { return run.connected.load() == connections && run.alive == 2 * connections; }),
                   "connect on loopback");
    }
    run.completions = 0;
    const Switches switchesBefore = Switches::Now();
    const uint64_t start = NowNs();
    for (auto _ : state) {
        run.pingersLeft = connections;
        for (auto& p : pingers) {
            p->left = ROUNDS;
            p->sentAt = NowNs();
            IoSocketWrite(p->sock, p->message, MESSAGE_BYTES);
        }
        std::unique_lock<std::mutex> lock(run.mutex);
        run.cond.wait(lock, [&] { return run.pingersLeft.load() == 0; });
    }
    const double seconds = (NowNs() - start) / 1e9;
    const Switches switches = Switches::Now().Since(switchesBefore);
    BenchCheck(run.completions == 2ull * ROUNDS * connections * state.iterations(), "ours: echo lost or split reads");
    std::vector<Pinger*> raw;
    for (auto& p : pingers)
        raw.push_back(p.get());
    Report(state, "SockEcho" + std::to_string(connections), "ours", run.completions, seconds, switches, raw);
    for (auto& p : pingers)
        IoSocketDisconnect(p->sock);
    bool closed;
    {
        std::unique_lock<std::mutex> lock(run.mutex);
        closed = run.cond.wait_for(lock, std::chrono::seconds(10), [&] { return run.alive.load() == 0; });
    }
    NtSocketListenStop(port);
    // The process frame stays up: other cases of the run keep files open in it (the interface
    // services' archive), and tearing it down under them is fatal. It ends at exit.
    BenchCheck(closed, "ours: every socket closed");
    g_ours = nullptr;
    delete &run;
}

// ---- libuv -------------------------------------------------------------------------------
// Two loops on two threads, as a remote peer would be: the echoing server on one, the
// pinging clients on the other, so both ends pay their wake-ups as ours do. The main
// thread starts each round through the client loop's async handle and waits for its end.

struct UvConn {
    uv_tcp_t tcp;
    Pinger* pinger;  // null on the echoing end
    char buffer[65536];
};

struct UvSide {
    uv_loop_t loop;
    uv_async_t wake;
    std::vector<UvConn*> conns;
    std::thread thread;
};

struct UvRun {
    UvSide server;
    UvSide client;
    uv_tcp_t listener;
    std::atomic<uint64_t> completions{0};
    std::atomic<uint32_t> connected{0};
    std::atomic<uint32_t> accepted{0};
    std::atomic<bool> stop{false};
    uint32_t pingersLeft = 0;  // the client thread's
    std::vector<Pinger*> pingers;
    std::mutex mutex;
    std::condition_variable cond;
    bool roundDone = false;
};
UvRun* g_uv = nullptr;

void UvSignal(bool roundDone) {
    std::lock_guard<std::mutex> lock(g_uv->mutex);
    if (roundDone)
        g_uv->roundDone = true;
    g_uv->cond.notify_all();
}

struct UvWrite {
    uv_write_t req;
    char data[MESSAGE_BYTES];
};

// Sends at once when the socket takes it, as our write does; else copies and queues.
void UvSend(UvConn* c, const char* data, size_t bytes) {
    uv_buf_t buf = uv_buf_init(const_cast<char*>(data), static_cast<unsigned>(bytes));
    int sent = uv_try_write(reinterpret_cast<uv_stream_t*>(&c->tcp), &buf, 1);
    if (sent < 0)
        sent = 0;
    while (static_cast<size_t>(sent) < bytes) {
        const size_t n = std::min(bytes - sent, size_t{MESSAGE_BYTES});
        auto* w = new UvWrite;
        std::memcpy(w->data, data + sent, n);
        uv_buf_t rest = uv_buf_init(w->data, static_cast<unsigned>(n));
        uv_write(&w->req, reinterpret_cast<uv_stream_t*>(&c->tcp), &rest, 1,
                 [](uv_write_t* req, int) { delete reinterpret_cast<UvWrite*>(req); });
        sent += static_cast<int>(n);
    }
}

void UvAlloc(uv_handle_t* handle, size_t, uv_buf_t* buf) {
    auto* c = static_cast<UvConn*>(handle->data);
    *buf = uv_buf_init(c->buffer, sizeof(c->buffer));
}

void UvRead(uv_stream_t* stream, ssize_t n, const uv_buf_t* buf) {
    auto* c = static_cast<UvConn*>(stream->data);
    if (n <= 0)
        return;
    g_uv->completions.fetch_add(1, std::memory_order_relaxed);
    Pinger* p = c->pinger;
    if (!p) {
        UvSend(c, buf->base, static_cast<size_t>(n));
        return;
    }
    p->got += static_cast<uint32_t>(n);
    while (p->got >= MESSAGE_BYTES) {
        p->got -= MESSAGE_BYTES;
        const uint64_t now = NowNs();
        p->latencyNs.push_back(static_cast<uint32_t>(now - p->sentAt));
        if (--p->left) {
            p->sentAt = now;
            UvSend(c, reinterpret_cast<const char*>(p->message), MESSAGE_BYTES);
        } else if (!--g_uv->pingersLeft) {
            UvSignal(true);
        }
    }
}

UvConn* UvNewConn(UvSide* side, Pinger* pinger) {
    auto* c = new UvConn;
    uv_tcp_init(&side->loop, &c->tcp);
    c->tcp.data = c;
    c->pinger = pinger;
    side->conns.push_back(c);
    return c;
}

void UvCloseSide(UvSide* side) {
    for (UvConn* c : side->conns)
        uv_close(reinterpret_cast<uv_handle_t*>(&c->tcp), [](uv_handle_t* h) { delete static_cast<UvConn*>(h->data); });
    uv_close(reinterpret_cast<uv_handle_t*>(&side->wake), nullptr);
}

// The client loop's wake-up: a new round, or the end.
void UvClientWake(uv_async_t*) {
    if (g_uv->stop) {
        UvCloseSide(&g_uv->client);
        return;
    }
    g_uv->pingersLeft = static_cast<uint32_t>(g_uv->pingers.size());
    for (UvConn* c : g_uv->client.conns) {
        Pinger* p = c->pinger;
        p->left = ROUNDS;
        p->sentAt = NowNs();
        UvSend(c, reinterpret_cast<const char*>(p->message), MESSAGE_BYTES);
    }
}

void UvServerWake(uv_async_t*) {
    if (!g_uv->stop)
        return;
    UvCloseSide(&g_uv->server);
    uv_close(reinterpret_cast<uv_handle_t*>(&g_uv->listener), nullptr);
}

void UvEcho(benchmark::State& state, uint32_t connections) {
    UvRun run;
    g_uv = &run;
    uv_loop_init(&run.server.loop);
    uv_loop_init(&run.client.loop);
    uv_async_init(&run.server.loop, &run.server.wake, UvServerWake);
    uv_async_init(&run.client.loop, &run.client.wake, UvClientWake);
    uv_tcp_init(&run.server.loop, &run.listener);
    sockaddr_in bindAddr{};
    uv_ip4_addr("127.0.0.1", 0, &bindAddr);
    uv_tcp_bind(&run.listener, reinterpret_cast<const sockaddr*>(&bindAddr), 0);
    BenchCheck(uv_listen(reinterpret_cast<uv_stream_t*>(&run.listener), 128,
                         [](uv_stream_t* server, int status) {
                             if (status < 0)
                                 return;
                             UvConn* c = UvNewConn(&g_uv->server, nullptr);
                             if (uv_accept(server, reinterpret_cast<uv_stream_t*>(&c->tcp)) == 0) {
                                 uv_tcp_nodelay(&c->tcp, 1);
                                 uv_read_start(reinterpret_cast<uv_stream_t*>(&c->tcp), UvAlloc, UvRead);
                                 g_uv->accepted.fetch_add(1);
                                 UvSignal(false);
                             }
                         }) == 0,
               "libuv: listen on loopback");
    sockaddr_in local{};
    int len = sizeof(local);
    uv_tcp_getsockname(&run.listener, reinterpret_cast<sockaddr*>(&local), &len);
    std::vector<std::unique_ptr<Pinger>> pingers;
    std::vector<std::unique_ptr<uv_connect_t>> connects;
    for (uint32_t i = 0; i < connections; ++i) {
        pingers.push_back(std::make_unique<Pinger>());
        run.pingers.push_back(pingers.back().get());
        UvConn* c = UvNewConn(&run.client, pingers.back().get());
        connects.push_back(std::make_unique<uv_connect_t>());
        connects.back()->data = c;
        uv_tcp_connect(connects.back().get(), &c->tcp, reinterpret_cast<const sockaddr*>(&local),
                       [](uv_connect_t* req, int status) {
                           auto* c = static_cast<UvConn*>(req->data);
                           BenchCheck(status == 0, "libuv: connect on loopback");
                           uv_tcp_nodelay(&c->tcp, 1);
                           uv_read_start(reinterpret_cast<uv_stream_t*>(&c->tcp), UvAlloc, UvRead);
                           g_uv->connected.fetch_add(1);
                           UvSignal(false);
                       });
    }
    // From here on each loop belongs to its thread.
    run.server.thread = std::thread([&run] { uv_run(&run.server.loop, UV_RUN_DEFAULT); });
    run.client.thread = std::thread([&run] { uv_run(&run.client.loop, UV_RUN_DEFAULT); });
    {
        std::unique_lock<std::mutex> lock(run.mutex);
        BenchCheck(run.cond.wait_for(lock, std::chrono::seconds(10),
                                     [&] { return run.connected == connections && run.accepted == connections; }),
                   "libuv: connect on loopback");
    }
    run.completions = 0;
    const Switches switchesBefore = Switches::Now();
    const uint64_t start = NowNs();
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(run.mutex);
        run.roundDone = false;
        uv_async_send(&run.client.wake);
        run.cond.wait(lock, [&] { return run.roundDone; });
    }
    const double seconds = (NowNs() - start) / 1e9;
    const Switches switches = Switches::Now().Since(switchesBefore);
    BenchCheck(run.completions == 2ull * ROUNDS * connections * state.iterations(), "libuv: echo lost or split reads");
    Report(state, "SockEcho" + std::to_string(connections), "libuv", run.completions, seconds, switches,
           run.pingers);
    run.stop = true;
    uv_async_send(&run.client.wake);
    uv_async_send(&run.server.wake);
    run.client.thread.join();
    run.server.thread.join();
    uv_loop_close(&run.client.loop);
    uv_loop_close(&run.server.loop);
    g_uv = nullptr;
}

int Register() {
    for (uint32_t connections : {1u, 16u}) {
        const std::string name = "SockEcho" + std::to_string(connections);
        BenchRegister((name + "/ours").c_str(), OursEcho, connections)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        BenchRegister((name + "/libuv").c_str(), UvEcho, connections)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}
const int s_registered = Register();

}  // namespace
