/*
 * Turns the map's sound calls into lines of text. The table's plain functions cannot carry an
 * object, so they reach the installed CFakeMapSound through a static pointer and append to a
 * static list, which Take empties. Since that state is shared, only one instance may exist at a
 * time.
 */
#include "fakes/FakeMapSound.h"

#include <cstdint>
#include <cstdio>

#include "Base/Rtl/Str.h"
#include "Engine/Map/Sound/MapSound.h"

namespace {

CFakeMapSound* s_fake;
// The last handle number given out; it is raised before use, so the first handle is 1 and none is
// null.
uintptr_t s_next;
std::vector<std::string> s_calls;

std::string Id(HandleRec* sound) {
    // Two appends: gcc 12 at -O2 takes `"#" + std::string&&` for an overlapping copy
    // (-Wrestrict, a false positive in the standard header).
    std::string id = "#";
    // The handle is the number itself cast to a pointer, so it can be printed but must not be
    // dereferenced.
    id += std::to_string(reinterpret_cast<uintptr_t>(sound));
    return id;
}

std::string Num(float value) {
    char text[32];
    // %g drops trailing zeros, so 0.6f reads "0.6" and 1.0f reads "1".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string Utf8(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += char(*text);  // test names are ASCII
    return out;
}

HandleRec* Play(const char16_t* name, uint32_t flags) {
    std::string text = Utf8(name);
    if (s_fake->failing.count(text)) {
        // A failed start uses up no handle number, so the next sound that starts still gets the
        // next one in sequence.
        s_calls.push_back("play " + text + " " + std::to_string(flags) + " failed");
        return nullptr;
    }
    HandleRec* sound = reinterpret_cast<HandleRec*>(++s_next);
    ++s_fake->open;
    s_calls.push_back("play " + text + " " + std::to_string(flags) + " " + Id(sound));
    return sound;
}

void Stop(HandleRec* sound, uint32_t fadeMs) {
    // Stopping does not lower the open count; only Close does, so a sound that is stopped but not
    // closed still counts as open.
    s_calls.push_back("stop " + Id(sound) + " " + std::to_string(fadeMs));
}

void SetVolume(HandleRec* sound, float volume) {
    s_calls.push_back("volume " + Id(sound) + " " + Num(volume));
}

void Close(HandleRec* sound) {
    --s_fake->open;
    s_calls.push_back("close " + Id(sound));
}

void StopAll(uint32_t fadeMs) {
    s_calls.push_back("stopAll " + std::to_string(fadeMs));
}

void SetListener(const Coord3f& position, const Coord3f& forward) {
    s_calls.push_back("listener " + Num(position.x) + " " + Num(position.y) + " " + Num(position.z) + " " +
                      Num(forward.x) + " " + Num(forward.y) + " " + Num(forward.z));
}

void Update() {
    s_calls.push_back("update");
}

constexpr MapSoundOps kOps = {Play, Stop, SetVolume, Close, StopAll, SetListener, Update};

}  // namespace

CFakeMapSound::CFakeMapSound() {
    s_fake = this;
    s_next = 0;
    s_calls.clear();
    MapSoundSetOps(&kOps);
}

CFakeMapSound::~CFakeMapSound() {
    // The table is taken out before the pointer is cleared, because Play and Close use s_fake
    // without a null check.
    MapSoundSetOps(nullptr);
    s_fake = nullptr;
}

std::vector<std::string> CFakeMapSound::Take() {
    std::vector<std::string> calls;
    // The swap leaves the shared list empty, so the next Take starts after these calls.
    calls.swap(s_calls);
    return calls;
}
