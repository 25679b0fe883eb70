// Skeleton chunk expansion: decodes the key tracks (delta-delta key times, rotations as
// three angle words per key), widens the sound and spawn events, and merges the animation
// files the model names, whose sequences join the model's in one table sorted by id.
// Merging follows each merged file's own list in turn; a file already merged (a file that
// names itself, or a cycle) and files past the 255 a one-byte skeleton index can name are
// skipped with a log line.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes* to, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    to->insert(to->end(), p, p + bytes);
}
void Append32(Bytes* to, uint32_t v) {
    Append(to, &v, 4);
}
void Append16(Bytes* to, uint16_t v) {
    Append(to, &v, 2);
}

// A skeleton taking part in a merge (entry 0 is the model itself): what the sequence table
// is combined from, copied out of its expanded skeleton chunk.
struct SkelEntry {
    // The name as the list gave it, or the model's own path in entry 0.
    std::u16string name;
    // Becomes the first byte of the sequences taken from this entry; it equals the entry's
    // position in the list, so the model keeps 0.
    uint32_t skeletonIndex = 0;
    // In entry 0 this is also the header that is finally written, with its counts updated as
    // sections are decoded and merged.
    uint8_t header[MDL_SKEL_HEADER] = {};
    // Runs parallel to eventValues: one time and one value byte for each event.
    std::vector<uint32_t> eventTimes;
    Bytes eventValues;
    Bytes sequences;  // 23-byte records
};

// ---- Key decoders ----------------------------------------------------------------------

bool Times(CMdlReader* in, uint32_t n, Bytes* out) {
    const size_t at = out->size();
    out->resize(at + 4ull * n);
    uint8_t* dst = out->data() + at;
    const uint8_t* src = in->At();
    // The decoder works on its own pointer and leaves the reader where it was, so the reader is
    // moved past the consumed bytes afterwards. The output is resized first because the decoder
    // writes through a raw pointer.
    if (!ExpandUnsignedDeltaDeltaVLEToDword(&dst, &src, in->End(), n)) {
        in->Fail();
        return false;
    }
    in->Seek(src);
    return true;
}

// Replaces a by a * b. The product is built aside because each element of a is still needed while
// its row is computed.
void Matrix3Multiply(float a[3][3], const float b[3][3]) {
    float r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    memcpy(a, r, sizeof(r));
}

// The result is in x, y, z, w order. A positive trace gives w directly: the identity has trace 3,
// root 2 and w = 1. Otherwise the largest diagonal element is used, so that the division is not by
// a value near zero: a half turn about x has the diagonal 1, -1, -1 and gives x = 1.
void Matrix3ToQuat(const float m[3][3], float q[4]) {
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        const float root = std::sqrt(trace + 1.0f);
        const float f = 0.5f / root;
        q[3] = root * 0.5f;
        q[0] = f * (m[1][2] - m[2][1]);
        q[1] = f * (m[2][0] - m[0][2]);
        q[2] = f * (m[0][1] - m[1][0]);
        return;
    }
    int i = 0;
    if (m[1][1] > m[0][0])
        i = 1;
    if (m[2][2] > m[i][i])
        i = 2;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const float root = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    const float f = root != 0.0f ? 0.5f / root : 0.0f;
    q[i] = root * 0.5f;
    q[3] = f * (m[j][k] - m[k][j]);
    q[j] = f * (m[i][j] + m[j][i]);
    q[k] = f * (m[i][k] + m[k][i]);
}

// Writes all key times, then one 16-byte quaternion per key, 20 bytes a key in total.
// IMdlDecompParsePartialSkeleton steps over tracks with that same size.
bool IMdlDecompRotationKeys(CMdlReader* in, uint32_t r, Bytes* out) {
    if (!Times(in, r, out))
        return false;
    // Each angle word is a difference from the same axis in the key before, so these carry over
    // between keys; starting at 0 makes the first key absolute.
    uint16_t words[3] = {0, 0, 0};
    float previous[4] = {0, 0, 0, 0};
    for (uint32_t key = 0; key < r; ++key) {
        float angles[3];
        for (int c = 0; c < 3; ++c) {
            const uint8_t* at = in->At();
            if (!ExpandSignedDeltaVLEToWord(&at, in->End(), &words[c], words[c])) {
                in->Fail();
                return false;
            }
            in->Seek(at);
            angles[c] = MdlAngleFromWord(words[c]);
        }
        const float c1 = std::cos(angles[0]), s1 = std::sin(angles[0]);
        const float c2 = std::cos(angles[1]), s2 = std::sin(angles[1]);
        const float c3 = std::cos(angles[2]), s3 = std::sin(angles[2]);
        // The matrices are in row-vector form, so the product turns about x first, then y, then z.
        // Changing the order of the multiplications changes the pose.
        float m[3][3] = {{1, 0, 0}, {0, c1, s1}, {0, -s1, c1}};
        const float ry[3][3] = {{c2, 0, -s2}, {0, 1, 0}, {s2, 0, c2}};
        const float rz[3][3] = {{c3, s3, 0}, {-s3, c3, 0}, {0, 0, 1}};
        Matrix3Multiply(m, ry);
        Matrix3Multiply(m, rz);
        float q[4];
        Matrix3ToQuat(m, q);
        const float magSq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        // Written as a negated comparison so that a NaN length also fails.
        if (!(std::fabs(1.0f - magSq) <= 0.1f)) {
            in->Fail();
            return false;
        }
        // A quaternion and its negative are the same rotation, but blending between keys of
        // opposite sign would take the long way round. The first key gets a w of at least 0 and
        // each later one the sign nearer its predecessor: after (0, 0, 0, 1), a key with w = -0.99
        // and a small z is negated.
        const bool flip = key ? q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] + q[3] * previous[3] < 0.0f
                              : q[3] < 0.0f;
        if (flip)
            for (float& v : q)
                v = -v;
        memcpy(previous, q, sizeof(q));
        Append(out, q, 16);
    }
    return true;
}

// Node tracks: the 16-byte headers of all tracks, then each track's key block.
bool IMdlDecompNodeTracks(CMdlReader* in, Bytes* out, uint8_t* header) {
    uint32_t n, w;
    if (!in->U32(&n) || !in->U32(&w))
        return false;
    // Key blocks are collected aside because the headers of all tracks must come first in the
    // output.
    Bytes blocks;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* head = in->Take(22);
        if (!head)
            return false;
        Append(out, head, 16);
        const uint16_t t = MdlLoad16(head + 16), r = MdlLoad16(head + 18), s = MdlLoad16(head + 20);
        // The three key counts open the block. A block is 6 + 16t + 20r + 16s bytes: 2, 3 and 0
        // keys make 6 + 32 + 60 = 98.
        Append(&blocks, head + 16, 6);
        if (!Times(in, t, &blocks) || !in->Take(t * 12ull))
            return false;
        Append(&blocks, in->At() - t * 12ull, t * 12ull);
        if (!IMdlDecompRotationKeys(in, r, &blocks) || !Times(in, s, &blocks) || !in->Take(s * 12ull))
            return false;
        Append(&blocks, in->At() - s * 12ull, s * 12ull);
    }
    out->insert(out->end(), blocks.begin(), blocks.end());
    MdlStore32(header + 44, n);
    MdlStore32(header + 48, w);
    return true;
}

// Same arrangement as the node tracks: 20 bytes of each head go to the front, and the remaining
// two 16-bit counts open the track's block. Two key lists follow, each with its times and then 12
// bytes per key.
bool IMdlDecompTexTransformTracks(CMdlReader* in, Bytes* out, uint8_t* header) {
    uint32_t n, w;
    if (!in->U32(&n) || !in->U32(&w))
        return false;
    Bytes blocks;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* head = in->Take(24);
        if (!head)
            return false;
        Append(out, head, 20);
        Append(&blocks, head + 20, 4);
        for (uint16_t count : {MdlLoad16(head + 20), MdlLoad16(head + 22)}) {
            if (!Times(in, count, &blocks) || !in->Take(count * 12ull))
                return false;
            Append(&blocks, in->At() - count * 12ull, count * 12ull);
        }
    }
    out->insert(out->end(), blocks.begin(), blocks.end());
    MdlStore32(header + 72, n);
    MdlStore32(header + 76, w);
    return true;
}

// Sound events in the 21-byte working layout, then the sound entries.
bool IMdlDecompSoundEvents(CMdlReader* in, Bytes* out, uint8_t* header) {
    uint32_t w0, s;
    if (!in->U32(&w0) || !in->U32(&s))
        return false;
    // The low 16 bits count the events and bit 16 tells that they already have 21 bytes each.
    // 0x10005 thus means 5 events in 105 bytes.
    const uint32_t e = w0 & 0xFFFF;
    if (w0 & 0x10000) {
        if (!in->Take(e * 21ull))
            return false;
        Append(out, in->At() - e * 21ull, e * 21ull);
    } else {
        for (uint32_t i = 0; i < e; ++i) {
            const uint8_t* ev = in->Take(20);
            if (!ev)
                return false;
            Append(out, ev, 8);
            // Widens the single byte at offset 8 to 16 bits, which turns 20 stored bytes into 8 +
            // 2 + 11 = 21 and lets later code read both forms alike.
            Append16(out, ev[8]);
            Append(out, ev + 9, 11);
        }
    }
    if (!in->Take(s * 12ull))
        return false;
    Append(out, in->At() - s * 12ull, s * 12ull);
    // Provisional counts: IMdlDecompWriteSoundEvents reads them and stores the final ones after
    // events without a sequence are dropped.
    MdlStore32(header + 64, e);
    MdlStore32(header + 68, s);
    return true;
}

// Stored as three columns. The times stay a column, while the two byte columns are widened and
// paired, which makes 12 bytes per event in the output.
bool IMdlDecompSpawnEvents(CMdlReader* in, Bytes* out, uint8_t* header) {
    uint32_t n;
    if (!in->U32(&n) || n > 0xFFFF)
        return false;
    const uint8_t* times = in->Take(n * 4ull);
    const uint8_t* kinds = in->Take(n);
    const uint8_t* names = in->Take(n);
    if (!names)
        return false;
    Append(out, times, n * 4ull);
    for (uint32_t i = 0; i < n; ++i) {
        Append32(out, kinds[i]);
        Append32(out, names[i]);
    }
    MdlStore16(header + 62, uint16_t(n));
    return true;
}

// Records of a header of headBytes whose u32 at countAt counts items of itemBytes.
bool Records(CMdlReader* in, uint32_t maxCount, uint32_t headBytes, uint32_t countAt, uint32_t itemBytes,
             Bytes* out, uint32_t* count) {
    uint32_t n;
    if (!in->U32(&n) || n > maxCount)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* head = in->Take(headBytes);
        if (!head || !in->Take(uint64_t(MdlLoad32(head + countAt)) * itemBytes))
            return false;
        // The reader now stands behind the items, so this one run covers the head and everything
        // it counts.
        Append(out, head, in->At() - head);
    }
    *count = n;
    return true;
}

// ---- Walking an expanded skeleton -----------------------------------------------------

bool SkipRecords(CMdlReader* in, uint32_t n, uint32_t headBytes, uint32_t countAt, uint32_t itemBytes) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* head = in->Take(headBytes);
        if (!head || !in->Take(uint64_t(MdlLoad32(head + countAt)) * itemBytes))
            return false;
    }
    return true;
}

// Walks an expanded chunk in exactly the order IMdlDecompSkeletonChunk writes it, keeping the
// header, events and sequences and stepping over the rest. A change to the written layout must be
// made here too, or merged files stop parsing.
bool IMdlDecompParsePartialSkeleton(const uint8_t* data, const uint8_t* end, SkelEntry* entry) {
    CMdlReader in(data, end);
    const uint8_t* header = in.Take(MDL_SKEL_HEADER);
    if (!header)
        return false;
    memcpy(entry->header, header, MDL_SKEL_HEADER);
    auto at = [header](uint32_t offset) { return MdlLoad32(header + offset); };
    auto at16 = [header](uint32_t offset) { return uint32_t(MdlLoad16(header + offset)); };
    in.Take(at(20) * 16ull);
    in.Take(at(52) * 24ull);
    const uint32_t tracks = at(44);
    in.Take(tracks * 16ull);
    for (uint32_t i = 0; i < tracks; ++i) {
        const uint8_t* counts = in.Take(6);
        // The same block size as written by IMdlDecompNodeTracks: times and 12-byte values make 16
        // bytes a key, times and quaternions 20.
        if (!counts || !in.Take(16ull * MdlLoad16(counts) + 20ull * MdlLoad16(counts + 2) + 16ull * MdlLoad16(counts + 4)))
            return false;
    }
    for (uint32_t i = 0, n = at(56); i < n; ++i) {
        const uint8_t* head = in.Take(12);
        if (head && MdlLoad32(head + 4) > 0xFFFF) {
            LogMsgAnsi(LOG_TYPE_ERROR, "PartialSkeleton decomp error");
            return false;
        }
        if (!head || !in.Take(MdlLoad32(head + 4) * 4ull))
            return false;
    }
    const uint32_t events = at16(60);
    const uint8_t* times = in.Take(events * 4ull);
    const uint8_t* values = in.Take(events);
    const uint32_t sequences = at(24);
    const uint8_t* records = in.Take(sequences * uint64_t(MDL_SEQ_BYTES));
    if (!records)
        return false;
    // Copied out rather than referenced, since the file's bytes are released when
    // IMdlDecompOpenAnimFile returns.
    entry->eventTimes.resize(events);
    if (events)
        memcpy(entry->eventTimes.data(), times, events * 4ull);
    entry->eventValues.assign(values, values + events);
    entry->sequences.assign(records, records + sequences * uint64_t(MDL_SEQ_BYTES));
    if (!SkipRecords(&in, at16(82), 16, 12, 4))
        return false;
    // An expanded sound event takes 22 bytes: a 4-byte sequence index in the leading column and an
    // 18-byte record in the one after it.
    in.Take(at(64) * 22ull);
    in.Take(at(68) * 12ull);
    const uint32_t texTracks = at(72);
    in.Take(texTracks * 20ull);
    for (uint32_t i = 0; i < texTracks; ++i) {
        const uint8_t* counts = in.Take(4);
        if (!counts || !in.Take(16ull * MdlLoad16(counts) + 16ull * MdlLoad16(counts + 2)))
            return false;
    }
    if (!SkipRecords(&in, at16(80), 8, 4, 8) || !SkipRecords(&in, header[84], 8, 4, 8) ||
        !SkipRecords(&in, header[85], 8, 4, 8) || !SkipRecords(&in, header[86], 8, 4, 5) ||
        !SkipRecords(&in, header[87], 8, 4, 20))
        return false;
    in.Take(at16(62) * 12ull);
    // Earlier takes are not tested singly; the walk counts as good only if it ends exactly at the
    // end of the chunk.
    return in.AtEnd();
}

// ---- Opening animation files ------------------------------------------------------------

std::string Display(const std::u16string& name) {
    FileDisplayName display;
    FileDisplayNameInit(&display, name.c_str());
    char text[800];
    StrToUtf8(text, display.text, sizeof(text));
    return text;
}

// The bytes of a stream of an animation file (a coded name) or of a plain file (a name
// resolved against base's folder); empty with a log line when it cannot be read.
bool ReadAnimFile(const std::u16string& name, const std::u16string& base, uint8_t stream, Bytes* bytes) {
    const MdlFileOps* ops = MdlDecompFileOps();
    const uint32_t fileId = ExtractArchiveFileId(name.c_str(), nullptr);
    HandleRec* file = nullptr;
    if (fileId) {
        if (!ops->exists(fileId, stream)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "MdlBloat: unable to find anim file 0x%x", fileId);
            return false;
        }
        file = ops->openArchive(fileId, stream, FILE_OPEN_READ);
    } else {
        char16_t path[1024];
        if (PathIsRelative(name.c_str())) {
            char16_t folder[1024];
            PathGetDirectory(folder, base.c_str(), 1024);
            PathCombine(path, folder, name.c_str(), 1024);
        } else {
            StrCopy(path, name.c_str(), 1024);
        }
        file = ops->openPath(path, FILE_OPEN_READ);
    }
    if (!file) {
        LogMsgAnsi(LOG_TYPE_ERROR, "MdlBloat: unable to find anim file %S", name.c_str());
        return false;
    }
    uint32_t size = 0;
    const void* data = FileLock(file, &size);
    // The contents are copied before the unlock so that they outlive the file handle. An empty
    // file is logged and reported as a failure, but is still unlocked and closed below.
    if (size)
        bytes->assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    else
        LogMsgAnsi(LOG_TYPE_ERROR, "MdlBloat: unable to lock file %x", fileId);
    FileUnlock(file, data);
    HandleClose(file);
    return size != 0;
}

bool IMdlDecompOpenAnimFile(const std::u16string& name, const std::u16string& base, SkelEntry* entry) {
    Bytes bytes;
    if (!ReadAnimFile(name, base, MDL_STREAM_EXPANDED, &bytes))
        return false;
    // Opened without a copy, so the container refers to bytes and has to be closed before that
    // buffer goes away.
    HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, uint32_t(bytes.size()), bytes.data());
    if (!riff) {
        LogMsgAnsi(LOG_TYPE_ERROR, "failed to create riff");
        return false;
    }
    uint32_t size = 0;
    const auto* chunk = static_cast<const uint8_t*>(RiffChunkLock(riff, MDL_CHUNK_X_SKELETON, &size));
    const bool ok = chunk && IMdlDecompParsePartialSkeleton(chunk, chunk + size, entry);
    if (chunk)
        RiffChunkUnlock(riff, MDL_CHUNK_X_SKELETON);
    HandleClose(riff);
    return ok;
}

// What merging carries down the lists: the model's keys, the entries and names so far,
// and every file already taken (the model first).
struct MergeState {
    // Listed names of plain files are made relative to this path, however deep in the lists they
    // were found.
    std::u16string topPath;
    uint32_t modelSignature, visSignature, trackCount;
    // This list grows during merging, so a pointer or reference to an entry must not be held
    // across a merge.
    std::vector<SkelEntry>* entries;
    MdlSkeletonResult* result;
    // Resolved names of the model and of files merged successfully. A file that failed is not
    // added, so another list naming it leads to a new attempt.
    std::vector<std::u16string> taken;
};

bool SamePath(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && !StrCmpI(a.c_str(), b.c_str(), uint32_t(a.size()));
}

// Declared early because this and MergeOne call each other. The recursion ends because a file is
// entered in taken before its own list is followed, and the number of merged files is limited.
void IMdlDecompMergeAnimFiles(const std::u16string& filePath, HRiff riff, MergeState* state);

void MergeOne(const std::u16string& filePath, const std::u16string& name, MergeState* state) {
    const bool coded = ExtractArchiveFileId(name.c_str(), nullptr) != 0;
    std::u16string resolved = name;
    if (!coded) {
        // A plain name is relative to a file named by a plain absolute path.
        if (!PathIsRelative(name.c_str()) || ExtractArchiveFileId(filePath.c_str(), nullptr) ||
            PathIsRelative(filePath.c_str())) {
            LogMsgAnsi(LOG_TYPE_ERROR, "failed to combine skeleton %s", Display(name).c_str());
            return;
        }
        char16_t folder[1024], path[1024];
        PathGetDirectory(folder, filePath.c_str(), 1024);
        PathCombine(path, folder, name.c_str(), 1024);
        resolved = path;
    }
    // Resolved names are compared, so two lists in different folders that reach the same plain
    // file count as naming it once.
    for (const std::u16string& taken : state->taken) {
        if (SamePath(taken, resolved)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "MdlBloat: anim file %s already merged, skipped", Display(resolved).c_str());
            return;
        }
    }
    if (state->result->mergedCount >= MDL_MAX_MERGED_FILES) {
        LogMsgAnsi(LOG_TYPE_ERROR, "MdlBloat: more than %u anim files, %s skipped", MDL_MAX_MERGED_FILES,
                   Display(resolved).c_str());
        return;
    }
    SkelEntry entry;
    // The header fields below are read only after a successful parse. Signatures and track count
    // must match the model's, since a merged sequence plays on the model's own nodes.
    bool ok = IMdlDecompOpenAnimFile(name, filePath, &entry);
    if (!ok) {
        LogMsgAnsi(LOG_TYPE_ERROR, "MdlBloat: Parse error");
    } else if (MdlLoad32(entry.header + 12) != state->modelSignature) {
        LogMsgAnsi(LOG_TYPE_ERROR, "MdlBloat: Model signatures differ");
        ok = false;
    } else if (MdlLoad32(entry.header + 44) != state->trackCount) {
        LogMsgAnsi(LOG_TYPE_ERROR, "MdlBloat: Animation counts differ");
        ok = false;
    } else if (MdlLoad32(entry.header + 16) != state->visSignature) {
        LogMsgAnsi(LOG_TYPE_ERROR, "MdlBloat: Vis signatures differ");
        ok = false;
    }
    if (!ok) {
        LogMsgAnsi(LOG_TYPE_ERROR, "failed to combine skeleton %s", Display(resolved).c_str());
        return;
    }
    entry.name = name;
    // Taken before the entry is appended, so the first merged file gets 1. The index and the order
    // of mergedNames stay in step because both advance once per merged file.
    entry.skeletonIndex = uint32_t(state->entries->size());
    ++state->result->mergedCount;
    // Must come before the file's own list is read: a file that names itself is then found here
    // and skipped.
    state->taken.push_back(resolved);
    // A coded name is listed unchanged. A plain name may be relative to the folder of a nested
    // file, so it is rewritten relative to the model.
    std::u16string listed = name;
    if (!coded) {
        char16_t relative[1024];
        PathMakeRelative(relative, 0, state->topPath.c_str(), 0, resolved.c_str(), 1024);
        listed = relative;
    }
    state->result->mergedNames.AppendRun(listed.c_str(), uint32_t(listed.size() + 1));
    state->entries->push_back(std::move(entry));
    // The merged file's own list, from its stored form.
    Bytes stored;
    // Failure here does not undo the merge: the file's sequences stay and just its own list is not
    // followed. The resolved name is passed on as the base for the names in that list.
    if (ReadAnimFile(name, filePath, MDL_STREAM_STORED, &stored)) {
        if (HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, uint32_t(stored.size()), stored.data())) {
            IMdlDecompMergeAnimFiles(resolved, riff, state);
            HandleClose(riff);
        }
    }
}

// The chunk is a word that must be 1, a count, and then that many zero-terminated 16-bit names. A
// container without the chunk has nothing to merge.
void IMdlDecompMergeAnimFiles(const std::u16string& filePath, HRiff riff, MergeState* state) {
    uint32_t size = 0;
    const auto* chunk = static_cast<const uint8_t*>(RiffChunkLock(riff, MDL_CHUNK_ANIM_FILES, &size));
    if (!chunk)
        return;
    if (size >= 8 && MdlLoad32(chunk) == 1) {
        const uint32_t count = MdlLoad32(chunk + 4);
        const uint8_t* at = chunk + 8;
        const uint8_t* end = chunk + size;
        for (uint32_t i = 0; i < count; ++i) {
            std::u16string name;
            char16_t ch = 0;
            // Stops at the terminator or when fewer than two bytes remain. The check below tells
            // the two apart, so a name without a terminator is dropped and a false count cannot
            // carry the loop past the chunk.
            while (end - at >= 2 && (ch = char16_t(MdlLoad16(at))) != 0) {
                name.push_back(ch);
                at += 2;
            }
            if (end - at < 2)
                break;  // the list runs past its chunk
            at += 2;
            MergeOne(filePath, name, state);
        }
    }
    RiffChunkUnlock(riff, MDL_CHUNK_ANIM_FILES);
}

// ---- Combining sequences ----------------------------------------------------------------

struct WorkSeq {
    uint32_t entry;
    uint32_t id;
    // Points into the entry's sequences, so the entries may not change while the combined table is
    // being built.
    const uint8_t* record;  // the source's 23-byte record
};

// Gathers the sequences of all entries in merge order, sorts them by id and drops those whose id
// an earlier entry already supplies. The model is entry 0 and therefore wins over every merged
// file.
std::vector<WorkSeq> IMdlDecompCombineSequences(const std::vector<SkelEntry>& entries) {
    std::vector<WorkSeq> work;
    for (uint32_t e = 0; e < entries.size(); ++e) {
        const Bytes& seqs = entries[e].sequences;
        // A nonzero first byte marks a sequence that the file itself took from another one when it
        // was expanded. It is left out here; that other file joins through the lists.
        for (size_t at = 0; at + MDL_SEQ_BYTES <= seqs.size(); at += MDL_SEQ_BYTES)
            if (seqs[at] == 0)
                work.push_back({e, MdlLoad32(&seqs[at + 1]), &seqs[at]});
    }
    // Has to be stable: equal ids stay in merge order, which is what makes the first of a run the
    // earliest source.
    std::stable_sort(work.begin(), work.end(), [](const WorkSeq& a, const WorkSeq& b) { return a.id < b.id; });
    // Of a run of equal ids, only the earliest source's sequences stay.
    std::vector<WorkSeq> kept;
    // One source may hold several sequences with the same id, and these all stay. If the model has
    // 7, 7 and a merged file has 7, 9, the result is 7, 7 from the model and 9 from the file.
    uint32_t runEntry = 0;
    for (size_t i = 0; i < work.size(); ++i) {
        if (!i || work[i].id != work[i - 1].id)
            runEntry = work[i].entry;
        if (work[i].entry == runEntry)
            kept.push_back(work[i]);
    }
    if (kept.size() > 0xFFFF) {
        LogMsgAnsi(LOG_TYPE_ERROR, "skeleton exceeds maximum sequences after combination");
        kept.resize(0xFFFF);
    }
    return kept;
}

// The events of a kept sequence that its source really has.
void EventRange(const WorkSeq& seq, const SkelEntry& entry, uint32_t* first, uint32_t* count) {
    // Bytes 13 and 14 of a record are the first event and the one past the last. The end is cut to
    // the events present: with 6 events, a range of 4 to 9 yields 2 events from 4 on.
    const uint32_t events = uint32_t(entry.eventTimes.size());
    *first = seq.record[13];
    const uint32_t end = std::min<uint32_t>(seq.record[14], events);
    *count = *first < end ? end - *first : 0;
}

void IMdlDecompWriteSequences(const std::vector<WorkSeq>& kept, const std::vector<SkelEntry>& entries, Bytes* out) {
    // The place in the new event table, which IMdlDecompWriteSequenceEvents fills in the same
    // order and through the same EventRange. Sequences with 2, 0 and 3 events get the ranges 0 to
    // 2, 2 to 2 and 2 to 5; the two methods must not diverge.
    uint32_t total = 0;
    for (const WorkSeq& seq : kept) {
        uint32_t first, count;
        EventRange(seq, entries[seq.entry], &first, &count);
        uint8_t record[MDL_SEQ_BYTES];
        memcpy(record, seq.record, MDL_SEQ_BYTES);
        record[0] = uint8_t(entries[seq.entry].skeletonIndex);
        record[13] = uint8_t(total);
        record[14] = uint8_t(total + count);
        total += count;
        Append(out, record, MDL_SEQ_BYTES);
    }
}

uint32_t IMdlDecompWriteSequenceEvents(const std::vector<WorkSeq>& kept, const std::vector<SkelEntry>& entries,
                                       Bytes* out) {
    // Times and values are separate columns in the chunk, so they are gathered apart and joined at
    // the end. The returned count becomes the header's event count.
    Bytes times, values;
    for (const WorkSeq& seq : kept) {
        const SkelEntry& entry = entries[seq.entry];
        uint32_t first, count;
        EventRange(seq, entry, &first, &count);
        // A sequence's stated first event may lie past an entry that has none.
        if (!count)
            continue;
        Append(&times, entry.eventTimes.data() + first, count * 4ull);
        Append(&values, entry.eventValues.data() + first, count);
    }
    out->insert(out->end(), times.begin(), times.end());
    out->insert(out->end(), values.begin(), values.end());
    return uint32_t(values.size());
}

// Replaces the sequence id and variant of each sound event by an index into the final sequence
// table, so it must run after the sequences are combined.
void IMdlDecompWriteSoundEvents(const char16_t* modelPath, const uint8_t* sequences, uint32_t sequenceCount,
                                const Bytes& sound, uint32_t eventCount, uint32_t entryCount, Bytes* out,
                                uint8_t* header) {
    struct Event {
        uint32_t index;
        int32_t time;
        const uint8_t* record;
    };
    std::vector<Event> events;
    for (uint32_t i = 0; i < eventCount; ++i) {
        const uint8_t* ev = sound.data() + 21ull * i;
        const uint32_t id = MdlLoad32(ev + 4), variant = MdlLoad16(ev + 8);
        // Finds the first sequence with the id by halving, which needs a table sorted by id.
        // Without merged files the stored order is used as it stands and must already be sorted.
        uint32_t lo = 0, hi = sequenceCount;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            if (MdlLoad32(sequences + mid * MDL_SEQ_BYTES + 1) < id)
                lo = mid + 1;
            else
                hi = mid;
        }
        // The variant picks among sequences sharing an id. For ids 3, 7, 7, 9, id 7 with variant 1
        // gives 1 + 1 = 2; variant 2 lands on id 9 and is treated as missing.
        const uint32_t k = lo + variant;
        if (k < sequenceCount && MdlLoad32(sequences + k * MDL_SEQ_BYTES + 1) == id) {
            events.push_back({k, int32_t(MdlLoad32(ev)), ev});
        } else if (id == MDL_SOUND_NO_SEQUENCE_ID) {
            // Such an event belongs to no sequence and its time is written as 0, so the stable
            // sort keeps these events in stored order.
            events.push_back({MDL_SOUND_NO_SEQUENCE_INDEX, 0, ev});
        } else {
            FileDisplayName display;
            FileDisplayNameInit(&display, modelPath);
            LogMsgAnsi(LOG_TYPE_ERROR, "Model (%S): Sound effect missing sequence %u:%u", display.text, id, variant);
        }
    }
    // Groups the events by sequence and orders them by signed time within each; ties keep the
    // stored order.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.index != b.index ? a.index < b.index : a.time < b.time;
    });
    for (const Event& ev : events)
        Append32(out, ev.index);
    for (const Event& ev : events) {
        // The time comes from the working event, not from the record, because it may have been
        // replaced by 0. With the widened byte and the last 10 bytes this makes 18 bytes.
        Append32(out, uint32_t(ev.time));
        Append32(out, ev.record[10]);
        Append(out, ev.record + 11, 10);
    }
    // The sound entries lie behind all events read, so the offset uses the original count and not
    // the number that was kept.
    Append(out, sound.data() + 21ull * eventCount, entryCount * 12ull);
    MdlStore32(header + 64, uint32_t(events.size()));
    MdlStore32(header + 68, entryCount);
}

}  // namespace

// Decodes each section into its own buffer, merges the animation files, then assembles the
// expanded chunk. Until assembly out is untouched, so a failure leaves nothing behind in it.
bool IMdlDecompSkeletonChunk(const uint8_t* data, const uint8_t* end, TArray<uint8_t>* out,
                             const char16_t* modelPath, HRiff source, MdlSkeletonResult* result) {
    if (end - data <= 4)
        return true;
    CMdlReader in(data, end);
    const uint8_t* stored = in.Take(MDL_SKEL_STORED_HEADER);
    if (!stored)
        return false;
    SkelEntry model;
    uint8_t* header = model.header;
    memcpy(header, stored, MDL_SKEL_STORED_HEADER);
    result->classFlags = MdlLoad32(stored + 28);
    const uint32_t flags = MdlLoad32(stored + 8);

    // Separate buffers are needed because the stored order differs from the expanded one: sec80 is
    // read near the end but written before the events.
    Bytes cylinders, attach, tracks, sequences, deformers, sound, sec40, texTracks, sec800, sec2000, sec1000, spawn,
        sec80, sec400;
    const uint32_t cylinderCount = MdlLoad32(stored + 20);
    if (!in.Take(cylinderCount * 16ull))
        return false;
    Append(&cylinders, in.At() - cylinderCount * 16ull, cylinderCount * 16ull);
    uint32_t n = 0;
    bool ok = true;
    if (flags & MDL_SKEL_ATTACH) {
        ok = in.U32(&n) && in.Take(n * 24ull);
        if (ok)
            Append(&attach, in.At() - n * 24ull, n * 24ull);
        MdlStore32(header + 52, n);
    }
    if (ok && (flags & MDL_SKEL_NODE_TRACKS))
        ok = IMdlDecompNodeTracks(&in, &tracks, header);
    if (ok && (flags & MDL_SKEL_SEQ_EVENTS)) {
        const uint8_t* times = nullptr;
        const uint8_t* values = nullptr;
        ok = in.U32(&n) && n <= 0xFFFF && (times = in.Take(n * 4ull)) && (values = in.Take(n));
        if (ok) {
            model.eventTimes.resize(n);
            if (n)
                memcpy(model.eventTimes.data(), times, n * 4ull);
            model.eventValues.assign(values, values + n);
            MdlStore16(header + 60, uint16_t(n));
        }
    }
    const uint32_t sequenceCount = MdlLoad32(stored + 24);
    if (ok) {
        ok = sequenceCount && in.Take(sequenceCount * uint64_t(MDL_SEQ_STORED_BYTES));
        for (uint32_t i = 0; ok && i < sequenceCount; ++i) {
            // All records were taken at once, so each is found by counting back from the reader's
            // position: the first of three lies three records behind it.
            const uint8_t* rec = in.At() - (sequenceCount - i) * uint64_t(MDL_SEQ_STORED_BYTES);
            // The leading byte is the skeleton index, 0 for the model's own sequences, and widens
            // the stored record to the expanded size.
            model.sequences.push_back(0);
            Append(&model.sequences, rec, MDL_SEQ_STORED_BYTES);
        }
    }
    uint32_t count = 0;
    if (ok && (flags & MDL_SKEL_DEFORMERS)) {
        // Unlike the other record sections, this one may not be empty when its flag is set.
        ok = Records(&in, 0xFFFF, 16, 12, 4, &deformers, &count) && count;
        MdlStore16(header + 82, uint16_t(count));
    }
    if (ok && (flags & MDL_SKEL_SOUND_EVENTS))
        ok = IMdlDecompSoundEvents(&in, &sound, header);
    // The assignment inside the condition keeps a failure in ok while the count is stored only on
    // success. The sections below use the same form, with a limit of 255 where the header field is
    // one byte.
    if (ok && (flags & MDL_SKEL_SECTION_40) && (ok = Records(&in, 0xFFFF, 8, 4, 8, &sec40, &count)))
        MdlStore16(header + 80, uint16_t(count));
    if (ok && (flags & MDL_SKEL_TEX_TRACKS))
        ok = IMdlDecompTexTransformTracks(&in, &texTracks, header);
    if (ok && (flags & MDL_SKEL_SECTION_800) && (ok = Records(&in, 255, 8, 4, 8, &sec800, &count)))
        header[85] = uint8_t(count);
    if (ok && (flags & MDL_SKEL_SECTION_2000) && (ok = Records(&in, 255, 8, 4, 5, &sec2000, &count)))
        header[86] = uint8_t(count);
    if (ok && (flags & MDL_SKEL_SECTION_1000) && (ok = Records(&in, 255, 8, 4, 20, &sec1000, &count)))
        header[87] = uint8_t(count);
    if (ok && (flags & MDL_SKEL_SPAWN_EVENTS))
        ok = IMdlDecompSpawnEvents(&in, &spawn, header);
    if (ok && (flags & MDL_SKEL_SECTION_80) && (ok = Records(&in, 0xFFFFFFFF, 12, 4, 4, &sec80, &count)))
        MdlStore32(header + 56, count);
    if (ok && (flags & MDL_SKEL_SECTION_400) && (ok = Records(&in, 255, 8, 4, 8, &sec400, &count)))
        header[84] = uint8_t(count);
    if (!ok || !in.AtEnd())
        return false;

    result->cylinders.AppendRun(cylinders.data(), uint32_t(cylinders.size()));
    std::vector<SkelEntry> entries;
    model.name = modelPath;
    entries.push_back(std::move(model));
    // After the move header still points into model, whose array was merely copied, so the keys
    // can be read from it here. The model's path opens the list of taken files.
    MergeState state{modelPath,
                     MdlLoad32(header + 12),
                     MdlLoad32(header + 16),
                     MdlLoad32(header + 44),
                     &entries,
                     result,
                     {modelPath}};
    IMdlDecompMergeAnimFiles(modelPath, source, &state);
    // Set again once merging is over: the entry in the list is the one written out, and growth of
    // the list may have moved it.
    header = entries[0].header;

    Bytes body;
    // From here on the order must match the walk in IMdlDecompParsePartialSkeleton, since these
    // chunks are read back when another model merges this file.
    Append(&body, cylinders.data(), cylinders.size());
    Append(&body, attach.data(), attach.size());
    Append(&body, tracks.data(), tracks.size());
    Append(&body, sec80.data(), sec80.size());
    Bytes events, combined;
    uint32_t combinedCount = sequenceCount;
    // Nothing was merged, so the model's events and sequences pass through unsorted and the header
    // counts already fit.
    if (entries.size() == 1) {
        const SkelEntry& own = entries[0];
        Append(&events, own.eventTimes.data(), own.eventTimes.size() * 4);
        Append(&events, own.eventValues.data(), own.eventValues.size());
        combined = own.sequences;
    } else {
        const std::vector<WorkSeq> kept = IMdlDecompCombineSequences(entries);
        IMdlDecompWriteSequences(kept, entries, &combined);
        // The merged tables differ in size from the model's own, so the event and sequence counts
        // in the header are replaced.
        MdlStore16(header + 60, uint16_t(IMdlDecompWriteSequenceEvents(kept, entries, &events)));
        combinedCount = uint32_t(kept.size());
        MdlStore32(header + 24, combinedCount);
    }
    Append(&body, events.data(), events.size());
    Append(&body, combined.data(), combined.size());
    Append(&body, deformers.data(), deformers.size());
    // The counts are loaded as arguments before the call stores the final ones in the same header
    // fields. Without the flag both fields are still 0 and no bytes are added.
    if (flags & MDL_SKEL_SOUND_EVENTS)
        IMdlDecompWriteSoundEvents(modelPath, combined.data(), combinedCount, sound, MdlLoad32(header + 64),
                                   MdlLoad32(header + 68), &body, header);
    Append(&body, texTracks.data(), texTracks.size());
    for (const Bytes* section : {&sec40, &sec400, &sec800, &sec2000, &sec1000, &spawn})
        Append(&body, section->data(), section->size());
    // The header goes out last of all steps because sound events still change its counts while the
    // body is assembled.
    out->AppendRun(header, MDL_SKEL_HEADER);
    out->AppendRun(body.data(), uint32_t(body.size()));
    return true;
}
