// Writes the pre-game scene's stage models into a folder, one file per model named by its
// base id, and prints the ids, one a line (the sample content's maker serves them). The
// composite writer's sample character stays out: its file ids 0x1000 and 0x1001 are the
// download's own file tables.
//
//     KsStageModels FOLDER
#include "StageWriter.h"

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
    for (uint32_t role = 0; role < STAGE_MODELS; ++role) {
        const uint32_t id = UI_PREGAME_MODEL_FILES[role];
        const MdlBytes bytes = ModelWriterStageModel(role, UI_PREGAME_STAGE_POINT);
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
