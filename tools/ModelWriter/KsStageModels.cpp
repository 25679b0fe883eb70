// Writes the pre-game scene's files into a folder, one file per base id: the stage models,
// the composite writer's sample character of profession 1 with its textures and
// composite data file, and the model effects file. Prints the ids, one a line (the sample
// content's maker serves them).
// With --summary it prints instead, in hex, the packed character summary of a character
// of that profession the sample can dress (the test server's account list gives it). The
// folder also gets the outpost the character enters the world in: a small writer-made map
// (its rectangle and start locations), whose file id --outpost prints (the test game
// server's map entry names it).
//
//     KsStageModels FOLDER
//     KsStageModels --summary
//     KsStageModels --outpost
#include "StageWriter.h"

#include "Char/CharData.h"
#include "Char/Composite/Data/CpsData.h"
#include "Base/Rtl/File.h"
#include "Engine/Map/MapData.h"
#include "Engine/Model/ModelEffect.h"
#include "MapWriter/MapWriter.h"
#include "Ui/UiPregame.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Clear of the sample's other files (the character's 0x1100 to 0x3007, the interface's).
constexpr uint32_t OUTPOST_MAP_FILE = 0x2400;

std::vector<uint8_t> OutpostMap() {
    const float rect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};  // two map chunks a side
    const uint32_t words[4] = {1, 2, 3, 4};
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(OUTPOST_MAP_FILE, path);
    // Served as maps are distributed, in the stripped stage; the client expands it. Its
    // start points: the player's at the middle, two more around it.
    CMapWriter writer(MAP_STAGE_STRIP);
    writer.Header().Params(rect, 1, words, path).Locations({{0.0f, 0.0f, 0, 0}, {300.0f, 200.0f, 64, 0}}, {});
    return writer.Bytes();
}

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
        std::fprintf(stderr, "usage: KsStageModels FOLDER | --summary | --outpost\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--summary") == 0)
        return PrintSummary();
    if (std::strcmp(argv[1], "--outpost") == 0) {
        std::printf("%u\n", OUTPOST_MAP_FILE);
        return 0;
    }
    static_assert(std::size(UI_PREGAME_MODEL_FILES) == STAGE_MODELS);
    // The character at a person's size in the scene's units (78 tall), so that the
    // selection's camera shows it whole.
    auto files = StageWriterFiles(UI_PREGAME_MODEL_FILES, UI_PREGAME_STAGE_POINT, CPS_DATA_FILE_ID, 0.65f);
    files.emplace_back(MODEL_EFFECTS_FILE_ID, StageWriterEffects());
    files.emplace_back(OUTPOST_MAP_FILE, OutpostMap());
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
