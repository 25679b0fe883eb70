// Host names of the authentication and file servers: a prefix, a number, an optional
// ".index", a dot and one of the deployment's two base domains (Settings [Servers]
// DnsBase), and an optional trailing dot.
#pragma once

#include <cstdint>

inline constexpr uint32_t DNS_NAME_FLAG_TRAILING_DOT = 1;  // end with "."
inline constexpr uint32_t DNS_NAME_FLAG_INDEX_ALWAYS = 2;  // write ".index" also for index 1
inline constexpr uint32_t DNS_NAME_BASES = 2;

// Builds prefix + number [+ "." index] + "." + base domain dnsBase (0 or 1) into buffer;
// returns its length, 0 with the buffer empty when the deployment names no such domain.
uint32_t DnsNameBuild(uint32_t dnsBase, const char16_t* prefix, uint32_t number, uint32_t index, uint32_t chars,
                      char16_t* buffer, uint32_t flags);
