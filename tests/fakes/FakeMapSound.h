// A recording stand-in for the game sound services the map calls: every call is kept
// as one line of text, handles are small numbers, and chosen names fail to start.
#pragma once

#include <set>
#include <string>
#include <vector>

class CFakeMapSound {
public:
    // Installs itself as the map's sound table; the destructor restores the real one.
    CFakeMapSound();
    ~CFakeMapSound();
    CFakeMapSound(const CFakeMapSound&) = delete;
    CFakeMapSound& operator=(const CFakeMapSound&) = delete;

    // The calls since the last Take, e.g. "play amb 0 #1", "volume #1 0.6", "stop #1 1000",
    // "close #1", "stopAll 500", "listener 1 2 3", "update".
    std::vector<std::string> Take();
    // Names (UTF-8) whose start fails.
    std::set<std::string> failing;
    // Handles opened and not closed.
    int open = 0;
};
