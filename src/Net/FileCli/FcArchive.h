// The archive store: the half of the file client that turns downloaded file data into
// stored archive files. Before a download it tells whether a version is stored already
// and which older version serves as the dictionary of a delta; after it, it
// decompresses against that version, checks the CRC (of the content continued over the
// file id), expands, writes the version into the primary archive, points the base id at
// it and drops older versions. Work that cannot finish now is parked in stream 255 of
// the version's id, also across restarts.
//
// A version is current when the alias group holding fileId spans exactly baseId..fileId;
// an id with bit 31 set names a demoted previous version, kept only as a dictionary.
// Records wait in two lists (worked by the writer timer, or on the client's event
// context for expansions that must run there), priority 2 first, first come first
// served within a priority. Failures drop the data and ask the file client for the
// version again.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

struct ExeArchiveHandle;
struct EvtMsgHdr;

inline constexpr uint32_t FILECLI_NUM_PRIORITY = 3;
// The stream received data is parked in.
inline constexpr uint8_t FC_ARCHIVE_PARK_STREAM = 255;
inline constexpr uint32_t FC_ARCHIVE_TRAILER_BYTES = 12;
inline constexpr uint32_t FC_ARCHIVE_DEMOTED = 0x80000000;
// Base ids whose files are dependency tables.
inline constexpr uint32_t FC_ARCHIVE_BASE_TABLE_0 = 0x1000;
inline constexpr uint32_t FC_ARCHIVE_BASE_TABLE_1 = 0x1001;
inline constexpr bool FcArchiveIsTableBase(uint32_t baseId) {
    return baseId == FC_ARCHIVE_BASE_TABLE_0 || baseId == FC_ARCHIVE_BASE_TABLE_1;
}

// The expansion step the store runs (the download layer's; tests script their own).
struct FcBloatOps {
    int32_t (*getClass)(uint32_t bytes, const void* data);
    void (*expand)(uint32_t fileId, uint32_t bytes, const void* data, bool* failed, TArray<uint8_t>* newData,
                   void** incrementalState);
};

// Remembers both archives (the snapshot may be null) and creates the writer timer.
void FcArchiveStart(ExeArchiveHandle* primary, ExeArchiveHandle* snapshot);
// The calling thread's event context becomes the client context; its quit parks or
// finishes what waits there.
void FcArchiveBindClientContext();
// 1 when the version is stored already; else 0, with the dictionary version of a delta
// (0 none) and whether its data was received already (parked or in memory).
uint32_t FcArchiveRequest(uint32_t priority, uint32_t fileId, uint32_t baseId, uint32_t* deltaFileId,
                          uint32_t* haveData);
// Hands over received data (new[]-allocated; the store owns it from now on).
void FcArchiveDeliver(uint32_t fileId, uint32_t deltaFileId, uint32_t crc, uint32_t outputBytes,
                      uint32_t compressedBytes, uint8_t* data);
// Records below the threshold priority are parked at once and not worked on; with
// deferExpansion, expansions that may wait (maps) stop the background pass.
void FcArchiveSetOptions(uint32_t threshold, bool deferExpansion);
// Everything queued counts as priority 0, so later requests go first.
void FcArchiveDeprioritizeAll();
// Demotes stored versions that the dependency table no longer names as current.
void FcArchivePurgeStale();
// On the client context: one pass over its work; returns 1 when a record finished.
uint32_t FcArchiveFlush();
// Finishes or parks every record and forgets the archives (after the quit handler ran).
void FcArchiveShutdown();
// The writer timer's pass: works the background list; returns the next delay.
int32_t FcArchiveWriterTimerProc(void* param);
// EVENT_QUIT on the client context: finishes or parks the client-context records.
void FcArchiveOnQuit(const EvtMsgHdr* hdr, const void* data);
// Installs the expansion step (null: the download layer's).
void FcArchiveSetBloatOps(const FcBloatOps* ops);

// Reads a parked copy: true with the trailer's values and the data bytes to take when
// it is valid (more than 12 bytes, a size that is not 0 and fits).
bool FcArchiveReadParked(const uint8_t* bytes, uint32_t count, uint32_t* crc, uint32_t* outputBytes,
                         uint32_t* compressedBytes, uint32_t* dataBytes);
// Records waiting (test hook).
uint32_t FcArchiveGetRecordCount();
