// IPv4 address records and asynchronous host-name lookup.
// NetAddress is the 24-byte record that sockets, lookups and server connections share:
// family 2, then port and address in network byte order, then zeros.
// Lookups are served by one thread, "ExeLookup", that resolves names in start order and
// calls each lookup's procedure on that thread, without the lookup lock held (so a
// procedure may start new lookups). Every lookup ends with exactly one call: with the
// addresses found, or with none after an error, a cancel, or the end of the thread.
#pragma once

#include <cstdint>

struct NetAddress {
    uint16_t family;   // 2: IPv4
    uint16_t port;     // network byte order
    uint32_t address;  // network byte order
    uint8_t zero[16];
};
static_assert(sizeof(NetAddress) == 24);

inline constexpr uint16_t NET_ADDRESS_FAMILY_IPV4 = 2;

// Formats of ExeAddrToString.
inline constexpr uint32_t EXE_ADDR_FORMAT_ADDRESS = 0;    // "127.0.0.1"
inline constexpr uint32_t EXE_ADDR_FORMAT_WITH_PORT = 1;  // "127.0.0.1:80"

// Called once per lookup on the "ExeLookup" thread: name is the name as given (with any
// ":port"), addresses an array of count records valid only during the call (none when
// the lookup failed or was cancelled).
using ExeAddrLookupProc = void (*)(void* param, const char16_t* name, uint32_t count, const NetAddress* addresses);

// Reads a dotted IPv4 address with an optional ":port" (numbers decimal, 0x hexadecimal
// or 0 octal; missing trailing parts are 0). True on success; on failure the record is
// cleared.
bool ExeAddrFromString(NetAddress* addr, const char16_t* str, uint32_t defaultPort);
// Writes the address (format 0) or the address and port (format 1).
void ExeAddrToString(const NetAddress* addr, char16_t* buffer, uint32_t chars, uint32_t format);
// Stores a port (host order) in network order.
void ExeAddrSetPort(uint32_t port, NetAddress* addr);
// The port in host order.
uint32_t ExeAddrGetPort(const NetAddress* addr);
// Orders by the address words as stored (unsigned), then by the difference of the
// stored port words.
int ExeAddrCompare(const NetAddress* a, const NetAddress* b);
// True when both name the same IPv4 address, whatever the ports.
bool ExeAddrSameHost(const NetAddress* a, const NetAddress* b);

// Starts a lookup of name (an optional ":port" replaces defaultPort when non-zero); the
// cancel id (odd, never 0) identifies it to ExeAddrLookupCancel.
void ExeAddrLookup(uint32_t* cancelId, ExeAddrLookupProc lookupProc, const char16_t* name, uint32_t defaultPort,
                   void* param);
// Cancels the lookups of lookupProc with that cancel id (0: every one of them); each
// still gets its call, with no addresses.
void ExeAddrLookupCancel(ExeAddrLookupProc lookupProc, uint32_t cancelId);
// Ends the lookup thread (waiting at most timeoutMs); lookups still pending end with no
// addresses. The process frame's teardown calls it.
void ExeAddrDestroy(uint32_t timeoutMs);

// Test hook: resolves names in place of the system (getaddrinfo, IPv4): fills at most
// max addresses (network order) and their count; returns 0 or an error. Null restores
// the system's.
using ExeAddrResolveProc = int (*)(const char* name, uint32_t* addresses, uint32_t max, uint32_t* count);
void ExeAddrSetResolverForTest(ExeAddrResolveProc resolve);
