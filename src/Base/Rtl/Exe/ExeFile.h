// The file layer: shared file objects over the frame's asynchronous files.
// Everything that reads or writes files goes through here: plain files, whose
// whole contents are read into memory at open and replaced as a whole on write,
// and archive files, through which the archive engine (ExeArchive.h) does its
// disk I/O and whose streams are read, checked, decompressed and written here.
// Policies:
// - A path names one object: a second open of the same path (ASCII case ignored)
//   shares the first object; a file that could only be opened for reading is not
//   handed to an open that asks for write access.
// - A plain file is never rewritten in place: new contents go to a temporary file
//   beside it, which is flushed and then renamed over it, so a crash leaves the
//   old or the new contents, never a mix. Writes to one file run one at a time in
//   the order they were made. Files the layer creates are owner read-write only.
// - Stored streams are outside input: a stream whose bytes fail their CRC, whose
//   trailer is malformed or that does not decompress reads as empty, is logged and
//   asks the archive to verify itself at its next open. A failed disk transfer is
//   logged and treated the same way; it never stops the program.
// - One global lock guards every object; completions arrive on the frame's
//   workers and take the same lock. Waits (loads, the copy throttle) release it.
#pragma once

#include "Base/Os/OsFileErr.h"

#include <cstdint>

template <class T>
class TArray;
struct ArchiveEnumRecord;

// Open flags of plain files and archives.
inline constexpr uint32_t FILE_OPEN_READ = 1;          // plain files: load the contents at open
inline constexpr uint32_t FILE_OPEN_WRITE = 2;         // ask for write access; archives become writable
inline constexpr uint32_t FILE_OPEN_ORDERED = 4;       // plain-file writes must keep a valid prefix on disk
inline constexpr uint32_t FILE_OPEN_READ_ONLY = 8;     // open for reading without trying write access

// Result codes beyond OsFileErr.h.
inline constexpr uint32_t FILE_ERR_UNSET = 1;    // failed before any code was set
inline constexpr uint32_t FILE_ERR_ARCHIVE = 6;  // an archive could not be opened or created
// The kinds clash: the path is open as the other kind of file.
inline constexpr uint32_t FILE_ERR_KIND = FILE_ERR_SHARING;

// ExeFileArchiveOpenStream modes.
inline constexpr uint32_t STREAM_MODE_EXISTS = 0;     // whether the stream exists; opens nothing
inline constexpr uint32_t STREAM_MODE_READ = 1;       // open for reading when it exists
inline constexpr uint32_t STREAM_MODE_WRITE = 2;      // a write follows; opens nothing
inline constexpr uint32_t STREAM_MODE_READ_ANY = 3;   // as READ, but succeeds when absent too

// ExeFileArchiveWrite flag: store the bytes as they are, without compression.
inline constexpr uint32_t STREAM_WRITE_RAW = 1;

// Trailer record written after compressed stream data: {u16 size 8, u16 type}.
inline constexpr uint32_t STREAM_TRAILER_UNCOMPRESSED = 0x80010008;
inline constexpr uint32_t STREAM_TRAILER_BYTES = 8;

// Bytes in flight above which readers and writers wait while an archive copy runs.
inline constexpr uint32_t FILE_THROTTLE_COPY = 0x4000000;

// Bit that marks the temporary id a copied stream is written under.
inline constexpr uint32_t FILE_ID_COPY_TEMP = 0x80000000;

struct ExeFilePlain;
struct ExeArchiveHandle;

// Repair progress of an archive being opened: numerator of denominator.
using ExeFileProgressProc = void (*)(uint32_t numerator, uint32_t denominator);
// Copy progress; returning 0 cancels the copy.
using ExeFileCopyProgressProc = uint32_t (*)(void* param, uint64_t bytesDone, uint64_t bytesTotal);

// ---- Plain files -------------------------------------------------------------------

// Opens or shares the plain file at a canonical full path; null with *error set on failure.
// On success *error is 0, or why the file is read-only.
ExeFilePlain* ExeFileOpen(const char16_t* path, uint32_t flags, uint32_t* error);
// Drops one reference.
void ExeFileClose(ExeFilePlain* file);
// Deletes the file at path; false with 5 when it is open here, 4 (or the system's code) when refused.
bool ExeFileDelete(const char16_t* path, uint32_t* error);
// Last-write time (file time) read at open.
uint64_t ExeFileGetTime(ExeFilePlain* file);
// False while the contents are still being read; needs FILE_OPEN_READ.
bool ExeFileIsLoaded(ExeFilePlain* file);
// Locks the contents (waiting for the load) and returns them; unlock with ExeFileArchiveUnlock.
const void* ExeFileGetData(ExeFilePlain* file, uint32_t* bytes);
// Replaces the contents; data may be null with 0 bytes. Returns 0, or the code that
// explains why the file is read-only (nothing is written then).
uint32_t ExeFileWrite(ExeFilePlain* file, const void* data, uint32_t bytes, bool ordered);

// Locked data as UTF-16 text starting with the byte-order mark, terminated by a 16-bit
// zero after *bytesOut (always even: a stray last byte of UTF-16 data is dropped);
// consumes the caller's lock on data and returns a locked block (unlock with ExeFileArchiveUnlock).
const char16_t* ExeFileTextToWide(const void* data, uint32_t bytes, uint32_t* bytesOut);
// Unlocks data borrowed from a plain file or a stream.
void ExeFileArchiveUnlock(const void* data);

// ---- Archives ----------------------------------------------------------------------

// Opens or shares the archive at a canonical full path (repairing it when damaged);
// null with *error set on failure (6 when the archive could not be opened or created).
ExeArchiveHandle* ExeFileArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                                     ExeFileProgressProc progress);
// Drops one reference.
void ExeFileArchiveClose(ExeArchiveHandle* archive);
// Whether the archive holds the stream.
bool ExeFileArchiveHasFile(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream);
// Makes linkFileId share existingFileId's stored data; false when that is absent.
bool ExeFileArchiveLinkFile(ExeArchiveHandle* archive, uint32_t linkFileId, uint32_t existingFileId);
// Deletes a file id; false when it was absent.
bool ExeFileArchiveDeleteFile(ExeArchiveHandle* archive, uint32_t fileId);
// Lowest and highest id sharing the id's stored data; false and 0, 0 when absent.
bool ExeFileArchiveGetAliasRange(ExeArchiveHandle* archive, uint32_t fileId, uint32_t* lowest,
                                 uint32_t* highest);
// Switches committing after every change (turning it on commits what waits).
void ExeFileArchiveSetAutoFlush(ExeArchiveHandle* archive, bool on);
// Whether changes commit by themselves.
bool ExeFileArchiveGetAutoFlush(ExeArchiveHandle* archive);
// Appends one record per stored stream.
void ExeFileArchiveListFiles(ExeArchiveHandle* archive, TArray<ArchiveEnumRecord>* files);
// Last-write time (file time) read at open.
uint64_t ExeFileArchiveGetTime(ExeArchiveHandle* archive);
// Opens a stream as mode says (STREAM_MODE_*); *opened must be false on entry and
// becomes true when a stream was opened for reading (close it with ExeFileArchiveCloseStream).
bool ExeFileArchiveOpenStream(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, uint32_t mode,
                              bool* opened);
// False while the open stream is still being read.
bool ExeFileArchiveIsLoaded(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream);
// Locks the open stream's contents (waiting, checking and decompressing) and returns them.
const void* ExeFileArchiveGetStreamBytes(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream,
                                         uint32_t* bytes);
// Stores new contents of the stream (compressed unless STREAM_WRITE_RAW); opens the
// stream when *opened is false. Returns 0.
uint32_t ExeFileArchiveWrite(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, const void* data,
                             uint32_t bytes, uint32_t flags, bool* opened);
// Closes the stream when *opened is set, and clears it.
void ExeFileArchiveCloseStream(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, bool* opened);
// Copies the streams of srcFiles (listed from src) that dst lacks, keeping their stored
// bytes; progress may cancel (*canceled is then true).
void ExeFileArchiveCopy(ExeArchiveHandle* src, ExeArchiveHandle* dst, TArray<ArchiveEnumRecord>* srcFiles,
                        ExeFileCopyProgressProc progress, void* param, bool* canceled);

// ---- Diagnostics -------------------------------------------------------------------

// Bytes of buffer reads and writes started and not completed.
uint64_t ExeFileGetBytesInFlight();
// Open file objects (plain and archive).
uint32_t ExeFileGetOpenCount();
