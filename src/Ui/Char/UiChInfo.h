// The character info panel "Info" of the selection screen: a column of text lines saying
// what the character list tells of one character (name, professions, campaign or PvP,
// chapter, level, place), which the screen also asks for chapter, PvP flag and professions.
// A summary that does not unpack leaves the name line and a line saying so.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : uint32_t {
    CHINFO_MSG_GET_CHAPTER = 84,         // result: chapter, -1 without a summary
    CHINFO_MSG_GET_IS_PVP = 85,          // result: 0 or 1
    CHINFO_MSG_GET_PROF_PRIMARY = 86,    // result: 11 none
    CHINFO_MSG_GET_PROF_SECONDARY = 87,  // result: 11 none
    CHINFO_MSG_GET_SUMMARY_VALID = 88,   // result: 0 or 2
    CHINFO_MSG_SET_CHARACTER = 89,       // data: the name
};

// Children, in the order they are created and laid out.
enum : int32_t {
    CHINFO_CHILD_CHAPTER = 0,
    CHINFO_CHILD_LEVEL = 1,
    CHINFO_CHILD_LOCATION = 2,
    CHINFO_CHILD_NAME = 3,
    CHINFO_CHILD_PROFESSIONS = 4,
    CHINFO_CHILD_INVALID = 5,
    CHINFO_CHILD_CAMPAIGN = 6,
};

// The create parameter is the character's name.
uintptr_t UiChInfoProc(const FrameMsgHdr* hdr, void* data, void* result);
