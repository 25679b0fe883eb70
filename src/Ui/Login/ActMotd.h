// The announcements panel of the sign-in screen: collapsible news items from the message of
// the day (archive file 10, sections filtered by the viewer's territory and language), the
// yearly event notices whose window holds now, and the two weekly rotations. It is rebuilt
// whenever the server's territory becomes known, the announcements change or the font set
// changes, and stays invisible while it has nothing to show.
// Policies:
// - The file comes from outside: a section with an unknown flag token is skipped with a log
//   line; a missing file only removes the file's items.
// - Territories outside 0-6 add no bit to the viewer's mask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Frame/FrApi.h"

struct HandleRec;

inline constexpr uint32_t ACT_MOTD_FILE_ID = 10;

enum : int32_t {
    ACT_MOTD_CHILD_ANNOUNCE = 0,
    ACT_MOTD_CHILD_LIST = 1,
};

// One announcement: literal header and body, or text ids (TEXT_ID_NONE: use the literal).
struct ActMotdItem {
    std::u16string header, body;
    uint32_t headerId, bodyId;
    bool operator==(const ActMotdItem&) const = default;
};

uintptr_t ActMotdProc(const FrameMsgHdr* hdr, void* data, void* result);

// The viewer's mask: the territory's bit (none outside 0-6) and the language's.
uint32_t ActMotdViewerMask(int32_t territory, uint32_t language);
// The file's sections shown to the mask, in file order ("ChatFilter" is not one).
void ActMotdSelect(HandleRec* profile, uint32_t mask, std::vector<ActMotdItem>* items);
// The yearly notices whose window holds the file time, in table order.
void ActMotdYearly(uint64_t fileTime, std::vector<ActMotdItem>* items);
// The items of the two weekly rotation values (a value outside its table adds nothing).
void ActMotdWeekly(uint32_t valueA, uint32_t valueB, std::vector<ActMotdItem>* items);
// Everything the panel shows now, in order; false before the server's territory is known.
bool ActMotdCollect(std::vector<ActMotdItem>* items);
