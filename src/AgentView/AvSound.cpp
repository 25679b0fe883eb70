/*
 * Starts agent sounds at a position in the world and lets go of most of them at once. Starts go
 * through the installed operations table, and the wrappers fall back to the engine where an entry
 * is null. A sound's name comes either from a file id turned into a path or from a model's list
 * for an event id. Sounds that need nothing more own themselves; scripted ones yield a handle that
 * receives its values first and is released after. The hit ring and the scratch name array are
 * module state shared by the calls.
 */
#include "AgentView/AvSound.h"

#include <bit>
#include <cmath>

#include "AgentView/AvTrigger.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndSound.h"

namespace {

// A sound plays on its own (no handle); the view agent's own sounds take priority.
constexpr uint32_t kSoundOwnsItself = 0x40;
constexpr uint32_t kSoundOwnAgent = 0x2000;
constexpr uint32_t kSoundPositioned = 0x1;

// The detach comes before the close because it still needs the handle. Null is accepted, so
// callers need not test what a start returned.
void GameRelease(HSound sound) {
    if (!sound)
        return;
    SndDetach(sound);
    HandleClose(sound);
}

// Just play3d is filled in; the null entries send the wrappers below to the engine's own calls.
constexpr AvSoundOps kGameSound = {SndPlay3d};
const AvSoundOps* s_ops = &kGameSound;
// Scratch for AvSoundFromModel, empty between calls; its allocation is kept for reuse.
TArray<const char16_t*> s_reusableFileArray;

// Hit rate: four buckets of 1.5 s on the agent-view clock, the oldest current.
constexpr float kBucketSeconds = 1.5f;
constexpr float kBucketInverse = 0.6666667f;
constexpr uint32_t kBuckets = 4;
constexpr float kQuietRestart = 12.0f;
constexpr uint32_t kCrowdAbove = 15;
struct HitRing {
    uint32_t buckets[kBuckets];
    // Index of the oldest bucket; the newer ones follow it, wrapping after the fourth.
    uint32_t current;
    // Clock time at which the oldest bucket begins.
    float start;
    // Sum of the four buckets; every change to a bucket must be made here too.
    uint32_t total;
};
HitRing s_ring;

// Rows are categories 1 to 7, so the row is category - 1; columns are target bit positions.
constexpr uint32_t kImpactTable[7][AV_SOUND_TARGET_BITS] = {
    {0x137C7, 0x154E5, 0x137CE, 0x137D4, 0x2AC5E, 0x15E81, 0x137DF, 0x137E0, 0x2AC64, 0x137DF},
    {0x131E6, 0x1B4EF, 0x131FC, 0x13207, 0x2AC6A, 0x1B4EF, 0x13212, 0x132BA, 0x2AC6E, 0x13212},
    {0x1346F, 0x1347A, 0x13485, 0x1348A, 0x2AC74, 0x1B4F0, 0x134A0, 0x134AB, 0x2AC75, 0x134A0},
    {0x2AC86, 0x2AC91, 0x2AC9C, 0x2ACA7, 0x2ACA8, 0x2ACB3, 0x2ACBE, 0x2ACC4, 0x2ACCF, 0x2ACBE},
    {0x322F4, 0x322FF, 0x3230A, 0x32315, 0x32316, 0x32321, 0x3232C, 0x32337, 0x32342, 0x3232C},
    {0x3234D, 0x32358, 0x32363, 0x3236E, 0x3236F, 0x3237A, 0x32385, 0x32390, 0x3239B, 0x32385},
    {0x13A15, 0x134C1, 0x134CA, 0x13690, 0x2ACD4, 0x1B4F1, 0x134ED, 0x134F8, 0x2ACD8, 0x134ED},
};
// Indexed by the category itself, unlike the impact table; 0 means no crowd sound.
constexpr uint32_t kCrowdTable[AV_SOUND_CATEGORIES] = {0, 0, 0x13468, 0x13469, 0x2AC7B, 0x322E9, 0, 0x88D3};

// Events a struck model is asked for, two per target bit, then the common fallback.
constexpr uint32_t kModelHitEvents[AV_SOUND_TARGET_BITS][2] = {
    {0x301369CE, 0x314AC299}, {0x34BCBF43, 0x33D97C67}, {0x3002959E, 0x314AC299}, {0x32F8E42D, 0x4C0EC2AB},
    {0x3732DB6D, 0x32F8E42D}, {0x33D97C67, 0x34BCBF43}, {0x4C0EC2AB, 0x32F8E42D}, {0x314AC299, 0x301369CE},
    {0x300F55E9, 0x314AC299}, {0x4C0EC2AB, 0x32F8E42D},
};
constexpr uint32_t kModelHitFallback = 0x371374D6;
constexpr uint32_t kModelHitCategory = 3;

constexpr uint32_t kModelSoundEvents[] = {0x300F0AA8, 0xC0933155, 0x9D240AA8, 0x4FA575C2, 0x7F99CF5D, 0x3282286F};

// Footstep events: rows of 20 per surface kind (foot + 2 × gait), surface 12 repeating 2.
// Our own ids, spaced from the two the table starts with.
constexpr uint32_t FootstepId(uint32_t index) {
    // The index is foot + 20 * surface + 2 * gait - 22, so adding 22 back lets division take it
    // apart. Index 25 becomes 47: surface 2, rest 7, hence gait 3 and foot 1.
    const uint32_t surface = (index + 22) / 20;
    const uint32_t rest = (index + 22) % 20;
    const uint32_t gait = rest / 2;
    const uint32_t foot = rest % 2;
    const uint32_t row = surface == 12 ? 2 : surface;
    return 0xD5197425u + foot * 0x8Au + (gait - 1) * 0x115u + (row - 1) * 0x1589u;
}
static_assert(FootstepId(0) == 0xD5197425u && FootstepId(1) == 0xD51974AFu);
// Checks the repeated row at compile time, with gait 3 and foot 0 on surfaces 12 and 2.
static_assert(FootstepId(20 * 12 + 2 * 3 - 22) == FootstepId(20 * 2 + 2 * 3 - 22));

// Gear files by the first matching flag.
constexpr uint32_t kGearFlags[4] = {0x20, 0x2, 0x200, 0x40};
// Rows are the kind; columns pair with kGearFlags, so both tables must keep the same order.
constexpr uint32_t kGearFiles[2][4] = {{0x382FB, 0x38298, 0x382DA, 0x382B9}, {0x382F0, 0x3828D, 0x382CF, 0x382AE}};

constexpr float kWhooshAt = 0.9f;
constexpr float kWhooshLead = 0.22f;
constexpr int32_t kWhooshMinMs = 100;

HSound PlayFile(uint32_t fileId, uint32_t flags, const Coord3f& position, float range) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    return s_ops->play3d(path, flags, position, range);
}

// For sounds nobody touches after the start: callers drop the returned handle.
uint32_t OnItsOwn(uint32_t own) {
    return kSoundOwnsItself | kSoundPositioned | (own ? kSoundOwnAgent : 0);
}
// Leaves out kSoundOwnsItself because the caller goes on using the handle; it must then release it
// or pass it on.
uint32_t Scripted(uint32_t own) {
    return kSoundPositioned | (own ? kSoundOwnAgent : 0);
}

void SetScriptValue(HSound sound, uint32_t key, int32_t value) {
    if (s_ops->setScriptValue)
        s_ops->setScriptValue(sound, key, value);
    else
        SndSetScriptValue(sound, key, value);
}

void Release(HSound sound) {
    if (s_ops->release)
        s_ops->release(sound);
    else
        GameRelease(sound);
}

void ResetRing(float now) {
    s_ring = {};
    s_ring.start = now;
}

// Counts the hit in the 6 s window; the hits now inside it.
uint32_t CountHit() {
    const float now = float(AvTriggerGetClock());
    uint32_t n = 0;
    // Hits lie less than 6 s after start, so after 12 s all buckets are stale and one reset
    // replaces the stepping.
    if (now - s_ring.start >= kQuietRestart) {
        ResetRing(now);
    } else {
        // Whole buckets between the oldest bucket's start and now. Values 0 to 3 fall inside the
        // ring; more means the window has to move.
        n = uint32_t(std::floor((now - s_ring.start) * kBucketInverse));
        if (n >= kBuckets) {
            // Drops just enough old buckets for now to land in the newest. A hit 7 s after start
            // gives n = 4, so one bucket is emptied, start moves on by 1.5 s and the hit goes to
            // offset 3, which is the bucket just emptied.
            for (uint32_t step = 0; step < n - (kBuckets - 1); ++step) {
                s_ring.start += kBucketSeconds;
                s_ring.total -= s_ring.buckets[s_ring.current];
                s_ring.buckets[s_ring.current] = 0;
                s_ring.current = (s_ring.current + 1) % kBuckets;
            }
            n = kBuckets - 1;
        }
    }
    ++s_ring.buckets[(s_ring.current + n) % kBuckets];
    return ++s_ring.total;
}

// One of the mask's set bits, evenly.
uint32_t PickTargetBit(uint32_t mask) {
    // Clearing a random number of low bits, 0 to k - 1, leaves the chosen bit lowest. Mask 0b10110
    // has k = 3; one clear gives 0b10100, and 0b100 is returned. A single bit draws no random
    // number, and an empty mask returns 0.
    const uint32_t k = uint32_t(std::popcount(mask));
    if (k > 1)
        for (uint32_t clears = RandNext() % k; clears; --clears)
            mask &= mask - 1;
    return mask & (0u - mask);
}

// Gives its answer in one of two ways: a name from the model with a return of 0, or a file id with
// the name left null. The caller must set the name to null beforehand, since without a model it is
// never written.
uint32_t ImpactFromStruckModel(HModel struck, uint32_t bitIndex, const char16_t** name) {
    if (struck && bitIndex < AV_SOUND_TARGET_BITS) {
        for (uint32_t eventId : kModelHitEvents[bitIndex])
            if ((*name = AvSoundFromModel(struck, eventId)))
                return 0;
    }
    if (struck && (*name = AvSoundFromModel(struck, kModelHitFallback)))
        return 0;
    // Bit positions past the table yield 0 here, so such a hit is silent unless the model's
    // fallback event had a sound.
    return AvSoundImpactFile(kModelHitCategory, bitIndex);
}

}  // namespace

void AvSoundSetOps(const AvSoundOps* ops) {
    // Keeps the pointer, not a copy, so the table must outlive its use. Its play3d must be set, as
    // that entry is called without a null test.
    s_ops = ops ? ops : &kGameSound;
}

HSound AvSoundPlay3d(const char16_t* name, uint32_t flags, const Coord3f& position, float range) {
    return s_ops->play3d(name, flags, position, range);
}

bool AvSoundIsPlaying(HSound sound) {
    return s_ops->isPlaying ? s_ops->isPlaying(sound) : SndIsPlaying(sound);
}

bool AvSoundSetPosition(HSound sound, const Coord3f& position) {
    return s_ops->setPosition ? s_ops->setPosition(sound, position) : SndSetPosition(sound, position);
}

void AvSoundStop(HSound sound, uint32_t fadeMs) {
    if (s_ops->stop)
        s_ops->stop(sound, fadeMs);
    else
        SndStop(sound, fadeMs);
}

void AvSoundClose(HSound sound) {
    if (s_ops->close)
        s_ops->close(sound);
    else
        HandleClose(sound);
}

HSound AvSoundDuplicate(HSound sound) {
    return s_ops->duplicate ? s_ops->duplicate(sound) : HandleDuplicate(sound);
}

float AvSoundLevel(HSound sound) {
    return s_ops->level ? s_ops->level(sound) : SndGetLevel(sound);
}

uint32_t AvSoundImpactFile(uint32_t category, uint32_t bitIndex) {
    // Category 0 has no row; without this test, category - 1 would wrap.
    if (category < 1 || category >= AV_SOUND_CATEGORIES || bitIndex >= AV_SOUND_TARGET_BITS)
        return 0;
    return kImpactTable[category - 1][bitIndex];
}

uint32_t AvSoundCrowdFile(uint32_t category) {
    return category < AV_SOUND_CATEGORIES ? kCrowdTable[category] : 0;
}

uint32_t AvSoundFootstepEvent(uint32_t index) {
    ASSERT(index < AV_SOUND_FOOTSTEPS);
    return FootstepId(index);
}

void AvSoundInit() {
    ResetRing(float(AvTriggerGetClock()));
}

void AvSoundShutdown() {
    s_ring = {};
    s_reusableFileArray.SetCount(0, 0);
}

const char16_t* AvSoundFromModel(HModel model, uint32_t eventId) {
    // A nested or unfinished use of the scratch array would mix the names of two events.
    ASSERTMSG(!s_reusableFileArray.Count(), "!s_reusableFileArray.Count()");
    ModelGetSequenceSounds(model, eventId, &s_reusableFileArray);
    const uint32_t count = s_reusableFileArray.Count();
    const char16_t* name = nullptr;
    if (count == 1)
        name = s_reusableFileArray[0];
    else if (count > 1)
        name = s_reusableFileArray[RandNext() % count];
    // Sets the count back to 0 for the next call's assertion while keeping the allocation. The
    // array holds pointers, so the name already picked is unaffected.
    s_reusableFileArray.SetCount(s_reusableFileArray.Alloc(), 0);
    return name;
}

void AvSoundPlayModelEvent(HModel model, uint32_t eventIndex, const Coord3f& position, uint32_t own) {
    if (!model || eventIndex >= std::size(kModelSoundEvents))
        return;
    if (const char16_t* name = AvSoundFromModel(model, kModelSoundEvents[eventIndex]))
        s_ops->play3d(name, OnItsOwn(own), position, 0.0f);
}

void AvSoundPlayImpact(HModel struck, uint32_t category, uint32_t targetMask, const Coord3f& position, float range,
                       bool scriptA, bool scriptB, uint32_t own) {
    // Counted before anything can return, so hits that turn out silent also add to the rate.
    const uint32_t total = CountHit();
    if (total > kCrowdAbove) {
        // From the sixteenth hit in the window on, about one in six adds a crowd sound on top of
        // the normal impact. Categories without a crowd file draw no random number.
        if (const uint32_t crowd = AvSoundCrowdFile(category); crowd && RandNext() % 6 == 0)
            PlayFile(crowd, kSoundOwnsItself | kSoundPositioned, position, range);
    }
    ASSERTMSG(targetMask, "targets");
    const uint32_t bitIndex = MathLowBitPos(PickTargetBit(targetMask));
    const char16_t* name = nullptr;
    const uint32_t fileId = category ? AvSoundImpactFile(category, bitIndex) : ImpactFromStruckModel(struck, bitIndex, &name);
    // Declared at this level because name may point into it until play3d is called.
    char16_t path[FILE_ID_PATH_CHARS];
    if (!name && fileId) {
        FileMakeIdPath(fileId, path);
        name = path;
    }
    if (!name)
        return;
    HSound sound = s_ops->play3d(name, Scripted(own), position, range);
    if (scriptA)
        SetScriptValue(sound, AV_SOUND_KEY_IMPACT_A, 1);
    if (scriptB)
        SetScriptValue(sound, AV_SOUND_KEY_IMPACT_B, 1);
    // Has to follow the script values, since the handle is gone afterwards.
    Release(sound);
}

void AvSoundPlayFootstep(HModel model, uint32_t foot, uint32_t gait, uint32_t surface, const Coord3f& position,
                         uint32_t own) {
    ASSERTMSG(surface, "tileType");
    if (!gait)
        gait = 2;
    // The 22 makes surface 1, gait 1, foot 0 the first entry; foot 1, gait 2, surface 1 gives 1 +
    // 20 + 4 - 22 = 3. Combinations past the table play nothing.
    const uint32_t index = foot + 20 * surface + 2 * gait - 22;
    if (index >= AV_SOUND_FOOTSTEPS || !model)
        return;
    if (const char16_t* name = AvSoundFromModel(model, FootstepId(index)))
        s_ops->play3d(name, OnItsOwn(own), position, 0.0f);
}

void AvSoundPlayGear(uint32_t kind, uint32_t gearFlags, const Coord3f& position, uint32_t own) {
    const uint32_t quality = SndGetQuality();
    // The kind test also guards the row index into kGearFiles.
    if (quality < 1 || (quality < 2 && !own) || kind > 1)
        return;
    for (uint32_t i = 0; i < std::size(kGearFlags); ++i) {
        // Table order decides when several flags are set: 0x42 matches 0x2 before 0x40, and just
        // that one file plays.
        if (gearFlags & kGearFlags[i]) {
            PlayFile(kGearFiles[kind][i], OnItsOwn(own), position, 0.0f);
            return;
        }
    }
}

void AvSoundPlayWhoosh(float flightTime, const Coord3f& start, const Coord3f& end, uint32_t own) {
    // The point lies nine tenths of the way from start to end.
    const Coord3f at = {start.x + kWhooshAt * (end.x - start.x), start.y + kWhooshAt * (end.y - start.y),
                        start.z + kWhooshAt * (end.z - start.z)};
    // The lead is taken off the flight time: 1 s gives about 780 ms, while 0.3 s would give about
    // 80 and is raised to 100.
    const int32_t ms = std::max(kWhooshMinMs, MathTruncSaturate<int32_t>((flightTime - kWhooshLead) * 1000.0f));
    HSound sound = PlayFile(AV_SOUND_FILE_WHOOSH, Scripted(own), at, 0.0f);
    SetScriptValue(sound, AV_SOUND_KEY_WHOOSH_MS, ms);
    Release(sound);
}

void AvSoundPlayScriptedHit(uint32_t weaponSoundClass, uint32_t targetMask, uint32_t strength,
                            const Coord3f& position, uint32_t own) {
    HSound sound = PlayFile(AV_SOUND_FILE_SCRIPTED_HIT, Scripted(own), position, 0.0f);
    SetScriptValue(sound, AV_SOUND_KEY_HIT_CLASS, int32_t(weaponSoundClass));
    SetScriptValue(sound, AV_SOUND_KEY_HIT_STRENGTH, int32_t(strength));
    // Takes the highest bit of the mask, not a random one as impacts do: 0b110 gives 2.
    SetScriptValue(sound, AV_SOUND_KEY_HIT_TARGET, int32_t(MathHighBitPos(targetMask)));
    Release(sound);
}

void AvSoundPlayEffect(uint32_t effect, const Coord3f& position, uint32_t own) {
    ASSERTMSG(effect < SOUND_EFFECTS, "effect < SOUND_EFFECTS");
    // The effect number does not choose the file, which holds while SOUND_EFFECTS is 1; a second
    // effect needs a choice here.
    PlayFile(AV_SOUND_FILE_EFFECT0, OnItsOwn(own), position, 0.0f);
}

HSound AvSoundPlayAt(uint32_t fileId, const Coord3f& position, uint32_t own) {
    return PlayFile(fileId, Scripted(own), position, 0.0f);
}
