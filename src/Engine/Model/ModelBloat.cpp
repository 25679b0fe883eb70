// Model file expansion: runs the chunk steps over a stored container and writes the
// expanded streams.
#include "Engine/Model/ModelBloat.h"

#include <new>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"

namespace {

HandleRec* DefaultOpenArchive(uint32_t fileId, uint8_t stream, uint32_t flags) {
    return FileOpenArchiveId(nullptr, fileId, stream, flags, nullptr);
}
HandleRec* DefaultOpenPath(const char16_t* path, uint32_t flags) {
    return FileOpen(path, flags, nullptr);
}
bool DefaultExists(uint32_t fileId, uint8_t stream) {
    return FileIdExists(nullptr, fileId, stream);
}

constexpr MdlFileOps kDefaultOps = {DefaultOpenArchive, DefaultOpenPath, DefaultExists, FileWrite, FileIsLoaded};
// Shared by all calls and read without a lock, so it has to be set before expansions start.
const MdlFileOps* s_ops = &kDefaultOps;

// One expansion; a type-5 file's download keeps it between its two calls.
struct MdlDecompContext {
    // Container type read from the stored bytes; on the second call it still tells whether
    // impostor images are due.
    uint32_t type = 0;
    HRiff source = nullptr;
    HRiff model = nullptr;
    HRiff collision = nullptr;
    // Null until the first call has opened the expanded stream, which is how ModelBloatFile tells
    // a first call from a second.
    HandleRec* modelFile = nullptr;
    HandleRec* collisionFile = nullptr;
    char16_t path[FILE_ID_PATH_CHARS] = {};
    // Filled by the first call; a nonzero count marks the expansion as done, so that a second call
    // does not repeat it.
    TArray<uint8_t> modelBytes{256};
    TArray<uint8_t> collisionBytes{256};
    bool failed = false;
};

void Release(MdlDecompContext* context) {
    // A context may be released at any stage of opening, so handles that were never opened are
    // skipped.
    for (HandleRec* handle : {context->model, context->collision, context->modelFile, context->collisionFile,
                              context->source})
        if (handle)
            HandleClose(handle);
    delete context;
}

// A name list: version 1 and the list, which is copied without its version word.
bool NameList(const uint8_t* data, uint32_t bytes, TArray<uint8_t>* out) {
    if (bytes < 4 || MdlLoad32(data) != 1)
        return false;
    // A 20-byte chunk yields 16 bytes of names; a chunk of the version word alone yields an empty
    // but valid list.
    out->AppendRun(data + 4, bytes - 4);
    return true;
}

// Checks the version word as NameList does, but keeps it in the output.
bool Opaque(const uint8_t* data, uint32_t bytes, TArray<uint8_t>* out) {
    if (bytes < 4 || MdlLoad32(data) != 1)
        return false;
    out->AppendRun(data, bytes);
    return true;
}

bool Collision(const uint8_t* data, uint32_t bytes, TArray<uint8_t>* out) {
    if (bytes < 8)
        return true;  // too short to say anything: no output, no message
    // The second word counts 16-byte records. The product is taken in 64 bits so that a count such
    // as 0x10000000 cannot wrap to 0 and pass the size check.
    const uint32_t n = MdlLoad32(data + 4);
    if (MdlLoad32(data) != 2 || bytes - 8 < n * 16ull)
        return false;
    // Bytes after the last counted record are dropped: with n = 3 exactly 56 bytes are copied.
    out->AppendRun(data, 8 + n * 16);
    return true;
}

// Walks the hulls to prove that each lies inside the chunk before copying anything. The chunk is a
// version word, a count, then per hull an 8-byte head whose second word counts the 16-byte records
// behind it.
bool Hulls(const uint8_t* data, uint32_t bytes, TArray<uint8_t>* out) {
    // No room for a count: an empty result, not a failure.
    if (bytes <= 4)
        return true;
    CMdlReader in(data, data + bytes);
    uint32_t version, n;
    if (!in.U32(&version) || !in.U32(&n) || version != 1 || !n)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* head = in.Take(8);
        if (!head || !in.Take(MdlLoad32(head + 4) * 16ull))
            return false;
    }
    // The reader now stands at the end of the last hull, so trailing bytes stay out. One hull with
    // 4 records gives 8 + 8 + 64 = 80 bytes.
    out->AppendRun(data, uint32_t(in.At() - data));
    return true;
}

// One chunk step: the stored chunk (absent: no bytes) through convert into the output
// chunk; a failure is logged and leaves the output empty.
template <typename Convert>
bool Step(const char16_t* path, HRiff source, uint32_t storedId, HRiff target, uint32_t targetId, Convert convert,
          uint32_t* flags = nullptr) {
    uint32_t bytes = 0;
    const auto* data = static_cast<const uint8_t*>(RiffChunkLock(source, storedId, &bytes));
    TArray<uint8_t>* out = RiffChunkLockWrite(target, targetId);
    bool ok = true;
    if (data)
        ok = convert(data, bytes, out);
    // The flags come by pointer because convert fills them in as it runs; the log then shows the
    // value reached at the failure. This must happen while the output is still locked, since
    // logging also empties it.
    if (!ok)
        IMdlDecompLogFailure(path, storedId, out, bytes, data, flags ? *flags : 0);
    RiffChunkUnlockWrite(target, targetId);
    if (data)
        RiffChunkUnlock(source, storedId);
    return ok;
}

// Writes the images unchanged from the stored chunks. The second image is looked for only when the
// first exists, and a stream that cannot be opened is skipped without changing the result.
uint32_t IMdlDecompWriteUiImpostor(uint32_t fileId, HRiff source) {
    uint32_t bytes = 0;
    const void* data = RiffChunkLock(source, MDL_CHUNK_UI_IMPOSTOR, &bytes);
    if (!data)
        return 0;
    if (HandleRec* file = s_ops->openArchive(fileId, MDL_STREAM_UI_IMPOSTOR, FILE_OPEN_WRITE)) {
        s_ops->write(file, data, bytes);
        HandleClose(file);
    }
    RiffChunkUnlock(source, MDL_CHUNK_UI_IMPOSTOR);
    if ((data = RiffChunkLock(source, MDL_CHUNK_UI_IMPOSTOR2, &bytes))) {
        if (HandleRec* file = s_ops->openArchive(fileId, MDL_STREAM_UI_IMPOSTOR2, FILE_OPEN_WRITE)) {
            s_ops->write(file, data, bytes);
            HandleClose(file);
        }
        RiffChunkUnlock(source, MDL_CHUNK_UI_IMPOSTOR2);
    }
    return 1;
}

}  // namespace

void MdlDecompSetFileOps(const MdlFileOps* ops) {
    s_ops = ops ? ops : &kDefaultOps;
}

const MdlFileOps* MdlDecompFileOps() {
    return s_ops;
}

uint32_t IMdlDecompChecksum(uint32_t bytes, const void* data) {
    // With no bytes the seed itself comes back. For a single byte 1 the mix is 1 ^ 4 = 5, the xor
    // gives 0xA20B56F0 and the doubling, cut to 32 bits, gives 0x4416ADE0.
    uint32_t h = 0xA20B56F5;
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < bytes; ++i) {
        const uint32_t c = p[i];
        h = (h ^ (c ^ (c * 4))) * 2;
    }
    return h;
}

void IMdlDecompLogFailure(const char16_t* path, uint32_t chunkId, TArray<uint8_t>* dst, uint32_t bytes,
                          const void* data, uint32_t flags) {
    ASSERTMSG(dst, "dst");
    FileDisplayName name;
    FileDisplayNameInit(&name, path);
    LogMsgAnsi(LOG_TYPE_ERROR, "Model Decomp failed on '%S' chunk %u size %u flags %x", name.text, chunkId, bytes,
               flags);
    LogMsgAnsi(LOG_TYPE_ERROR, "checksum %x", IMdlDecompChecksum(bytes, data));
    // Discards what the failed conversion had already appended, so that no partial chunk is
    // written.
    dst->Release();
}

// The order matters, since later chunks need what earlier steps collect: the geometry step fills
// modelFlags, and the skeleton step fills the class flags, merged names and cylinders. Results are
// joined with &= rather than &&, so a failed step does not stop the ones after it.
bool IMdlDecompBloatRiff(const char16_t* path, HRiff source, HRiff model, HRiff collision) {
    bool ok = true;
    uint32_t modelFlags = 0;
    ok &= Step(
        path, source, MDL_CHUNK_GEOMETRY, model, MDL_CHUNK_X_GEOMETRY,
        [&modelFlags](const uint8_t* data, uint32_t bytes, TArray<uint8_t>* out) {
            return IMdlDecompModelChunk(data, data + bytes, out, &modelFlags);
        },
        &modelFlags);
    static constexpr uint32_t kLists[4][2] = {{MDL_CHUNK_TEXTURES, MDL_CHUNK_X_TEXTURES},
                                              {MDL_CHUNK_SOUNDS, MDL_CHUNK_X_SOUNDS},
                                              {MDL_CHUNK_MATERIAL_FILES, MDL_CHUNK_X_MATERIAL_FILES},
                                              {MDL_CHUNK_SPAWN_NAMES, MDL_CHUNK_X_SPAWN_NAMES}};
    for (const auto& list : kLists)
        ok &= Step(path, source, list[0], model, list[1], NameList);
    ok &= Step(path, source, MDL_CHUNK_OPAQUE, model, MDL_CHUNK_X_OPAQUE, Opaque);
    MdlSkeletonResult skeleton;
    ok &= Step(
        path, source, MDL_CHUNK_SKELETON, model, MDL_CHUNK_X_SKELETON,
        [&](const uint8_t* data, uint32_t bytes, TArray<uint8_t>* out) {
            return IMdlDecompSkeletonChunk(data, data + bytes, out, path, source, &skeleton);
        },
        &skeleton.classFlags);
    // The chunk is the count word followed by the names, and is made only when the count is
    // nonzero.
    if (skeleton.mergedCount) {
        TArray<uint8_t>* out = RiffChunkLockWrite(model, MDL_CHUNK_X_ANIM_FILES);
        out->AppendRun(reinterpret_cast<const uint8_t*>(&skeleton.mergedCount), 4);
        out->AppendRun(reinterpret_cast<const uint8_t*>(skeleton.mergedNames.Ptr()), skeleton.mergedNames.Bytes());
        RiffChunkUnlockWrite(model, MDL_CHUNK_X_ANIM_FILES);
    }
    // Written even after a failed step, with whatever flags the geometry and skeleton steps had
    // set by then.
    TArray<uint8_t>* classes = RiffChunkLockWrite(collision, MDL_CHUNK_X_CLASS_FLAGS);
    const uint32_t words[3] = {1, modelFlags, skeleton.classFlags};
    classes->AppendRun(reinterpret_cast<const uint8_t*>(words), sizeof(words));
    RiffChunkUnlockWrite(collision, MDL_CHUNK_X_CLASS_FLAGS);
    ok &= Step(path, source, MDL_CHUNK_COLLISION, collision, MDL_CHUNK_X_COLLISION, Collision);
    // The cylinders are held as bytes, 16 for each: 48 bytes are 3 cylinders and make a chunk of 8
    // + 48 bytes.
    if (const uint32_t cylinders = skeleton.cylinders.Count() / 16) {
        TArray<uint8_t>* out = RiffChunkLockWrite(collision, MDL_CHUNK_X_CYLINDERS);
        const uint32_t head[2] = {1, cylinders};
        out->AppendRun(reinterpret_cast<const uint8_t*>(head), sizeof(head));
        out->AppendRun(skeleton.cylinders.Ptr(), skeleton.cylinders.Count());
        RiffChunkUnlockWrite(collision, MDL_CHUNK_X_CYLINDERS);
    }
    ok &= Step(path, source, MDL_CHUNK_HULLS, collision, MDL_CHUNK_X_HULLS, Hulls);
    return ok;
}

// The first call opens the streams, expands and writes; for type 5 with a context pointer it stops
// there. The second call finds modelFile set and modelBytes filled, skips both blocks and goes on
// to the impostor images, reading them through the source opened earlier and not from its own
// bytes and data.
uint32_t ModelBloatFile(uint32_t fileId, uint32_t bytes, const void* data, void** incrementalState) {
    auto* context = incrementalState ? static_cast<MdlDecompContext*>(*incrementalState) : nullptr;
    if (!context) {
        context = new MdlDecompContext;
        if (incrementalState)
            *incrementalState = context;
    }
    bool finish = true;
    if (!context->modelFile) {
        context->type = RiffGetType(bytes, data);
        if (context->type == MDL_RIFF_MODEL || context->type == MDL_RIFF_MODEL_UI) {
            context->modelFile = s_ops->openArchive(fileId, MDL_STREAM_EXPANDED, FILE_OPEN_WRITE);
            if (context->modelFile) {
                FileMakeIdPath(fileId, context->path);
                context->source = RiffOpen(RIFF_OPEN_NO_COPY, bytes, data);
                if (context->source) {
                    context->model = RiffCreate(context->type);
                    context->collisionFile = s_ops->openArchive(fileId, MDL_STREAM_COLLISION, FILE_OPEN_WRITE);
                }
            }
        }
        // The collision stream is opened last, once the model stream and the source are open, so
        // its absence stands for an earlier failure as well.
        if (context->collisionFile)
            context->collision = RiffCreate(MDL_RIFF_MODEL);
        else
            finish = false;  // nothing can be written
    }
    if (finish && !context->modelBytes.Count()) {
        if (!IMdlDecompBloatRiff(context->path, context->source, context->model, context->collision))
            context->failed = true;
        RiffWrite(context->model, &context->modelBytes);
        s_ops->write(context->modelFile, context->modelBytes.Ptr(), context->modelBytes.Count());
        if (context->collision && !context->collisionBytes.Count()) {
            RiffWrite(context->collision, &context->collisionBytes);
            s_ops->write(context->collisionFile, context->collisionBytes.Ptr(), context->collisionBytes.Count());
        }
        // A failed first call finishes at once: the download drops the context of a failed
        // expansion, which would leave its streams open.
        if (incrementalState && context->type == MDL_RIFF_MODEL_UI && !context->failed)
            return 1;
    }
    if (finish && context->type == MDL_RIFF_MODEL_UI)
        IMdlDecompWriteUiImpostor(fileId, context->source);
    // Read before Release deletes the context.
    const bool failed = context->failed;
    Release(context);
    if (incrementalState)
        *incrementalState = nullptr;
    return failed ? 0 : 1;
}

uint32_t IMdlDecompUnpackUiImpostor(uint32_t fileId) {
    HandleRec* file = s_ops->openArchive(fileId, MDL_STREAM_STORED, FILE_OPEN_READ);
    if (!file)
        return 0;
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    uint32_t result = 0;
    // A size of zero is taken as a failed lock.
    if (!bytes) {
        LogMsgAnsi(LOG_TYPE_ERROR, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
    } else if (HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, bytes, data)) {
        result = IMdlDecompWriteUiImpostor(fileId, riff);
        // Closed before the unlock, because it was opened with the no-copy flag over the locked
        // bytes.
        HandleClose(riff);
    }
    FileUnlock(file, data);
    HandleClose(file);
    return result;
}
