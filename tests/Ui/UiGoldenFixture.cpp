/*
 * Parses a textual step into a server record and hands it to a client handler, and makes
 * single-colour icons for the windows under test.
 */
#include "UiGoldenFixture.h"

#include <iterator>
#include <sstream>

#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "GamePeer/GamePeer.h"

std::vector<uint8_t> UiGoldenRecord(uint32_t id, const std::string& words) {
    const MsgSendDef* def = GamePeerFindDef(false, id);
    if (!def) {
        ADD_FAILURE() << "no message " << id;
        return {};
    }
    std::istringstream in(words);
    std::vector<uint8_t> record = GamePeerFullRecord(*def, in);
    if (record.empty())
        ADD_FAILURE() << "message " << id << " does not take" << words;
    return record;
}

bool UiGoldenServe(const std::string& step, bool (*take)(const void* record, void* param)) {
    std::istringstream in(step);
    std::string what;
    uint32_t id = 0;
    in >> what >> id;
    // Takes the rest unparsed, leading space included: "words 323 7 0" gives id 323 and " 7 0", so
    // the failure text above needs no space of its own.
    const std::string words(std::istreambuf_iterator<char>(in), {});
    const std::vector<uint8_t> record = UiGoldenRecord(id, words);
    // The record dies on return, so the handler must not keep the pointer.
    return !record.empty() && take(record.data(), nullptr);
}

HGrTexture UiGoldenIcon(uint32_t id) {
    static constexpr uint32_t kColors[4] = {0xFF3070D0, 0xFFD08030, 0xFF40A050, 0xFFA040C0};
    // Ids four apart look alike: 1 and 5 both pick index 1.
    std::vector<uint32_t> pixels(16 * 16, kColors[id % 4]);
    void* levels[1] = {pixels.data()};
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, Coord2u{16, 16}, 1, GR_TEXTURE_BLIT_SOURCE);
}
