// The DirectSound device: sound through the DirectSound calls of Platform/DirectSound,
// with 3D through its listener and buffers and reverb through the EAX property sets
// (EAX 2 and 3). Data lives in software buffers; in the hardware 3D modes each voice is
// a copy in a hardware buffer while hardware buffers are left. On Linux the calls reach
// the built-in table (ALSA, or silence without it) unless a test swaps the table.
// Policies: DSERR_NODRIVER raises the error flag (the sound system then turns sound
// off); the hardware-buffer count changes under a lock, since the decode thread makes
// hardware streams while the interactive thread copies and releases.
#pragma once

#include "Engine/Sound/SndDevice.h"
#include "Platform/DirectSound/DsApi.h"

// The DirectSound device; it registers itself as preference SND_DEVICE_DS.
CSndDevice* DsDevice();
// The calls the device makes from its next Init (null: the built-in table).
void DsDeviceSetApi(const DsApi* api);
