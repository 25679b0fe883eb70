// A small assembler for shader-model token streams, so tests can author vertex and pixel
// shaders as text. One instruction per line:
//   vs_1_1 | vs_2_0 | vs_3_0 | ps_1_1 ... ps_1_4 | ps_2_0 | ps_3_0   (first line)
//   dcl_position v0 | dcl_texcoord1 v7 | dcl_color o1 | dcl_2d s0 | dcl_cube s1 | dcl t0
//   def c3, 1.0, 0.5, 0, 0       defi i0, 3, 0, 0, 0
//   mov r0, v0   mad_sat r0.xyz, r1, c2.xxxx, -r3   mul_x2 r0, t0_bx2, 1-v0
//   texld r0, t0, s0 (2.0+; texldp, texldb)  texld r0, t0 (1.4)  tex t0 (1.0-1.3)
//   m4x4 oPos, v0, c0   rep i0 ... endrep   if_gt r0, c0 ... else ... endif
//   // text          a comment token carrying the text
// Registers: r v c a t s i b o oPos oFog oPts oD oT oC oDepth aL p vPos vFace, relative
// constants as c[a0.x + 3]; source modifiers -, 1-, _bias, _bx2, _x2, _abs; destination
// modifiers _sat and _x2 _x4 _x8 _d2 _d4 _d8 on the instruction name. The end token is
// appended. Version 2.0 and later instructions carry their length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The token stream, or an empty one with the reason (and line) in error.
std::vector<uint32_t> ShaderAssemble(const std::string& source, std::string* error = nullptr);
