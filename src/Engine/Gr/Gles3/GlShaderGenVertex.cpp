// The fixed-function vertex shader generator: a vertex shader 1.1 token stream and the
// list of constants it reads, from the draw's state word, vertex format, texture
// coordinate generation words and bone count.
#include "Engine/Gr/Gles3/GlShader.h"

void GlShaderGenVertexBuild(std::vector<uint32_t>* tokens, GlShaderBinding* binding, uint32_t state,
                            uint32_t vertexFormat, uint32_t texGenCount, const uint32_t* texGen, uint32_t boneCount) {
    // The generator lands next; until then the stream is empty and fails to translate.
    (void)state, (void)vertexFormat, (void)texGenCount, (void)texGen, (void)boneCount;
    tokens->clear();
    binding->pairs.clear();
}
