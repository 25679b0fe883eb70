// Geometry chunk expansion: validates and copies the sections of a stored geometry chunk,
// expands cloth and rebuilds every geoset in the renderer's vertex layout with up to two
// reduced index lists for distant levels of detail.
#include <cmath>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelCloth.h"
#include "Engine/Model/ModelFvf.h"
#include "Engine/Services/MeshReduce.h"

namespace {

// Reads a count word that goes into a 16-bit header field.
bool Count16(CMdlReader* in, uint32_t* n) {
    if (!in->U32(n))
        return false;
    // Failing the reader here, besides returning false, makes an oversized count stick as a read
    // error. Without the limit a count of 65536 would become 0 in its 16-bit field.
    if (*n > 0xFFFF)
        in->Fail();
    return !in->Failed();
}

// Each record is a 24-byte head, copied as it is, whose words at 8, 12, 16 and 20 count the items
// behind it. The number of records is stored in the header once the last one has been read.
bool KeyedColours(CMdlReader* in, TArray<uint8_t>* out, uint8_t* header) {
    uint32_t n;
    if (!Count16(in, &n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* head = in->Take(24);
        if (!head)
            return false;
        out->AppendRun(head, 24);
        // The products are made in 64 bits so that large counts cannot wrap to a small size and
        // pass the bounds check. Counts of 2, 1, 0 and 3 give 7 * 2 + 8 * 4 = 46 bytes.
        const uint64_t payload = 7ull * MdlLoad32(head + 8) +
                                 8ull * (uint64_t(MdlLoad32(head + 12)) + MdlLoad32(head + 16) + MdlLoad32(head + 20));
        if (!in->Copy(payload, out))
            return false;
    }
    MdlStore16(header + 80, uint16_t(n));
    return true;
}

// This section has no count word of its own: its size follows from the stored header. With 2
// materials, 3 layers and a nonzero slots word it is 16 + 27 + 3 = 46 bytes. The limits apply even
// when the count is 0, in which case no bytes are read.
bool LayeredMaterials(CMdlReader* in, TArray<uint8_t>* out, const uint8_t* stored) {
    const uint32_t count = stored[24], layers = stored[28], slots = MdlLoad32(stored + 32);
    if (count == 255 || layers > 127 || slots > 7)
        return false;
    return !count || in->Copy(count * 8ull + layers * 9ull + (slots ? layers : 0), out);
}

bool BinaryMaterials(CMdlReader* in, TArray<uint8_t>* out, const uint8_t* stored) {
    const uint32_t count = stored[25], constants = MdlLoad16(stored + 26), textures = stored[29];
    const uint32_t params = MdlLoad16(stored + 30), slots = MdlLoad32(stored + 32);
    if (count == 255 || constants > 255 || params > 255)
        return false;
    if (!count)
        return true;
    // The section holds zero-terminated strings, so its length is known only after walking it. The
    // start is kept and everything up to the final position is copied in one run.
    const uint8_t* start = in->At();
    if (!in->Take(count * 9ull + textures * (slots ? 4ull : 3ull) + constants * 8ull))
        return false;
    for (uint32_t i = 0; i < constants; ++i) {
        const uint8_t* c;
        // Takes one string with its terminator, byte by byte; a null from the reader means the
        // data ended before the terminator did.
        do
            c = in->Take(1);
        while (c && *c);
        if (!c)
            return false;
    }
    if (!in->Take(params * 8ull))
        return false;
    out->AppendRun(start, uint32_t(in->At() - start));
    return true;
}

bool Cloth(CMdlReader* in, TArray<uint8_t>* out) {
    const uint8_t* head = in->Take(8);
    if (!head || !MdlLoad32(head + 4))
        return false;
    const uint32_t bytes = MdlLoad32(head);
    const uint8_t* payload = in->Take(bytes);
    if (!payload)
        return false;
    // An offset, not a pointer, because the expansion appends to out and may move its storage.
    const uint32_t at = out->Count();
    out->AppendRun(head, 8);
    if (!ModelClothExpand(MdlLoad32(head + 4), payload, bytes, out))
        return false;
    // The copied head still states the stored size, so it is replaced by the expanded one, without
    // the 8 bytes of the head. If the section grew by 108 bytes, 100 is written.
    MdlStore32(out->Ptr() + at, out->Count() - at - 8);
    return true;
}

// All three counts must be nonzero. The 12-byte head is not copied to the output; the first count
// goes into the header's 16-bit field, hence its limit of 0xFFFF.
bool Lightning(CMdlReader* in, TArray<uint8_t>* out, uint8_t* header) {
    const uint8_t* head = in->Take(12);
    if (!head)
        return false;
    const uint32_t n = MdlLoad32(head), a = MdlLoad32(head + 4), b = MdlLoad32(head + 8);
    if (!n || !a || !b || n > 0xFFFF)
        return false;
    if (!in->Copy(n * 48ull + a * 24ull + b * 16ull, out))
        return false;
    MdlStore16(header + 82, uint16_t(n));
    return true;
}

// The two reduction parameters and the flag in bit 0 are chunk-wide and handed to every geoset.
// The geosets are variable in length, so they can only be expanded one after another from the
// shared reader.
bool Geosets(CMdlReader* in, TArray<uint8_t>* out, uint8_t* header, const uint8_t* stored) {
    uint32_t n;
    if (!in->U32(&n) || n > 254)
        return false;
    float reduce1, reduce2;
    memcpy(&reduce1, stored + 40, 4);
    memcpy(&reduce2, stored + 44, 4);
    const bool forceGroups = MdlLoad32(stored + 8) & 0x1;
    for (uint32_t i = 0; i < n; ++i)
        if (!IMdlDecompGeoset(in, out, forceGroups, reduce1, reduce2))
            return false;
    MdlStore32(header + 68, n);
    return true;
}

// A mesh is two nonzero counts, then 2 bytes for each of the first and 12 for each of the second:
// counts of 6 and 4 are followed by 12 + 48 = 60 bytes.
bool PositionMeshes(CMdlReader* in, TArray<uint8_t>* out, uint8_t* header) {
    uint32_t n;
    if (!Count16(in, &n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* head = in->Take(8);
        if (!head || !MdlLoad32(head) || !MdlLoad32(head + 4))
            return false;
        out->AppendRun(head, 8);
        if (!in->Copy(MdlLoad32(head) * 2ull + MdlLoad32(head + 4) * 12ull, out))
            return false;
    }
    MdlStore16(header + 76, uint16_t(n));
    return true;
}

bool Section400(CMdlReader* in, TArray<uint8_t>* out, uint8_t* header) {
    uint32_t n;
    if (!Count16(in, &n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* head = in->Take(12);
        if (!head || !MdlLoad32(head + 4) || !MdlLoad32(head + 8))
            return false;
        out->AppendRun(head, 12);
        if (!in->Copy(MdlLoad32(head + 4) * 2ull + MdlLoad32(head + 8) * 12ull, out))
            return false;
    }
    MdlStore16(header + 78, uint16_t(n));
    return true;
}

// The 8-byte head is dropped from the output because both counts move into single header bytes;
// the limits of 32 and 255 keep them within a byte.
bool Streaks(CMdlReader* in, TArray<uint8_t>* out, uint8_t* header) {
    const uint8_t* head = in->Take(8);
    if (!head)
        return false;
    const uint32_t s = MdlLoad32(head), v = MdlLoad32(head + 4);
    if (!s || !v || s > 32 || v > 255 || !in->Copy(s * 16ull + v * 84ull, out))
        return false;
    header[49] = uint8_t(s);
    header[50] = uint8_t(v);
    return true;
}

// The count is not capped since its header field has 32 bits. A false count still ends the loop
// early: each entry needs at least its 4-byte size word, and the reader runs out.
bool Section100(CMdlReader* in, TArray<uint8_t>* out, uint8_t* header) {
    uint32_t n;
    if (!in->U32(&n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t k;
        if (!in->U32(&k))
            return false;
        out->AppendRun(reinterpret_cast<const uint8_t*>(&k), 4);
        if (!in->Copy(k * 8ull, out))
            return false;
    }
    MdlStore32(header + 72, n);
    return true;
}

// The 16-byte head goes into the header instead of the output stream. Its first word is the
// payload's size in bytes; the next two must be nonzero.
bool Clouds(CMdlReader* in, TArray<uint8_t>* out, uint8_t* header) {
    const uint8_t* head = in->Take(16);
    if (!head || !MdlLoad32(head + 4) || !MdlLoad32(head + 8) || !in->Copy(MdlLoad32(head), out))
        return false;
    memcpy(header + 52, head, 16);
    return true;
}

}  // namespace

// The sections follow each other without offsets, so each step must consume exactly its own bytes
// and the order below is fixed by the stored format. On failure out may hold a partial chunk, and
// the class flags stay set.
bool IMdlDecompModelChunk(const uint8_t* data, const uint8_t* end, TArray<uint8_t>* out, uint32_t* classFlags) {
    *classFlags = 0;
    if (end - data <= 4)
        return true;
    if (end - data < MDL_GEO_STORED_HEADER)
        return false;
    const uint8_t* stored = data;
    *classFlags = MdlLoad32(stored + 36);
    const uint32_t flags = MdlLoad32(stored + 8);
    const uint32_t at = out->Count();
    out->AppendRun(stored, MDL_GEO_STORED_HEADER);
    // The expanded header's counts are gathered in a copy (out moves as it grows).
    uint8_t header[MDL_GEO_HEADER] = {};
    // Reserves the rest of the expanded header with zeros, so that the sections land behind it;
    // the gathered counts overwrite this part at the end.
    out->AppendRun(header + MDL_GEO_STORED_HEADER, MDL_GEO_HEADER - MDL_GEO_STORED_HEADER);
    CMdlReader in(data + MDL_GEO_STORED_HEADER, end);
    bool ok = true;
    if (flags & MDL_GEO_LIGHTS) {
        uint32_t n;
        ok = in.U32(&n) && n <= 4 && in.Copy(n * 28ull, out);
        header[48] = uint8_t(n);
    }
    if (ok && (flags & MDL_GEO_KEYED_COLOURS))
        ok = KeyedColours(&in, out, header);
    // Materials have no flag bit: these two steps run for every chunk and read nothing when their
    // header counts are 0.
    ok = ok && LayeredMaterials(&in, out, stored) && BinaryMaterials(&in, out, stored);
    if (ok && (flags & MDL_GEO_CLOTH))
        ok = Cloth(&in, out);
    if (ok && (flags & MDL_GEO_LIGHTNING))
        ok = Lightning(&in, out, header);
    if (ok && (flags & MDL_GEO_GEOSETS))
        ok = Geosets(&in, out, header, stored);
    if (ok && (flags & MDL_GEO_POS_MESHES))
        ok = PositionMeshes(&in, out, header);
    if (ok && (flags & MDL_GEO_SECTION_400))
        ok = Section400(&in, out, header);
    if (ok && (flags & MDL_GEO_STREAKS))
        ok = Streaks(&in, out, header);
    if (ok && (flags & MDL_GEO_SECTION_100))
        ok = Section100(&in, out, header);
    if (ok && (flags & MDL_GEO_CLOUDS))
        ok = Clouds(&in, out, header);
    // Bytes left over mean that some section was measured wrongly, so the chunk fails even though
    // each step succeeded.
    if (!ok || !in.AtEnd())
        return false;
    memcpy(out->Ptr() + at + MDL_GEO_STORED_HEADER, header + MDL_GEO_STORED_HEADER,
           MDL_GEO_HEADER - MDL_GEO_STORED_HEADER);
    return true;
}

bool IMdlDecompReduceGeoset(float reduce1, float reduce2, uint32_t vertexCount, uint32_t grFvf, uint32_t stride,
                            const void* vertices, uint32_t indexCount, const uint16_t* indices,
                            TArray<uint16_t>* first, TArray<uint16_t>* second, uint32_t* count1, uint32_t* count2,
                            uint32_t seamCount, const uint16_t* seamVertices) {
    *count1 = *count2 = indexCount;
    if (reduce1 == 0.0f && reduce2 == 0.0f)
        return true;
    // Mesh reduction takes whole triangles over at most 65536 vertices.
    if (indexCount % 3 || vertexCount > 0x10000)
        return false;
    // The reducer gets these as vertex indices, so one outside the vertex buffer fails the geoset
    // here.
    for (uint32_t i = 0; i < seamCount; ++i)
        if (seamVertices[i] >= vertexCount)
            return false;
    MeshAdjacency adjacency;
    MeshReduceBuildAdjacency(stride, vertexCount, vertices, indexCount, indices, MESH_REDUCE_WELD_TOLERANCE,
                             &adjacency);
    // Both lists are measured against the full list. With 300 indices the limit is 270: a list of
    // 267 is kept and one of 273 is not worth its space.
    const float keepBelow = 0.9f * float(indexCount);
    // The list is filled even when it is not kept; the count alone tells the caller whether to
    // write it.
    auto reduce = [&](float parameter, TArray<uint16_t>* list, uint32_t* count) {
        MeshReduceToError(grFvf, vertexCount, vertices, indexCount, indices, seamCount, seamVertices, adjacency,
                          parameter, 100.0f, 100.0f, list);
        if (list->Count() >= MDLEXP_GEOSET_MAX_TRIS)
            return false;
        if (float(list->Count()) < keepBelow)
            *count = list->Count();
        return true;
    };
    if (reduce1 != 0.0f && !reduce(reduce1, first, count1))
        return false;
    *count2 = *count1;
    // The second count already equals the first, so a second list that is not kept falls back to
    // the first. With 300 indices, a first list of 150 and a second of 280, both counts end as
    // 150.
    if (reduce2 != 0.0f && !reduce(reduce2, second, count2))
        return false;
    return true;
}

bool IMdlDecompGeoset(CMdlReader* in, TArray<uint8_t>* out, bool forceGroups, float reduce1, float reduce2) {
    const uint8_t* head = in->Take(32);
    if (!head)
        return false;
    const uint32_t flags = MdlLoad32(head), material = MdlLoad32(head + 4);
    const uint32_t I = MdlLoad32(head + 8), V = MdlLoad32(head + 12), T = MdlLoad32(head + 16);
    const uint32_t E = MdlLoad32(head + 20), C = MdlLoad32(head + 24), D = MdlLoad32(head + 28);
    // Indices are 16-bit and there are at most 8 texture sets.
    if (!I || !V || V > 0x10000 || T > 8)
        return false;
    const uint8_t* indexBytes = in->Take(I * 2ull);
    const uint8_t* positions = in->Take(V * 12ull);
    const uint8_t* normals = in->Take(V * 4ull);
    const bool hasTangents = flags & 0x8, hasBinormals = flags & 0x10;
    const uint8_t* tangents = hasTangents ? in->Take(V * 4ull) : nullptr;
    const uint8_t* binormals = hasBinormals ? in->Take(V * 4ull) : nullptr;
    // The takes before this one are not tested one by one. The checks rely on a reader that has
    // run out giving null for the later takes too.
    const uint8_t* table = in->Take(4);
    if (!table)
        return false;
    const uint32_t runsU = MdlLoad16(table), runsV = MdlLoad16(table + 2);
    const uint8_t* runs = in->Take((runsU + runsV) * 4ull);
    // Taken as one block: 4 bytes per coordinate pair, 3 per vertex group (a 16-bit size and a
    // transform count), 1 per transform and 12 per seam. T = 1, V = 100, E = 2, C = 3, D = 1 gives
    // 400 + 6 + 3 + 12 = 421 bytes.
    const uint8_t* main = in->Take(uint64_t(T) * V * 4 + E * 3ull + C + D * 12ull);
    if (!runs || !main)
        return false;

    uint32_t word, stride;
    ModelFvfLayout(true, hasTangents, hasBinormals, forceGroups, T, E, &word, &stride);
    // The renderer's format drives the interleaving and the reduction; the record written at the
    // end carries the file format word instead.
    const uint32_t grFvf = MdlFvfToGrFvf(word);

    std::vector<uint16_t> indices(I);
    memcpy(indices.data(), indexBytes, I * 2ull);
    // Checked before the indices reach the reducer, which uses them to address the vertex buffer.
    for (uint16_t index : indices)
        if (index >= V)
            return false;

    auto unpack = [V](const uint8_t* packed, std::vector<float>* to) {
        to->resize(V * 3ull);
        for (uint32_t i = 0; i < V; ++i)
            if (!MdlUnpackUnit(MdlLoad16(packed + 4 * i), MdlLoad16(packed + 4 * i + 2), to->data() + 3 * i))
                return false;
        return true;
    };
    std::vector<float> pos(V * 3ull), nrm, tan, bin;
    memcpy(pos.data(), positions, V * 12ull);
    if (!unpack(normals, &nrm) || (tangents && !unpack(tangents, &tan)) || (binormals && !unpack(binormals, &bin)))
        return false;

    // Two run cursors, one per axis, walk every set's coordinates in turn. A geoset
    // without texture coordinates has none to decode (and no storage to point into).
    std::vector<float> coords(uint64_t(T) * V * 2);
    const float* sets[8] = {};
    if (T) {
        const uint8_t* runLengthsU = runs;
        const uint8_t* runLengthsV = runs + 2 * runsU;
        const uint8_t* runBasesU = runLengthsV + 2 * runsV;
        const uint8_t* runBasesV = runBasesU + 2 * runsU;
        const uint32_t coordCount = T * V;
        // U and V words alternate in the block, hence the step of 4 bytes and the offset of 2. The
        // output alternates as well, with a step of 2 floats, so both passes fill one array.
        if (!MdlDecodeCoordRuns(coordCount, main, 4, runsU, runLengthsU, runBasesU, coords.data(), 2) ||
            !MdlDecodeCoordRuns(coordCount, main + 2, 4, runsV, runLengthsV, runBasesV, coords.data() + 1, 2))
            return false;
        for (uint32_t s = 0; s < T; ++s)
            sets[s] = coords.data() + 2ull * s * V;
    }

    const uint8_t* groups = main + uint64_t(T) * V * 4;
    std::vector<uint32_t> groupSizes(E);
    for (uint32_t g = 0; g < E; ++g)
        groupSizes[g] = MdlLoad16(groups + 2 * g);
    const uint8_t* transformCounts = groups + 2ull * E;
    const uint8_t* transforms = transformCounts + E;
    const uint8_t* seams = transforms + C;

    std::vector<uint8_t> vertices(uint64_t(V) * stride);
    ModelFvfInterleave(vertices.data(), grFvf, stride, V, pos.data(), nrm.data(), tan.empty() ? nullptr : tan.data(),
                       bin.empty() ? nullptr : bin.data(), sets, E, groupSizes.data());

    std::vector<uint16_t> seamVertices(D);
    // Reduction needs just the first word of each 12-byte seam record, the vertex; the whole
    // records are copied to the output at the end.
    for (uint32_t i = 0; i < D; ++i)
        seamVertices[i] = uint16_t(MdlLoad32(seams + 12 * i));
    TArray<uint16_t> first, second;
    uint32_t I1, I2;
    // Flag bits 0x2 and 0x4 switch off the first and second reduction of this geoset by passing 0,
    // which the callee treats as not requested.
    if (!IMdlDecompReduceGeoset((flags & 0x2) ? 0.0f : reduce1, (flags & 0x4) ? 0.0f : reduce2, V, grFvf, stride,
                                vertices.data(), I, indices.data(), &first, &second, &I1, &I2, D,
                                seamVertices.data()))
        return false;

    uint8_t record[36];
    MdlStore16(record, uint16_t(material));
    MdlStore16(record + 2, (flags & 0x20) ? 1 : 0);
    const uint32_t words[8] = {I, I1, I2, V, word, E, C, D};
    memcpy(record + 4, words, sizeof(words));
    out->AppendRun(record, 36);
    out->AppendRun(indexBytes, I * 2);
    // The lists present must agree with the three counts in the record, as nothing else marks
    // them. Counts of 300, 150 and 150 mean the full list and one reduced list.
    if (I1 != I)
        out->AppendRun(reinterpret_cast<const uint8_t*>(first.Ptr()), I1 * 2);
    if (I2 != I1)
        out->AppendRun(reinterpret_cast<const uint8_t*>(second.Ptr()), I2 * 2);
    out->AppendRun(vertices.data(), uint32_t(vertices.size()));
    // Transform counts and transform numbers are stored as bytes and widened to 32 bits in the
    // expanded record.
    for (uint32_t g = 0; g < E; ++g) {
        const uint32_t v = transformCounts[g];
        out->AppendRun(reinterpret_cast<const uint8_t*>(&v), 4);
    }
    for (uint32_t c = 0; c < C; ++c) {
        const uint32_t v = transforms[c];
        out->AppendRun(reinterpret_cast<const uint8_t*>(&v), 4);
    }
    out->AppendRun(seams, D * 12);
    return true;
}
