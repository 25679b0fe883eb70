// Writes the pre-game scene's files into a folder, one file per base id: the stage models,
// the composite writer's sample character of profession 1 with its textures and
// composite data file, and the model effects file. Prints the ids, one a line (the sample
// content's maker serves them).
// With --summary it prints instead, in hex, the packed character summary of a character
// of that profession the sample can dress (the test server's account list gives it).
//
//     KsStageModels FOLDER
//     KsStageModels --summary
#include "StageWriter.h"

#include "Char/CharData.h"
#include "Char/Composite/Data/CpsData.h"
#include "Engine/Model/ModelEffect.h"
#include "Ui/UiPregame.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

int PrintSummary() {
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    words[CHAR_SUMMARY_APPEARANCE] = CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 1);
    TArray<uint8_t> packed;
    CharSummaryPack(words, &packed);
    for (uint32_t i = 0; i < packed.Count(); ++i)
        std::printf("%02x", packed[i]);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: KsStageModels FOLDER | --summary\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--summary") == 0)
        return PrintSummary();
    static_assert(std::size(UI_PREGAME_MODEL_FILES) == STAGE_MODELS);
    // The character at a person's size in the scene's units (78 tall), so that the
    // selection's camera shows it whole.
    auto files = StageWriterFiles(UI_PREGAME_MODEL_FILES, UI_PREGAME_STAGE_POINT, CPS_DATA_FILE_ID, 0.65f);
    files.emplace_back(MODEL_EFFECTS_FILE_ID, StageWriterEffects());
    for (const auto& [id, bytes] : files) {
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
