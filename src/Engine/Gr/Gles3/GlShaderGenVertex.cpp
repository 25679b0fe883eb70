// Generated vertex shaders through the generator both back ends share, in this back end's
// flavour and with its binding pairs.
#include "Engine/Gr/Gles3/GlShader.h"

#include "Engine/Gr/Dx9/DxShared.h"

void GlShaderGenVertexBuild(std::vector<uint32_t>* tokens, GlShaderBinding* binding, uint32_t state,
                            uint32_t vertexFormat, uint32_t texGenCount, const uint32_t* texGen, uint32_t boneCount) {
    std::vector<uint32_t> pairs;
    DxShaderGenVertexBuild(tokens, &pairs, state, vertexFormat, texGenCount, texGen, boneCount,
                           DxShaderGenBackEnd::Gles3);
    binding->pairs.clear();
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        binding->pairs.push_back({pairs[i], pairs[i + 1]});
}
