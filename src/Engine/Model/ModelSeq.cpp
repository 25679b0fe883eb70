#include "Engine/Model/ModelSeq.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Base/Os/Assert.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelAnim.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelKey.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelTrack.h"

namespace {

constexpr uint32_t kNoFallback = 0xFFFFFFFFu;
// Attachment id whose children keep their time when the parent's sequence passes to them.
constexpr uint32_t kKeepTimeAttachId = 36543;
constexpr int32_t kCrossfadeTicks = 20000;
constexpr int32_t kSeamTicks = 10000;

// Fallback ids: looked up by id only, so no order reaches any output.
std::unordered_map<uint32_t, uint32_t>* s_fallback;

CModel* Resolve(HModel model) {
    return ModelFromHandle(model);
}

bool HasRecords(const CModel* m) {
    return !m->m_skel->m_sequences.empty();
}

uint32_t LowerBound(const CMdlSkeleton* s, uint32_t id) {
    const auto& seq = s->m_sequences;
    return uint32_t(std::lower_bound(seq.begin(), seq.end(), id, [](const MdlSequence& r, uint32_t v) { return r.id < v; }) -
                    seq.begin());
}

const MdlSequence* Exact(const CMdlSkeleton* s, uint32_t id) {
    const uint32_t at = LowerBound(s, id);
    return at < s->m_sequences.size() && s->m_sequences[at].id == id ? &s->m_sequences[at] : nullptr;
}

float Envelope(const CModel* m) {
    const float e = float(m->m_blendElapsed), t = float(m->m_blendTime), in = float(m->m_blendRampIn),
                out = float(m->m_blendRampOut);
    if (e < in)
        return 1.0f - (in - e) / in;
    if (e > t - out)
        return 1.0f - (e + out - t) / out;
    return 1.0f;
}

std::u16string Folder(const std::u16string& file) {
    char16_t dir[260];
    PathGetDirectory(dir, file.c_str(), 260);
    return dir;
}

void FireSoundEvents(CModel* m, const ModelPlayer& player, int32_t a, int32_t b) {
    const CMdlSkeleton* s = m->m_skel;
    if (!s->m_soundEventCount || (m->m_flags & MODEL_FLAG_NO_SOUNDS))
        return;
    const uint32_t index = uint32_t(player.sequence - s->m_sequences.data());
    if (index >= s->m_sequences.size())
        return;  // a merged file's record: its events live with that file
    uint32_t lo = 0, hi = s->m_soundEventCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (MdlLoad32(s->m_soundSequences + 4 * mid) < index)
            lo = mid + 1;
        else
            hi = mid;
    }
    const bool archived = ExtractArchiveFileId(s->m_name.c_str(), nullptr) != 0;
    for (uint32_t e = lo; e < s->m_soundEventCount && MdlLoad32(s->m_soundSequences + 4 * e) == index; ++e) {
        const uint8_t* r = s->m_soundEvents + MDL_SOUND_EVENT_BYTES * e;
        const int32_t time = int32_t(MdlLoad32(r));
        if (time >= b)
            break;
        if (time < a)
            continue;
        const uint32_t path = MdlLoad32(r + 4);
        ASSERTMSG(path < s->m_soundNames.size(), "pathIndex<m_skel->m_soundPathCount");
        const std::u16string& name = s->m_soundNames[path];
        char16_t full[260];
        StrCopy(full, name.c_str(), 260);
        if (!archived && PathIsRelative(name.c_str())) {
            const std::u16string dir = Folder(s->m_name);
            if (!dir.empty())
                PathCombine(full, dir.c_str(), name.c_str(), 260);
        }
        int16_t offset[3];
        std::memcpy(offset, r + 12, 6);
        const Coord3f local = {float(offset[0]), float(offset[1]), float(offset[2])};
        float range;
        std::memcpy(&range, r + 8, 4);
        const uint32_t flags = (m->m_flags & MODEL_FLAG_EVENT_SOUND_FLAG) ? 0x2801 : 0x801;
        HSound sound = ModelSoundOpsGet()->play3d(full, flags, ModelPlaceOffset(m, local), range);
        m->m_sounds.push_back({sound, local});
        for (const auto& [key, value] : m->m_soundValues)
            ModelSoundOpsGet()->setScriptValue(sound, key, value);
        m->m_flags |= MODEL_FLAG_LIVE_SOUNDS;
    }
}

void SpawnEventModel(CModel* m, int32_t time, const uint8_t* pair);

void FireSpawnEvents(CModel* m, const ModelPlayer& player, int32_t a, int32_t b) {
    const CMdlSkeleton* s = ModelSeqSource(m, player.sequence);
    if (!s || !s->m_spawnCount)
        return;
    std::vector<int32_t> times(s->m_spawnCount);
    std::memcpy(times.data(), s->m_spawnTimes, 4 * times.size());
    uint32_t i = times.size() > 1 ? ModelKeyLowerIndex(times.data(), s->m_spawnCount, a) : 0;
    for (; i < s->m_spawnCount; ++i) {
        const int32_t t = times[i];
        if (t >= b)
            break;
        if (t >= a)
            SpawnEventModel(m, t, s->m_spawnEvents + 8 * i);
    }
}

void FireEvents(CModel* m, const ModelPlayer& p, int32_t oldTime, int32_t newTime) {
    const int32_t start = p.sequence->start;
    FireSoundEvents(m, p, oldTime - start, newTime - start);
    FireSpawnEvents(m, p, oldTime, newTime);
}

bool AdvancePlayer(CModel* m, ModelPlayer* p, int32_t ticks) {
    const MdlSequence& s = *p->sequence;
    if (p->flags & MODEL_PLAY_FROZEN)
        return s.start != s.end;
    const int32_t old = p->time;
    const int32_t now = old + ticks;
    p->time = now;
    if (s.start <= now && now < s.end) {
        FireEvents(m, *p, old, now);
        return true;
    }
    if (s.end == s.start)
        return false;
    if (p->flags & MODEL_PLAY_ONCE) {
        p->time = s.end;
        if (old >= s.end)
            return false;
        FireEvents(m, *p, old, s.end);
        return true;
    }
    const int32_t loop = s.start + s.loopStart;
    const int32_t span = s.end - loop;
    if (span > 0) {
        if (now > s.end)
            p->time = loop + (now - loop) % span;
        if (now < loop)
            p->time = s.end - (s.end - now) % span;
    }
    FireEvents(m, *p, old, s.end);
    FireEvents(m, *p, loop, p->time);
    return true;
}

void PassSequenceToLinks(CModel* m, uint32_t id) {
    if (!m->m_linkCount)
        return;
    for (ModelAttachState& state : m->m_actionPoints) {
        if (!state.children)
            continue;
        for (CModel* child : *state.children) {
            if (!(child->m_flags & MODEL_FLAG_PARENT_SEQUENCES) || !HasRecords(child))
                continue;
            const bool keepTime = state.attachId == kKeepTimeAttachId || (child->m_flags & MODEL_FLAG_ONE_SHOT_LINK);
            const uint32_t keep = keepTime ? uint32_t(MODEL_PLAY_KEEP_TIME) : 0u;
            ModelSeqPlay(child, ModelSeqFind(child, id), child->m_playFlags | keep);
        }
    }
}

// The spawn chain a model made now would carry, or false when the file may not spawn.
bool SpawnAllowed(const CModel* m, const std::u16string& name) {
    if (m->m_spawnChain.size() + 1 >= MODEL_SPAWN_DEPTH || name == m->m_skel->m_name ||
        std::find(m->m_spawnChain.begin(), m->m_spawnChain.end(), name) != m->m_spawnChain.end()) {
        FileDisplayName display;
        FileDisplayNameInit(&display, name.c_str());
        LogMsg(LOG_TYPE_ERROR, u"Model: spawn of '%s' refused", display.text);
        return false;
    }
    return true;
}

void SpawnEventModel(CModel* m, int32_t time, const uint8_t* pair) {
    if (MdlLoad32(pair) != 0)
        return;
    const CMdlSkeleton* s = m->m_skel;
    const uint32_t index = MdlLoad32(pair + 4);
    if (index >= s->m_spawnNames.size())
        return;
    const std::u16string& name = s->m_spawnNames[index];
    char16_t path[260];
    StrCopy(path, name.c_str(), 260);
    if (!ExtractArchiveFileId(s->m_name.c_str(), nullptr)) {
        // A plain-path model names its spawns inside its own folder.
        if (!PathIsRelative(name.c_str()) || !PathFromStringInDir(path, name.c_str(), Folder(s->m_name).c_str(), 260)) {
            FileDisplayName display;
            FileDisplayNameInit(&display, name.c_str());
            LogMsg(LOG_TYPE_ERROR, u"Model: spawn of '%s' refused", display.text);
            return;
        }
    } else if (!ExtractArchiveFileId(name.c_str(), nullptr)) {
        FileDisplayName display;
        FileDisplayNameInit(&display, name.c_str());
        LogMsg(LOG_TYPE_ERROR, u"Model: spawn of '%s' refused", display.text);
        return;
    }
    if (!SpawnAllowed(m, path))
        return;
    std::vector<std::u16string> chain = m->m_spawnChain;
    chain.push_back(m->m_skel->m_name);
    HModel spawned = ModelCreateSpawned(path, std::move(chain));
    if (const uint32_t linkPoint = ModelGetLinkPoint(spawned))
        ModelLinkAttach(m, linkPoint, ModelFromHandle(spawned), time != MODEL_SPAWN_AT_BUILD ? 1 : 0);
    HandleClose(spawned);
}

// The first record of id's run (fatal when the run is empty past the records), or null.
const MdlSequence* FirstOfRange(CModel* m, uint32_t id) {
    const uint32_t at = LowerBound(m->m_skel, id);
    if (at >= m->m_skel->m_sequences.size() || m->m_skel->m_sequences[at].id != id)
        return nullptr;
    return &m->m_skel->m_sequences[at];
}

const char16_t* DisplayName(const CMdlSkeleton* s, FileDisplayName* display) {
    FileDisplayNameInit(display, s->m_name.c_str());
    return display->text;
}

void StartDeformer(CModel* m, const MdlSequence* record, uint32_t variant, float weight, uint32_t flags) {
    weight = std::isnan(weight) ? 0.0f : std::clamp(weight, 0.0f, 1.0f);
    bool found = false;
    for (ModelDeformer& d : m->m_deformers)
        if (d.player.sequence == record) {
            d.player.flags = flags;
            if (!(flags & MODEL_PLAY_KEEP_TIME))
                d.player.time = record->start;
            found = true;
        }
    if (found) {
        m->m_flags |= MODEL_FLAG_POSE_DIRTY;
        return;
    }
    const CMdlSkeleton* source = ModelSeqSource(m, record);
    const auto& defs = source->m_deformers;
    auto key = [](const uint8_t* d) { return std::pair(MdlLoad32(d + 4), MdlLoad32(d + 8)); };
    auto it = std::lower_bound(defs.begin(), defs.end(), std::pair(record->id, variant),
                               [&](const uint8_t* d, const std::pair<uint32_t, uint32_t>& v) { return key(d) < v; });
    if (it == defs.end() || MdlLoad32(*it + 4) != record->id) {
        FileDisplayName display;
        LogMsg(LOG_TYPE_DEBUG, u"model %s has no deformers for sequence 0x%x:%d", DisplayName(source, &display),
               record->id, variant);
        return;
    }
    const uint32_t k = MdlLoad32(*it + 12);
    for (uint32_t n = 0; n < k; ++n) {
        const uint32_t node = MdlLoad32(*it + 16 + 4 * n) - 1;
        if (node >= m->m_skel->m_nodes.size())
            continue;  // a node the skeleton lacks poses nothing
        m->m_deformers.push_back({{flags, record->start, record}, node, weight});
    }
    std::stable_sort(m->m_deformers.begin(), m->m_deformers.end(),
                     [](const ModelDeformer& a, const ModelDeformer& b) { return a.node < b.node; });
    m->m_flags |= MODEL_FLAG_POSE_DIRTY;
}

}  // namespace

const CMdlSkeleton* ModelSeqSource(const CModel* m, const MdlSequence* record) {
    if (!record || !record->skelIndex)
        return m->m_skel;
    const auto& lineage = m->m_skel->m_lineage;
    return record->skelIndex <= lineage.size() ? lineage[record->skelIndex - 1] : nullptr;
}

const MdlSequence* ModelSeqFind(const CModel* m, uint32_t id) {
    const CMdlSkeleton* s = m->m_skel;
    if (s->m_sequences.empty())
        return nullptr;
    if (const MdlSequence* r = Exact(s, id))
        return r;
    if (s_fallback) {
        auto it = s_fallback->find(id);
        if (it != s_fallback->end() && it->second != kNoFallback)
            if (const MdlSequence* r = Exact(s, it->second))
                return r;
    }
    return &s->m_sequences[0];
}

void ModelSeqPlay(CModel* m, const MdlSequence* record, uint32_t flags) {
    if (!record)
        return;
    if ((flags & MODEL_PLAY_KEEP_TIME) && record == m->m_curSequence) {
        m->m_playFlags = flags;
        m->m_flags |= MODEL_FLAG_POSE_DIRTY;
        return;
    }
    if (flags & MODEL_PLAY_CUT) {
        m->m_flags &= ~MODEL_FLAG_OVERLAY_BLEND;
        m->m_blendTime = 0;
        m->m_blendRatio = 0.0f;
        m->m_blendElapsed = 0;
    } else if (m->m_flags & MODEL_FLAG_OVERLAY_BLEND) {
        const float b = Envelope(m) * m->m_blendRatio;
        if (b < 0.5f) {
            // The old main sequence fades out from its present weight over the new time.
            m->m_blend = {m->m_playFlags, m->m_playTime, m->m_curSequence};
            m->m_blendRatio = 1.0f - b;
            m->m_blendTime = MathTruncSaturate<int32_t>(b * 0.2f * float(MODEL_TICKS_PER_SECOND));
            m->m_blendRampIn = 0;
            m->m_blendRampOut = m->m_blendTime;
            m->m_blendElapsed = 0;
        }
    } else {
        const float b = m->m_blendElapsed < m->m_blendTime ? Envelope(m) * m->m_blendRatio : 0.0f;
        if (b < 0.5f) {
            m->m_blend = {m->m_playFlags, m->m_playTime, m->m_curSequence};
            m->m_blendTime = kCrossfadeTicks;
            m->m_blendRampIn = 0;
            m->m_blendRampOut = kCrossfadeTicks;
            m->m_blendRatio = 1.0f;
            m->m_blendElapsed = 0;
        }
    }
    m->m_playFlags = flags;
    m->m_curSequence = record;
    m->m_playTime = (flags & MODEL_PLAY_FROM_END) ? record->end : record->start;
    m->m_flags |= MODEL_FLAG_POSE_DIRTY;
    PassSequenceToLinks(m, record->id);
}

void ModelSeqPlayId(CModel* m, uint32_t id, uint32_t flags) {
    if (HasRecords(m))
        ModelSeqPlay(m, ModelSeqFind(m, id), flags);
}

float ModelSeqAdvance(CModel* m, int32_t ticks) {
    if (!m->m_curSequence)
        return 0.0f;
    ModelPlayer main{m->m_playFlags, m->m_playTime, m->m_curSequence};
    const bool changed = AdvancePlayer(m, &main, ticks);
    m->m_playTime = main.time;
    if (changed)
        m->m_flags |= MODEL_FLAG_POSE_DIRTY;
    float x = 0.0f;
    bool blending = false;
    if (m->m_flags & MODEL_FLAG_OVERLAY_BLEND) {
        m->m_blendElapsed += ticks;
        if (m->m_blendElapsed > 0 && m->m_blendElapsed < m->m_blendTime) {
            x = Envelope(m) * m->m_blendRatio;
            if (AdvancePlayer(m, &m->m_blend, ticks))
                m->m_flags |= MODEL_FLAG_POSE_DIRTY;
            blending = true;
        } else {
            m->m_flags &= ~MODEL_FLAG_OVERLAY_BLEND;
            m->m_blendElapsed = 0;
            m->m_blendTime = 0;
        }
    }
    if (!blending && m->m_blendTime) {
        m->m_blendElapsed += ticks;
        if (m->m_blendElapsed > 0 && m->m_blendElapsed < m->m_blendTime) {
            x = Envelope(m) * m->m_blendRatio;
            if (AdvancePlayer(m, &m->m_blend, ticks))
                m->m_flags |= MODEL_FLAG_POSE_DIRTY;
            blending = true;
        } else {
            m->m_blendTime = 0;
            m->m_blendElapsed = 0;
        }
    }
    const MdlSequence& s = *m->m_curSequence;
    if (!blending && !(m->m_playFlags & (MODEL_PLAY_CUT | MODEL_PLAY_ONCE)) && s.loopStart == 0 &&
        int64_t(s.end) - s.start > 2 * kSeamTicks) {
        // Near the seam of a long loop, blend toward the pose on the other side of it.
        const int32_t d = m->m_playTime - s.start, e = s.end - m->m_playTime;
        if (d < kSeamTicks) {
            m->m_blend = {m->m_playFlags, s.end, m->m_curSequence};
            m->m_blendRatio = 0.0f;
            x = 0.5f - float(d) / float(2 * kSeamTicks);
        } else if (e < kSeamTicks) {
            m->m_blend = {m->m_playFlags, s.start, m->m_curSequence};
            m->m_blendRatio = 0.0f;
            x = 0.5f - float(e) / float(2 * kSeamTicks);
        }
    }
    for (size_t i = 0; i < m->m_deformers.size();) {
        if (AdvancePlayer(m, &m->m_deformers[i].player, ticks)) {
            m->m_flags |= MODEL_FLAG_POSE_DIRTY;
            ++i;
        } else {
            m->m_deformers.erase(m->m_deformers.begin() + ptrdiff_t(i));
        }
    }
    return x;
}

void ModelSeqSpawnAtBuild(CModel* m) {
    const CMdlSkeleton* s = m->m_skel;
    for (uint32_t i = s->m_spawnCount; i-- > 0;)
        if (int32_t(MdlLoad32(s->m_spawnTimes + 4 * i)) == MODEL_SPAWN_AT_BUILD) {
            SpawnEventModel(m, MODEL_SPAWN_AT_BUILD, s->m_spawnEvents + 8 * i);
            return;
        }
}

void ModelPlaySequenceId(HModel model, uint32_t id, uint32_t flags) {
    ModelSeqPlayId(Resolve(model), id, flags);
}

void ModelPlaySequenceIndex(HModel model, uint32_t index, uint32_t flags) {
    CModel* m = Resolve(model);
    if (!HasRecords(m))
        return;
    ASSERTMSG(index < m->m_skel->m_sequences.size(), "seqIndex < m_skel->m_seqCount");
    ModelSeqPlay(m, &m->m_skel->m_sequences[index], flags);
}

void ModelBlendSequence(HModel model, uint32_t index, float startSeconds, float blendSeconds, float rampInSeconds,
                        float rampOutSeconds, float ratio) {
    CModel* m = Resolve(model);
    ASSERTMSG(ratio > 0 && ratio <= 1.0f, "blendRatio > 0 && blendRatio <= 1.0f");
    const int32_t t = ModelSecondsToTicks(blendSeconds), in = ModelSecondsToTicks(rampInSeconds),
                  out = ModelSecondsToTicks(rampOutSeconds), start = ModelSecondsToTicks(startSeconds);
    if (!HasRecords(m))
        return;
    ASSERTMSG(int64_t(in) + out <= t, "rampInTime+rampOutTime<=blendTime");
    if (m->m_flags & MODEL_FLAG_OVERLAY_BLEND)
        return;
    ASSERTMSG(index < m->m_skel->m_sequences.size(), "seqIndex < m_skel->m_seqCount");
    const MdlSequence* record = &m->m_skel->m_sequences[index];
    m->m_flags |= MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_OVERLAY_BLEND;
    m->m_blendTime = t;
    m->m_blendRampIn = in;
    m->m_blendRampOut = out;
    m->m_blendRatio = ratio;
    m->m_blendElapsed = 0;
    m->m_blend = {0, int32_t(std::min(int64_t(record->start) + start, int64_t(record->end))), record};
    PassSequenceToLinks(m, record->id);
}

void ModelStartDeformer(HModel model, uint32_t id, float weight, uint32_t flags) {
    CModel* m = Resolve(model);
    if (!HasRecords(m))
        return;
    if (const MdlSequence* record = FirstOfRange(m, id)) {
        StartDeformer(m, record, 0, weight, flags);
        return;
    }
    FileDisplayName display;
    LogMsg(LOG_TYPE_DEBUG, u"model %s has no deformers for sequence 0x%x", DisplayName(m->m_skel, &display), id);
}

void ModelSeekDeformer(HModel model, uint32_t id, float fraction) {
    CModel* m = Resolve(model);
    const MdlSequence* record = HasRecords(m) ? FirstOfRange(m, id) : nullptr;
    if (!record)
        return;
    fraction = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    const int32_t time = record->start + MathTruncSaturate<int32_t>(fraction * float(record->end - record->start));
    for (ModelDeformer& d : m->m_deformers)
        if (d.player.sequence == record)
            d.player.time = time;
    m->m_flags |= MODEL_FLAG_POSE_DIRTY;
}

void ModelStopDeformer(HModel model, uint32_t id) {
    CModel* m = Resolve(model);
    const MdlSequence* record = HasRecords(m) ? FirstOfRange(m, id) : nullptr;
    if (!record)
        return;
    std::erase_if(m->m_deformers, [record](const ModelDeformer& d) { return d.player.sequence == record; });
    m->m_flags |= MODEL_FLAG_POSE_DIRTY;
}

void ModelGetSequenceRange(HModel model, uint32_t id, uint32_t* seqCount, uint32_t* seqStartIndex) {
    ASSERTMSG(seqCount, "seqCount");
    ASSERTMSG(seqStartIndex, "seqStartIndex");
    const CMdlSkeleton* s = Resolve(model)->m_skel;
    uint32_t at = LowerBound(s, id), n = 0;
    while (at + n < s->m_sequences.size() && s->m_sequences[at + n].id == id)
        ++n;
    *seqStartIndex = at;
    *seqCount = n;
}

void ModelQuerySequence(HModel model, uint32_t index, ModelSequenceInfo* data) {
    ASSERTMSG(data, "data");
    const CMdlSkeleton* s = Resolve(model)->m_skel;
    if (s->m_sequences.empty()) {
        *data = {0, 0.0f, 0.0f};
        return;
    }
    if (index >= s->m_sequences.size()) {
        FileDisplayName display;
        LogMsg(LOG_TYPE_ERROR, u"Attempt to query invalid sequence %d on model %s", index, DisplayName(s, &display));
        index = 0;
    }
    const MdlSequence& r = s->m_sequences[index];
    *data = {r.id, float(r.end - r.start) * 0.00001f, r.value};
}

const MdlSeqEvent* ModelGetSequenceEvents(HModel model, uint32_t index, uint32_t* count) {
    ASSERTMSG(count, "count");
    const CMdlSkeleton* s = Resolve(model)->m_skel;
    if (index >= s->m_sequences.size() || !s->m_sequences[index].eventCount) {
        *count = 0;
        return nullptr;
    }
    *count = s->m_sequences[index].eventCount;
    return &s->m_seqEvents[s->m_sequences[index].firstEvent];
}

void ModelGetSequenceIds(HModel model, TArray<uint32_t>* sequenceArray) {
    ASSERTMSG(sequenceArray, "sequenceArray");
    for (const MdlSequence& r : Resolve(model)->m_skel->m_sequences)
        sequenceArray->Append(r.id);
}

void ModelSetSequenceFallbacks(uint32_t count, const uint32_t (*pairs)[2]) {
    ASSERTMSG(!s_fallback, "!s_fallback");
    s_fallback = new std::unordered_map<uint32_t, uint32_t>(8);
    for (uint32_t i = 0; i < count; ++i)
        (*s_fallback)[pairs[i][0]] = pairs[i][1];
}

void ModelSeqShutdown() {
    delete s_fallback;
    s_fallback = nullptr;
}
