// The built-in ASIO driver over JACK (class ASIO_JACK_CLASS), and what the built-in
// drivers share.
#pragma once

#include "Platform/Asio/Asio.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The host's message asking whether it takes time information with a buffer switch.
inline constexpr int32_t ASIO_SELECTOR_SUPPORTS_TIME_INFO = 7;

// Copies text into a field of capacity bytes, cut to fit and terminated.
void AsioCopyText(char* dest, const std::string& text, size_t capacity);
// The steady clock in ns, as buffer switches report system time.
int64_t AsioNowNs();

// A new JACK driver object, not yet connected to a server.
CAsioDriver* AsioCreateJackDriver();
