// The built-in ASIO driver over JACK (class ASIO_JACK_CLASS).
#pragma once

#include "Platform/Asio/Asio.h"

// A new JACK driver object, not yet connected to a server.
CAsioDriver* AsioCreateJackDriver();
