// libFuzzer target for model effects files: arbitrary bytes, or edits of a writer-made file
// with layered records and binary entries (first byte's bit 7), are checked and indexed, and
// every key, layer, binary identifier and constant a loaded table offers is looked up,
// without a crash, a read outside the data or a fatal assertion.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Rtl/File.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelEffect.h"
#include "ModelWriter/ModelWriter.h"

namespace {

std::vector<uint8_t> Seed() {
    ModelWriterEffects e;
    e.textureIds = {0x7000, 0x7001};
    e.colours = {0xFF00FF00};
    e.idFiles = {0x300, 0x301};
    e.names = {"mdlGlowColor", "grOne"};
    e.values = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    ModelWriterEffectEntry entry{0x400, {}, {1, 2}, {1, 0}, {0, 1}, {3, 4}, {1, 2}};
    e.keys = {{2, 0x1, {ModelWriterEffectLayer{1, 0, 0}, ModelWriterEffectLayer{6, 1, 1, 0x49, -2}}, {entry}},
              {0x0507, 0x2, {ModelWriterEffectLayer{7, 2, 0}}, {ModelWriterEffectEntry{}, entry}}};
    return ModelWriterEffectsBytes(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    std::vector<uint8_t> bytes;
    if (data[0] & 0x80) {
        static const std::vector<uint8_t> seed = Seed();
        bytes = seed;
        for (size_t i = 1; i + 2 < size; i += 3)
            bytes[(data[i] | data[i + 1] << 8) % bytes.size()] = data[i + 2];
    } else {
        bytes.assign(data + 1, data + size);
    }
    ModelEffectTable table;
    if (!ModelEffectsParse(&table, bytes.data(), bytes.size()))
        return 0;
    std::vector<uint32_t> keys = table.keys;
    keys.push_back(data[0]);
    for (uint32_t key : keys) {
        for (uint32_t start : {0u, 15u}) {
            ModelLayerArrays layers;
            layers.count = start;
            uint32_t flags = 0;
            const ModelEffectRecord* record = nullptr;
            ModelEffectFindLayers(&table, key, &layers, 3, &flags, &record);
        }
        CMdlGeometry g(u"fuzz");
        for (uint32_t id : table.idFiles) {
            char16_t coded[FILE_ID_PATH_CHARS];
            FileMakeIdPath(id, coded);
            g.m_materialFileNames.push_back(coded);
        }
        g.m_materialFileNames.push_back(u"plain");
        for (uint32_t i = 0; i < g.m_materialFileNames.size(); ++i) {
            MdlBinaryMaterial material{};
            material.fileIndex = i;
            std::u16string file;
            if (!table.byFileId)
                break;
            if (const ModelEffectEntry* entry = ModelEffectFindBinary(&table, &g, material, key, &file))
                for (size_t p = 0; p < entry->paramKinds.size(); ++p)
                    if (entry->paramKinds[p] == 3 &&
                        (!ModelEffectConstantName(&table, entry->paramNames[p]) ||
                         !ModelEffectConstantValue(&table, entry->paramValues[p])))
                        __builtin_trap();  // every kind-3 parameter was checked at load
        }
    }
    ModelEffectsRelease(&table);
    return 0;
}
