// Files by id and by name: the one interface game code opens content through.
// A path is either an ordinary file path (a plain file on disk) or a coded file-id
// path, a short wide string whose characters carry a file id and optionally a
// stream of the content archive. Either way the caller gets an HFile whose reading,
// locking, writing and closing work alike. The module also keeps the process's
// default archive and the mounted archives searched after it for ids it lacks.
// Policies:
// - Default and mounted archives change only with no property context current and
//   are read without a lock; the owner keeps their handles open while they are in use.
// - A missing file is an ordinary result (null handle and an error code); misuse of
//   handles, flags or ids is fatal.
// - One file handle is used by one thread at a time; the objects below lock for themselves.
#pragma once

#include "Base/Rtl/Exe/ExeFile.h"

#include <cstdint>

struct HandleRec;

// A file (plain, or a stream inside an archive); closed with HandleClose.
using HFile = HandleRec*;
// An open archive; closed with HandleClose.
using HArchive = HandleRec*;

// The file id that names nothing; it has no coded form.
inline constexpr uint32_t FILE_ID_NONE = 0;
// Highest file id a coded path can carry.
inline constexpr uint32_t FILE_ID_PATH_MAX = 65280u * 65280u;
// Characters of a coded path with its terminator: without and with a stream.
inline constexpr uint32_t FILE_ID_PATH_CHARS = 3;
inline constexpr uint32_t FILE_ID_PATH_STREAM_CHARS = 4;

// Error codes of the open and delete operations beyond those of plain files.
inline constexpr uint32_t FILE_ERR_NO_ARCHIVE = 1;      // no archive, or no path
inline constexpr uint32_t FILE_ERR_NOT_IN_ARCHIVE = 2;  // not found in the archives (or not deleted)
inline constexpr uint32_t FILE_ERR_BAD_PATH = 3;        // the path could not be made absolute

// The coded path of a file id (stream 0).
void FileMakeIdPath(uint32_t fileId, char16_t path[FILE_ID_PATH_CHARS]);
// The coded path of a file id's stream (stream 0 gives the three-character form).
void FileMakeIdPathStream(uint32_t fileId, uint8_t stream, char16_t path[FILE_ID_PATH_STREAM_CHARS]);
// The file id of a coded path (with its stream when asked), or 0 for any other path.
uint32_t ExtractArchiveFileId(const char16_t* data, uint8_t* stream);

// Opens a plain file or, for a coded path, a stream of the archives; null with *error
// (may be null) set on failure.
HFile FileOpen(const char16_t* path, uint32_t flags, uint32_t* error);
// Stream 0 of a file id from the default and mounted archives.
HFile FileOpenById(uint32_t fileId, uint32_t flags, uint32_t* error);
// A stream of an archive (null: the default archive, then the mounted ones unless
// writing).
HFile FileOpenArchiveId(HArchive archive, uint32_t fileId, uint8_t stream, uint32_t flags, uint32_t* error);
// Opens or shares the archive at a plain path, repairing it when damaged.
HArchive FileArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error, ExeFileProgressProc progress);
// Makes an archive the default one.
void FileSetDefaultArchive(HArchive archive);
// Adds an archive to those searched after the default one (the latest first).
void FileMountArchive(HArchive archive);

// Whether the archive (null: default, then mounted) holds the stream.
bool FileIdExists(HArchive archive, uint32_t fileId, uint8_t stream);
// FileIdExists for a coded path; false for any other path.
bool FileIdPathExists(HArchive archive, const char16_t* path);
// Lowest and highest file id sharing the id's stored data; false and 0, 0 when absent.
bool FileGetAliasRange(HArchive archive, uint32_t fileId, uint32_t* lowestFileId, uint32_t* highestFileId);
// Deletes a file id from the archive; false when it was absent.
bool FileDeleteId(HArchive archive, uint32_t fileId);
// Deletes a plain file, or a coded path's id from the default archive.
bool FileDelete(const char16_t* path, uint32_t* error);
// Switches the archive's commit after every change.
void FileSetAutoFlush(HArchive archive, bool on);

// False while the contents are still being read.
bool FileIsLoaded(HFile file);
// The contents, locked until FileUnlock (waits for the load).
const void* FileLock(HFile file, uint32_t* bytes);
// The contents as UTF-16 text starting with the byte-order mark; *chars counts it.
const char16_t* FileLockText(HFile file, uint32_t* chars);
// Releases what FileLock or FileLockText returned.
void FileUnlock(HFile file, const void* data);
// Replaces the contents.
void FileWrite(HFile file, const void* data, uint32_t bytes);
// Last-write time (file time) of the plain file or the archive.
uint64_t FileGetTime(HFile file);
// The archive object (ExeArchiveHandle) or plain file object (ExeFilePlain) behind a handle.
void* FileGetStore(HandleRec* handle);
// After a fatal error the process ends with files open: skip the leak report.
void FileOnFatalError();

// A printable name of a file reference for messages: "%#08x" of the archive file id a
// coded path carries, else the name itself (cut to MAX_PATH - 1 characters).
struct FileDisplayName {
    char16_t text[260];
};
// Fills the record from a file name.
void FileDisplayNameInit(FileDisplayName* out, const char16_t* name);
