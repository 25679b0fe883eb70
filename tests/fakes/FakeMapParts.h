// A scripted stand-in for the terrain, zones, props, path, sight and path-engine
// operations of a map: every call is traced by part ("import Terrain", "destroy Zones"),
// imports note what they were given, chosen parts fail their imports or bloats, bloats
// append the source bytes and the part's mark byte, and live objects are counted.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct FakeMapImport {
    std::string part;
    uint32_t bytes;
    bool data;
    bool names;  // a name list was given
    std::vector<std::u16string> nameList;
    uint32_t bloated;  // props only: the last argument
};

struct FakeMapParts {
    std::vector<std::string> trace;
    std::vector<FakeMapImport> imports;
    std::set<std::string> failing;       // part names whose imports fail
    std::set<std::string> failingBloat;  // part names whose bloats fail
    int live = 0;
};

// Installs the scripted table with an empty script; Remove restores the real one.
FakeMapParts& FakeMapPartsInstall();
void FakeMapPartsRemove();
// The byte each part's bloat appends after the source bytes.
uint8_t FakeMapPartMark(const std::string& part);
