// The ASIO output's driver list and the host's driver calls. The list holds one entry per
// sub-key of the machine's "software\asio" key whose class has an in-process server file
// on disk, then the built-in JACK driver while a JACK server runs; only classes built
// into the program can be opened (nothing is loaded from the server path). One driver at a time is the loaded driver: a process-wide pointer that
// every driver call goes through, ASIO_NOT_PRESENT (-1000) while there is none.
#pragma once

#include "Platform/Asio/Asio.h"

#include <cstdint>

// Results of the list's operations.
inline constexpr int32_t SOUND_ASIO_ERR_NULL = -5001;
inline constexpr int32_t SOUND_ASIO_ERR_ALREADY_OPEN = -5002;
inline constexpr int32_t SOUND_ASIO_ERR_NO_DRIVER = -5003;

inline constexpr uint32_t SOUND_ASIO_NAME_CHARS = 128;

struct SoundAsioEntry {
    int32_t index;  // position in the list, from 0
    Guid classId;
    uint8_t reserved[512];
    char name[SOUND_ASIO_NAME_CHARS];
    CAsioDriver* driver;  // the opened object, or null
    SoundAsioEntry* next;
};

struct SoundAsioList {
    SoundAsioEntry* first;
    int32_t count;
    int32_t loaded;  // index of the loaded driver, -1 none
};

// The driver-information record the init call fills.
struct SoundAsioDriverInfo {
    int32_t asioVersion;
    int32_t driverVersion;
    char name[32];
    char errorMessage[124];
    void* sysRef;
};

// Builds the list from the registry; null without memory.
SoundAsioList* SoundAsioListCreate();
// Releases every opened driver (the loaded one is forgotten) and frees the list.
void SoundAsioListDestroy(SoundAsioList* list);
// Creates entry index's class, asking for the class itself as the interface.
int32_t SoundAsioListOpenDriver(SoundAsioList* list, int32_t index, CAsioDriver** driver);
// Releases entry index's object.
int32_t SoundAsioListCloseDriver(SoundAsioList* list, int32_t index);
// The name of entry index, cut to capacity - 4 characters and "..." when it does not fit;
// a capacity below 4 gives "".
int32_t SoundAsioListGetDriverName(SoundAsioList* list, int32_t index, char* name, int32_t capacity);
// The loaded driver's name (32 bytes); false and "" when none is loaded.
bool SoundAsioListGetCurrentName(SoundAsioList* list, char name[32]);
// Makes the entry of that name (as read with capacity 32) the loaded driver; on failure
// the driver loaded before is loaded again and false returned.
bool SoundAsioListLoadDriver(SoundAsioList* list, const char* name);

// The driver calls, on the loaded driver. Init fills the record: "No ASIO Driver" before
// the call, the driver's name and "No ASIO Driver Error" after a success, the driver's
// message after a failure (the loaded driver is then forgotten).
int32_t SoundAsioInit(SoundAsioDriverInfo* info);
// Releases the loaded driver through its list.
int32_t SoundAsioExit(SoundAsioList* list);
int32_t SoundAsioStart();
int32_t SoundAsioStop();
int32_t SoundAsioGetChannels(int32_t* inputs, int32_t* outputs);
int32_t SoundAsioGetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity);
int32_t SoundAsioGetSampleRate(double* rate);
int32_t SoundAsioGetSamplePosition(int64_t* position, int64_t* systemTime);
int32_t SoundAsioGetChannelInfo(AsioChannelInfo* info);
int32_t SoundAsioCreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                               const AsioCallbacks* callbacks);
int32_t SoundAsioDisposeBuffers();
int32_t SoundAsioOutputReady();
// The loaded driver (null none).
CAsioDriver* SoundAsioLoadedDriver();
// Forgets the loaded driver without releasing it (tests start from a clean state).
void SoundAsioResetLoaded();
