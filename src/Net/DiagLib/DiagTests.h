// The network diagnostic's six tests: what each runs and where, and the waits of the
// asynchronous ones. Targets ("host" or "host:port") come from the deployment settings,
// section [Diag]: AddressEcho (the address-echo web service), Server (up to four values,
// comma-separated:
// the service's diagnostics, file, authentication and web-gateway hosts) and Echo (the
// host whose route is traced). A test without a configured target says so and ends.
// The system tools are Linux's: "ip address" for the adapters, "ss -tn" for the
// connections, "tracepath -n" for routes, "uname -a" and the distribution's release file
// for the system.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct DiagReport;

inline constexpr uint32_t DIAG_TESTS = 6;
inline constexpr char16_t DIAG_SETTINGS_SECTION[] = u"Diag";

// How long a lookup or a set of connects may take before it is cancelled.
inline constexpr uint32_t DIAG_WAIT_MS = 10000;

// The test event (auto reset: a wait takes it) and the cancel flag of a run.
struct DiagWait {
    std::mutex lock;
    std::condition_variable changed;
    bool testDone = false;
    std::atomic<bool> cancelled{false};
};

// Sets the test event.
void DiagWaitSignal(DiagWait* wait);
// Sets the cancel flag and wakes the waiter.
void DiagWaitCancel(DiagWait* wait);
// Waits at most ms for the test event (or, with stopOnCancel, the cancel flag); true
// when the test event came, which the wait takes.
bool DiagWaitForTest(DiagWait* wait, uint32_t ms, bool stopOnCancel);

// The label the dialog shows for a test.
const char* DiagTestLabel(uint32_t test);
// Runs a test for each of its targets, appending to the report.
void DiagTestRun(uint32_t test, DiagReport* report, DiagWait* wait);
