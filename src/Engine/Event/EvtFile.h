// The file source of a playback context: the whole event-log file, checked when it is
// attached and handed to the context's stream queue as the stream step asks for it.
#pragma once

#include <cstdint>

struct EvtContext;
struct EvtFile;

// A source for path; nothing is read until it is attached.
EvtFile* EvtFileCreate(const char16_t* path);
// Reads and checks the file for context; false (logged) when it is missing, not an
// event log or from another build.
bool EvtFileAttach(EvtFile* file, EvtContext* context);
// Posts every whole record not yet posted; false when nothing was consumed.
bool EvtFileFeed(EvtFile* file);
void EvtFileDestroy(EvtFile* file);
