/*
 * Mixes a map's sounds around a listener on the ground plane. An import turns the chunk's records
 * into sources whose names come from one shared, counted pool. Each update advances both players'
 * frame numbers, turns the listener's distance to the sources into weighted requests, and then
 * lets each player reconcile its entries with those requests. A request counts only for the frame
 * it is stamped with, so a sound plays on only while successive updates keep asking for it. Player
 * entries own their sound handles but borrow their names from the set.
 */
#include "Engine/Map/Sound/MapSound.h"

#include <algorithm>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndSound.h"

namespace {

constexpr MapSoundOps kSndOps = {SndPlay, SndStop, SndSetSoundVolume, HandleClose, SndStopAll, SndSetListener,
                                 SndUpdate};
// Handles are stopped and closed through whatever table is current, so swap it while no set holds
// a sound; otherwise a handle from the old table goes to the new one.
MapSoundOps s_ops = kSndOps;

constexpr uint32_t NO_NAME = 0xFFFF;
// Two 16-bit name indices, then x, y, inner, outer and middle radius at 32 bits each: 4 + 5 × 4 =
// 24. Outer is stored before middle.
constexpr uint32_t ENTRY_BYTES = 24;

// Sound names, interned case-insensitively and counted per holder.
struct PoolName {
    char16_t* text;
    uint32_t refs;
};
TArray<PoolName> s_pool{16};

// Each call takes one reference, to be given back with NameRelease. The returned text stays put
// when the pool grows, because only the PoolName records move.
const char16_t* NameIntern(const char16_t* text) {
    for (PoolName& name : s_pool)
        if (!StrCmpI(name.text, text, 0xFFFFFFFF)) {
            ++name.refs;
            return name.text;
        }
    return s_pool.Append({StrDup(text), 1})->text;
}

// Matches by address and not by spelling, so it must be given the pointer NameIntern returned;
// null is ignored.
void NameRelease(const char16_t* text) {
    if (!text)
        return;
    for (uint32_t i = 0; i < s_pool.Count(); ++i)
        if (s_pool[i].text == text) {
            if (--s_pool[i].refs == 0) {
                MemFree(s_pool[i].text);
                // The last record fills the gap. This changes the pool's order, which is harmless
                // because holders keep text pointers, not positions.
                s_pool[i] = s_pool.Last();
                s_pool.SetCount(s_pool.Alloc(), s_pool.Count() - 1);
            }
            return;
        }
}

struct SoundSource {
    const char16_t* ambient;
    const char16_t* music;
    float x, y;
    // Radii are kept squared, with inner2 <= middle2 <= outer2 for imported sources, so distances
    // can be compared without a square root.
    float inner2, middle2, outer2;
};

struct PlayerEntry {
    // Set when play returned null, so the sound is not tried again each frame while this entry is
    // kept. Once the entry is dropped, a later request makes a fresh attempt.
    uint32_t failed;
    uint32_t stamp;
    // The source's position in the set, or -1 for the map default. This alone identifies an entry;
    // the name is not compared.
    int32_t index;
    const char16_t* name;
    HandleRec* sound;
    float weight;
};

struct CMapSoundPlayer {
    uint32_t enabled = 1;
    uint32_t frame = 0;
    TArray<PlayerEntry> entries{10};
};

void PlayerRequest(CMapSoundPlayer* player, int32_t index, const char16_t* name, float weight) {
    if (!player->enabled)
        return;
    for (PlayerEntry& entry : player->entries)
        if (entry.index == index) {
            // The first request of a frame replaces last frame's weight; further ones for the same
            // index in that frame add to it.
            if (entry.stamp == player->frame) {
                entry.weight += weight;
            } else {
                entry.stamp = player->frame;
                entry.weight = weight;
            }
            return;
        }
    player->entries.Append({0, player->frame, index, name, nullptr, weight});
}

void StopEntry(PlayerEntry& entry, uint32_t fadeMs) {
    if (!entry.sound)
        return;
    s_ops.stop(entry.sound, fadeMs);
    s_ops.close(entry.sound);
    entry.sound = nullptr;
}

void PlayerUpdate(CMapSoundPlayer* player, uint32_t flags) {
    if (!player->enabled || !player->entries.Count())
        return;
    // Stale entries sort first, then this frame's by falling weight, so the loop meets the loudest
    // candidates first. The signed difference keeps the stamp order right when the frame counter
    // wraps. Being stable, the sort lets the earlier of two equal weights keep its place at the
    // cut-off.
    std::stable_sort(player->entries.begin(), player->entries.end(), [](const PlayerEntry& a, const PlayerEntry& b) {
        return a.stamp != b.stamp ? int32_t(a.stamp - b.stamp) < 0 : a.weight > b.weight;
    });
    float total = 0.0f;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < player->entries.Count(); ++i) {
        PlayerEntry& entry = player->entries[i];
        if (entry.stamp == player->frame && kept < MAPSOUND_MAX_PLAYING) {
            // kept is at most the current index, so the slot written here was already moved down,
            // stopped, or is the entry itself.
            player->entries[kept] = entry;
            PlayerEntry& keep = player->entries[kept++];
            total += keep.weight;
            if (!keep.sound && !keep.failed) {
                keep.sound = s_ops.play(keep.name, flags);
                keep.failed = !keep.sound;
            }
        } else {
            StopEntry(entry, MAPSOUND_FADE_OUT_MS);
        }
    }
    player->entries.SetCount(player->entries.Alloc(), kept);
    // Scales down only when the sum exceeds 1: weights 1, 1 and 0.5 give volumes 0.4, 0.4 and 0.2,
    // while a lone 0.3 stays 0.3. Entries that failed to start still count in the sum.
    if (total < 1.0f)
        total = 1.0f;
    for (const PlayerEntry& entry : player->entries)
        if (entry.sound)
            s_ops.setVolume(entry.sound, entry.weight / total);
}

void PlayerDisable(CMapSoundPlayer* player) {
    for (PlayerEntry& entry : player->entries)
        StopEntry(entry, MAPSOUND_DISABLE_FADE_MS);
    // With the entries gone, enabling the player again starts its sounds afresh at the next
    // update.
    player->entries.SetCount(player->entries.Alloc(), 0);
}

void PlayerSetEnabled(CMapSoundPlayer* player, uint32_t enabled) {
    player->enabled = enabled;
    if (!enabled)
        PlayerDisable(player);
}

// The names of a zero-terminated list ending with an empty one.
void CollectNames(const char16_t* names, TArray<const char16_t*>* list) {
    // The list points into the caller's buffer, which only has to last through the import because
    // interning duplicates the text.
    for (const char16_t* at = names; at && *at; at += StrLen(at) + 1)
        list->Append(at);
}

// The interned name of an index into the list; false for an index outside it.
bool ResolveName(const TArray<const char16_t*>& list, uint32_t index, const char16_t** name) {
    *name = nullptr;
    // The marker for "no name" succeeds with null, which is different from an index outside the
    // list.
    if (index == NO_NAME)
        return true;
    if (index >= list.Count())
        return false;
    *name = NameIntern(list[index]);
    return true;
}

}  // namespace

struct CMapSound {
    SoundSource defaults{};
    TArray<SoundSource> sources{9};
    CMapSoundPlayer ambient;
    CMapSoundPlayer music;
};

void MapSoundSetOps(const MapSoundOps* ops) {
    s_ops = ops ? *ops : kSndOps;
}

const MapSoundOps* MapSoundGetOps() {
    // This is the live table, so its contents change with the next MapSoundSetOps; copy it to
    // restore it later.
    return &s_ops;
}

CMapSound* MapSoundCreate() {
    return new CMapSound;
}

CMapSound* MapSoundImport(uint32_t bytes, const void* data, const char16_t* names) {
    CMapSound* set = MapSoundCreate();
    TArray<const char16_t*> list(16);
    CollectNames(names, &list);
    const uint8_t* at = static_cast<const uint8_t*>(data);
    const uint8_t* end = at + bytes;
    // The size test comes first so that the two header reads stay within the data.
    bool ok = bytes >= 8 && MapGetU32(at) == MAPSOUND_SIGNATURE && MapGetU32(at + 4) == MAPSOUND_VERSION;
    if (ok) {
        at += 8;
        ok = MsChunkReadRecord(MAP_STAGE_STRIP, &at, end, 0, nullptr) && end - at >= 4 &&
             ResolveName(list, MapGetU16(at), &set->defaults.ambient) &&
             ResolveName(list, MapGetU16(at + 2), &set->defaults.music);
        at += 4;
    }
    if (ok) {
        ok = MsChunkReadRecord(MAP_STAGE_STRIP, &at, end, 1, nullptr) && end - at >= 2;
    }
    if (ok) {
        uint32_t n = MapGetU16(at);
        at += 2;
        set->sources.Grow(set->sources.Count() * 2 + n, set->sources.Count());
        for (uint32_t i = 0; i < n; ++i) {
            if (end - at < ENTRY_BYTES) {
                ok = false;
                break;
            }
            uint32_t inner = MapGetU32(at + 12), outer = MapGetU32(at + 16), middle = MapGetU32(at + 20);
            // The radii must be nonzero and ordered inner <= middle <= outer. Inner 100 with
            // middle 50 is skipped before its names are interned, and the import goes on.
            if (inner && middle >= inner && middle <= outer) {
                SoundSource source{nullptr,
                                   nullptr,
                                   float(int32_t(MapGetU32(at + 4))),
                                   float(int32_t(MapGetU32(at + 8))),
                                   float(inner) * float(inner),
                                   float(middle) * float(middle),
                                   float(outer) * float(outer)};
                bool named =
                    ResolveName(list, MapGetU16(at), &source.ambient) && ResolveName(list, MapGetU16(at + 2), &source.music);
                set->sources.Append(source);  // appended even when unnamed, so the destroy releases what it holds
                if (!named) {
                    ok = false;
                    break;
                }
            }
            at += ENTRY_BYTES;
        }
    }
    ok = ok && MsChunkReadRecord(MAP_STAGE_STRIP, &at, end, 0xFF, nullptr);
    if (!ok) {
        // Destroying the partial set gives back the names interned before the failure.
        MapSoundDestroy(set);
        return nullptr;
    }
    return set;
}

void MapSoundDestroy(CMapSound* set) {
    if (!set)
        return;
    // Defaults and sources each hold their own references. Player entries hold none, so only their
    // handles are closed below.
    NameRelease(set->defaults.ambient);
    NameRelease(set->defaults.music);
    for (const SoundSource& source : set->sources) {
        NameRelease(source.ambient);
        NameRelease(source.music);
    }
    for (CMapSoundPlayer* player : {&set->ambient, &set->music})
        for (const PlayerEntry& entry : player->entries)
            if (entry.sound)
                s_ops.close(entry.sound);
    delete set;
}

void MapSoundUpdate(CMapSound* set, const Coord3f& listener) {
    // Advancing the frame first makes all earlier requests stale; what is not requested below is
    // faded out by PlayerUpdate.
    ++set->ambient.frame;
    ++set->music.frame;
    float ambientTotal = 0.0f;
    const SoundSource* best = nullptr;
    uint32_t bestLevel = 0;
    float bestDistance = 0.0f;
    for (uint32_t i = 0; i < set->sources.Count(); ++i) {
        const SoundSource& source = set->sources[i];
        float dx = source.x - listener.x, dy = source.y - listener.y;
        // Weights are linear in squared distance: with inner 10 and outer 20, d2 = 250 gives (400
        // - 250) / (400 - 100) = 0.5.
        float d2 = dx * dx + dy * dy;
        if (d2 > source.outer2)
            continue;
        // A circle whose inner and outer radii agree weighs 1 on its edge too.
        float w = d2 < source.inner2 || source.outer2 == source.inner2
                      ? 1.0f
                      : (source.outer2 - d2) / (source.outer2 - source.inner2);
        if (source.ambient) {
            PlayerRequest(&set->ambient, int32_t(i), source.ambient, w);
            ambientTotal += w;
        }
        if (source.music) {
            uint32_t level = d2 <= source.inner2 ? 0 : d2 <= source.middle2 ? 1 : 2;
            // The innermost ring wins, then the shorter distance; on a full tie the later source
            // is taken.
            if (!best || level < bestLevel || (level == bestLevel && d2 <= bestDistance)) {
                best = &source;
                bestLevel = level;
                bestDistance = d2;
            }
        }
    }
    // The default fills what the circles leave: a total of 0.3 gives it 0.7, and a total of 1 or
    // more leaves it out.
    if ((!set->sources.Count() || ambientTotal < 1.0f) && set->defaults.ambient)
        PlayerRequest(&set->ambient, -1, set->defaults.ambient, 1.0f - ambientTotal);
    if (best) {
        int32_t index = int32_t(best - set->sources.Ptr());
        // Only one piece is requested per frame. With radii 10, 20 and 30, d2 = 250 gives the
        // source (400 - 250) / 300 = 0.5, and d2 = 650 gives the default (650 - 400) / 500 = 0.5.
        // Neither division can be by zero: level 1 needs d2 above inner2 and at most middle2,
        // level 2 needs it above middle2 and at most outer2.
        if (bestLevel == 0)
            PlayerRequest(&set->music, index, best->music, 1.0f);
        else if (bestLevel == 1)
            PlayerRequest(&set->music, index, best->music,
                          (best->middle2 - bestDistance) / (best->middle2 - best->inner2));
        else if (set->defaults.music)
            PlayerRequest(&set->music, -1, set->defaults.music,
                          (bestDistance - best->middle2) / (best->outer2 - best->middle2));
    } else if (set->defaults.music) {
        PlayerRequest(&set->music, -1, set->defaults.music, 1.0f);
    }
    PlayerUpdate(&set->ambient, SND_TYPE_BACKGROUND);
    PlayerUpdate(&set->music, SND_TYPE_MUSIC);
}

void MapSoundSetCinematic(CMapSound* set, uint32_t musicEnabled, uint32_t ambientEnabled) {
    PlayerSetEnabled(&set->music, musicEnabled);
    PlayerSetEnabled(&set->ambient, ambientEnabled);
}
