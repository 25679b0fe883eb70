// The character previews' neighbours as the tests see them: composites are placeholder
// models whose height follows the body size of their appearance, items and sequences come
// from a scripted world, and every call is written to one journal as a line of text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

struct UiChFakeWorld {
    std::map<uint32_t, uint32_t> itemTypes, itemFlags;  // items absent: invalid
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> sequences;  // id: {count, start}
    std::map<uint32_t, uint32_t> kinds;                 // composite id: kind (absent: 20)
    std::map<uint32_t, std::vector<uint32_t>> manifests;  // composite id: its files
    std::map<uint32_t, uint32_t> starters;  // (chapter << 16 | type << 8 | profession): item
    float baseHeight = 72, heightPerSize = 2;  // height = base + size x per size
    bool noHeight = false;                      // every height 0
    uint32_t random = 0;
    bool refuseAppearance = false;  // composites refuse a new word: a new one is made
    std::map<uint32_t, uint32_t> choiceCounts;  // appearance field: its choices (choice i stores i)
    std::set<uint32_t> files;  // file ids in the archive
    uint32_t ownAppearance = 0;  // the controlled player's composite (0: none)
};
extern UiChFakeWorld g_chWorld;

struct CrContextOps;
// The creation context's operations of the tests: the clock stands at 1000, random numbers are
// 0, broadcasts go to the frame system, and a field offers the world's choice count.
const CrContextOps* UiChFakeCreationOps();

// Installs the recording tables (character operations and the scene's) with an empty world
// and journal; Stop restores the program's own.
void UiChFakeStart();
void UiChFakeStop();
// The journal since the last call.
std::vector<std::string> UiChFakeTake();
// The same, only the lines that start with one of the prefixes.
std::vector<std::string> UiChFakeTake(std::initializer_list<const char*> prefixes);
// The height the fake gives an appearance word.
float UiChFakeHeight(uint32_t appearance);
