// Writer-made model files for the model benchmarks: a stored file expanded as the download
// does and written to a plain path.
#pragma once

#include <string>

#include "BenchRatio.h"
#include "ModelWriter/ModelWriterFile.h"

inline void BenchWriteExpanded(const std::string& path, const MdlBytes& stored) {
    BenchCheck(ModelWriterWriteExpanded(path, stored), "the sample expands");
}
