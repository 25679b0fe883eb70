#include "Base/Os/Linux/Exe/ErrDump/EdReport.h"

#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"

#include <atomic>
#include <cerrno>
#include <cpuid.h>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#if !defined(__x86_64__)
#error "The crash report reads x86-64 registers"
#endif

// The in-memory error log lives with the rest of the module's state.
void ErrCopyErrorLog(ErrReport* report);
// The log path the next report appends to.
void ErrGetLogPath(uint32_t chars, char16_t* path);

// The program's first byte, placed by the linker.
extern "C" char __executable_start;

static constexpr uint32_t STACK_BYTES = 1024;
static constexpr uint32_t LOG_TEXT_CHARS = 1024;  // the log's longest message and its terminator
static constexpr uint32_t LOG_RING = 4;

ErrReport* ErrReportCreate() {
    void* memory = mmap(nullptr, sizeof(ErrReport), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    // Fresh anonymous pages are zero: used = 0 and the text is terminated.
    auto* report = static_cast<ErrReport*>(memory);
    ErrGetLogPath(ERR_PATH_CHARS, report->logPath);
    return report;
}

void ErrReportFree(ErrReport* report) {
    if (report)
        munmap(report, sizeof(ErrReport));
}

void ErrReportPrintf(ErrReport* report, const char* format, ...) {
    char* piece = report->text + report->used;
    va_list args;
    va_start(args, format);
    uint32_t written = StrVPrintfAnsi(piece, ERR_REPORT_TEXT_BYTES - report->used, format, args);
    va_end(args);
    report->used += written;

    // Reports hold only CR LF line ends: a bare line feed (say, inside an assertion
    // text) would break the report's lines apart.
    for (uint32_t i = 0; i < written; ++i) {
        if (piece[i] == '\n' && (i == 0 || piece[i - 1] != '\r'))
            piece[i] = ' ';
    }
}

void ErrReportAppendRaw(ErrReport* report, const void* bytes, uint32_t count) {
    uint32_t room = ERR_REPORT_TEXT_BYTES - report->used;
    if (count > room)
        count = room;
    std::memcpy(report->text + report->used, bytes, count);
    report->used += count;
    report->text[report->used] = 0;
}

void ErrReportTitle(ErrReport* report, const char* title) {
    ErrReportPrintf(report, "*--> %s <--*\r\n", title);
}

bool ErrProbeRead(uintptr_t address, void* out, size_t bytes) {
    // The kernel copies for us and answers EFAULT for unmapped or unreadable pages,
    // so no address can fault the report (and no sanitizer sees the read).
    iovec local{out, bytes};
    iovec remote{reinterpret_cast<void*>(address), bytes};
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got == static_cast<ssize_t>(bytes))
        return true;
    if (got >= 0 || (errno != ENOSYS && errno != EPERM))
        return false;

    // Where the call is not allowed, a pipe does the same: write() reports an
    // unreadable source with EFAULT instead of faulting.
    // It goes a page at a time: a pipe holds only so much before a write would block.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    constexpr size_t CHUNK = 4096;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes; done += CHUNK) {
        size_t part = bytes - done < CHUNK ? bytes - done : CHUNK;
        ok = write(pipeFds[1], reinterpret_cast<const void*>(address + done), part) ==
                 static_cast<ssize_t>(part) &&
             read(pipeFds[0], static_cast<char*>(out) + done, part) == static_cast<ssize_t>(part);
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    return ok;
}

static void CaptureSegments(ErrContext* context) {
    asm volatile("mov %%cs, %0" : "=r"(context->cs));
    asm volatile("mov %%ss, %0" : "=r"(context->ss));
    asm volatile("mov %%ds, %0" : "=r"(context->ds));
    asm volatile("mov %%es, %0" : "=r"(context->es));
    asm volatile("mov %%fs, %0" : "=r"(context->fs));
    asm volatile("mov %%gs, %0" : "=r"(context->gs));
}

static void FromGregs(const ucontext_t* uc, ErrContext* context) {
    const greg_t* g = uc->uc_mcontext.gregs;
    context->rax = g[REG_RAX];
    context->rbx = g[REG_RBX];
    context->rcx = g[REG_RCX];
    context->rdx = g[REG_RDX];
    context->rsi = g[REG_RSI];
    context->rdi = g[REG_RDI];
    context->r8 = g[REG_R8];
    context->r9 = g[REG_R9];
    context->r10 = g[REG_R10];
    context->r11 = g[REG_R11];
    context->r12 = g[REG_R12];
    context->r13 = g[REG_R13];
    context->r14 = g[REG_R14];
    context->r15 = g[REG_R15];
    context->rip = g[REG_RIP];
    context->rsp = g[REG_RSP];
    context->rbp = g[REG_RBP];
    context->eflags = g[REG_EFL];
}

void ErrContextCapture(ErrContext* context) {
    *context = {};
    ucontext_t uc;
    if (getcontext(&uc) == 0)
        FromGregs(&uc, context);
    CaptureSegments(context);
    uint64_t flags;
    asm volatile("pushfq\n\tpopq %0" : "=r"(flags));
    context->eflags = flags;
}

void ErrContextFromSignal(const void* ucontext, ErrContext* context) {
    *context = {};
    CaptureSegments(context);  // ds and es are not saved with a signal; they never change
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
    FromGregs(uc, context);
    // The kernel packs cs, gs, fs and (when it says so) ss into one word.
    uint64_t packed = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_CSGSFS]);
    context->cs = static_cast<uint16_t>(packed);
    context->gs = static_cast<uint16_t>(packed >> 16);
    context->fs = static_cast<uint16_t>(packed >> 32);
    constexpr unsigned long UC_SIGCONTEXT_SS_FLAG = 2;
    if (uc->uc_flags & UC_SIGCONTEXT_SS_FLAG)
        context->ss = static_cast<uint16_t>(packed >> 48);
}

// ---- System -------------------------------------------------------------------

// Dotted IPv4 addresses of this machine's interfaces (loopback left out), blank-separated.
// Asked of the kernel directly: the C library's interface list is built in the heap,
// which a report must not touch.
static void LocalAddresses(char* out, uint32_t chars) {
    out[0] = 0;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    ifreq entries[32];
    ifconf list{};
    list.ifc_len = sizeof(entries);
    list.ifc_req = entries;
    int got = ioctl(fd, SIOCGIFCONF, &list);
    close(fd);
    if (got != 0)
        return;
    uint32_t length = 0;
    uint32_t count = static_cast<uint32_t>(list.ifc_len) / sizeof(ifreq);
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].ifr_addr.sa_family != AF_INET)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(&entries[i].ifr_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127)
            continue;
        char dotted[INET_ADDRSTRLEN];
        if (!inet_ntop(AF_INET, &in->sin_addr, dotted, sizeof(dotted)))
            continue;
        length += StrPrintfAnsi(out + length, chars - length, length ? " %s" : "%s", dotted);
    }
}

// The local time zone's offset, read once at start-up: converting a time inside a
// report must not take the C library's time-zone lock, which a failing thread may hold.
static std::atomic<long> s_utcOffsetSeconds{0};

void ErrReportSetUtcOffset(long seconds) {
    s_utcOffsetSeconds = seconds;
}

// Calendar fields of a count of seconds since 1970 (days to civil date after
// Howard Hinnant's algorithm), with no library call.
static void SplitCalendar(long long seconds, tm* out) {
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    out->tm_hour = static_cast<int>(rest / 3600);
    out->tm_min = static_cast<int>(rest / 60 % 60);
    out->tm_sec = static_cast<int>(rest % 60);
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long day = doy - (153 * mp + 2) / 5 + 1;
    long long month = mp < 10 ? mp + 3 : mp - 9;
    long long year = yoe + era * 400 + (month <= 2);
    out->tm_mday = static_cast<int>(day);
    out->tm_mon = static_cast<int>(month - 1);
    out->tm_year = static_cast<int>(year - 1900);
}

void ErrReportLocalTime(long long utcSeconds, tm* local) {
    SplitCalendar(utcSeconds + s_utcOffsetSeconds.load(), local);
}

void ErrReportSystem(ErrReport* report) {
    timespec clock{};
    clock_gettime(CLOCK_REALTIME, &clock);
    tm local{};
    ErrReportLocalTime(clock.tv_sec, &local);
    ErrReportPrintf(report,
                    "App: %s\r\nBaseAddr: %p\r\nProgramId: %u\r\nBuild: %u\r\n"
                    "When: %d/%d/%d %02d:%02d:%02d\r\nFlags: %#x\r\nDumpFile: %s\r\n\r\n",
                    "Ks", static_cast<void*>(&__executable_start), ProductGetProgramId(), ProductGetBuildId(),
                    local.tm_mon + 1, local.tm_mday, local.tm_year + 1900, local.tm_hour,
                    local.tm_min, local.tm_sec, 0u, "none (not supported on this system)");

    char name[128];
    if (gethostname(name, sizeof(name)) != 0)
        StrCopyAnsi(name, "*unknown*", sizeof(name));
    name[sizeof(name) - 1] = 0;
    char addresses[256];
    LocalAddresses(addresses, sizeof(addresses));

    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    char vendor[12] = {};
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        std::memcpy(vendor, &ebx, 4);
        std::memcpy(vendor + 4, &edx, 4);
        std::memcpy(vendor + 8, &ecx, 4);
    }
    unsigned int signature = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        signature = eax;
    long processors = sysconf(_SC_NPROCESSORS_ONLN);

    int major = 0;
    int minor = 0;
    utsname system{};
    if (uname(&system) == 0) {
        const char* end = nullptr;
        major = StrToIntAnsi(system.release, &end, 10);
        if (end && *end == '.')
            minor = StrToIntAnsi(end + 1, nullptr, 10);
    }

    ErrReportTitle(report, "System");
    ErrReportPrintf(report,
                    "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\n"
                    "OSVersion: %d.%d (%s bit)\r\n\r\n",
                    name, addresses, static_cast<uint32_t>(processors > 0 ? processors : 0), 12,
                    vendor, static_cast<int>((signature >> 8) & 15),
                    static_cast<int>((signature >> 4) & 15), static_cast<int>(signature & 15),
                    major, minor, sizeof(void*) == 8 ? "64" : "32");
}

// ---- Threads ------------------------------------------------------------------

// The 16 bytes as text: printable ASCII as it is, everything else as '.'.
static void AppendChars(ErrReport* report, const uint8_t line[16]) {
    if (report->used + 16 >= ERR_REPORT_TEXT_BYTES)
        return;
    char chars[16];
    for (int i = 0; i < 16; ++i)
        chars[i] = line[i] >= 0x20 && line[i] <= 0x7E ? static_cast<char>(line[i]) : '.';
    ErrReportAppendRaw(report, chars, 16);
}

static uint32_t Word(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Six readable 16-byte lines around what a register points to.
static void DumpAround(ErrReport* report, const char* label, uint64_t value) {
    uintptr_t base = static_cast<uintptr_t>(value) & ~uintptr_t{3};
    for (int offset = -32; offset < 64; offset += 16) {
        uintptr_t address = base + static_cast<intptr_t>(offset);
        uint8_t line[16];
        if (!ErrProbeRead(address, line, sizeof(line)))
            continue;
        ErrReportPrintf(report, "%s%+ 3d %p  %08x %08x %08x %08x \r\n", label, offset,
                        reinterpret_cast<void*>(address), Word(line), Word(line + 4),
                        Word(line + 8), Word(line + 12));
    }
}

void ErrReportThread(ErrReport* report, pid_t threadId, const char16_t* name,
                     const ErrContext* c, bool neighbourhoods, const ErrTrace* trace) {
    using u64 = unsigned long long;
    ErrReportPrintf(report,
                    "*--> %SThread %#x <--*\r\n"
                    "rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx\r\n"
                    "rsi=%016llx rdi=%016llx r8=%016llx r9=%016llx\r\n"
                    "r10=%016llx r11=%016llx r12=%016llx r13=%016llx\r\n"
                    "r14=%016llx r15=%016llx\r\n"
                    "rip=%016llx rsp=%016llx rbp=%016llx\r\n"
                    "cs=%04x ss=%04x ds=%04x es=%04x fs=%04x gs=%04x efl=%08x\r\n\r\n",
                    name, static_cast<uint32_t>(threadId), u64(c->rax), u64(c->rbx), u64(c->rcx),
                    u64(c->rdx), u64(c->rsi), u64(c->rdi), u64(c->r8), u64(c->r9), u64(c->r10),
                    u64(c->r11), u64(c->r12), u64(c->r13), u64(c->r14), u64(c->r15),
                    u64(c->rip), u64(c->rsp), u64(c->rbp), c->cs, c->ss, c->ds, c->es, c->fs,
                    c->gs, static_cast<uint32_t>(c->eflags));

    if (neighbourhoods) {
        const struct {
            const char* label;
            uint64_t value;
        } registers[] = {{"rax", c->rax}, {"rbx", c->rbx}, {"rcx", c->rcx}, {"rdx", c->rdx},
                         {"rsi", c->rsi}, {"rdi", c->rdi}, {"r8", c->r8},   {"r9", c->r9},
                         {"r10", c->r10}, {"r11", c->r11}, {"r12", c->r12}, {"r13", c->r13},
                         {"r14", c->r14}, {"r15", c->r15}};
        for (const auto& reg : registers)
            DumpAround(report, reg.label, reg.value);
    }
    ErrReportPrintf(report, "\r\n");

    ErrReportTitle(report, "Code");
    for (int i = 0; i < 6; ++i) {
        uintptr_t address = static_cast<uintptr_t>(c->rip) - 32 + static_cast<uintptr_t>(i) * 16;
        uint8_t l[16];
        if (!ErrProbeRead(address, l, sizeof(l)))
            continue;
        ErrReportPrintf(report,
                        "%p  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x ",
                        reinterpret_cast<void*>(address), l[0], l[1], l[2], l[3], l[4], l[5],
                        l[6], l[7], l[8], l[9], l[10], l[11], l[12], l[13], l[14], l[15]);
        AppendChars(report, l);
        ErrReportPrintf(report, "\r\n");
    }
    ErrReportPrintf(report, "\r\n");

    ErrReportTrace(report, c, trace);

    ErrReportTitle(report, "Stack");
    for (uint32_t offset = 0; offset < STACK_BYTES; offset += 16) {
        uintptr_t address = static_cast<uintptr_t>(c->rsp) + offset;
        uint8_t line[16];
        if (!ErrProbeRead(address, line, sizeof(line)))
            break;
        ErrReportPrintf(report, "%p  %08x %08x %08x %08x ", reinterpret_cast<void*>(address),
                        Word(line), Word(line + 4), Word(line + 8), Word(line + 12));
        AppendChars(report, line);
        ErrReportPrintf(report, "\r\n");
    }
    ErrReportPrintf(report, "\r\n");
}

void ErrTraceCapture(ErrTrace* trace) {
    trace->count = backtrace(trace->frames, ERR_TRACE_FRAMES);
}

void ErrReportTrace(ErrReport* report, const ErrContext* context, const ErrTrace* trace) {
    ErrReportTitle(report, "Trace");
    // The unwinder starts inside the report or a signal handler (and walks through the
    // signal frame); the failing frame is the one whose address the context holds.
    ErrTrace here;
    if (!trace) {
        ErrTraceCapture(&here);
        trace = &here;
    }
    void* const* frames = trace->frames;
    int count = trace->count;
    int first = 0;
    for (int i = 0; i < count; ++i) {
        if (reinterpret_cast<uintptr_t>(frames[i]) == context->rip) {
            first = i;
            break;
        }
    }
    for (int i = first; i < count; ++i) {
        void* returnTo = i + 1 < count ? frames[i + 1] : nullptr;
        ErrReportPrintf(report, "Pc:%p Rt:%p \r\n", frames[i], returnTo);
    }
    ErrReportPrintf(report, "\r\n");
}

// ---- Logs ---------------------------------------------------------------------

// A burst of one message (a failure reported every frame) would fill the report; a
// message equal to one of the last four written is left out. The ring starts empty, so
// empty messages are never written.
struct LogSection {
    ErrReport* report;
    char16_t ring[LOG_RING][LOG_TEXT_CHARS];
    uint32_t next;
};

static void WriteLogMessage(void* context, uint32_t severity, const char16_t* text) {
    auto* section = static_cast<LogSection*>(context);
    for (const auto& seen : section->ring) {
        if (StrCmp(seen, text, STR_COUNT_ALL) == 0)
            return;
    }
    ErrReportPrintf(section->report, "(%u) %S\r\n", severity, text);
    StrCopy(section->ring[section->next], text, LOG_TEXT_CHARS);
    section->next = (section->next + 1) % LOG_RING;
}

void ErrReportLogs(ErrReport* report) {
    ErrReportTitle(report, "Error Logs");
    static_assert(LOG_RING == 4);
    // Read without the heap and without waiting for the log lock: the crash may have
    // happened inside malloc or while a thread (this one too) was inside the log. The
    // section then stays empty rather than the report never being written.
    LogSection section{report, {}, 0};
    LogReadRetainedForCrash(WriteLogMessage, &section);
    ErrReportPrintf(report, "\r\n");
}

void ErrReportErrorLog(ErrReport* report) {
    ErrCopyErrorLog(report);
}

void ErrAppendReportToLog(const ErrReport* report) {
    char path[ERR_PATH_CHARS * 3];
    if (!report->logPath[0] || !OsPathToSystem(report->logPath, path, sizeof(path)))
        return;
    // No link is followed and nothing waits for a pipe's reader.
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return;
    // The report carries log text and memory contents: only a plain file goes, and one
    // that others may read is made the owner's alone first, or gets nothing.
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ((info.st_mode & 077) && fchmod(fd, 0600) != 0)) {
        close(fd);
        return;
    }
    ErrReportWriteTo(report, fd);
    close(fd);
}

void ErrReportWriteTo(const ErrReport* report, int fd) {
    const char* text = report->text;
    size_t left = report->used;
    while (left) {
        ssize_t wrote = write(fd, text, left);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        text += wrote;
        left -= static_cast<size_t>(wrote);
    }
}
