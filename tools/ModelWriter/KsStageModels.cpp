// Writes the pre-game scene's files into a folder, one file per base id: the stage models,
// the composite writer's sample character of profession 1 with its textures and
// composite data file, the model effects file and the in-game store's backdrop models.
// Prints the ids, one a line (the sample content's maker serves them).
// With --summary it prints instead, in hex, the packed character summary of a character
// of that profession the sample can dress (the test server's account list gives it); with
// --appearance SEX the appearance word of a character of that profession and sex (0 the
// summary's), which the test game server's player records give the world's characters. The
// folder also gets the outpost the character enters the world in: a small writer-made map
// (grass that rolls gently around the start point, a sky, the paths the client builds from
// the ground, its start locations) with its textures, whose map file id --outpost prints (the test game
// server's map entry names it). With --outpost-manifest it prints the words of the map
// manifest's file list (message 405: its byte count, then the bytes four to a word) that
// names the outpost's files, so that the loading screen fetches them all.
//
//     KsStageModels FOLDER
//     KsStageModels --summary
//     KsStageModels --appearance SEX
//     KsStageModels --outpost
//     KsStageModels --outpost-manifest
#include "StageWriter.h"

#include "Char/CharData.h"
#include "Char/Composite/Data/CpsData.h"
#include "Base/Rtl/File.h"
#include "Engine/Map/MapData.h"
#include "Engine/Model/ModelEffect.h"
#include "SceneWriter/OutpostWriter.h"
#include "SceneWriter/SceneTextures.h"
#include "Ui/Store/Store.h"
#include "Ui/UiPregame.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// A character of the sample's profession (the one its composite data dresses).
uint32_t Appearance(uint32_t sex) {
    return CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 1) | CharDataAppearancePack(CHAR_APPEARANCE_SEX, sex);
}

int PrintSummary() {
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    words[CHAR_SUMMARY_APPEARANCE] = Appearance(0);
    TArray<uint8_t> packed;
    CharSummaryPack(words, &packed);
    for (uint32_t i = 0; i < packed.Count(); ++i)
        std::printf("%02x", packed[i]);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--appearance") == 0) {
        const std::string sex = argv[2];
        if (sex == "0" || sex == "1") {
            std::printf("%u\n", Appearance(sex == "1"));
            return 0;
        }
    }
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: KsStageModels FOLDER | --summary | --appearance 0|1 | --outpost | --outpost-manifest\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--summary") == 0)
        return PrintSummary();
    if (std::strcmp(argv[1], "--outpost") == 0) {
        std::printf("%u\n", OUTPOST_MAP_FILE);
        return 0;
    }
    if (std::strcmp(argv[1], "--outpost-manifest") == 0) {
        const std::vector<uint32_t> words = OutpostWriterManifestWords();
        for (size_t i = 0; i < words.size(); ++i)
            std::printf(i ? " %u" : "%u", words[i]);
        std::printf("\n");
        return 0;
    }
    static_assert(std::size(UI_PREGAME_MODEL_FILES) == STAGE_MODELS);
    // The character at a person's size, so that the selection's camera shows it whole.
    auto files = StageWriterFiles(UI_PREGAME_MODEL_FILES, UI_PREGAME_STAGE_POINT, CPS_DATA_FILE_ID);
    files.emplace_back(MODEL_EFFECTS_FILE_ID, StageWriterEffects());
    // The store's backdrop.
    for (auto& file : StageWriterStoreBackdrop(IUi::Store::STORE_SCENE_MODEL_FILES))
        files.push_back(std::move(file));
    for (auto& file : OutpostWriterFiles())
        files.push_back(std::move(file));
    // The blob under every character and the prints its feet leave.
    for (auto& file : SceneShadowFiles())
        files.push_back(std::move(file));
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
