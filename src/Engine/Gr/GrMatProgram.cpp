// Material programs and what the back ends read of materials through the callback table:
// collage texture ids, pass data per stage limit, binary chunks, program data.
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrStage.h"

#include <cstring>

namespace {

// Both HandleCreate and HandleGetObject get this tag, so the two uses must stay the same for a
// program handle to resolve.
constexpr uint32_t PROGRAM_TAG = FourCC("grmp");

// The table is allocated once and never destroyed, so a program released during static destruction
// can still take itself out of it.
TGrInternTable<CIGrMaterialProgram>& Programs() {
    static auto* s_table = new TGrInternTable<CIGrMaterialProgram>;
    return *s_table;
}
TGrInternTable<CIGrMaterialConstantNames>& NameLists() {
    static auto* s_table = new TGrInternTable<CIGrMaterialConstantNames>;
    return *s_table;
}

// Given to a back end for a pass that cannot be prepared: diffuse colour, drawn opaque.
constexpr GrMatStage kDefaultPass[2] = {
    {0x10, 0, 16, 0, -1, -1, -1, -1, -1},
    {0, 0, static_cast<int32_t>(GR_TEXOPS), 0, -1, -1, -1, -1, -1},
};
// Two records of nine 4-byte fields, 2 * 9 * 4 = 72 bytes. IGrMatGetPassData copies the array as
// raw bytes over the caller's records, so a field added to GrMatStage has to be given a value here
// too.
static_assert(sizeof(kDefaultPass) == 72);

// The cast is unchecked: the id must be one that was assigned under DDI_TYPE_MATERIAL.
CIGrMaterialShader* ShaderById(uint32_t materialId) {
    return static_cast<CIGrMaterialShader*>(IGrIdObjectDeref(DDI_TYPE_MATERIAL, materialId));
}

// Returns the shared list equal to these names, in the same order, with one reference for the
// caller. A candidate holding its own copies is built first, so the search compares two finished
// lists and the caller's strings are not needed afterwards.
CIGrMaterialConstantNames* InternNames(uint32_t count, const char* const* constants) {
    auto* names = new CIGrMaterialConstantNames;
    // Starting from the count and multiplying at each step makes the hash depend on length and
    // order: two names with hashes h0 and h1 give (2 * 31 + h0) * 31 + h1.
    uint32_t hash = count;
    for (uint32_t i = 0; i < count; ++i) {
        names->m_names.push_back(StrDupAnsi(constants[i]));
        hash = hash * 31 + StrHashAnsi(constants[i], STR_COUNT_ALL);
    }
    names->m_hash = hash;
    CIGrMaterialConstantNames* found = NameLists().Find(hash, [&](CIGrMaterialConstantNames* other) {
        // The sizes must match before the loop, because it indexes both lists with one counter.
        if (other->m_names.size() != names->m_names.size())
            return false;
        for (size_t i = 0; i < names->m_names.size(); ++i)
            if (StrCmpAnsi(other->m_names[i], names->m_names[i], STR_COUNT_ALL))
                return false;
        return true;
    });
    if (found) {
        // The candidate has no references and m_entered is still false, so its destructor frees
        // the copied strings and leaves the table alone.
        delete names;
        RefObjectAddRef(found);
        return found;
    }
    NameLists().Add(hash, names);
    names->m_entered = true;
    RefObjectAddRef(names);
    return names;
}

// Hands out pointers into the program's own storage, without copying. They stay good only while
// the program lives, so the caller must not free or keep them beyond that.
void ProgramGetData(uint32_t type, uint32_t programId, uint32_t* bytes, const void** data, uint32_t* constantCount,
                    const char* const** constantNames) {
    auto* program = static_cast<CIGrMaterialProgram*>(IGrIdObjectDeref(type, programId));
    *bytes = static_cast<uint32_t>(program->m_bytes.size());
    *data = program->m_bytes.data();
    // A program created without constants has no list at all and reports a count of 0 with a null
    // array.
    if (program->m_names) {
        *constantCount = static_cast<uint32_t>(program->m_names->m_names.size());
        *constantNames = program->m_names->m_names.data();
    } else {
        *constantCount = 0;
        *constantNames = nullptr;
    }
}

// Copies a pass of stored records when it fits the caller's limit.
bool CopyStoredPass(const GrMatStage* first, uint32_t records, bool isLast, uint32_t pass, uint32_t* stageCount,
                    GrMatStage* stages, uint32_t* last) {
    // On refusal neither the limit nor the output records have been touched, so the caller can
    // still fill in a substitute pass.
    if (records > stageCount[pass])
        return false;
    std::memcpy(stages, first, records * sizeof(GrMatStage));
    // The entry held the caller's limit and now holds the number of records written: a limit of 4
    // and a pass of 3 records copies 108 bytes and leaves 3.
    stageCount[pass] = records;
    *last = isLast;
    return true;
}

}  // namespace

// ---- Programs ----

CIGrMaterialConstantNames::~CIGrMaterialConstantNames() {
    // The table holds no reference, so an entered list must remove itself here or later searches
    // would read a dead object. Lists that were never entered skip this.
    if (m_entered)
        NameLists().Remove(m_hash, this);
    for (char* name : m_names)
        MemFree(name);
}

// Leaves the table first, then drops the program's reference on its name list, which may destroy
// the list if no other program shares it.
CIGrMaterialProgram::~CIGrMaterialProgram() {
    if (m_entered)
        Programs().Remove(m_hash, this);
    if (m_names)
        RefObjectRelease(m_names);
}

// Programs are shared by kind and bytes: creating the same one twice gives handles on a single
// object with a single id. The data is copied, so the caller's buffer may go after the call.
HGrMaterialProgram GrMaterialProgramCreate(uint32_t kind, uint32_t size, const void* data, uint32_t constantCount,
                                           const char* const* constants) {
    ASSERT(size);
    ASSERT(data);
    ASSERT(!constantCount || constants);
    ASSERT(PropIsInteractive());
    auto* program = new CIGrMaterialProgram;
    const auto* bytes = static_cast<const uint8_t*>(data);
    program->m_bytes.assign(bytes, bytes + size);
    program->m_kind = kind;
    // Any non-zero kind flips the lowest bit, which puts equal bytes of the two kinds under
    // different hashes. The equality test still compares the kind itself, since different bytes
    // can share a hash.
    program->m_hash = HashBytes(data, size) ^ (kind ? 1u : 0u);
    CIGrMaterialProgram* found = Programs().Find(program->m_hash, [&](CIGrMaterialProgram* other) {
        return other->m_kind == kind && other->m_bytes == program->m_bytes;
    });
    if (found) {
        // The duplicate was not entered and has no name list yet, so its destructor has nothing to
        // undo in either table.
        delete program;
        program = found;
    } else {
        // Names are interned only for a program new to the table; a program that was found keeps
        // the list it already has.
        if (constantCount)
            program->m_names = InternNames(constantCount, constants);
        Programs().Add(program->m_hash, program);
        program->m_entered = true;
        // Kind 0 gets a pixel program id and any other kind a vertex program id. The two data
        // callbacks look ids up under these same types, so the mapping must agree with them.
        program->IdAssign(kind == 0 ? DDI_TYPE_PIXEL_PROGRAM : DDI_TYPE_VERTEX_PROGRAM);
    }
    return HandleCreate(program, "HGrMaterialProgram", PROGRAM_TAG, nullptr, nullptr);
}

CIGrMaterialProgram* IGrMaterialProgramFromHandle(HGrMaterialProgram program) {
    auto* ptr = static_cast<CIGrMaterialProgram*>(HandleGetObject(program, PROGRAM_TAG));
    ASSERTMSG(ptr, "pixelProgram");
    return ptr;
}

void IGrMatPixelProgramGetData(uint32_t programId, uint32_t* bytes, const void** data, uint32_t* constantCount,
                               const char* const** constantNames) {
    ProgramGetData(DDI_TYPE_PIXEL_PROGRAM, programId, bytes, data, constantCount, constantNames);
}

void IGrMatVertexProgramGetData(uint32_t programId, uint32_t* bytes, const void** data, uint32_t* constantCount,
                                const char* const** constantNames) {
    ProgramGetData(DDI_TYPE_VERTEX_PROGRAM, programId, bytes, data, constantCount, constantNames);
}

// ---- Pass data of each kind ----

void IGrMatCompleteRecords(GrMatStage* stages, uint32_t count, const int32_t* layerArray,
                           const int32_t* layerTransform) {
    // Colour is settled before alpha in each record, because the colour part assigns inputs and
    // the alpha part only adds bits to it.
    for (uint32_t i = 0; i < count; ++i) {
        GrMatStage& rec = stages[i];
        bool first = i == 0;
        rec.pixelProgram = -1;
        rec.vertexProgram = -1;
        rec.inputs = 0;
        auto flags = static_cast<uint32_t>(rec.flags);
        // The end record gets no inputs and keeps its operations: with count 3, records 0 and 1
        // are worked out here and record 2 is not.
        if (i + 1 < count) {
            // Without a texture the colour must come from the diffuse or the factor colour,
            // diffuse winning when both flags are set. With neither, the operation is forced to
            // 16.
            if (rec.texLayer < 0) {
                if (flags & GR_TEXFLAG_ARG_COLOR_DIFFUSE)
                    rec.inputs = GR_STAGE_INPUT_DIFFUSE_COLOR;
                else if (flags & GR_TEXFLAG_ARG_COLOR_FACTOR)
                    rec.inputs = GR_STAGE_INPUT_FACTOR_COLOR;
                else
                    rec.colorOp = 16;
            } else {
                rec.inputs = GR_STAGE_INPUT_TEX_COLOR;
                // Only the first textured record combines with diffuse or factor here; later ones
                // keep their operation and the plain texture input. GR_TEXFLAG_DXTL counts as
                // factor for colour but not for alpha below.
                if (first) {
                    if (flags & GR_TEXFLAG_ARG_COLOR_DIFFUSE)
                        rec.inputs |= GR_STAGE_INPUT_TEX_DIFFUSE_COLOR;
                    else if (flags & (GR_TEXFLAG_ARG_COLOR_FACTOR | GR_TEXFLAG_DXTL))
                        rec.inputs |= GR_STAGE_INPUT_TEX_FACTOR_COLOR;
                    else
                        rec.colorOp = 0;
                }
            }
            // An alpha operation of 16 takes no alpha input, whatever the flags say. Otherwise the
            // choice mirrors the colour one: a first textured record with both diffuse flags ends
            // up with all four texture and texture-diffuse bits.
            if (rec.alphaOp != 16) {
                if (rec.texLayer < 0) {
                    if (flags & GR_TEXFLAG_ARG_ALPHA_DIFFUSE)
                        rec.inputs |= GR_STAGE_INPUT_DIFFUSE_ALPHA;
                    else if (flags & GR_TEXFLAG_ARG_ALPHA_FACTOR)
                        rec.inputs |= GR_STAGE_INPUT_FACTOR_ALPHA;
                    else
                        rec.alphaOp = 16;
                } else {
                    rec.inputs |= GR_STAGE_INPUT_TEX_ALPHA;
                    if (first) {
                        if (flags & GR_TEXFLAG_ARG_ALPHA_DIFFUSE)
                            rec.inputs |= GR_STAGE_INPUT_TEX_DIFFUSE_ALPHA;
                        else if (flags & GR_TEXFLAG_ARG_ALPHA_FACTOR)
                            rec.inputs |= GR_STAGE_INPUT_TEX_FACTOR_ALPHA;
                        else
                            rec.alphaOp = 0;
                    }
                }
            }
        }
        // This part runs for the end record as well. A negative layer must not reach the arrays,
        // so it gets the fixed "none" values instead.
        if (rec.texLayer < 0) {
            rec.texArray = GR_STAGE_NONE;
            rec.texTransform = -1;
        } else {
            rec.texArray = layerArray[rec.texLayer];
            rec.texTransform = layerTransform[rec.texLayer];
        }
    }
}

bool CIGrShaderLayered::GetPassData(uint32_t pass, uint32_t* stageCount, GrMatStage* stages, uint32_t* last) {
    const CIGrMaterialData& data = *m_data;
    auto layers = static_cast<uint32_t>(data.m_texOp.size());
    // The pass is computed on demand for the limit in stageCount[pass]. A false result passes up
    // to IGrMatGetPassData, which substitutes the default pass.
    if (!GrStageBuildPass(layers, data.m_texOp.data(), data.m_texFlags.data(), pass, stageCount, stages, last))
        return false;
    uint32_t count = stageCount[pass];
    for (uint32_t i = 0; i < count; ++i) {
        // The sizes are cast to signed so that a layer of -1 passes the check; compared as
        // unsigned it would look huge. These checks must come before IGrMatCompleteRecords, which
        // indexes both arrays without checking.
        ASSERTMSG(stages[i].texLayer < static_cast<int32_t>(data.m_texArray.size()),
                  "curr->texLayer < m_data->normal.texArray.Count()");
        ASSERTMSG(stages[i].texLayer < static_cast<int32_t>(data.m_texTransform.size()),
                  "curr->texLayer < m_data->normal.texTransform.Count()");
    }
    IGrMatCompleteRecords(stages, count, data.m_texArray.data(), data.m_texTransform.data());
    return true;
}

bool CIGrShaderPasses::GetPassData(uint32_t pass, uint32_t* stageCount, GrMatStage* stages, uint32_t* last) {
    const CIGrMaterialData& data = *m_data;
    auto passes = static_cast<uint32_t>(data.m_passRecordCounts.size());
    if (pass >= passes)
        return false;
    // Passes lie one after another in m_stages, so a pass starts at the sum of the counts before
    // it: with counts 3, 2, 4, pass 2 starts at record 5 and has 4 records.
    uint32_t start = 0;
    for (uint32_t p = 0; p < pass; ++p)
        start += data.m_passRecordCounts[p];
    return CopyStoredPass(data.m_stages.data() + start, data.m_passRecordCounts[pass], pass + 1 == passes, pass,
                          stageCount, stages, last);
}

bool CIGrShaderProgram::GetPassData(uint32_t pass, uint32_t* stageCount, GrMatStage* stages, uint32_t* last) {
    auto passes = static_cast<uint32_t>(m_passStart.size());
    if (pass >= passes)
        return false;
    // A pass holds one record more than its texture count, so 2 textures need a limit of at least
    // 3. Unlike the multi-pass kind, the start of each pass is stored rather than summed.
    return CopyStoredPass(m_stages.data() + m_passStart[pass], m_textureCounts[pass] + 1, pass + 1 == passes, pass,
                          stageCount, stages, last);
}

// ---- Callback slots ----

void IGrIdObjectQuery(uint32_t collageId, uint32_t* count, const uint32_t** textureIds) {
    auto* collage = static_cast<CIGrTextureCollage*>(IGrIdObjectDeref(DDI_TYPE_COLLAGE, collageId));
    uint32_t generation = IGrTextureGetCopyCount();
    // Texture ids are cached in the collage and fetched again only when the global copy count has
    // moved since the last query. m_textureIds must already be as long as m_texture, as entries
    // are overwritten in place.
    if (collage->m_generation != generation) {
        collage->m_generation = generation;
        for (size_t i = collage->m_texture.size(); i-- > 0;)
            collage->m_textureIds[i] = IGrTextureGetId(collage->m_texture[i]);
    }
    *count = static_cast<uint32_t>(collage->m_texture.size());
    *textureIds = collage->m_textureIds.data();
}

bool IGrMatGetPassData(uint32_t materialId, uint32_t pass, uint32_t* stageCount, void* stages, uint32_t* stateFlags,
                       uint32_t* targetMask, uint32_t* lastPass) {
    CIGrMaterialShader* shader = ShaderById(materialId);
    *stateFlags = shader->m_state;
    *targetMask = shader->m_targetMask;
    auto* records = static_cast<GrMatStage*>(stages);
    // State flags and target mask are the shader's own even when the default pass is used below.
    if (shader->GetPassData(pass, stageCount, records, lastPass))
        return true;
    // The default pass ignores the caller's limit, so the record buffer must have room for two
    // records in every case. The false result tells the caller that the pass is a substitute.
    stageCount[pass] = 2;
    std::memcpy(records, kDefaultPass, sizeof(kDefaultPass));
    return false;
}

const void* IGrMatGetBinaryChunk(uint32_t materialId, uint32_t tag, uint32_t* stateFlags, uint32_t* targetMask,
                                 uint32_t* transformCount, const uint32_t** transformMap) {
    CIGrMaterialShader* shader = ShaderById(materialId);
    // Must come before the cast: the file and the transform map exist only in the binary kind.
    ASSERT(shader->IsBinary());
    auto* binary = static_cast<CIGrShaderBinary*>(shader);
    *stateFlags = binary->m_state;
    *targetMask = binary->m_targetMask;
    *transformCount = static_cast<uint32_t>(binary->m_texTransform.size());
    *transformMap = binary->m_texTransform.data();
    // The size is required by the chunk lookup but not passed on; the caller gets only the start
    // of the chunk, or null when it is absent.
    uint32_t payload;
    return IGrMaterialFileGetChunk(binary->m_file, tag, &payload);
}

bool IGrMatIsBinary(uint32_t materialId) {
    return ShaderById(materialId)->IsBinary();
}
