/*
 * Runs each diagnostic test from a table row, which holds either a plain command or a built-in
 * kind. DiagTestRun picks the path; the network kinds go through the configured targets, resolving
 * each and then connecting or tracing. Lookups and connects finish in callbacks, which fill a
 * record on the waiting function's stack and set the run's one test event. AwaitStep therefore
 * returns only once that event has come, even on cancel, as a late callback would write to a dead
 * stack frame. Each step must signal exactly once and be awaited before the next one starts.
 */
#include "Net/DiagLib/DiagTests.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Settings.h"
#include "Net/DiagLib/DiagExec.h"

namespace IDiagTests {

constexpr char KIND_ADDRESS = 'A';
constexpr char KIND_CONNECT = 'T';
constexpr char KIND_ROUTE = 'R';
constexpr char KIND_SYSTEM = 'P';

constexpr uint32_t PORT_SERVICE = 6112;
constexpr uint32_t PORT_WEB = 80;
constexpr uint32_t SERVER_TARGETS = 4;
// Only paces the repeated waits after a cancel; it is not a limit, since the wait goes on until
// the event comes.
constexpr uint32_t WAIT_STEP_MS = 1000;
constexpr char ROUTE_COMMAND[] = "tracepath -n";
constexpr char SYSTEM_COMMAND[] = "uname -a";
constexpr char SYSTEM_FILE[] = "/etc/os-release";

// One test. When command is set it is run and the other fields are not consulted; otherwise kind
// selects the code. Rows are found by position, so a row's place must equal its test number.
struct TestRec {
    uint32_t testIndex;
    const char* label;
    const char* command;  // a command, or null for the kind
    char kind;
    const char16_t* key;  // the settings key of its targets, null for none
    uint32_t keyValues;
};
constexpr TestRec s_tests[DIAG_TESTS] = {
    {0, "Gathering adapter settings", "ip address", 0, nullptr, 0},
    {1, "Detecting network connections", "ss -tn", 0, nullptr, 0},
    {2, "Discovering external address", nullptr, KIND_ADDRESS, u"AddressEcho", 1},
    {3, "Checking server connectivity", nullptr, KIND_CONNECT, u"Server", SERVER_TARGETS},
    {4, "Tracing network paths", nullptr, KIND_ROUTE, u"Echo", 1},
    {5, "Describing the system", nullptr, KIND_SYSTEM, nullptr, 0},
};
// Catches a missing row: the array would be filled up with zeroed records, and the last testIndex
// would be 0 instead of 5.
static_assert(s_tests[DIAG_TESTS - 1].testIndex == DIAG_TESTS - 1);

std::vector<std::string> Targets(const TestRec& test) {
    std::vector<std::string> targets;
    for (uint32_t i = 0; i < test.keyValues; ++i) {
        char16_t wide[256];
        // A missing value is skipped rather than ending the list, so values 0 and 2 are both used
        // when 1 is not set.
        if (!SettingsGetString(DIAG_SETTINGS_SECTION, test.key, i, wide, 256))
            continue;
        // A UTF-16 unit takes at most three bytes in UTF-8, so 256 units fit into 768 bytes.
        char narrow[768];
        StrToUtf8(narrow, wide, sizeof(narrow));
        targets.push_back(narrow);
    }
    return targets;
}

std::u16string Wide(const std::string& text) {
    // UTF-8 text never has more UTF-16 units than bytes; the extra one holds the terminating zero,
    // also for empty text.
    std::vector<char16_t> wide(text.size() + 1);
    StrFromUtf8(wide.data(), text.c_str(), (uint32_t)wide.size());
    return wide.data();
}

// Waits for an asynchronous step; past the limit or on cancel, cancels it and waits for
// its end, which it always reports.
template <class CancelFn>
void AwaitStep(DiagWait* wait, CancelFn cancel) {
    if (DiagWaitForTest(wait, DIAG_WAIT_MS, true))
        return;
    cancel();
    // The cancel flag must not end this wait: it stays set for the rest of the run, so each wait
    // would return at once and the loop would spin.
    while (!DiagWaitForTest(wait, WAIT_STEP_MS, false)) {
    }
}

// ---- Lookups -----------------------------------------------------------------------

struct Lookup {
    DiagWait* wait;
    std::vector<NetAddress> addresses;
};

void OnLookup(void* param, const char16_t*, uint32_t count, const NetAddress* addresses) {
    Lookup* lookup = static_cast<Lookup*>(param);
    // The addresses are copied before the signal, because Resolve reads them without a lock as
    // soon as it wakes.
    lookup->addresses.assign(addresses, addresses + count);
    DiagWaitSignal(lookup->wait);
}

// The host's addresses, or none after appending the failure.
std::vector<NetAddress> Resolve(DiagReport* report, DiagWait* wait, const std::string& host, uint32_t port) {
    Lookup lookup{wait, {}};
    uint32_t cancelId = 0;
    ExeAddrLookup(&cancelId, OnLookup, Wide(host).c_str(), port, &lookup);
    AwaitStep(wait, [cancelId] { ExeAddrLookupCancel(OnLookup, cancelId); });
    // An empty list stands for every kind of failure, so callers need only test for empty and add
    // no message of their own.
    if (lookup.addresses.empty())
        DiagPrintf(report, "%s - address lookup failed\n", host.c_str());
    return lookup.addresses;
}

// ---- 'A': the address-echo service -------------------------------------------------

struct Fetch {
    DiagWait* wait;
    std::mutex lock;
    NtSockConn* sock = nullptr;
    bool connected = false;
    bool ended = false;
    std::string request;
    std::string reply;
};

int OnFetch(NtSockConn* sock, uint32_t code, void* record, void** userWord) {
    // Handled before the user word is read, because the word is set only on connecting; here the
    // Fetch comes from the arrival record.
    if (code == IO_SOCK_NOTIFY_CONNECT_FAILED) {
        Fetch* fetch = static_cast<Fetch*>(static_cast<NtSockArrival*>(record)->value);
        DiagWaitSignal(fetch->wait);
        return 0;
    }
    // Stores the Fetch in the socket's user word, from which the later read and disconnect
    // notifications take it.
    if (code == IO_SOCK_NOTIFY_CONNECTED)
        *userWord = static_cast<NtSockArrival*>(record)->value;
    Fetch* fetch = static_cast<Fetch*>(*userWord);
    switch (code) {
        case IO_SOCK_NOTIFY_CONNECTED: {
            std::lock_guard<std::mutex> hold(fetch->lock);
            fetch->sock = sock;
            fetch->connected = true;
            IoSocketWrite(sock, fetch->request.data(), (uint32_t)fetch->request.size());
            return 1;
        }
        case IO_SOCK_NOTIFY_READ: {
            NtSockRead* read = static_cast<NtSockRead*>(record);
            std::lock_guard<std::mutex> hold(fetch->lock);
            fetch->reply.append(reinterpret_cast<const char*>(read->buffer), read->bytes);
            // Reports the whole block as used, since reply now holds its own copy.
            read->consumed = read->bytes;
            return 1;
        }
        case IO_SOCK_NOTIFY_DISCONNECTED: {
            IoSocketDelete(sock);
            {
                std::lock_guard<std::mutex> hold(fetch->lock);
                fetch->sock = nullptr;
                fetch->ended = true;
            }
            // Signalled last, after the reply is complete and the lock released: RunAddress may
            // then return and destroy the Fetch.
            DiagWaitSignal(fetch->wait);
            return 0;
        }
        default:
            return 1;
    }
}

void RunAddress(DiagReport* report, DiagWait* wait, const std::string& target) {
    const std::vector<NetAddress> addresses = Resolve(report, wait, target, PORT_WEB);
    if (addresses.empty())
        return;
    // Drops a port from the target: "host:81" gives "host". Without a colon, find returns npos and
    // substr keeps the whole text.
    std::string host = target.substr(0, target.find(':'));
    Fetch fetch;
    fetch.wait = wait;
    // The service closes after its answer, so the end of the connection ends the reply.
    fetch.request = "GET /index.html HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    uint32_t cancelId = 0;
    IoSocketConnect(&cancelId, &addresses[0], OnFetch, &fetch, nullptr, 0, DIAG_WAIT_MS, 0, 0, 0, 0);
    // The step may be stopped while still connecting or while waiting for the reply, so both the
    // pending connect and an open socket are dealt with. Either way the event comes from OnFetch.
    AwaitStep(wait, [&fetch, cancelId] {
        IoSocketConnectCancel(OnFetch, cancelId);
        std::lock_guard<std::mutex> hold(fetch.lock);
        if (fetch.sock)
            IoSocketDisconnect(fetch.sock);
    });
    if (!fetch.connected) {
        DiagPrintf(report, "Connect failed\n");
        return;
    }
    const size_t open = fetch.reply.find("<body>");
    // A missing opening tag makes close npos as well, so the single test below covers both tags.
    // Searching from open ignores a closing tag that stands before it.
    const size_t close = open == std::string::npos ? open : fetch.reply.find("</body>", open);
    if (close == std::string::npos) {
        DiagPrintf(report, "Invalid http response\n");
        return;
    }
    // Skips the six characters of "<body>": with it at 100 and "abcd" inside, start is 106, close
    // is 110 and four bytes are appended.
    const size_t start = open + 6;
    DiagAppend(report, fetch.reply.data() + start, close - start);
    DiagPrintf(report, "\n\n");
}

// ---- 'T': connects to the service's hosts -----------------------------------------

struct Probe {
    DiagReport* report;
    DiagWait* wait;
    std::mutex lock;
    uint32_t outstanding = 0;  // connects without result and sockets not yet gone
    std::vector<uint32_t> cancelIds;
};

// Gives back one share of the probe's count. The decrement and the test for zero happen under one
// lock, so exactly one caller finds itself last. That caller prints the blank line before
// signalling, because RunConnect may return on the signal and take the Probe with it; nothing may
// touch the probe afterwards.
void ProbeDone(Probe* probe) {
    bool last;
    {
        std::lock_guard<std::mutex> hold(probe->lock);
        last = --probe->outstanding == 0;
    }
    if (last) {
        DiagPrintf(probe->report, "\n");
        DiagWaitSignal(probe->wait);
    }
}

void ProbeResult(Probe* probe, const NetAddress* remote, bool succeeded) {
    char16_t text[32];
    ExeAddrToString(remote, text, 32, EXE_ADDR_FORMAT_WITH_PORT);
    DiagPrintf(probe->report, "% 20S - connect %s\n", text, succeeded ? "succeeded" : "failed");
}

int OnProbe(NtSockConn* sock, uint32_t code, void* record, void** userWord) {
    switch (code) {
        case IO_SOCK_NOTIFY_CONNECT_FAILED: {
            NtSockArrival* arrival = static_cast<NtSockArrival*>(record);
            Probe* probe = static_cast<Probe*>(arrival->value);
            ProbeResult(probe, &arrival->remoteAddr, false);
            ProbeDone(probe);
            return 0;
        }
        case IO_SOCK_NOTIFY_CONNECTED: {
            NtSockArrival* arrival = static_cast<NtSockArrival*>(record);
            Probe* probe = static_cast<Probe*>(arrival->value);
            *userWord = probe;
            ProbeResult(probe, &arrival->remoteAddr, true);
            {
                std::lock_guard<std::mutex> hold(probe->lock);
                // The socket's share is added before the connect's share is given back, so the
                // count cannot touch zero in between. For a single connect it goes 1, 2, 1, and
                // reaches 0 when the socket is gone.
                ++probe->outstanding;  // until the socket is gone
            }
            ProbeDone(probe);
            IoSocketDisconnect(sock);
            return 0;
        }
        case IO_SOCK_NOTIFY_DISCONNECTED: {
            Probe* probe = static_cast<Probe*>(*userWord);  // the word lives in the socket
            IoSocketDelete(sock);
            ProbeDone(probe);
            return 0;
        }
        default:
            return 0;
    }
}

void RunConnect(DiagReport* report, DiagWait* wait, const std::string& target) {
    const std::vector<NetAddress> addresses = Resolve(report, wait, target, PORT_SERVICE);
    if (addresses.empty())
        return;
    DiagPrintf(report, "%s\n", target.c_str());
    Probe probe;
    probe.report = report;
    probe.wait = wait;
    std::vector<NetAddress> remotes;
    for (const NetAddress& address : addresses) {
        remotes.push_back(address);
        // Each address is tried on the port from the lookup and again on the web port, so two
        // addresses give four connects.
        NetAddress web = address;
        ExeAddrSetPort(PORT_WEB, &web);
        remotes.push_back(web);
    }
    // Set in full before the first connect: a callback may run while the loop is still starting
    // others, and a count raised step by step could reach zero too early.
    probe.outstanding = (uint32_t)remotes.size();
    for (const NetAddress& remote : remotes) {
        uint32_t cancelId = 0;
        IoSocketConnect(&cancelId, &remote, OnProbe, &probe, nullptr, 0, DIAG_WAIT_MS, 0, 0, 0, 0);
    }
    // Cancelling fails every connect still pending; connected sockets are closing already.
    AwaitStep(wait, [] { IoSocketConnectCancel(OnProbe, 0); });
}

// ---- 'R': route traces -------------------------------------------------------------

struct Trace {
    // One route trace with its own report, so that traces running at the same time do not mix
    // their lines.
    std::string address;
    const std::atomic<bool>* cancel;
    DiagReport output;
};

uint32_t TraceProc(ThreadRec* rec) {
    Trace* trace = static_cast<Trace*>(rec->argument);
    DiagExecRun(&trace->output, ROUTE_COMMAND, trace->address.c_str(), trace->cancel);
    return 0;
}

void RunRoute(DiagReport* report, DiagWait* wait, const std::string& target) {
    const std::vector<NetAddress> addresses = Resolve(report, wait, target, PORT_WEB);
    std::vector<std::unique_ptr<Trace>> traces;
    std::vector<HThread> threads;
    for (const NetAddress& address : addresses) {
        char16_t wide[32];
        ExeAddrToString(&address, wide, 32, EXE_ADDR_FORMAT_ADDRESS);
        char narrow[64];
        StrToUtf8(narrow, wide, sizeof(narrow));
        // Held by pointer because the running threads keep the address of their Trace while the
        // vector grows.
        traces.push_back(std::make_unique<Trace>());
        traces.back()->address = narrow;
        traces.back()->cancel = &wait->cancelled;
        threads.push_back(ThreadCreate(TraceProc, traces.back().get(), u"Exec"));
    }
    // Joins in address order, so the report's order does not depend on which trace ends first.
    // After the join no thread writes to that output, and it is read without its lock. No cancel
    // step is needed here, as DiagExecRun polls the flag itself.
    for (size_t i = 0; i < traces.size(); ++i) {
        if (threads[i])
            ExeThreadWaitHandle(threads[i]);
        else
            DiagPrintf(report, "ThreadCreate() failed 0\n");
        DiagAppend(report, traces[i]->output.text.data(), traces[i]->output.text.size());
    }
}

// ---- 'P': the system ---------------------------------------------------------------

void RunSystem(DiagReport* report, DiagWait* wait) {
    DiagExecRun(report, SYSTEM_COMMAND, "", &wait->cancelled);
    std::ifstream file(SYSTEM_FILE, std::ios::binary);
    if (!file) {
        char16_t path[64];
        StrFromUtf8(path, SYSTEM_FILE, 64);
        DiagPrintf(report, "Error %u: unable to read file %S\n", 2u, path);
        return;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Appended as bytes, not through DiagPrintf, where a percent sign in the file would be taken
    // as a format and the length would be bound by its buffer.
    DiagAppend(report, text.data(), text.size());
}

}  // namespace IDiagTests

void DiagWaitSignal(DiagWait* wait) {
    {
        // Changing the flag under the lock keeps the signal from falling between a waiter's test
        // of the condition and its sleep, where it would be lost.
        std::lock_guard<std::mutex> hold(wait->lock);
        wait->testDone = true;
    }
    wait->changed.notify_all();
}

void DiagWaitCancel(DiagWait* wait) {
    {
        // The flag is atomic for those who poll it without the lock, yet it is set under the lock
        // for the waiter's sake. It stays set until the next run clears it.
        std::lock_guard<std::mutex> hold(wait->lock);
        wait->cancelled = true;
    }
    wait->changed.notify_all();
}

bool DiagWaitForTest(DiagWait* wait, uint32_t ms, bool stopOnCancel) {
    std::unique_lock<std::mutex> hold(wait->lock);
    wait->changed.wait_for(hold, std::chrono::milliseconds(ms),
                           [&] { return wait->testDone || (stopOnCancel && wait->cancelled.load()); });
    // The result tells only of the event: a cancel or a timeout alone gives false, while an event
    // that came together with a cancel gives true. Clearing it keeps it from ending the next
    // step's wait.
    const bool done = wait->testDone;
    wait->testDone = false;
    return done;
}

const char* DiagTestLabel(uint32_t test) {
    return test < DIAG_TESTS ? IDiagTests::s_tests[test].label : "";
}

void DiagTestRun(uint32_t test, DiagReport* report, DiagWait* wait) {
    if (test >= DIAG_TESTS)
        return;
    const IDiagTests::TestRec& rec = IDiagTests::s_tests[test];
    if (rec.command) {
        DiagExecRun(report, rec.command, "", &wait->cancelled);
        return;
    }
    // Handled before the targets are read, since this kind has no settings key and would be
    // reported as having no host.
    if (rec.kind == IDiagTests::KIND_SYSTEM) {
        IDiagTests::RunSystem(report, wait);
        return;
    }
    const std::vector<std::string> targets = IDiagTests::Targets(rec);
    if (targets.empty())
        DiagPrintf(report, "No host is set for this test\n");
    for (const std::string& target : targets) {
        // A cancel during one target leaves out the rest, whose lookups would only be started to
        // be cancelled again.
        if (wait->cancelled)
            break;
        switch (rec.kind) {
            case IDiagTests::KIND_ADDRESS: IDiagTests::RunAddress(report, wait, target); break;
            case IDiagTests::KIND_CONNECT: IDiagTests::RunConnect(report, wait, target); break;
            case IDiagTests::KIND_ROUTE: IDiagTests::RunRoute(report, wait, target); break;
            default: break;
        }
    }
}
