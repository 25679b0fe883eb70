// Writes the pre-game scene's stage models and the test character (the composite writer's
// sample character: its composite data file, part models and textures) into a folder, one
// file per id, and prints the ids, one a line (the sample content's maker serves them).
//
//     KsStageModels FOLDER
#include "StageWriter.h"

#include "Char/Composite/Data/CpsData.h"

#include "Ui/UiPregame.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: KsStageModels FOLDER\n");
        return 2;
    }
    static_assert(std::size(UI_PREGAME_MODEL_FILES) == STAGE_MODELS);
    for (const auto& [id, bytes] : StageWriterFiles(UI_PREGAME_MODEL_FILES, UI_PREGAME_STAGE_POINT, CPS_DATA_FILE_ID)) {
        const std::string path = std::string(argv[1]) + "/" + std::to_string(id);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "KsStageModels: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%u\n", id);
    }
    return 0;
}
