// The local data archive: the data archive next to the program (read and written, the
// default archive downloads are stored in) and the read-only snapshot archive mounted
// behind it, opened by one copy of the program only; the repair progress window shown
// while the open repairs; and the install of the archive from discs.
// Policies:
// - Users are counted: every open, including the refused ones at start-up, counts a
//   user; the last release closes both archives.
// - A disc description that does not add up is a wrong disc (asked for again), never
//   a stop.
#pragma once

#include <cstdint>

#include "Base/Rtl/File.h"

// Opens the archives at start-up (once, in the default property context): finishes a
// pending self-patch and checks for another copy first. 1 to go on, 0 to stop.
uint32_t DownloadOpenArchive();
// Counts a user and opens the archives unless open is false or they are open; false
// (with the error window unless the user lacks administrator rights) when the data
// archive cannot be opened.
bool DnArchiveOpen(bool open);
// Drops a user; the last one closes both archives.
void DnArchiveRelease();
// Header flushes of the data archive after every change (off while a download
// episode is tracked, so that many small files do not each rewrite the header).
// Nothing while the data archive is not open.
void DnArchiveSetAutoFlush(bool on);
// The data archive's and the snapshot's store objects (the snapshot's null when absent).
ExeArchiveHandle* DnArchiveGetStore();
ExeArchiveHandle* DnArchiveGetSnapshotStore();
// Installs the data archive from discs when the program was installed from them:
// 1 when done or nothing to do, 0 when the user cancelled.
uint32_t DnDiscInstall();

// The repair window's progress (the archive open's progress procedure).
void DnArchiveRepairProgress(uint32_t done, uint32_t total);
// The folder the archives are looked for in (ending in a separator; null: the
// program's folder).
void DnArchiveSetFolder(const char16_t* folder);
