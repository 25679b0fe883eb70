// The module slots of a property context: the one place that hands out slot numbers.
// Numbers without a constant are free.
#pragma once

#include <cstdint>

enum : uint32_t {
    PROP_ID_RANDOM = 0,      // random generator state
    PROP_ID_TIME = 1,        // context clock
    PROP_ID_AGENT = 2,       // agent module
    PROP_ID_EVENT = 3,       // event context of the event layer
    PROP_ID_MAP = 5,         // current map data; stored and replaced by the map module
    PROP_ID_TEXT = 6,        // text module
    PROP_ID_FILECLI = 8,     // file-server client; destroy only, the client stores it
    PROP_ID_MSG = 9,         // message connection
    PROP_ID_ACCOUNT = 10,    // account client state
    PROP_ID_CHAR = 11,       // character client state
    PROP_ID_CINEMATIC = 12,  // cinematic client state
    PROP_ID_GADGET = 14,     // gadget client state
    PROP_ID_GUILD = 15,      // guild client state
    PROP_ID_ITEM = 16,       // item client state
    PROP_ID_MISSION = 17,    // mission client state
    PROP_ID_PARTY = 19,      // party client state
    PROP_ID_TRADE = 22,      // trade client state
    PROP_IDS = 24,
};
