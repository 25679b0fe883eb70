/*
 * Turns the levels of nearby characters into an intensity and moves the sound module's music
 * between peace and battle by it. The per-frame update samples, settles the battle flag, then
 * changes the music only from the state being left, so it does not override other states. Cues are
 * records in a fixed pool, whose indices move between a free list and one queue per category.
 * Everything shares s_music, and AvMusicInit must fill the free list before a cue can be taken.
 */
#include "AgentView/AvMusic.h"

#include <deque>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvCharQuery.h"
#include "AgentView/AvManager.h"
#include "Base/Os/Assert.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndMusic.h"

namespace {

constexpr uint32_t kPartyMask = 0x1F981;
constexpr uint32_t kFoeMask = 0x1F808;
constexpr float kFoeReach = 2400.0f;
constexpr float kFoeNear = 1200.0f;
constexpr uint32_t kBossThreat = 4;
constexpr uint32_t kFarDivisor = 3;
constexpr float kSampleSeconds = 1.0f;
constexpr float kFightMemory = 30.0f;
constexpr float kCalmSeconds = 5.0f;
constexpr float kBattleFrom = 0.5f;
constexpr float kCalmAt = 0.1f;
constexpr float kCallbackCalmAt = 0.2f;
constexpr float kIntenseAbove = 1.5f;
constexpr int32_t kStatePeace = 0;
constexpr int32_t kStateBattle = 2;
// Seven categories of four cues each, so the pool covers every queue being full.
constexpr uint32_t kCueRecords = 28;
constexpr float kCueSeconds = 12.0f;
constexpr float kCueReach = 1800.0f;

struct CueRecord {
    uint32_t key;
    uint32_t category;
    float expiry;
};

struct MusicState {
    float intensity = 0.0f;
    bool battle = false;
    bool boss = false;
    // Starts at the limit, so no fight counts as recent until one is noted.
    float sinceFight = kFightMemory;
    float sampleTimer = 0.0f;
    float cueClock = 0.0f;
    CueRecord records[kCueRecords] = {};
    std::vector<uint32_t> freeRecords;
    std::deque<uint32_t> categories[AV_MUSIC_CATEGORIES];
    std::vector<uint32_t> agentIds;
};
MusicState s_music;

// Tracks 0 to 21 select state 4; track 22 selects state 0, the peace state.
constexpr int32_t kTrackStates[AV_MUSIC_TRACKS] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                                   4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0};

int CueCategory(uint32_t eventHash) {
    switch (eventHash) {
        case 0x363540B9: return 0;
        case 0x303BDCAA: return 1;
        case 0x31939CBB:
        case 0x43394F1D: return 2;
        case 0x36B83630: return 3;
        case 0x31D95054: return 4;
        case 0xBD7C136B: return 5;
        case 0x9D210D0E: return 6;
        default: return -1;
    }
}

bool CueStates() {
    const int32_t state = SndGetMusicState();
    return state == 1 || state == 3;
}

// The index is read before the erase, which invalidates the deque's iterators. Callers must stop
// or start again from begin().
void FreeCue(std::deque<uint32_t>& list, std::deque<uint32_t>::iterator at) {
    s_music.freeRecords.push_back(*at);
    list.erase(at);
}

void DropAllCues() {
    for (auto& list : s_music.categories)
        while (!list.empty())
            FreeCue(list, list.begin());
}

// The character views the mask passes, with their presented level.
template <class Fn>
void EachChar(uint32_t mask, Fn fn) {
    // The id list is shared scratch, so fn must not call EachChar itself: that would change the
    // list being walked.
    s_music.agentIds.clear();
    ManagerEnumKind(mask, &s_music.agentIds);
    for (uint32_t agentId : s_music.agentIds)
        if (auto* view = dynamic_cast<IAgentView::CViewChar*>(ManagerFindAgent(agentId)))
            fn(view, uint32_t(view->m_dataVisible.level));
}

void Sample() {
    uint32_t party = 0;
    EachChar(kPartyMask, [&](IAgentView::CViewChar* view, uint32_t level) {
        if (view->m_state2 & AV_CHAR_COUNTED)
            party += level;
    });
    // Keeps the divisor at 1 or more, so a party with no counted levels does not divide by zero.
    if (party < 2)
        party = 1;
    uint32_t threat = 0;
    s_music.boss = false;
    EachChar(kFoeMask, [&](IAgentView::CViewChar* view, uint32_t level) {
        const float distance = AvCameraDistance(view->m_pos);
        if (distance > kFoeReach)
            return;
        // The factor is applied before the integer division. A level 20 foe at 1500 adds 20 / 3 =
        // 6, or 80 / 3 = 26 with the glow bit; at 1000 the glowing one adds 80, which against
        // party levels of 40 gives an intensity of 2.0.
        if (view->m_state2 & AV_CHAR_GLOW) {
            level *= kBossThreat;
            s_music.boss = true;
        }
        if (distance > kFoeNear)
            level /= kFarDivisor;
        threat += level;
    });
    s_music.intensity = float(threat) / float(party);
}

// Ends battle music at a higher intensity than the update does, 0.2 against 0.1, and without its 5
// second wait. The update then finds the state already changed and leaves the boss and intense
// values alone.
void OnSoundCallback(void*) {
    if (s_music.battle && SndGetMusicState() == kStateBattle && s_music.intensity <= kCallbackCalmAt) {
        s_music.battle = false;
        SndSetMusicState(kStatePeace, 0);
    }
}

}  // namespace

void AvMusicInit() {
    s_music = {};
    // Pushed in descending order, so the first record taken from the back is 0.
    for (uint32_t i = kCueRecords; i-- > 0;)
        s_music.freeRecords.push_back(i);
    s_music.agentIds.reserve(64);
    SndRegisterCallback(OnSoundCallback, AV_MUSIC_CALLBACK_KEY, nullptr);
}

void AvMusicShutdown() {
    SndUnregisterCallback(AV_MUSIC_CALLBACK_KEY);
    s_music = {};
}

void AvMusicUpdate(float elapsed) {
    s_music.sampleTimer += elapsed;
    // In mode 0 the sample timer keeps running, so the first update after a longer stay there
    // samples at once.
    if (AvQueryMapMode() == 0) {
        s_music.intensity = 0.0f;
    } else if (s_music.sampleTimer >= kSampleSeconds) {
        s_music.sampleTimer = 0.0f;
        Sample();
    }
    s_music.sinceFight += elapsed;

    const bool alerted = ManagerIsAlert();
    // The start and end thresholds differ to stop flickering: an intensity of 0.3 neither starts a
    // battle nor ends one. Losing the alert ends it only once the last fight is 30 seconds old.
    if (!s_music.battle) {
        s_music.battle = alerted && s_music.sinceFight < kFightMemory && s_music.intensity >= kBattleFrom;
    } else if ((!alerted && s_music.sinceFight >= kFightMemory) ||
               (s_music.intensity <= kCalmAt && s_music.sinceFight >= kCalmSeconds)) {
        s_music.battle = false;
    }

    const int32_t state = SndGetMusicState();
    if (s_music.battle && state == kStatePeace) {
        SndSetValue(AV_MUSIC_VALUE_BOSS, 0);
        SndSetValue(AV_MUSIC_VALUE_INTENSE, 0);
        SndSetMusicState(kStateBattle, 0);
    } else if (!s_music.battle && state == kStateBattle) {
        // Both values describe the fight being left, and are written before the state changes so
        // they are in place when it does.
        SndSetValue(AV_MUSIC_VALUE_BOSS, s_music.boss ? 1 : 0);
        SndSetValue(AV_MUSIC_VALUE_INTENSE, s_music.intensity > kIntenseAbove ? 1 : 0);
        SndSetMusicState(kStatePeace, 0);
    }
    // Written only when it differs: an absent value reads 0, so a quiet game adds none.
    if (SndGetValue(AV_MUSIC_VALUE_BATTLE) != int32_t(s_music.battle))
        SndSetValue(AV_MUSIC_VALUE_BATTLE, s_music.battle ? 1 : 0);

    if (!CueStates()) {
        DropAllCues();
        return;
    }
    s_music.cueClock += elapsed;
    // Each cue lives equally long and joins at the back, so the front expires first and the loop
    // can stop at the first live one.
    for (auto& list : s_music.categories)
        while (!list.empty() && s_music.records[list.front()].expiry <= s_music.cueClock)
            FreeCue(list, list.begin());
}

void AvMusicNoteFight() {
    s_music.sinceFight = 0.0f;
}

void AvMusicPlayTrack(uint32_t track) {
    if (track < AV_MUSIC_TRACKS)
        SndSetMusicState(kTrackStates[track], int32_t(track));
}

void AvMusicCue(uint32_t key, const Coord3f& position, uint32_t eventHash) {
    if (!CueStates())
        return;
    const int category = CueCategory(eventHash);
    const float point[3] = {position.x, position.y, position.z};
    if (category < 0 || AvCameraDistance(point) > kCueReach)
        return;
    auto& list = s_music.categories[category];
    // Makes room by dropping the oldest cue. With no queue above four, a record is free for the
    // assertion below.
    if (list.size() >= AV_MUSIC_CUES_PER_CATEGORY)
        FreeCue(list, list.begin());
    // Cancels the key's earlier cue in whichever category holds it, so a key has one live cue at
    // most.
    AvMusicCancelCue(key);
    ASSERT(!s_music.freeRecords.empty());
    const uint32_t record = s_music.freeRecords.back();
    s_music.freeRecords.pop_back();
    s_music.records[record] = {key, uint32_t(category), s_music.cueClock + kCueSeconds};
    list.push_back(record);
}

void AvMusicCancelCue(uint32_t key) {
    for (auto& list : s_music.categories)
        for (auto it = list.begin(); it != list.end(); ++it)
            if (s_music.records[*it].key == key) {
                // The iterator is invalid after this, so the search must end here; keys are
                // unique, so nothing is missed.
                FreeCue(list, it);
                return;
            }
}

void AvMusicGetCues(uint32_t category, std::vector<uint32_t>* keys) {
    keys->clear();
    if (category < AV_MUSIC_CATEGORIES)
        for (uint32_t record : s_music.categories[category])
            keys->push_back(s_music.records[record].key);
}
