// The cinematic script: parsing the statement stream, the tracks, the three camera curves
// with their easing and turn direction, the timed actions and their repeats.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cinematic/CiCliScript.h"

namespace {

// Angles and fields of view are held in radians; the stream gives them in whole degrees and
// Angle() converts them.
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
// A field of view outside these two bounds is not clamped to the nearer one: AdvanceFov replaces
// it with CINE_BASE_FOV.
constexpr float kFovLow = 0.5235988f;   // 30 degrees
constexpr float kFovHigh = 3.1415927f;  // 180 degrees
// Actions one script may schedule, repeats included: two repeats of one group double
// each round, so without a cap a short script would grow without end.
constexpr uint32_t CINE_ACTIONS_MAX = 65536;
// Parse drops a statement 13 whose category reaches this count, which is what lets Run index its
// kTypes table without a check.
constexpr uint32_t CINE_SOUND_CATEGORIES = 4;
constexpr uint32_t CINE_CAPTION_TEXT = 754;
// Used for the captions of statements 40 and 41, which carry no duration; statement 34 brings its
// own.
constexpr uint32_t CINE_CAPTION_MS = 10000;

// Operand targets: where a value goes in the statement record and how it is converted.
enum Target : uint8_t {
    T_TRACK = 1,
    T_TIME = 2,
    T_A_FLOAT = 7,    // the integer as float
    T_B_ANGLE16 = 8,  // angle from a signed 16-bit value
    T_C_ANGLE8 = 9,
    T_D = 10,
    T_A_ANGLE8 = 11,
    T_B = 12,
    T_A = 14,
    T_C = 15,
    T_B_SFLOAT = 20,  // the signed integer as float
    T_C_SFLOAT = 21,
    T_D_SFLOAT = 22,
    T_GROUP = 23,  // only when the format flag is set
};
enum Type : uint8_t { V8, V16, V32, VTEXT };

struct Operand {
    Target target;
    Type type;
};
// One statement's layout. The operands are listed in the order they stand in the stream, and only
// the first count slots are read.
struct Definition {
    uint8_t code;
    bool prefixed;  // group, track and time first
    uint8_t count;
    Operand operands[5];
};

// The defined statements (the others are outside the format).
constexpr Definition kDefinitions[] = {
    {1, true, 1, {{T_A, V32}}},
    {8, false, 4, {{T_A, V8}, {T_B_SFLOAT, V32}, {T_C_SFLOAT, V32}, {T_D_SFLOAT, V32}}},
    {9, false, 3, {{T_A, V8}, {T_B_SFLOAT, V32}, {T_C_SFLOAT, V32}}},
    {10, true, 1, {{T_A, V16}}},
    {11, true, 1, {{T_A, V16}}},
    {12, true, 2, {{T_A, V16}, {T_B, V8}}},
    {13, true, 3, {{T_A, V8}, {T_B, V8}, {T_C, V16}}},
    {14, true, 2, {{T_A, V32}, {T_B, V8}}},
    {15, true, 3, {{T_A, V32}, {T_B, V32}, {T_C, V8}}},
    {16, true, 2, {{T_A, V32}, {T_B, V8}}},
    {17, true, 3, {{T_A, V32}, {T_B, V32}, {T_C, V8}}},
    {18, true, 2, {{T_A, V32}, {T_B, V8}}},
    {19, true, 3, {{T_A, V32}, {T_B, V32}, {T_C, V8}}},
    {20, true, 3, {{T_A, V16}, {T_B, V16}, {T_C, V16}}},
    {21, true, 2, {{T_A, V8}, {T_B, V32}}},
    {22, true, 3, {{T_A, V8}, {T_B, V8}, {T_C, V32}}},
    {23, true, 4, {{T_A_FLOAT, V16}, {T_B_ANGLE16, V16}, {T_C_ANGLE8, V8}, {T_D, V8}}},
    {24, true, 1, {{T_D, V8}}},
    {25, true, 2, {{T_A_ANGLE8, V8}, {T_B, V8}}},
    {26, true, 1, {{T_B, V8}}},
    {27, true, 1, {{T_A, V32}}},
    {28, true, 0, {}},
    {29, true, 2, {{T_A, V8}, {T_B, V8}}},
    {30, true, 2, {{T_A, V8}, {T_B, V8}}},
    {31, true, 3, {{T_A, V8}, {T_B, V8}, {T_C, V8}}},
    {32, true, 1, {{T_B, V8}}},
    {33, true, 1, {{T_A, V8}}},
    {34, true, 2, {{T_A, VTEXT}, {T_B, V8}}},
    {37, true, 3, {{T_A, V32}, {T_B, V8}, {T_C, V16}}},
    {40, true, 2, {{T_A, V32}, {T_B, VTEXT}}},
    {41, true, 3, {{T_A, V32}, {T_B, VTEXT}, {T_C, VTEXT}}},
    {44, true, 2, {{T_A, V32}, {T_B, V8}}},
    {50, true, 2, {{T_A, V32}, {T_B, V32}}},
    {51, true, 2, {{T_A, V32}, {T_B, V32}}},
    {52, true, 3, {{T_A, V32}, {T_B, V32}, {T_C, V32}}},
    {53, true, 3, {{T_A, V32}, {T_B, V32}, {T_C, V32}}},
    {54, true, 1, {{T_A, V32}}},
    {55, true, 2, {{T_A, V32}, {T_B, V32}}},
    {56, true, 2, {{T_A, V32}, {T_B, V32}}},
    {57, true, 3, {{T_A, V32}, {T_B, V32}, {T_C, V8}}},
    {58, true, 2, {{T_A, V32}, {T_B, V32}}},
    {76, true, 3, {{T_A, VTEXT}, {T_B, VTEXT}, {T_C, V16}}},
    {82, true, 1, {{T_A, V16}}},
    {83, true, 1, {{T_A, V8}}},
    {84, true, 2, {{T_A, V8}, {T_B, V8}}},
    {85, true, 1, {{T_A, V16}}},
    {86, true, 3, {{T_A, V8}, {T_B, V8}, {T_C, V8}}},
    {89, true, 1, {{T_A, V8}}},
    {90, true, 1, {{T_A, V8}}},
};

// A null result means the statement's length is unknown, so Parse has to stop there rather than
// skip it.
const Definition* FindDefinition(uint32_t code) {
    for (const Definition& d : kDefinitions) {
        if (d.code == code)
            return &d;
    }
    return nullptr;
}

enum Kind { KIND_NONE, KIND_ACTION, KIND_ANGLE, KIND_FOV, KIND_LOOKAT };

// Decides which list CiCliScriptPlayTrack puts a statement in. Codes 8 and 9 give KIND_NONE
// because Parse turns them into position tokens and they never reach a track.
Kind KindOf(uint32_t code) {
    if (code == 23 || code == 24)
        return KIND_ANGLE;
    if (code == 25 || code == 26)
        return KIND_FOV;
    if (code >= 29 && code <= 33)
        return KIND_LOOKAT;
    return code == 8 || code == 9 || !FindDefinition(code) ? KIND_NONE : KIND_ACTION;
}

// The codes Repeat copies with their operands unchanged. Code 90 is left out because its copy
// needs a lowered count, so Repeat tests for it separately.
bool Repeated(uint32_t code) {
    static constexpr uint8_t kCodes[] = {1, 10, 11, 12, 34, 40, 41, 50, 51, 54, 55, 56, 57, 58, 76, 89};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

struct Colour {
    uint32_t argb, mode;
};
constexpr Colour kColours[] = {
    {0xff000000, 7}, {0x8c001803, 7}, {0x55000000, 7}, {0x23288cff, 4}, {0x4600051e, 7},
    {0x14ff5500, 4}, {0x5af00050, 4}, {0xff5e2612, 7}, {0xf0ffffff, 4}, {0xffffffff, 4},
};
// An index past the table gives the first entry, opaque black, so a script value can't read
// outside the array.
Colour ColourAt(uint32_t index) {
    return index < std::size(kColours) ? kColours[index] : kColours[0];
}


// Statement operands a to d are 32-bit integers, so a float operand is kept there as its bit
// pattern and read back with BitsFloat. memcpy does this without breaking the aliasing rules.
uint32_t FloatBits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}
float BitsFloat(uint32_t v) {
    float f;
    memcpy(&f, &v, 4);
    return f;
}

void LogInvalid() {
    LogMsgAnsi(LOG_TYPE_ERROR, "Invalid cinematic script received");
}

// Reads the stream front to back without copying it. The position can't pass the end, because Int
// compares the bytes left before it moves.
class CReader {
public:
    CReader(const uint8_t* data, uint32_t bytes) : m_at(data), m_end(data + bytes) {}
    bool Left() const { return m_at < m_end; }
    // Little-endian: the bytes 0x34 0x12 read as two bytes give 0x1234. On failure neither the
    // position nor *out changes.
    bool Int(uint32_t bytes, uint32_t* out) {
        if (static_cast<uint32_t>(m_end - m_at) < bytes)
            return false;
        uint32_t v = 0;
        for (uint32_t i = 0; i < bytes; ++i)
            v |= static_cast<uint32_t>(m_at[i]) << (8 * i);
        m_at += bytes;
        *out = v;
        return true;
    }
    // A zero-terminated text appended with its terminator to the pool.
    bool Text(std::vector<char16_t>* pool, uint32_t* index) {
        // The text is returned as an offset into the pool and not as a pointer, since the vector
        // may move its storage while later texts are appended.
        const size_t start = pool->size();
        for (uint32_t unit; Int(2, &unit);) {
            pool->push_back(static_cast<char16_t>(unit));
            if (!unit) {
                *index = static_cast<uint32_t>(start);
                return true;
            }
        }
        // The data ended before the terminator: the partial text is taken off again, so the pool
        // holds terminated texts only.
        pool->resize(start);
        return false;
    }

private:
    const uint8_t* m_at;
    const uint8_t* m_end;
};

// Int returns the value zero-extended, so the sign has to come from the operand's width: 0xFF read
// as V8 is -1, but read as V16 it is 255.
float SignedFloat(uint32_t v, Type type) {
    switch (type) {
        case V8: return static_cast<float>(static_cast<int8_t>(v));
        case V16: return static_cast<float>(static_cast<int16_t>(v));
        default: return static_cast<float>(static_cast<int32_t>(v));
    }
}

float Angle(uint32_t v, Type type) {
    return CiCliWrapAngle(SignedFloat(v, type) * kPi / 180.0f);
}

// Converts while storing. The _FLOAT, _SFLOAT and _ANGLE targets leave float bits in the field and
// must be read with BitsFloat; the plain ones leave the integer.
void Store(CiCliStatement* st, Target target, Type type, uint32_t v) {
    switch (target) {
        case T_GROUP: st->group = v; break;
        case T_TRACK: st->track = v; break;
        // Milliseconds in the stream, seconds in the record: 2500 becomes 2.5.
        case T_TIME: st->time = static_cast<float>(v) / 1000.0f; break;
        case T_A_FLOAT: st->a = FloatBits(static_cast<float>(v)); break;
        case T_A_ANGLE8: st->a = FloatBits(Angle(v, type)); break;
        case T_A: st->a = v; break;
        case T_B_ANGLE16: st->b = FloatBits(Angle(v, type)); break;
        case T_B: st->b = v; break;
        case T_B_SFLOAT: st->b = FloatBits(SignedFloat(v, type)); break;
        case T_C_ANGLE8: st->c = FloatBits(Angle(v, type)); break;
        case T_C: st->c = v; break;
        case T_C_SFLOAT: st->c = FloatBits(SignedFloat(v, type)); break;
        case T_D: st->d = v; break;
        case T_D_SFLOAT: st->d = FloatBits(SignedFloat(v, type)); break;
    }
}

// Reads one statement's operands; false when the data ends inside them.
bool ReadStatement(CReader* in, const Definition& def, bool format, CiCliStatement* st, std::vector<char16_t>* pool) {
    static constexpr Operand kPrefix[] = {{T_GROUP, V8}, {T_TRACK, V8}, {T_TIME, V32}};
    static constexpr uint32_t kBytes[] = {1, 2, 4};
    auto read = [&](const Operand& op) {
        // With the format flag clear the stream has no group byte. Nothing is consumed, and the
        // group keeps the 0 the record was initialised with.
        if (op.target == T_GROUP && !format)
            return true;
        uint32_t v;
        if (op.type == VTEXT) {
            if (!in->Text(pool, &v))
                return false;
        } else if (!in->Int(kBytes[op.type], &v)) {
            return false;
        }
        Store(st, op.target, op.type, v);
        return true;
    };
    if (def.prefixed) {
        for (const Operand& op : kPrefix) {
            if (!read(op))
                return false;
        }
    }
    for (uint32_t i = 0; i < def.count; ++i) {
        if (!read(def.operands[i]))
            return false;
    }
    return true;
}

// The first byte is the format flag, and statements follow until the data ends. Every early return
// leaves what was read before it in the script, so a damaged stream still plays up to the damage.
void Parse(CiCliScript* s, const uint8_t* data, uint32_t bytes) {
    CReader in(data, bytes);
    uint32_t format;
    if (!in.Int(1, &format))
        return LogInvalid();
    while (in.Left()) {
        uint32_t code = 0;
        // Left() has just shown that a byte remains, so this read can't fail.
        in.Int(1, &code);
        const Definition* def = FindDefinition(code);
        if (!def) {
            // Its operands are unknown, so nothing after it can be read.
            LogMsgAnsi(LOG_TYPE_ERROR, "Cinematic: statement code %u has no definition; the rest is dropped", code);
            return;
        }
        // Zeroed because a definition may fill only some of the operands; the rest must read as 0
        // later, for instance the mode of statement 33.
        CiCliStatement st{};
        st.code = code;
        if (!ReadStatement(&in, *def, format != 0, &st, &s->pool))
            return LogInvalid();
        // Position tokens are stored at once, outside any track and time, so a token may stand
        // after the statement that uses it. A later one with the same id replaces the earlier.
        if (code == 8 || code == 9) {
            const float x = BitsFloat(st.b), y = BitsFloat(st.c);
            // Statement 9 carries no height: it is asked from the terrain at x, y, or is 0 when no
            // terrain hook is set.
            const float z = code == 8 ? BitsFloat(st.d)
                            : CiCliOpsNow().terrainAltitude ? CiCliOpsNow().terrainAltitude(x, y)
                                                            : 0.0f;
            s->posTokens[st.a] = {x, y, z};
            continue;
        }
        // Run relies on this test for its table lookup, so it must stay ahead of the push below.
        if (code == 13 && (st.b > 100 || st.a >= CINE_SOUND_CATEGORIES)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Cinematic: statement 13 dropped: volume %u, category %u", st.b, st.a);
            continue;
        }
        s->statements.push_back(st);
        // Both arrays grow together, so one bounds check on trackFirst covers both. A first
        // statement on track 3 makes four entries, and tracks without statements keep a count of
        // 0.
        if (s->trackFirst.size() <= st.track) {
            s->trackFirst.resize(st.track + 1, 0);
            s->trackCount.resize(st.track + 1, 0);
        }
    }
}

// Finds runs of neighbouring statements with the same track. Tracks 1, 1, 2 give track 1 first 0
// and count 2, and track 2 first 2 and count 1. A track's statements must stand together, as a
// later run overwrites the entry of an earlier one.
void IndexTracks(CiCliScript* s) {
    uint32_t runStart = 0;
    // Goes one step past the last statement to close the final run; the i > 0 test below keeps an
    // empty list from being indexed.
    for (uint32_t i = 0; i <= s->statements.size(); ++i) {
        const bool end = i == s->statements.size();
        if (i > 0 && (end || s->statements[i].track != s->statements[i - 1].track)) {
            const uint32_t track = s->statements[i - 1].track;
            s->trackFirst[track] = runStart;
            s->trackCount[track] = i - runStart;
            runStart = i;
        }
    }
}

// Unpacks a mode value into keyframe flags. Bits 1 and 2 choose the turn direction, bits 3 and 4
// the easing. Mode 11 for an angle has turn 1 and ease 1, giving 0x20 + 0x2 + 0x1 = 0x23. Mode 0
// means a jump without interpolation.
uint32_t ModeFlags(uint32_t mode, bool angle) {
    if (!mode)
        return 0;
    uint32_t flags = 0x20;
    const uint32_t turn = (mode >> 1) & 3;
    // 0x2 makes the yaw fall and 0x4 makes it rise. With neither set, PreparePair picks the
    // shorter way.
    if (angle && turn == 1)
        flags |= 0x2;
    else if (angle && turn >= 2)
        flags |= 0x4;
    const uint32_t ease = (mode >> 3) & 3;
    if (ease == 1)
        flags |= 0x1;
    else if (ease >= 2)
        flags |= 0x8;
    return flags;
}

// On an angle key this says PreparePair has settled its yaw; on a look-at key it says the point is
// known.
constexpr uint32_t KEY_RESOLVED = 0x80;
// Belongs to the key being approached: it makes the curve glide there from the key before it
// instead of jumping at its time.
constexpr uint32_t KEY_INTERPOLATE = 0x20;
// While a look-at key with this flag is current, the look-at stays on it and does not glide toward
// the next key.
constexpr uint32_t KEY_HOLD = 0x10;
// The key's point comes from an agent and is looked up again: as a target on every advance, as the
// current key only together with KEY_HOLD.
constexpr uint32_t KEY_FOLLOW = 0x40;

// Inserted in time order, after the actions of equal time (a multimap inserts at the end of
// the equal range). Times are finite: statement times are whole milliseconds.
void Schedule(CiCliScript* s, const CiCliAction& action) {
    s->actions.emplace(action.time, action);
    // Nothing here lowers this count, neither running an action nor skipping, so the cap applies
    // to the script's whole life and not to the actions waiting.
    ++s->scheduled;
}

// Takes a fraction from 0 to 1 and keeps both ends. The cube starts slowly (0.5 gives 0.125); the
// root starts fast (0.5 gives about 0.794).
float Eased(float f, uint32_t flags) {
    if (flags & 0x1)
        return f * f * f;
    if (flags & 0x8)
        return std::pow(f, 0.333f);
    return f;
}

// Keys with equal times count as arrived, which also avoids dividing by zero. Between times 2 and
// 6, a clock of 3 gives 0.25.
float Fraction(float clock, float t1, float t2) {
    return t2 == t1 ? 1.0f : std::clamp((clock - t1) / (t2 - t1), 0.0f, 1.0f);
}

// Drops the keyframes passed by the clock; the current one is the list's first.
template <class List>
bool Due(List& keys, float clock) {
    // False leaves the curve at its last value: there is no key yet, or the first still lies
    // ahead.
    if (keys.empty() || keys.front().time > clock)
        return false;
    // The last key is kept, so the curve rests on it once all are passed. Of several keys with the
    // same time, the last added wins.
    while (keys.size() >= 2 && std::next(keys.begin())->time <= clock)
        keys.pop_front();
    return true;
}

// Type 24 stands for the base angle. It is filled in when the key is first used, and the change to
// type 23 keeps that from happening twice.
void BaseAngle(CiCliScript* s, CiCliKeyframe& k) {
    if (k.type == 24) {
        const uint32_t flags = k.flags;
        k.angle = s->baseAngle;
        k.type = 23;
        k.flags = flags;
    }
}

// Shifts the target yaw by a full turn where needed, so that plain linear interpolation turns the
// wanted way. From 170 to -170 degrees with no direction given, the difference of 340 sets 0x4,
// the target becomes 190, and the camera turns 20 degrees.
void PreparePair(CiCliScript* s, CiCliKeyframe& cur, CiCliKeyframe& next) {
    if ((cur.flags & KEY_RESOLVED) && (next.flags & KEY_RESOLVED))
        return;
    BaseAngle(s, cur);
    BaseAngle(s, next);
    // The current key may have been shifted beyond half a turn while it was the target of the pair
    // before, so it is wrapped again before comparing.
    cur.angle.yaw = CiCliWrapAngle(cur.angle.yaw);
    next.angle.yaw = CiCliWrapAngle(next.angle.yaw);
    if (!(next.flags & (0x2 | 0x4))) {
        if (cur.angle.yaw > next.angle.yaw)
            next.flags |= cur.angle.yaw - next.angle.yaw <= kPi ? 0x2 : 0x4;
        else
            next.flags |= next.angle.yaw - cur.angle.yaw <= kPi ? 0x4 : 0x2;
    }
    // A direction set by the script is kept even when it is the long way: from 10 to 20 degrees
    // with 0x2 the target becomes -340, a turn of 350 degrees.
    if ((next.flags & 0x4) && next.angle.yaw < cur.angle.yaw)
        next.angle.yaw += kTwoPi;
    else if ((next.flags & 0x2) && next.angle.yaw > cur.angle.yaw)
        next.angle.yaw -= kTwoPi;
    cur.flags |= KEY_RESOLVED;
    next.flags |= KEY_RESOLVED;
}

void AdvanceAngle(CiCliScript* s) {
    if (!Due(s->angleKeys, s->clock))
        return;
    CiCliKeyframe& cur = s->angleKeys.front();
    BaseAngle(s, cur);
    auto nextIt = std::next(s->angleKeys.begin());
    // No glide leads to the next key, so the current angle holds until that key's time comes and
    // Due makes it the current one.
    if (nextIt == s->angleKeys.end() || !(nextIt->flags & KEY_INTERPOLATE)) {
        s->angle = cur.angle;
        return;
    }
    PreparePair(s, cur, *nextIt);
    // The easing comes from the next key, because a mode describes the way to its own key.
    const float f = Eased(Fraction(s->clock, cur.time, nextIt->time), nextIt->flags);
    s->angle.distance = cur.angle.distance + (nextIt->angle.distance - cur.angle.distance) * f;
    s->angle.yaw = cur.angle.yaw + (nextIt->angle.yaw - cur.angle.yaw) * f;
    s->angle.pitch = cur.angle.pitch + (nextIt->angle.pitch - cur.angle.pitch) * f;
    // Not interpolated: it switches to the target's value as soon as the glide begins.
    s->angle.word = nextIt->angle.word;
}

void AdvanceFov(CiCliScript* s) {
    if (!Due(s->fovKeys, s->clock))
        return;
    // Type 26 stands for the base field of view, taken over at first use and turned into a plain
    // type 25 key.
    auto fovOf = [s](CiCliKeyframe& k) {
        if (k.type == 26) {
            k.fov = s->baseFov;
            k.type = 25;
        }
        return k.fov;
    };
    CiCliKeyframe& cur = s->fovKeys.front();
    float fov = fovOf(cur);
    auto nextIt = std::next(s->fovKeys.begin());
    if (nextIt != s->fovKeys.end() && (nextIt->flags & KEY_INTERPOLATE))
        fov += (fovOf(*nextIt) - fov) * Eased(Fraction(s->clock, cur.time, nextIt->time), nextIt->flags);
    // Checked after interpolation, so it covers both ends and the values between: 20 degrees,
    // about 0.349, falls below the low bound and gives CINE_BASE_FOV.
    s->fov = fov < kFovLow || fov > kFovHigh ? CINE_BASE_FOV : fov;
}

const CiCliCharToken* CharToken(const CiCliScript* s, uint32_t tokenId) {
    auto it = s->charTokens.find(tokenId);
    return it == s->charTokens.end() ? nullptr : &it->second;
}

// Finds the point a look-at key aims at. Every failure returns before the flag is set at the end,
// so an unresolved key is tried again on the next advance; a key resolved earlier keeps its last
// point.
void Resolve(CiCliScript* s, CiCliKeyframe& k) {
    const CiCliOps& ops = CiCliOpsNow();
    switch (k.type) {
        case 29:
        case 33: {
            const CiCliCharToken* token = CharToken(s, k.a);
            if (!token) {
                LogMsgAnsi(LOG_TYPE_ERROR, "Character token %d unavailable for resolution", static_cast<int>(k.a));
                return;
            }
            // viewPosition and viewHeight are called without a test of their own, so a host that
            // sets viewValid must set those two as well.
            if (!ops.viewValid || !ops.viewValid(token->agentId))
                return;
            ops.viewPosition(token->agentId, k.point);
            // Moves the point by three quarters of the agent's view height: a height of 80
            // subtracts 60 from the third coordinate.
            k.point[2] -= 0.75f * ops.viewHeight(token->agentId);
            break;
        }
        case 30:
        case 31: {
            auto pos = s->posTokens.find(k.a);
            if (pos == s->posTokens.end()) {
                LogMsgAnsi(LOG_TYPE_ERROR, "Position token %d unavailable for resolution", static_cast<int>(k.a));
                return;
            }
            float lowered = 0;
            // Type 31 lowers the position by the full view height of the character in c; type 30
            // uses it as it stands.
            if (k.type == 31) {
                const CiCliCharToken* token = CharToken(s, k.c);
                if (!token) {
                    LogMsgAnsi(LOG_TYPE_ERROR, "Relative token %d unavailable for resolution", static_cast<int>(k.c));
                    return;
                }
                if (!ops.viewValid || !ops.viewValid(token->agentId))
                    return;
                lowered = ops.viewHeight(token->agentId);
            }
            k.point[0] = pos->second[0];
            k.point[1] = pos->second[1];
            k.point[2] = pos->second[2] - lowered;
            break;
        }
        case 32: memcpy(k.point, s->baseLookAt, sizeof(k.point)); break;
        default: return;
    }
    k.flags |= KEY_RESOLVED;
}

void AdvanceLookAt(CiCliScript* s) {
    if (!Due(s->lookAtKeys, s->clock))
        return;
    CiCliKeyframe& cur = s->lookAtKeys.front();
    // A key is normally looked up once. Statement 33, with both hold and follow, is looked up on
    // each advance so the camera stays on a walking agent.
    if (!(cur.flags & KEY_RESOLVED) || ((cur.flags & KEY_HOLD) && (cur.flags & KEY_FOLLOW)))
        Resolve(s, cur);
    auto nextIt = std::next(s->lookAtKeys.begin());
    const bool moving = nextIt != s->lookAtKeys.end() && (nextIt->flags & KEY_INTERPOLATE);
    s->flags = moving ? s->flags | CINE_FLAG_LOOKAT_MOVING : s->flags & ~CINE_FLAG_LOOKAT_MOVING;
    // An unresolved key leaves the look-at where it was instead of sending the camera to a zero
    // point.
    if (cur.flags & KEY_RESOLVED)
        memcpy(s->lookAt, cur.point, sizeof(s->lookAt));
    if (!moving || (cur.flags & KEY_HOLD))
        return;
    // A following target is looked up again during the glide, so the curve ends where the agent is
    // now and not where it stood at the start.
    if (!(nextIt->flags & KEY_RESOLVED) || (nextIt->flags & KEY_FOLLOW))
        Resolve(s, *nextIt);
    // A glide needs both ends; until then the look-at stays as set above.
    if (!(cur.flags & KEY_RESOLVED) || !(nextIt->flags & KEY_RESOLVED))
        return;
    const float f = Eased(Fraction(s->clock, cur.time, nextIt->time), nextIt->flags);
    for (int i = 0; i < 3; ++i)
        s->lookAt[i] = cur.point[i] + (nextIt->point[i] - cur.point[i]) * f;
}

// ---- Actions -------------------------------------------------------------------------

const char16_t* PoolText(const CiCliScript* s, uint32_t index) {
    // The pointer leads into the pool's own storage, so it must not be kept across
    // CiCliScriptDefineToken, which may move that storage. An index outside the pool gives an
    // empty text.
    return index < s->pool.size() ? &s->pool[index] : u"";
}

// The callers pass the address of a local variable, so the data is valid only during the call.
// Without a hook the message is dropped.
void Broadcast(uint32_t msgId, void* data) {
    if (CiCliOpsNow().broadcast)
        CiCliOpsNow().broadcast(msgId, data);
}

void Caption(const char16_t* text, uint32_t ms) {
    UiMsgCinematicCaption msg{text, ms};
    Broadcast(UI_MSG_CINEMATIC_CAPTION, &msg);
}

const char16_t* NamedCaption(const CiCliScript* s, const CiCliCharToken& token, uint32_t textIndex) {
    return TextEncode(CINE_CAPTION_TEXT, TEXT_PARAM_CODED1, PoolText(s, token.name), TEXT_PARAM_CODED2,
                      PoolText(s, textIndex), TEXT_PARAM_END);
}

// The sound callback gets no script of ours, so it finds it here. Not owned: CiCliScriptBuild sets
// it, the latest script built wins, and CiCliScriptDestroy clears it.
CiCliScript* s_captionScript = nullptr;

void OnCaptionCallback(void*) {
    if (s_captionScript && s_captionScript->hasPendingCaption)
        Caption(s_captionScript->pendingCaption.c_str(), CINE_CAPTION_MS);
}

// Plays at a character if token is given, else at a position token, else without a position. A
// file id of 0 plays nothing.
void PlaySound(CiCliScript* s, uint32_t fileId, uint32_t flags, uint32_t volume, const CiCliCharToken* token,
               const uint32_t* posToken, bool lipSync) {
    const CiCliOps& ops = CiCliOpsNow();
    if (!fileId || !ops.soundPlay)
        return;
    flags |= 0x2000;
    float at[3];
    const float* position = nullptr;
    if (token) {
        // Of the calls with a token, statement 19 passes flag 4 and meets this test, while
        // statement 15 passes 1 and does not.
        if (!(flags & 0x3))
            flags |= 0x10000;
        // If the agent isn't valid the sound still plays, just without a position.
        if (ops.viewValid && ops.viewValid(token->agentId)) {
            ops.viewPosition(token->agentId, at);
            position = at;
        }
    } else if (posToken) {
        auto pos = s->posTokens.find(*posToken);
        if (pos != s->posTokens.end()) {
            memcpy(at, pos->second.data(), sizeof(at));
            position = at;
        }
    }
    void* sound = ops.soundPlay(fileId, flags, position);
    if (!sound)
        return;
    // Volume is in percent: 40 sets 0.4, while 100 and above leave the sound as it was started.
    if (volume < 100 && ops.soundSetVolume)
        ops.soundSetVolume(sound, static_cast<float>(volume) / 100.0f);
    // Kept so that CiCliScriptDestroy can stop it; the agents below are kept for the same reason.
    s->sounds.push_back(sound);
    if (lipSync && token) {
        if (ops.charAttachLipSync)
            ops.charAttachLipSync(token->agentId, sound);
        s->lipSyncAgents.push_back(token->agentId);
    }
}

// Schedules the group's repeatable statements again, whatever track they are on, counted from the
// time of this action. With a statement 10 at 1 s and a 90 at 4 s with count 2, the fade runs
// again at 5 s and 9 s; the 90 returns at 8 s with count 1 and at 12 s with 0, which ends it.
void Repeat(CiCliScript* s, const CiCliAction& action) {
    if (!action.a)
        return;
    for (const CiCliStatement& st : s->statements) {
        if (st.group != action.group || !(Repeated(st.code) || st.code == 90))
            continue;
        // Tested before every single copy, because one round may add many actions.
        if (s->scheduled >= CINE_ACTIONS_MAX) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Cinematic: %u actions scheduled; repeating stops", CINE_ACTIONS_MAX);
            return;
        }
        Schedule(s, {action.time + st.time, st.code, st.group, st.code == 90 ? action.a - 1 : st.a, st.b, st.c});
    }
}

// Runs one due action. The first switch looks up the character for the codes that name one in a,
// and the second does the work.
void Run(CiCliScript* s, const CiCliAction& act) {
    const CiCliOps& ops = CiCliOpsNow();
    const CiCliCharToken* token = nullptr;
    switch (act.code) {
        case 15:
        case 19:
        case 27:
        case 37:
        case 40:
        case 41:
        case 44:
        case 50:
        case 51:
        case 52:
        case 53:
        case 54:
        case 55:
        case 56:
        case 57:
        case 58:
            token = CharToken(s, act.a);
            // An action for an undefined character is skipped silently. Code 27 goes on, since its
            // own case reports the missing token.
            if (!token && act.code != 27)
                return;
            break;
        default: break;
    }
    const uint32_t agent = token ? token->agentId : 0;
    // Calls a hook only if the host has set it, so a missing hook makes the action do nothing.
    auto call = [](auto fn, auto... args) {
        if (fn)
            fn(args...);
    };
    switch (act.code) {
        case 1: break;
        case 10: {
            float seconds = static_cast<float>(act.a) / 1000.0f;
            Broadcast(UI_MSG_CINEMATIC_FADE_CLEAR, &seconds);
            break;
        }
        case 11:
        case 12: {
            // Statement 11 is the short form of 12: it has no colour operand and uses the first
            // table entry.
            const Colour colour = act.code == 11 ? kColours[0] : ColourAt(act.b);
            UiMsgCinematicFadeColor msg{static_cast<float>(act.a) / 1000.0f, colour.argb, colour.mode};
            Broadcast(UI_MSG_CINEMATIC_FADE_COLOR, &msg);
            break;
        }
        case 13: {
            // Maps the script's category to a sound type, which is not the same number: categories
            // 2 and 3 are types 3 and 4. Parse has already limited act.a to this table.
            static constexpr uint32_t kTypes[CINE_SOUND_CATEGORIES] = {0, 1, 3, 4};
            call(ops.soundFadeType, kTypes[act.a], static_cast<float>(act.b) / 100.0f, act.c);
            s->flags |= CINE_FLAG_VOLUMES_CHANGED;
            break;
        }
        case 14: PlaySound(s, act.a, 1, act.b, nullptr, nullptr, false); break;
        case 16: PlaySound(s, act.a, 3, act.b, nullptr, nullptr, false); break;
        case 18: PlaySound(s, act.a, 4, act.b, nullptr, nullptr, false); break;
        case 15: PlaySound(s, act.b, 1, act.c, token, nullptr, false); break;
        case 19: PlaySound(s, act.b, 4, act.c, token, nullptr, true); break;
        // Here a is a position token id. An unknown id still plays the sound, without a position.
        case 17: PlaySound(s, act.b, 1, act.c, nullptr, &act.a, false); break;
        case 20: call(ops.mapFadeEnvironment, act.a, act.b, static_cast<float>(act.c) / 1000.0f); break;
        case 21: {
            float msg[2] = {static_cast<float>(act.a) * 0.32f, static_cast<float>(act.b) / 1000.0f};
            Broadcast(UI_MSG_CINEMATIC_VIEW_EFFECT, msg);
            break;
        }
        case 22: {
            float msg[3] = {static_cast<float>(act.a), static_cast<float>(act.b) / 100.0f,
                            static_cast<float>(act.c) / 1000.0f};
            Broadcast(UI_MSG_CINEMATIC_VIEW_EFFECT2, msg);
            break;
        }
        case 27:
            if (!token || !ops.viewValid || !ops.viewValid(agent)) {
                LogMsgAnsi(LOG_TYPE_ERROR, "Character token %d invalid agent", static_cast<int>(act.a));
                break;
            }
            // Stored relative to a view height of 80: an agent of height 100 gives an offset of
            // 20. Statement 28 sets it back to 0.
            s->heightOffset = ops.viewHeight(agent) - 80.0f;
            break;
        case 28: s->heightOffset = 0; break;
        // The script gives seconds and Caption takes milliseconds: 3 becomes 3000.
        case 34: Caption(PoolText(s, act.a), act.b * 1000); break;
        case 37: call(ops.charSetOpacity, agent, static_cast<float>(act.b) / 100.0f, act.c); break;
        case 40:
        case 41:
            // The token can't be null here, because the first switch has returned for codes 40 and
            // 41 without one.
            Caption(NamedCaption(s, *token, act.b), CINE_CAPTION_MS);
            if (act.code == 41) {
                // The second text waits for the sound callback. It is stored in the script because
                // it is shown long after this call has ended.
                s->pendingCaption = NamedCaption(s, *token, act.c);
                s->hasPendingCaption = true;
            }
            break;
        case 44: call(ops.charSetHeldProps, agent, act.b); break;
        case 50:
        case 51: call(ops.charAnimate, agent, act.b, act.code == 51 ? 1u : 0u, 0u); break;
        case 52:
        case 53:
            // An offset of 0 is only reported; the animation is still started below.
            if (!act.c)
                LogMsgAnsi(LOG_TYPE_ERROR, act.code == 52
                                               ? "CharacterAnimateOffset will choose a random animation if offset is 0!"
                                               : "CharacterAnimateLoopBeginOffset will choose a random animation if "
                                                 "offset is 0!");
            call(ops.charAnimate, agent, act.b, act.code == 53 ? 1u : 0u, act.c);
            break;
        case 54: call(ops.charEndAnimation, agent); break;
        case 55:
        case 58: call(ops.charStartDeformer, agent, act.b, act.code == 58 ? 1u : 0u); break;
        case 56: call(ops.charStopDeformer, agent, act.b); break;
        case 57: call(ops.charSetDeformerValue, agent, act.b, static_cast<float>(act.c) / 100.0f); break;
        case 76: {
            UiMsgCinematicTextPair msg{PoolText(s, act.a), PoolText(s, act.b), act.c};
            Broadcast(UI_MSG_CINEMATIC_TEXT_PAIR, &msg);
            break;
        }
        case 82: call(ops.postFadeIn, static_cast<float>(act.a) / 1000.0f); break;
        case 83: call(ops.postSetTarget, static_cast<float>(act.a) / 100.0f); break;
        case 84: call(ops.postSetTargetPair, static_cast<float>(act.a) / 100.0f, static_cast<float>(act.b) / 100.0f); break;
        case 85: call(ops.postFadeOut, static_cast<float>(act.a) / 1000.0f); break;
        case 86:
            call(ops.postSetTint, static_cast<float>(act.a) / 100.0f, act.c < std::size(kColours) ? kColours[act.c].argb
                                                                                                  : kColours[0].argb,
                 static_cast<float>(act.b) / 100.0f);
            break;
        case 89: call(ops.mapTerrainSetCinematic, act.a); break;
        case 90: Repeat(s, act); break;
        default: break;
    }
}

}  // namespace

// fmod brings the angle within one full turn, so a single correction is enough: 270 degrees
// becomes -90. Exactly half a turn keeps its sign.
float CiCliWrapAngle(float angle) {
    angle = std::fmod(angle, kTwoPi);
    if (angle > kPi)
        angle -= kTwoPi;
    else if (angle < -kPi)
        angle += kTwoPi;
    return angle;
}

// Returns a script even when the data is null or damaged; it then holds what could be read,
// perhaps nothing. The script must be given to CiCliScriptDestroy, as merely freeing it leaves the
// callback and s_captionScript behind.
std::unique_ptr<CiCliScript> CiCliScriptBuild(const uint8_t* data, uint32_t bytes) {
    auto s = std::make_unique<CiCliScript>();
    Parse(s.get(), data, data ? bytes : 0);
    IndexTracks(s.get());
    const CiCliOps& ops = CiCliOpsNow();
    if (ops.soundSetValue)
        ops.soundSetValue(CINE_SOUND_VALUE_KEY, 1);
    // Set before the callback is registered, so that a call finds the script. The address stays
    // good when the unique_ptr is moved to the caller.
    s_captionScript = s.get();
    if (ops.soundRegisterCallback)
        ops.soundRegisterCallback(OnCaptionCallback, CINE_CAPTION_CALLBACK_KEY);
    return s;
}

// Takes ownership and frees the script on return. It must not be null. The global sound, opacity
// and post effect state is put back whether or not the script changed it.
void CiCliScriptDestroy(std::unique_ptr<CiCliScript> s) {
    const CiCliOps& ops = CiCliOpsNow();
    for (uint32_t agent : s->lipSyncAgents) {
        if (ops.charStopLipSync)
            ops.charStopLipSync(agent);
    }
    for (void* sound : s->sounds) {
        if (ops.soundStop)
            ops.soundStop(sound, 500);
    }
    if (ops.soundSetValue)
        ops.soundSetValue(CINE_SOUND_VALUE_KEY, 0);
    if (ops.soundUnregisterCallback)
        ops.soundUnregisterCallback(CINE_CAPTION_CALLBACK_KEY);
    // A newer script may have taken this over; its pointer must then stay.
    if (s_captionScript == s.get())
        s_captionScript = nullptr;
    for (const auto& [id, token] : s->charTokens) {
        if (ops.charSetOpacity)
            ops.charSetOpacity(token.agentId, 1.0f, 0);
    }
    if (ops.postFadeOut)
        ops.postFadeOut(0);
    for (uint32_t type = 0; type < CINE_SOUND_TYPES; ++type) {
        if (ops.soundFadeType)
            ops.soundFadeType(type, 1.0f, 250);
    }
}

// Copies the name into the pool, so the caller needn't keep it; a null name becomes an empty text.
// Defining an id again replaces its agent and name, while the old text stays in the pool.
void CiCliScriptDefineToken(CiCliScript* s, uint32_t tokenId, uint32_t agentId, const char16_t* name) {
    const uint32_t index = static_cast<uint32_t>(s->pool.size());
    for (const char16_t* c = name; c && *c; ++c)
        s->pool.push_back(*c);
    s->pool.push_back(0);
    s->charTokens[tokenId] = {agentId, index};
    s->tokenIds.push_back(tokenId);
}

// Starts a track at the current clock by turning its statements into keyframes and scheduled
// actions. A track beyond the table is ignored. Track 1 begins the scene: it resets the clock and
// the camera, and captureCamera must not be null for it.
void CiCliScriptPlayTrack(CiCliScript* s, uint32_t track, bool (*captureCamera)(CiCliScript*)) {
    if (track >= s->trackFirst.size())
        return;
    if (track == 1) {
        s->clock = 0;
        // Has to come first: the lines below read baseAngle and baseLookAt.
        captureCamera(s);
        s->angle = s->baseAngle;
        s->baseFov = s->fov = CINE_BASE_FOV;
        memcpy(s->lookAt, s->baseLookAt, sizeof(s->lookAt));
        s->flags |= CINE_FLAG_CAMERA_RESET;
    }
    // Puts the camera's present state in as the first key of each curve, so a glide starts from
    // where the camera is. Track 0 adds none of these and leaves the curves alone unless it has
    // camera statements.
    if (track != 0) {
        CiCliKeyframe angle{};
        angle.time = s->clock;
        angle.type = 23;
        angle.angle = s->angle;
        s->angleKeys.push_back(angle);
        CiCliKeyframe fov{};
        fov.time = s->clock;
        fov.type = 25;
        fov.fov = s->fov;
        s->fovKeys.push_back(fov);
        CiCliKeyframe look{};
        look.time = s->clock;
        look.type = 30;
        // Marked as resolved because the point is copied in directly; looking it up would search
        // for position token 0.
        look.flags = KEY_RESOLVED;
        memcpy(look.point, s->lookAt, sizeof(look.point));
        s->lookAtKeys.push_back(look);
    }
    const uint32_t first = s->trackFirst[track];
    for (uint32_t i = first; i < first + s->trackCount[track]; ++i) {
        const CiCliStatement& st = s->statements[i];
        CiCliKeyframe k{};
        // Statement times count from the start of the track: 2.5 on a clock of 12 gives 14.5.
        k.time = s->clock + st.time;
        k.type = st.code;
        switch (KindOf(st.code)) {
            case KIND_ACTION:
                // The rest of the track is lost too, camera keys included, since this leaves the
                // loop.
                if (s->scheduled >= CINE_ACTIONS_MAX) {
                    LogMsgAnsi(LOG_TYPE_ERROR, "Cinematic: %u actions scheduled; the track is cut", CINE_ACTIONS_MAX);
                    return;
                }
                Schedule(s, {k.time, st.code, st.group, st.a, st.b, st.c});
                break;
            case KIND_ANGLE:
                k.angle = {BitsFloat(st.a), BitsFloat(st.b), BitsFloat(st.c), st.d};
                // For angles d serves twice: as the word stored in the angle and as the mode that
                // gives the flags.
                k.flags = ModeFlags(st.d, true);
                s->angleKeys.push_back(k);
                break;
            case KIND_FOV:
                k.fov = BitsFloat(st.a);
                k.flags = ModeFlags(st.b, false);
                s->fovKeys.push_back(k);
                break;
            case KIND_LOOKAT:
                k.a = st.a;
                k.b = st.b;
                k.c = st.c;
                // 0x50 is KEY_HOLD with KEY_FOLLOW: statement 33 stays on its character. Statement
                // 29 follows only while the camera is gliding to it, then keeps the point it
                // reached.
                k.flags = st.code == 33 ? 0x50 : ModeFlags(st.b, false) | (st.code == 29 ? KEY_FOLLOW : 0);
                s->lookAtKeys.push_back(k);
                break;
            case KIND_NONE: break;
        }
    }
}

// Moves the clock, then the curves, then runs the actions now due, so a change an action makes
// reaches the curves on the next call.
void CiCliScriptAdvance(CiCliScript* s, float dt) {
    s->clock += dt;
    AdvanceAngle(s);
    AdvanceFov(s);
    AdvanceLookAt(s);
    // Looks at the front afresh each time, since a repeat may schedule actions that are already
    // due; after a long step they run in this same loop.
    while (!s->actions.empty() && s->actions.begin()->first <= s->clock) {
        // Copied before the erase, because Run and Repeat still read it after the entry is gone.
        const CiCliAction action = s->actions.begin()->second;
        s->actions.erase(s->actions.begin());
        Run(s, action);
    }
}

// Ends the scene at once: waiting actions are dropped without running and the camera goes back to
// its base values. Sounds already playing go on until CiCliScriptDestroy stops them.
void CiCliScriptSkip(CiCliScript* s) {
    s->flags |= CINE_FLAG_END;
    s->angleKeys.clear();
    s->fovKeys.clear();
    s->lookAtKeys.clear();
    s->actions.clear();
    s->angle = s->baseAngle;
    s->fov = s->baseFov;
    memcpy(s->lookAt, s->baseLookAt, sizeof(s->lookAt));
}
