/*
 * Replaces a map's part operations with a table that builds no real parts. Create and import
 * entries go through Make, which hands out a small named record disguised as the part's type;
 * destroy entries go through Free, which turns it back. Bloat entries produce predictable bytes
 * instead of converted data. They share one static script, where the test sets the failures and
 * reads the trace, the import notes and the live count.
 */
#include "fakes/FakeMapParts.h"

#include <cstring>

#include "Engine/Map/MapParts.h"

namespace {

FakeMapParts s_fake;

struct Part {
    std::string name;
};

// The pointer really addresses a Part, so it may only be passed around and given back to Free;
// reading it as a T would read the wrong object.
template <class T>
T* Make(const char* name, const char* what) {
    s_fake.trace.push_back(std::string(what) + " " + name);
    ++s_fake.live;
    return reinterpret_cast<T*>(new Part{name});
}

// Takes only a pointer that came from Make, and not null, because the name is read from the record
// before it is deleted.
template <class T>
void Free(T* object) {
    auto* part = reinterpret_cast<Part*>(object);
    s_fake.trace.push_back("destroy " + part->name);
    --s_fake.live;
    delete part;
}

// Splits a block of zero-terminated strings that ends with an empty one: "a", "bc", "" gives two
// entries, stepping 2 and then 3 characters. A null block gives an empty list.
std::vector<std::u16string> Names(const char16_t* names) {
    std::vector<std::u16string> list;
    for (const char16_t* at = names; at && *at; at += list.back().size() + 1)
        list.emplace_back(at);
    return list;
}

template <class T>
T* Import(const char* name, uint32_t bytes, const void* data, const char16_t* names, uint32_t bloated = 0) {
    // Noted before the failure check, so a failed import is listed too, though it creates no
    // object and leaves the live count alone.
    s_fake.imports.push_back({name, bytes, data != nullptr, names != nullptr, Names(names), bloated});
    if (s_fake.failing.count(name)) {
        s_fake.trace.push_back(std::string("fail ") + name);
        return nullptr;
    }
    return Make<T>(name, "import");
}

bool Bloat(const char* name, uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    // Traced before the failure check, so a failing bloat still shows up; it leaves the output
    // untouched.
    s_fake.trace.push_back(std::string("bloat ") + name);
    if (s_fake.failingBloat.count(name))
        return false;
    // Empty input skips the copy, as memcpy must not be given a null source even for 0 bytes; the
    // output then gains the mark alone.
    if (bytes)
        memcpy(output->AllocTail(bytes), data, bytes);
    // Three source bytes therefore add four bytes to the output, the last one telling which part's
    // bloat ran.
    output->Append(FakeMapPartMark(name));
    return true;
}

constexpr MapPartOps kFakeOps = {
    [](const MapParams*, uint32_t) { return Make<CTerrain>("Terrain", "create"); },
    [](const MapParams*, uint32_t, uint32_t bytes, const void* data, const char16_t* names, MsProgress*) {
        return Import<CTerrain>("Terrain", bytes, data, names);
    },
    [](MapConversionState*, uint32_t bytes, const void* data, MsProgress*, TArray<uint8_t>* output) {
        return Bloat("Terrain", bytes, data, output);
    },
    [](CTerrain* terrain) { Free(terrain); },
    [](uint32_t, const void*, TArray<uint8_t>*) { return true; },
    [](CTerrain*, const Coord3f&, float* altitude, Coord3f*) {
        *altitude = 0.0f;
        return true;
    },
    [](CTerrain*, const Coord3f&, const Coord3f&, float*) { return false; },
    [](CTerrain*, Coord2f from, Coord2f to, TArray<Coord3f>* points) {
        // The route is the two end points at altitude 0, whatever lies between them.
        points->Append({from.x, from.y, 0.0f});
        points->Append({to.x, to.y, 0.0f});
        return 1;
    },
    [](const MapParams*, uint32_t) { return Make<CZones>("Zones", "create"); },
    [](const MapParams*, uint32_t, uint32_t bytes, const void* data, const char16_t* names) {
        return Import<CZones>("Zones", bytes, data, names);
    },
    [](MapConversionState*, uint32_t, uint32_t bytes, const void* data, TArray<uint8_t>* output) {
        return Bloat("Zones", bytes, data, output);
    },
    [](CZones* zones) { Free(zones); },
    [](CZones*, CTerrain*) { s_fake.trace.push_back("zones get Terrain"); },
    [](CZones*, CEnvironment*) { s_fake.trace.push_back("zones get Environment"); },
    [](const MapParams*) { return Make<CProps>("Props", "create"); },
    [](const MapParams*, uint32_t bytes, const void* data, const char16_t* names, uint32_t bloated) {
        return Import<CProps>("Props", bytes, data, names, bloated);
    },
    [](uint32_t bytes, const void* data, const char16_t*, MsProgress*, TArray<uint8_t>* output) {
        return Bloat("Props", bytes, data, output);
    },
    [](CProps* props) { Free(props); },
    [](const uint32_t*, uint32_t, const Coord2f*) { return Make<CPath>("Path", "create"); },
    [](const uint32_t*, uint32_t bytes, const void* data, MsProgress*) {
        return Import<CPath>("Path", bytes, data, nullptr);
    },
    [](uint32_t, MapConversionState*, uint32_t, uint32_t bytes, const void* data, CTerrain*, CProps*, CZones*,
       MapCollision*, MsProgress*, TArray<uint8_t>* output) { return Bloat("Path", bytes, data, output); },
    [](CPath* path) { Free(path); },
    [](const uint32_t*, const float*) { return Make<CSight>("Sight", "create"); },
    [](const uint32_t*, const float*, uint32_t bytes, const void* data) {
        return Import<CSight>("Sight", bytes, data, nullptr);
    },
    [](MapConversionState*, uint32_t, uint32_t bytes, const void* data, CProps*, CZones*, MsProgress*,
       TArray<uint8_t>* output) { return Bloat("Sight", bytes, data, output); },
    [](CSight* sight) { Free(sight); },
    []() { return Make<CPathEngine>("PathEngine", "create"); },
    [](uint32_t bytes, const void* data) { return Import<CPathEngine>("PathEngine", bytes, data, nullptr); },
    [](CPathEngine* engine) { Free(engine); },
    [](const CPathEngine*) { return false; },
};

}  // namespace

FakeMapParts& FakeMapPartsInstall() {
    // Clears the live count as well, so objects left from an earlier test are no longer counted.
    s_fake = FakeMapParts{};
    MapSetPartOps(&kFakeOps);
    return s_fake;
}

void FakeMapPartsRemove() {
    // The script is kept, so the trace and the live count can still be read once the table is
    // gone.
    MapSetPartOps(nullptr);
}

uint8_t FakeMapPartMark(const std::string& part) {
    // Mixing in the length separates parts that share a first letter: "Path" gives 0x50 ^ 4 = 0x54
    // and "Props" 0x50 ^ 5 = 0x55.
    return uint8_t(part[0] ^ part.size());
}
