// The steps of model file expansion, for the expansion itself (ModelBloat.cpp) and for
// tests: the geometry chunk (3000 to 4000), the skeleton chunk (3001 to 4001) with the
// merging of animation files, and the container-to-container expansion that runs them.
// Policies: the stored bytes come from downloaded files; a step that meets bytes it cannot
// read fails with its output left empty (the caller logs it) and never stops the process.
// Nothing is kept between calls, so expansions may run on several threads at once.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Services/Riff.h"

class CMdlReader;
struct HandleRec;

// The file operations the expansion uses: opening streams of a file id and plain files,
// and replacing a file's contents. Tests install a table that injects faults.
struct MdlFileOps {
    HandleRec* (*openArchive)(uint32_t fileId, uint8_t stream, uint32_t flags);
    HandleRec* (*openPath)(const char16_t* path, uint32_t flags);
    bool (*exists)(uint32_t fileId, uint8_t stream);
    void (*write)(HandleRec* file, const void* data, uint32_t bytes);
    // Whether an opened file's contents have been read (the preload cache polls it).
    bool (*isLoaded)(HandleRec* file);
};
// Installs a table (null: the file layer's own operations); set before expansions run.
void MdlDecompSetFileOps(const MdlFileOps* ops);
// The table in use.
const MdlFileOps* MdlDecompFileOps();

// Stored geometry chunk to expanded chunk 4000, appended to *out; *classFlags receives the
// header's class flags. A chunk of 4 bytes or less succeeds with nothing written.
bool IMdlDecompModelChunk(const uint8_t* data, const uint8_t* end, TArray<uint8_t>* out, uint32_t* classFlags);
// One stored geoset from the reader to its expanded record appended to *out.
bool IMdlDecompGeoset(CMdlReader* in, TArray<uint8_t>* out, bool forceGroups, float reduce1, float reduce2);
// Up to two reduced index lists of a geoset (stride-byte vertices in renderer format
// grFvf): each kept when below 0.9 of the full list, else left equal to the previous one.
// False when a reduced list reaches 65535 indices or the mesh cannot be reduced.
bool IMdlDecompReduceGeoset(float reduce1, float reduce2, uint32_t vertexCount, uint32_t grFvf, uint32_t stride,
                            const void* vertices, uint32_t indexCount, const uint16_t* indices,
                            TArray<uint16_t>* first, TArray<uint16_t>* second, uint32_t* count1, uint32_t* count2,
                            uint32_t seamCount, const uint16_t* seamVertices);

// What the skeleton step hands to the collision container and chunk 4008.
struct MdlSkeletonResult {
    uint32_t classFlags = 0;
    TArray<uint8_t> cylinders;    // 16-byte bounding cylinders
    uint32_t mergedCount = 0;     // animation files merged
    TArray<char16_t> mergedNames; // their names, each with its terminator
};

// Stored skeleton chunk to expanded chunk 4001, appended to *out; modelPath is the coded
// path (or plain path) of the model, source its stored container (for chunk 3005).
bool IMdlDecompSkeletonChunk(const uint8_t* data, const uint8_t* end, TArray<uint8_t>* out,
                             const char16_t* modelPath, HRiff source, MdlSkeletonResult* result);

// Expands the stored container source into the model and collision containers; false
// when some step failed (its chunk is left out, the others are written).
bool IMdlDecompBloatRiff(const char16_t* path, HRiff source, HRiff model, HRiff collision);
// Logs a failed step ("Model Decomp failed on ...", "checksum ...") and empties its output.
void IMdlDecompLogFailure(const char16_t* path, uint32_t chunkId, TArray<uint8_t>* dst, uint32_t bytes,
                          const void* data, uint32_t flags);
// The checksum of a failed chunk's bytes printed with the failure.
uint32_t IMdlDecompChecksum(uint32_t bytes, const void* data);
