// The audio endpoints' PulseAudio side: one connection to the server shared by every
// enumerator and client (made on first use, closed when the last user lets go), the
// server's sinks and sources as endpoints, and one stream per audio client. Locks: the
// connection's thread takes only a capture stream's own lock, never the caller's. The
// server is never started from here.
#pragma once

#include "Platform/Wasapi/Wasapi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Takes a share of the connection, connecting first when nobody holds one; false, with
// one log line, when no server answers.
bool WasapiPulseAcquire();
void WasapiPulseRelease();

// The server's sinks and sources (monitors of sinks left out) and the indexes of the
// default sink and source among them (-1: none); false when the server does not answer.
bool WasapiPulseList(std::vector<WasapiEndpointConfig>* endpoints, int32_t* defaultRender, int32_t* defaultCapture);

struct WasapiPulseStream;
// A corked stream of the format on the endpoint, with the device period as its request
// size. A render stream's server-side buffer holds bufferBytes (what the server grants
// is written back), so that what the engine hands over waits on the server, safe from
// the client's scheduling; a capture stream keeps at most bufferBytes until taken.
// Null, with a log line, when the server refuses it.
WasapiPulseStream* WasapiPulseOpen(const WasapiEndpointConfig& endpoint, const WaveFormat& format,
                                   uint32_t* bufferBytes);
// Uncorks or corks the stream; false when it failed.
bool WasapiPulseRun(WasapiPulseStream* stream, bool run);
// Render: the bytes the buffer has room for, as the server last reported.
size_t WasapiPulseWritable(WasapiPulseStream* stream);
bool WasapiPulseWrite(WasapiPulseStream* stream, const uint8_t* data, size_t bytes);
// Capture: moves at most room bytes of what arrived to the end of queue.
void WasapiPulseTake(WasapiPulseStream* stream, std::vector<uint8_t>* queue, size_t room);
// Ends the stream.
void WasapiPulseClose(WasapiPulseStream* stream);
// How many times a render stream of the process ran dry on the server since it started
// (its writer was late): what was heard then has a stretch of silence in it.
uint32_t WasapiPulseUnderflows();
// How many times a capture stream of the process lost part of what arrived: its reader
// took too little for the buffer it asked for, or the server's buffer for it overflowed.
// What was recorded then has a gap in it.
uint32_t WasapiPulseCaptureLosses();
