/*
 * Carries the preference store to and from its stored forms: binary blobs for the account and the
 * character, and a profile file for local rows. A blob is a little-endian version word followed by
 * sections, each a tag, a 16-bit length and a payload. Saving reads the store through its getters
 * and hands the blob to the registered owner operations; loading brings an older blob up to the
 * current version step by step, then lets the section readers store what they find. The store must
 * be initialised first, as both directions call its getters. Loading passes false for mark
 * throughout, so it schedules no save.
 */
#include "Pref/PrData.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/BitIo.h"
#include "Base/Services/Profile.h"
#include "Base/Services/VersionUpgrade.h"
#include "Const/ConstApi.h"
#include "Engine/Event/EvtOs.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"

#include <cstring>

namespace {

constexpr char16_t kSection[] = u"Prefs";
constexpr PrefFileOps kFileOps = {ProfileSave};
PrefFileOps s_fileOps = kFileOps;
constexpr uint32_t kStringUnitsMax = 254;  // so that the count (units + terminator) fits its byte
// Field widths by size class, the two-bit number written ahead of each value.
constexpr uint32_t kValueBits[4] = {4, 8, 16, 32};

// ---- Byte cursor over data from outside -------------------------------------------------

struct Cursor {
    // pos has to stay at or below bytes, or Left would wrap round to a huge count; code that moves
    // pos directly must check with Has first.
    const uint8_t* data;
    uint32_t bytes;
    uint32_t pos;

    uint32_t Left() const { return bytes - pos; }
    bool Has(uint32_t n) const { return Left() >= n; }
    const uint8_t* At() const { return data + pos; }
    bool U8(uint32_t* v) {
        if (!Has(1))
            return false;
        *v = data[pos++];
        return true;
    }
    bool U16(uint32_t* v) {
        if (!Has(2))
            return false;
        *v = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8;
        pos += 2;
        return true;
    }
    bool Skip(uint32_t n) {
        if (!Has(n))
            return false;
        pos += n;
        return true;
    }
};

// Writes the low 16 bits, low byte first, to match Cursor::U16.
void PutU16(TArray<uint8_t>* out, uint32_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    out->AppendRun(b, 2);
}

void PutBytes(TArray<uint8_t>* out, const uint8_t* p, uint32_t n) {
    if (n)
        out->AppendRun(p, n);
}

// Appends the tag and room for the length; the offset of the payload.
uint32_t BeginSection(TArray<uint8_t>* out, char tag) {
    out->Append(static_cast<uint8_t>(tag));
    // A placeholder that EndSection fills in once the size of the payload is known.
    PutU16(out, 0);
    return out->Count();
}

// start is an offset rather than a pointer because the array may move as it grows. In the first
// section of a blob the tag is at 2, the length at 3 and 4, and start is 5.
void EndSection(TArray<uint8_t>* out, uint32_t start) {
    uint32_t length = out->Count() - start;
    (*out)[start - 2] = uint8_t(length);
    (*out)[start - 1] = uint8_t(length >> 8);
}

// A bit array of n bytes (n a multiple of 4) over the given keys.
struct KeyBits {
    // Room for the largest size a one-byte count can express. n grows in steps of 4 and so may
    // reach 252, which means keys have to stay below 2016.
    uint8_t bytes[255] = {};
    uint32_t n = 0;

    void Set(uint32_t key) {
        // Rounds up to whole groups of 32 keys: key 37 needs (37 / 32 + 1) * 4 = 8 bytes and sets
        // bit 5 of byte 4.
        uint32_t need = (key / 32 + 1) * 4;
        if (need > n)
            n = need;
        bytes[key / 8] |= uint8_t(1u << (key % 8));
    }
};

// Makes no range check: the key must be below eight times the size of the array.
bool BitSet(const uint8_t* bits, uint32_t key) {
    return (bits[key / 8] >> (key % 8)) & 1;
}

// ---- Writer ---------------------------------------------------------------------------

void WriteFlags(uint32_t location, TArray<uint8_t>* out) {
    KeyBits mask, values;
    PrefFlagInfo info;
    for (uint32_t pos = 0; PrefFlagNextInLocation(location, &pos, &info); ++pos) {
        // The mask names the flags that are off as well, so a reader can tell an off flag from one
        // the data does not mention.
        mask.Set(info.key);
        if (PrefGetFlag(pos))
            values.Set(info.key);
    }
    uint32_t start = BeginSection(out, 'f');
    out->Append(uint8_t(mask.n));
    PutBytes(out, mask.bytes, mask.n);
    // values.n is smaller than mask.n when the highest keys are off. The reader expects two arrays
    // of equal size, so mask.n serves for both.
    PutBytes(out, values.bytes, mask.n);
    EndSection(out, start);
}

void WriteKeys(TArray<uint8_t>* out) {
    const uint32_t* keys = PrefGetKeys();
    const uint32_t* defaults = ConstKeyGetDefaultMap();
    // Only entries that differ from the default map are stored. They are counted first because the
    // count goes ahead of them.
    uint32_t count = 0;
    for (uint32_t i = 0; i < KEYS; ++i)
        count += keys[i] != defaults[i];
    uint32_t start = BeginSection(out, 'K');
    PutU16(out, count);
    for (uint32_t i = 0; i < KEYS; ++i) {
        if (keys[i] != defaults[i]) {
            PutU16(out, i);
            PutU16(out, keys[i]);
        }
    }
    EndSection(out, start);
}

void WriteStrings(uint32_t location, TArray<uint8_t>* out) {
    // The section holds no keys: a string is known only by its turn among the rows of the
    // location. Adding, removing or moving such a row therefore changes the format.
    uint32_t start = BeginSection(out, 's');
    PrefStringInfo info;
    for (uint32_t pos = 0; PrefStringNextInLocation(location, &pos, &info); ++pos) {
        const char16_t* text = PrefGetString(pos);
        uint32_t units = StrLen(text);
        if (units > kStringUnitsMax)
            units = kStringUnitsMax;
        // The count includes the terminator: an empty text gives 1, and a text of 300 units is cut
        // to 254 and gives 255.
        out->Append(uint8_t(units + 1));
        for (uint32_t i = 0; i < units; ++i)
            PutU16(out, text[i]);
        PutU16(out, 0);
    }
    EndSection(out, start);
}

uint32_t BitLength(uint32_t v) {
    // Gives at least 1: 0 and 1 need 1 bit, 7 needs 3 and 8 needs 4. The test against 32 comes
    // first because shifting a 32-bit number by 32 is undefined.
    uint32_t b = 1;
    while (b < 32 && (v >> b))
        ++b;
    return b;
}

void WriteValues(uint32_t location, TArray<uint8_t>* out) {
    KeyBits present;
    PrefValueInfo info;
    for (uint32_t pos = 0; PrefValueNextInLocation(location, &pos, &info); ++pos)
        present.Set(info.key);
    uint32_t start = BeginSection(out, 'v');
    out->Append(uint8_t(present.n));
    PutBytes(out, present.bytes, present.n);
    CBitWriter writer;
    BitWriterInit(&writer, out);
    // Goes by key, not by row, because the values carry no key of their own and the reader matches
    // them to the set bits of the mask in ascending order.
    for (uint32_t key = 0; key < present.n * 8; ++key) {
        uint32_t pref;
        if (!BitSet(present.bytes, key) || !PrefFindValueByKey(key, &pref, &info))
            continue;
        uint32_t value = PrefGetValueOverride(pref);
        uint32_t b = BitLength(value);
        // A value that would fill its field exactly goes one class up: 7 needs 3 bits and takes
        // the 4-bit field, 8 needs 4 and takes 8 bits, 200 needs 8 and takes 16.
        uint32_t sizeClass = b >= 16 ? 3 : b >= 8 ? 2 : b >= 4 ? 1 : 0;
        BitWriterWrite(&writer, 2, sizeClass);
        BitWriterWrite(&writer, kValueBits[sizeClass], value);
    }
    // Has to come before EndSection, which takes the length from the size of the array.
    BitWriterFlush(&writer);
    BitWriterClear(&writer);
    EndSection(out, start);
}

// Coordinates play no part in the choice. A window that is hidden by default has flags 2 and is
// written even when untouched.
bool WindowStored(const PrefWindow& w) {
    // Shown, placed and not toggled reads back as the default: left out.
    return !((w.flags & PREF_WINDOW_SHOWN) && (w.flags & PREF_WINDOW_PLACED) && !(w.flags & PREF_WINDOW_TOGGLED));
}

// One axis: (a, b) from the start and end coordinates and their anchors, narrow when it fits.
void PackPair(float startF, float endF, bool startAnchor, bool endAnchor, int16_t* a, uint16_t* b, bool* narrow) {
    // Keeps the low 16 bits as a signed number, so a coordinate has to lie within -32768 to 32767
    // to survive.
    int16_t s = static_cast<int16_t>(MathRoundToInt(startF) & 0xFFFF);
    int16_t e = static_cast<int16_t>(MathRoundToInt(endF) & 0xFFFF);
    // The stored form of b is unsigned, so a negative result ends up as 0.
    int16_t second;
    // The start anchor wins when both are set: 100 and 300 give a = 100, b = 200. With the end
    // anchor alone, 300 and 100 also give a = 100, b = 200. With neither, 60 and 80 give a = 60, b
    // = 140. UnpackPair has to choose in the same order.
    if (startAnchor) {
        *a = s;
        second = static_cast<int16_t>(uint16_t(e - s));
    } else if (endAnchor) {
        *a = e;
        second = static_cast<int16_t>(uint16_t(s - e));
    } else {
        *a = s;
        second = static_cast<int16_t>(uint16_t(s + e));
    }
    *b = second < 0 ? 0 : uint16_t(second);
    *narrow = *b <= 254 && *a >= -126 && *a <= 126;
}

void PutPair(TArray<uint8_t>* out, int16_t a, uint16_t b, bool narrow) {
    // The reader learns the width from the record's flags byte, not from the numbers, so the
    // limits in PackPair can be tighter than what a byte holds.
    if (narrow) {
        out->Append(uint8_t(int8_t(a)));
        out->Append(uint8_t(b));
    } else {
        PutU16(out, uint16_t(a));
        PutU16(out, b);
    }
}

void PackWindow(const PrefWindow& w, TArray<uint8_t>* out) {
    int16_t xa, ya;
    uint16_t xb, yb;
    bool xNarrow, yNarrow;
    PackPair(w.left, w.right, w.flags & PREF_WINDOW_ANCHOR_LEFT, w.flags & PREF_WINDOW_ANCHOR_RIGHT, &xa, &xb, &xNarrow);
    PackPair(w.bottom, w.top, w.flags & PREF_WINDOW_ANCHOR_BOTTOM, w.flags & PREF_WINDOW_ANCHOR_TOP, &ya, &yb,
             &yNarrow);
    // Shown stays at bit 0, the four anchor bits move down by one, 0x20 and 0x40 mark x and y as
    // narrow, and 0x80 is toggled. A shown window anchored left with both pairs narrow gives 0x01
    // | 0x02 | 0x20 | 0x40 = 0x63. The placed flag is not carried over.
    uint8_t flags = uint8_t((w.flags & PREF_WINDOW_SHOWN) | ((w.flags & 0x3C) >> 1) | (xNarrow ? 0x20 : 0) |
                            (yNarrow ? 0x40 : 0) | ((w.flags & PREF_WINDOW_TOGGLED) ? 0x80 : 0));
    out->Append(flags);
    PutPair(out, xa, xb, xNarrow);
    PutPair(out, ya, yb, yNarrow);
}

void WriteWindows(uint32_t location, TArray<uint8_t>* out) {
    KeyBits present;
    PrefWindowInfo info;
    PrefWindow window;
    // The mask has to be complete before the first record is written; the records then follow in
    // key order, as the values do.
    for (uint32_t pos = 0; PrefWindowNextInLocation(location, &pos, &info); ++pos) {
        PrefGetWindow(pos, &window);
        if (WindowStored(window))
            present.Set(info.key);
    }
    uint32_t start = BeginSection(out, 'w');
    out->Append(uint8_t(present.n));
    PutBytes(out, present.bytes, present.n);
    for (uint32_t key = 0; key < present.n * 8; ++key) {
        uint32_t pref;
        if (!BitSet(present.bytes, key) || !PrefFindWindowByKey(key, &pref, &info))
            continue;
        PrefGetWindow(pref, &window);
        PackWindow(window, out);
    }
    EndSection(out, start);
}

void BuildBlob(uint32_t location, TArray<uint8_t>* out) {
    // The version goes first because PrefDataLoad chooses the conversion by it. The sections after
    // it are found by tag, not by position.
    PutU16(out, location == PREF_LOCATION_ACCT ? PREF_DATA_VERSION_ACCT : PREF_DATA_VERSION_CHAR);
    WriteFlags(location, out);
    if (location == PREF_LOCATION_ACCT)
        WriteKeys(out);
    WriteStrings(location, out);
    WriteValues(location, out);
    WriteWindows(location, out);
}

// ---- Reader ---------------------------------------------------------------------------

bool ReadFlags(uint32_t location, Cursor* c) {
    uint32_t n;
    // n comes from one byte, so 2 * n cannot overflow; the check covers the mask and the values
    // behind it.
    if (!c->U8(&n) || !c->Has(2 * n))
        return false;
    const uint8_t* mask = c->At();
    const uint8_t* values = mask + n;
    for (uint32_t key = 0; key < n * 8; ++key) {
        uint32_t pref;
        PrefFlagInfo info;
        // Keys that no row has, or whose row belongs to another location, are passed over. Flags
        // missing from the mask keep their present value.
        if (BitSet(mask, key) && PrefFindFlagByKey(key, &pref, &info) && info.location == location)
            PrefStoreFlag(pref, BitSet(values, key), false);
    }
    c->pos += 2 * n;
    return true;
}

// The key code that does nothing.
constexpr uint32_t KEY_DOES_NOTHING = 116;

// Starts from the current map, so entries the data omits stay as they are, and a later entry for
// the same index replaces an earlier one. A truncated list or an index of KEYS or more ends the
// reading with false, but the entries read up to there are still checked and stored.
bool ReadKeys(uint32_t location, Cursor* c, bool wide) {
    uint32_t keys[KEYS];
    std::memcpy(keys, PrefGetKeys(), sizeof(keys));
    uint32_t count;
    bool ok = wide ? c->U16(&count) : c->U8(&count);
    for (uint32_t i = 0; ok && i < count; ++i) {
        uint32_t index, code;
        ok = wide ? c->U16(&index) && c->U16(&code) : c->U8(&index) && c->U8(&code);
        if (ok && index >= KEYS)
            ok = false;
        if (ok)
            keys[index] = code;
    }
    // An entry is the key itself, the key that does nothing or an action; anything else
    // would reach the key bindings' lookups, so it takes the default map's entry.
    for (uint32_t index = 0; index < KEYS; ++index) {
        const uint32_t code = keys[index];
        if (code == index || code == KEY_DOES_NOTHING || (code >= CONST_KEY_FIRST && code < CONST_KEY_TERM))
            continue;
        LogMsgAnsi(LOG_TYPE_ERROR, "Pref: stored key %u acts as %u, which is no key or action; default kept", index,
                   code);
        keys[index] = ConstKeyGetDefaultMap()[index];
    }
    // A map in character data is read only to move the cursor past it.
    if (location == PREF_LOCATION_ACCT)
        PrefStoreKeys(KEYS, keys, false);
    return ok;
}

bool ReadStrings(uint32_t location, Cursor* c) {
    PrefStringInfo info;
    for (uint32_t pos = 0; PrefStringNextInLocation(location, &pos, &info); ++pos) {
        uint32_t count;
        if (!c->U8(&count) || !c->Has(2 * count))
            return false;
        // A count of 0 carries no text and leaves the string alone, whereas an empty text arrives
        // as a count of 1.
        if (!count)
            continue;
        // A text whose units do not end in a zero ends at its count.
        char16_t text[256];
        for (uint32_t i = 0; i < count; ++i)
            text[i] = char16_t(c->At()[2 * i] | c->At()[2 * i + 1] << 8);
        // count is at most 255, so the added terminator still fits.
        text[count] = 0;
        c->pos += 2 * count;
        PrefStoreString(pos, text, false);
    }
    return true;
}

bool ReadValues(uint32_t location, Cursor* c) {
    uint32_t n;
    if (!c->U8(&n) || !c->Has(n))
        return false;
    const uint8_t* present = c->At();
    c->pos += n;
    CBitReader reader;
    // The packed values have no byte count of their own, so the bit reader gets the rest of the
    // blob and reports afterwards how much it used.
    BitReaderInit(&reader, c->At(), c->Left());
    for (uint32_t key = 0; key < n * 8; ++key) {
        if (!BitSet(present, key))
            continue;
        // Read before the key is looked up: the value of a retired key has to be consumed too, or
        // the later ones would be taken from the wrong bits.
        uint32_t sizeClass = BitReaderRead(&reader, 2);
        uint32_t code = BitReaderRead(&reader, kValueBits[sizeClass]);
        if (reader.m_error)
            return false;
        uint32_t pref;
        PrefValueInfo info;
        if (PrefFindValueByKey(key, &pref, &info) && info.location == location)
            PrefStoreValueMapped(pref, code, false);
    }
    c->pos += BitReaderBytesRead(&reader);
    return true;
}

// a is sign-extended and b is not: the narrow bytes 0xF6 and 0xC8 read as -10 and 200.
bool ReadPair(Cursor* c, bool narrow, int32_t* a, int32_t* b) {
    uint32_t ua, ub;
    if (narrow) {
        if (!c->U8(&ua) || !c->U8(&ub))
            return false;
        *a = int8_t(ua);
    } else {
        if (!c->U16(&ua) || !c->U16(&ub))
            return false;
        *a = int16_t(ua);
    }
    *b = int32_t(ub);
    return true;
}

// Undoes PackPair. With a = 100 and b = 200, the start anchor gives start 100 and end 300, the end
// anchor gives start 300 and end 100, and neither gives 100 for both.
void UnpackPair(int32_t a, int32_t b, bool startAnchor, bool endAnchor, float* start, float* end) {
    if (startAnchor) {
        *start = float(a);
        *end = float(a + b);
    } else if (endAnchor) {
        *end = float(a);
        *start = float(a + b);
    } else {
        *start = float(a);
        *end = float(b - a);
    }
}

bool ReadWindows(uint32_t location, Cursor* c) {
    uint32_t n;
    if (!c->U8(&n))
        return false;
    if (!n)
        return true;
    if (!c->Has(n))
        return false;
    const uint8_t* present = c->At();
    c->pos += n;
    for (uint32_t key = 0; key < n * 8; ++key) {
        if (!BitSet(present, key))
            continue;
        uint32_t fb;
        int32_t xa, xb, ya, yb;
        // The flags byte comes first because it tells the width of both pairs. The whole record is
        // read before the lookup, so that a retired window does not shift the ones behind it.
        if (!c->U8(&fb) || !ReadPair(c, fb & 0x20, &xa, &xb) || !ReadPair(c, fb & 0x40, &ya, &yb))
            return false;
        PrefWindow w{};
        // Reverses the packing: 0x63 gives 0x05, shown and anchored left. The placed flag stays
        // clear in a record read from a blob.
        w.flags = (fb & 0x01) | ((fb & 0x1E) << 1) | ((fb & 0x80) ? PREF_WINDOW_TOGGLED : 0u);
        UnpackPair(xa, xb, w.flags & PREF_WINDOW_ANCHOR_LEFT, w.flags & PREF_WINDOW_ANCHOR_RIGHT, &w.left, &w.right);
        UnpackPair(ya, yb, w.flags & PREF_WINDOW_ANCHOR_BOTTOM, w.flags & PREF_WINDOW_ANCHOR_TOP, &w.bottom, &w.top);
        uint32_t pref;
        PrefWindowInfo info;
        if (PrefFindWindowByKey(key, &pref, &info) && info.location == location)
            PrefStoreWindow(pref, w, false);
    }
    return true;
}

// Parses the sections of a current-version blob; true when it reached the end of the data.
bool ParseSections(uint32_t location, const uint8_t* data, uint32_t bytes) {
    // Starts behind the version word, so the data must hold at least 2 bytes. Sections take effect
    // as they are read; a false result does not undo the earlier ones.
    Cursor c{data, bytes, 2};
    while (c.Left()) {
        uint32_t tag, length;
        if (!c.U8(&tag) || !c.U16(&length))
            return false;
        bool ok;
        switch (tag) {
            case 'f': ok = ReadFlags(location, &c); break;
            case 'K': ok = ReadKeys(location, &c, true); break;
            case 'k': ok = ReadKeys(location, &c, false); break;
            case 's': ok = ReadStrings(location, &c); break;
            case 'v': ok = ReadValues(location, &c); break;
            case 'w': ok = ReadWindows(location, &c); break;
            // Here the stored length is needed; the readers above move the cursor by their own
            // counts.
            default: ok = c.Skip(length); break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// ---- Converters from older versions -----------------------------------------------------

// Copies n bytes from the cursor to out; false when they are not there.
bool CopyBytes(Cursor* c, uint32_t n, TArray<uint8_t>* out) {
    if (!c->Has(n))
        return false;
    PutBytes(out, c->At(), n);
    c->pos += n;
    return true;
}

// An old 'k' section's payload: [count: 1 byte][count byte pairs].
bool CopyOldKeys(Cursor* c, TArray<uint8_t>* out) {
    uint32_t count;
    if (!c->U8(&count))
        return false;
    out->Append(uint8_t(count));
    return CopyBytes(c, 2 * count, out);
}

// Writes the next version number and sets the cursor behind the old one, so every step that uses
// it raises the version by exactly one.
Cursor Open(uint32_t bytes, const void* data, uint32_t version, TArray<uint8_t>* out) {
    PutU16(out, version + 1);
    return Cursor{static_cast<const uint8_t*>(data), bytes, 2};
}

// Old sections without lengths in which only 'f' changes: 'k' is copied, any other tag
// fails the step.
using FlagSectionConverter = bool (*)(Cursor* c, TArray<uint8_t>* out);
bool ConvertFlagSection(uint32_t bytes, const void* data, uint32_t version, FlagSectionConverter convert,
                        TArray<uint8_t>* out) {
    Cursor c = Open(bytes, data, version, out);
    while (c.Left()) {
        uint32_t tag = c.data[c.pos++];
        out->Append(uint8_t(tag));
        // An unknown tag cannot be skipped, because these sections have no length that tells where
        // the next one starts.
        bool ok = tag == 'f' ? convert(&c, out) : tag == 'k' && CopyOldKeys(&c, out);
        if (!ok)
            return false;
    }
    return true;
}

bool Acct1To2(uint32_t bytes, const void* data, void*, TArray<uint8_t>* out) {
    return ConvertFlagSection(bytes, data, 1, [](Cursor* c, TArray<uint8_t>* to) {
        uint32_t bits;
        if (!c->U16(&bits))
            return false;
        // The flag with key 6 changed meaning: its bit is inverted.
        PutU16(to, 0x0078);
        // The mask 0x0078 covers keys 3 to 6. Keys 3 to 5 are copied and key 6 flips: 0x48 becomes
        // 0x08, and 0x08 becomes 0x48.
        PutU16(to, (bits & 0x38) | ((bits & 0x40) ? 0 : 0x40));
        return true;
    }, out);
}

bool Acct2To3(uint32_t bytes, const void* data, void*, TArray<uint8_t>* out) {
    return ConvertFlagSection(bytes, data, 2, [](Cursor* c, TArray<uint8_t>* to) {
        uint32_t mask, values;
        if (!c->U16(&mask) || !c->U16(&values))
            return false;
        // Version 3 puts the size of the mask in front of it, the layout that ReadFlags expects.
        to->Append(uint8_t(2));
        PutU16(to, mask);
        PutU16(to, values);
        return true;
    }, out);
}

// A packed window record's size from its flags byte.
uint32_t PackedWindowBytes(uint32_t flags) {
    // One flags byte, then 2 or 4 bytes per axis: 5 in all for 0x60, 7 when one axis is narrow, 9
    // when none is.
    return 1 + ((flags & 0x20) ? 2 : 4) + ((flags & 0x40) ? 2 : 4);
}

// Version 4 gives every section a length. The old data has none, so each payload is walked by its
// own counts to find its end.
bool Acct3To4(uint32_t bytes, const void* data, void*, TArray<uint8_t>* out) {
    Cursor c = Open(bytes, data, 3, out);
    // Keys, not ids, since the loop over the window mask goes by key.
    constexpr uint32_t kHiddenFirst = 44, kHiddenLast = 72;
    while (c.Left()) {
        uint32_t tag = c.data[c.pos++], n;
        uint32_t start = BeginSection(out, char(tag));
        switch (tag) {
            case 'f':
                if (!c.U8(&n))
                    return false;
                out->Append(uint8_t(n));
                if (!CopyBytes(&c, 2 * n, out))
                    return false;
                break;
            case 'k':
                if (!CopyOldKeys(&c, out))
                    return false;
                break;
            case 's':
                if (!c.U8(&n))
                    return false;
                out->Append(uint8_t(n));
                if (!CopyBytes(&c, 2 * n, out))
                    return false;
                break;
            case 'w': {
                if (!c.U8(&n))
                    return false;
                out->Append(uint8_t(n));
                if (!c.Has(n))
                    return false;
                const uint8_t* present = c.At();
                // present points into the input, so it stays valid while out grows.
                CopyBytes(&c, n, out);
                for (uint32_t key = 0; key < n * 8; ++key) {
                    if (!BitSet(present, key))
                        continue;
                    // The flags byte must be there before the size of its record can be worked out
                    // from it.
                    if (!c.Has(1) || !c.Has(PackedWindowBytes(*c.At())))
                        return false;
                    uint32_t at = out->Count();
                    CopyBytes(&c, PackedWindowBytes(*c.At()), out);
                    // These windows start hidden in the newer layout.
                    if (key >= kHiddenFirst && key <= kHiddenLast)
                        (*out)[at] &= ~0x01;
                }
                break;
            }
            default: return false;
        }
        EndSection(out, start);
    }
    return true;
}

// For steps that leave the layout alone; windows affected by such a version are reset through
// kWindowResets after the parse. Needs at least 2 bytes, which PrefDataLoad has checked.
bool AcctVersionOnly(uint32_t bytes, const void* data, void*, TArray<uint8_t>* out) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    PutU16(out, (uint32_t(p[0]) | uint32_t(p[1]) << 8) + 1);
    PutBytes(out, p + 2, bytes - 2);
    return true;
}

bool Char2To3(uint32_t bytes, const void* data, void*, TArray<uint8_t>* out) {
    Cursor c = Open(bytes, data, 2, out);
    uint32_t bits;
    if (!c.U8(&bits))
        return false;
    out->Append(uint8_t('f'));
    // Version 2 has no tags, only a flags byte and then byte pairs up to the end. Bits 0 to 2 move
    // to keys 3 to 5, so 5 becomes 0x28.
    PutU16(out, ((bits & 1) ? 0x08 : 0) | ((bits & 2) ? 0x10 : 0) | ((bits & 4) ? 0x20 : 0));
    uint32_t pairs = c.Left() / 2;  // a trailing odd byte is dropped
    // The count in a 'k' section is a single byte, so more pairs cannot be expressed.
    if (pairs > 255)
        return false;
    if (pairs) {
        out->Append(uint8_t('k'));
        out->Append(uint8_t(pairs));
        CopyBytes(&c, 2 * pairs, out);
    }
    return true;
}

// The old word serves as mask and values alike, so only flags that were on are carried over; the
// rest are absent from the mask and keep what the store holds.
bool Char3To4(uint32_t bytes, const void* data, void*, TArray<uint8_t>* out) {
    return ConvertFlagSection(bytes, data, 3, [](Cursor* c, TArray<uint8_t>* to) {
        uint32_t flags;
        if (!c->U16(&flags))
            return false;
        PutU16(to, flags);  // mask
        PutU16(to, flags);  // values
        return true;
    }, out);
}

// Version 5 adds section lengths and keeps only the flags. Key maps and windows are walked just to
// reach the next section.
bool Char4To5(uint32_t bytes, const void* data, void*, TArray<uint8_t>* out) {
    Cursor c = Open(bytes, data, 4, out);
    while (c.Left()) {
        uint32_t tag = c.data[c.pos++], n;
        if (tag == 'f') {
            uint32_t mask, values;
            if (!c.U16(&mask) || !c.U16(&values))
                return false;
            uint32_t start = BeginSection(out, 'f');
            out->Append(uint8_t(2));
            PutU16(out, mask);
            PutU16(out, values);
            EndSection(out, start);
        } else if (tag == 'k') {
            if (!c.U8(&n) || !c.Skip(2 * n))
                return false;
        } else if (tag == 'w') {
            if (!c.U8(&n))
                return false;
            // n counts records here, not mask bytes, and each record has one byte ahead of the
            // packed window.
            for (uint32_t i = 0; i < n; ++i)
                if (!c.Skip(1) || !c.Has(1) || !c.Skip(PackedWindowBytes(*c.At())))
                    return false;
        } else {
            return false;
        }
    }
    return true;
}

// Indexed by the version a step starts from: entry 3 makes version 4 out of version 3. A null
// entry is a version without a converter, so raising the current version needs a new entry at the
// end.
constexpr VersionConverter kAcctConverters[PREF_DATA_VERSION_ACCT] = {
    nullptr, Acct1To2, Acct2To3, Acct3To4, AcctVersionOnly, AcctVersionOnly, AcctVersionOnly, AcctVersionOnly};
constexpr VersionConverter kCharConverters[PREF_DATA_VERSION_CHAR] = {nullptr, nullptr, Char2To3, Char3To4,
                                                                     Char4To5};

// Windows whose layout changed with a version: an account blob from before it shows them
// in their default placement.
struct WindowReset {
    // The newest blob version that still needs the reset.
    uint32_t version;
    uint32_t window;
};
// A blob of version 5 resets windows 7, 76 and 58, but not 19 and 59, whose limit is 4. The
// windows are given by id, not by key.
constexpr WindowReset kWindowResets[] = {{4, 19}, {4, 59}, {5, 7}, {6, 76}, {7, 58}};

void SendBlob(uint32_t location, const TArray<uint8_t>& blob) {
    const PrefOwnerOps* ops = PrefGetOwnerOps();
    uint32_t limit = location == PREF_LOCATION_ACCT ? PREF_DATA_ACCT_MAX_BYTES : PREF_DATA_CHAR_MAX_BYTES;
    // A blob is sent whole or not at all, as one cut to the limit could end inside a section.
    if (blob.Count() > limit) {
        LogMsg(LOG_TYPE_ERROR, u"Pref: data of location %u is %u bytes, more than %u; not sent", location,
               blob.Count(), limit);
        return;
    }
    if (location == PREF_LOCATION_ACCT) {
        if (ops->setAuthData)
            ops->setAuthData(blob.Count(), blob.Ptr());
    } else if (ops->sendCharData) {
        ops->sendCharData(blob.Count(), blob.Ptr());
    }
}

void LocalPath(char16_t path[FILE_ID_PATH_CHARS]) {
    FileMakeIdPath(PREF_LOCAL_FILE_ID, path);
}

}  // namespace

void PrefDataSave(uint32_t location) {
    ASSERTMSG(location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR,
              "location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR");
    TArray<uint8_t> blob(256);
    BuildBlob(location, &blob);
    SendBlob(location, blob);
}

// Nothing reaches the store when there is no data, not even a full version word, a version above
// the current one, or a conversion that stops short.
void PrefDataLoad(uint32_t location, uint32_t bytes, const void* data) {
    uint32_t current;
    const VersionConverter* converters;
    switch (location) {
        case PREF_LOCATION_ACCT:
            current = PREF_DATA_VERSION_ACCT;
            converters = kAcctConverters;
            break;
        case PREF_LOCATION_CHAR:
            current = PREF_DATA_VERSION_CHAR;
            converters = kCharConverters;
            break;
        default: FATAL_SWITCH(location);
    }
    if (!data || bytes < 2)
        return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t version = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    if (version > current)
        return;
    // Declared outside the branch because p points into it until the parse is done.
    TArray<uint8_t> converted(256);
    if (version < current) {
        if (VersionUpgradeData(bytes, data, version, current, converters, nullptr, &converted) != current)
            return;
        ASSERTMSG(converted.Count() >= 2, "filteredVersionPtr");
        ASSERTMSG(uint32_t(converted[0] | converted[1] << 8) == current, "*filteredVersionPtr == version");
        p = converted.Ptr();
        bytes = converted.Count();
    }
    // version still holds the number the blob arrived with, not the converted one, so the resets
    // go by its real age. They are left out when the parse stopped early.
    bool reachedEnd = ParseSections(location, p, bytes);
    if (location == PREF_LOCATION_ACCT && reachedEnd)
        for (const WindowReset& reset : kWindowResets)
            if (version <= reset.version)
                PrefStoreWindowDefault(reset.window, false);
}

// Copies the table, so the caller's need not live on. Null brings back ProfileSave.
void PrefSetFileOps(const PrefFileOps* ops) {
    s_fileOps = ops ? *ops : kFileOps;
}

void PrefLocalSave() {
    // Built from nothing rather than from the file on disk, so the profile holds only names of
    // rows that exist now.
    HProfile profile = ProfileCreate();
    PrefFlagInfo flag;
    for (uint32_t pos = 0; PrefFlagNextInLocation(PREF_LOCATION_LOCAL, &pos, &flag); ++pos)
        ProfileSetUnsigned(profile, kSection, flag.name, PrefGetFlag(pos) ? 1 : 0, 0);
    PrefEnumInfo enumInfo;
    // Saves the position in the row's list, so reordering a list changes what an existing file
    // means.
    for (uint32_t pos = 0; PrefEnumNextInLocation(PREF_LOCATION_LOCAL, &pos, &enumInfo); ++pos)
        ProfileSetUnsigned(profile, kSection, enumInfo.name, PrefGetEnumIndex(pos), 0);
    PrefValueInfo value;
    for (uint32_t pos = 0; PrefValueNextInLocation(PREF_LOCATION_LOCAL, &pos, &value); ++pos)
        ProfileSetUnsigned(profile, kSection, value.name, PrefGetValue(pos), 0);
    PrefStringInfo string;
    for (uint32_t pos = 0; PrefStringNextInLocation(PREF_LOCATION_LOCAL, &pos, &string); ++pos)
        ProfileSetString(profile, kSection, string.name, PrefGetString(pos), 0);
    char16_t path[FILE_ID_PATH_CHARS];
    LocalPath(path);
    if (!s_fileOps.save(profile, path))
        LogMsg(LOG_TYPE_ERROR, u"Failed to write preferences file to archive.");
    HandleClose(profile);
}

void PrefLocalLoad() {
    // Leaves the values set so far in place and does not look at the file.
    if (ParamGetFlag(PARAM_FLAG_PREFRESETLOCAL))
        return;
    HProfile profile = ProfileCreate();
    char16_t path[FILE_ID_PATH_CHARS];
    LocalPath(path);
    if (ProfileAddFile(profile, path)) {
        PrefFlagInfo flag;
        // The current value is passed as the fallback, so a name the file lacks changes nothing.
        for (uint32_t pos = 0; PrefFlagNextInLocation(PREF_LOCATION_LOCAL, &pos, &flag); ++pos)
            PrefStoreFlag(pos, ProfileGetUnsigned(profile, kSection, flag.name, PrefGetFlag(pos), 0), false);
        PrefEnumInfo enumInfo;
        for (uint32_t pos = 0; PrefEnumNextInLocation(PREF_LOCATION_LOCAL, &pos, &enumInfo); ++pos) {
            uint32_t index = ProfileGetUnsigned(profile, kSection, enumInfo.name, PrefGetEnumIndex(pos), 0);
            if (index < enumInfo.tableCount)  // an index from the file must name an entry
                PrefStoreEnumIndex(pos, index, false);
        }
        PrefValueInfo value;
        for (uint32_t pos = 0; PrefValueNextInLocation(PREF_LOCATION_LOCAL, &pos, &value); ++pos)
            PrefStoreValueMapped(pos, ProfileGetUnsigned(profile, kSection, value.name, PrefGetValueOverride(pos), 0),
                                 false);
        PrefStringInfo string;
        for (uint32_t pos = 0; PrefStringNextInLocation(PREF_LOCATION_LOCAL, &pos, &string); ++pos)
            PrefStoreString(pos, ProfileGetString(profile, kSection, string.name, PrefGetString(pos), 0), false);
    }
    HandleClose(profile);
}
