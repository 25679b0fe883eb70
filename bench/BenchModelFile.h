// Writer-made model files for the model benchmarks: a stored file expanded as the download
// does and written to a plain path.
#pragma once

#include <cstdio>
#include <string>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "BenchRatio.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "ModelWriter/ModelWriter.h"

inline void BenchWriteExpanded(const std::string& path, const MdlBytes& stored) {
    const std::u16string name(path.begin(), path.end());
    HRiff source = RiffOpen(0, uint32_t(stored.size()), stored.data());
    HRiff model = RiffCreate(MDL_RIFF_MODEL), collision = RiffCreate(MDL_RIFF_MODEL);
    BenchCheck(source && IMdlDecompBloatRiff(name.c_str(), source, model, collision), "the sample expands");
    TArray<uint8_t> bytes;
    RiffWrite(model, &bytes);
    HandleClose(source);
    HandleClose(model);
    HandleClose(collision);
    FILE* out = std::fopen(path.c_str(), "wb");
    BenchCheck(out != nullptr, "model file");
    std::fwrite(bytes.Ptr(), 1, bytes.Count(), out);
    std::fclose(out);
}
