// A writer-made stored model expanded as the download expands it and written to a plain
// path, where the client's loader reads plain files: for the viewer and the tests that
// stand models on maps. A plain file is also where the client reads a prop's collision, so
// the chunks of a collision container (ModelWriterCollision) may go in beside the model's.
// Users link the Engine area.
#pragma once

#include <fstream>
#include <string>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "ModelWriter.h"

inline bool ModelWriterWriteExpanded(const std::string& path, const MdlBytes& stored, const MdlBytes& collision = {}) {
    const std::u16string name(path.begin(), path.end());
    HRiff source = RiffOpen(0, uint32_t(stored.size()), stored.data());
    if (!source)
        return false;
    HRiff model = RiffCreate(MDL_RIFF_MODEL);
    HRiff dropped = RiffCreate(MDL_RIFF_MODEL);
    const bool ok = IMdlDecompBloatRiff(name.c_str(), source, model, dropped);
    for (const auto& [id, bytes] : ModelWriterReadChunks(collision)) {
        TArray<uint8_t>* chunk = RiffChunkLockWrite(model, id);
        chunk->AppendRun(bytes.data(), uint32_t(bytes.size()));
        RiffChunkUnlockWrite(model, id);
    }
    TArray<uint8_t> out;
    RiffWrite(model, &out);
    HandleClose(source);
    HandleClose(model);
    HandleClose(dropped);
    if (!ok)
        return false;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.Ptr()), std::streamsize(out.Count()));
    return bool(file);
}
