// Token stream to GLSL ES 3.00, and compiling and linking shader objects.
//
// One forward walk prints into six text blocks (definitions, uniforms, samplers, inputs
// and outputs, locals, body) that are joined after the end token. Material streams are
// downloaded: every read stays inside the token count, every register that indexes a
// name table is bounded, texts grow as needed, and whatever cannot be translated makes
// the translation fail so that the caller uses its default shader.
#include "Engine/Gr/Gles3/GlShader.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Gles3/GlInt.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

// Translates Direct3D 9 shader tokens to GLSL ES text and turns such text into GL objects. The
// compile functions lead to GlShaderGlslTranslate, which sets up one GlShaderGlslContext for
// Translate to walk the stream with. For an instruction, FindOp picks the table row, Param turns
// operand tokens into text and declares what they name, and Assign prints the statement, using the
// saturate and shift that Param left in the context for the destination. Vertex inputs, and the
// samplers of later versions, must be declared in the stream before an instruction names them.
void GlShaderAppendf(std::string* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Measuring consumes an argument list, so it works on a copy and leaves args intact for the
    // real write.
    va_list copy;
    va_copy(copy, args);
    int needed = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed > 0) {
        size_t at = out->size();
        // vsnprintf also writes a terminating zero, so the string is made one longer for the call
        // and cut back afterwards.
        out->resize(at + static_cast<size_t>(needed) + 1);
        vsnprintf(out->data() + at, static_cast<size_t>(needed) + 1, format, args);
        out->resize(at + static_cast<size_t>(needed));
    }
    va_end(args);
}

namespace {

// The attribute lets the compiler check the arguments against the format, which matters here
// because much of the GLSL is put together through this function.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Same two passes as GlShaderAppendf, but into a new string, which stays empty when formatting
// fails or yields nothing.
std::string Fmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int needed = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (needed > 0) {
        out.resize(static_cast<size_t>(needed) + 1);
        vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<size_t>(needed));
    }
    va_end(args);
    return out;
}

// Size of the input and output name tables. A register number from the stream has to be compared
// with it before it indexes one of them.
constexpr uint32_t NAME_SLOTS = 16;
// Samplers and texture registers beyond this index no shader model has.
constexpr uint32_t MAX_SAMPLER = 16;
// Loop counters are named by a letter starting at 'i', so eight levels use 'i' to 'p' and nested
// loops get different names.
constexpr uint32_t MAX_LOOP_DEPTH = 8;
// Deeper nesting than any shader model allows only makes the indentation grow.
constexpr int32_t MAX_INDENT = 64;

// Text placed around a register name for a source modifier. The suffix goes before the swizzle, so
// a biased r0 reads "(r0 - 0.5).xyzw".
struct ModText {
    const char* prefix;
    const char* suffix;
};
// Indexed by the four-bit source modifier of a parameter token. It has 14 rows, and Param refuses
// the values 14 and 15. Rows with two empty strings leave the operand as it is.
constexpr ModText s_modMap[] = {
    {"", ""},           {"-", ""},      {"(", " - 0.5)"},      {"-(", " - 0.5)"}, {"((", " - 0.5) * 2.0)"},
    {"-((", " - 0.5) * 2.0)"}, {"1.0 - ", ""}, {"2.0 * ", ""}, {"-2.0 * ", ""},   {"", ""},
    {"", ""},           {"abs(", ")"},  {"-abs(", ")"},        {"!", ""},
};

enum : uint32_t {
    OP_NOP = 0x00, OP_MOV = 0x01, OP_ADD = 0x02, OP_SUB = 0x03, OP_MAD = 0x04, OP_MUL = 0x05, OP_RCP = 0x06,
    OP_RSQ = 0x07, OP_DP3 = 0x08, OP_DP4 = 0x09, OP_MIN = 0x0A, OP_MAX = 0x0B, OP_SLT = 0x0C, OP_SGE = 0x0D,
    OP_EXP = 0x0E, OP_LOG = 0x0F, OP_LIT = 0x10, OP_DST = 0x11, OP_LRP = 0x12, OP_FRC = 0x13, OP_M4X4 = 0x14,
    OP_M4X3 = 0x15, OP_M3X4 = 0x16, OP_M3X3 = 0x17, OP_M3X2 = 0x18, OP_DCL = 0x1F, OP_POW = 0x20,
    OP_CRS = 0x21, OP_SGN = 0x22, OP_ABS = 0x23, OP_NRM = 0x24, OP_SINCOS = 0x25, OP_REP = 0x26,
    OP_ENDREP = 0x27, OP_IF = 0x28, OP_IFC = 0x29, OP_ELSE = 0x2A, OP_ENDIF = 0x2B, OP_MOVA = 0x2E,
    OP_DEFB = 0x2F, OP_DEFI = 0x30, OP_TEXCOORD = 0x40, OP_TEXKILL = 0x41, OP_TEX = 0x42, OP_TEXBEM = 0x43,
    OP_EXPP = 0x4E, OP_LOGP = 0x4F, OP_CND = 0x50, OP_DEF = 0x51, OP_CMP = 0x58, OP_DP2ADD = 0x5A,
    OP_DSX = 0x5B, OP_DSY = 0x5C, OP_TEXLDL = 0x5F, OP_PHASE = 0xFFFD, OP_COMMENT = 0xFFFE, OP_END = 0xFFFF,
};

// Tells Translate which case prints the instruction. Instructions that are a plain expression over
// their sources share H_EXPR and need only a table row; the others need a case in the switch.
enum Handling : uint8_t {
    H_EXPR,       // expression from the format text over the sources in the given order
    H_NOTHING,
    H_MUL,
    H_DP3,
    H_NRM,
    H_DP2ADD,
    H_CND,
    H_MATRIX,
    H_TEXCRD,
    H_TEXCOORD,
    H_TEXKILL,
    H_TEXLD2,
    H_TEXLD14,
    H_TEX,
    H_TEXBEM,
    H_TEXLDL,
    H_DEF,
    H_DEFI,
    H_DEFB,
    H_PHASE,
    H_COMMENT,
    H_END,
    H_DCL,
    H_IF,
    H_ELSE,
    H_ENDIF,
    H_REP,
    H_ENDREP,
    H_NOT_IMPLEMENTED,
};

// One row per instruction and version range. params counts the destination too, and Translate
// renders that many operands before the handling runs. The order entries index that operand array
// directly, where 0 is the destination and 1 the first source.
struct OpInfo {
    uint32_t version;  // minimum whole version token, 0 for any
    uint32_t opcode;
    const char* name;
    int32_t params;  // -1: read by the handling
    Handling handling;
    const char* expr;
    uint8_t order[3];  // source indices (1-based parameter numbers) for the expression
};

// Rows are scanned in order; the first whose opcode matches and whose version is not
// above the shader's version token applies. Parameter counts follow the token format
// where it gives an instruction more parameters than its handling reads (sgn,
// texm3x3spec, setp), so that a short instruction is refused rather than misread.
constexpr OpInfo s_opInfo[] = {
    {0, OP_NOP, "nop", 0, H_NOTHING, nullptr, {}},
    {0, OP_MOV, "mov", 2, H_EXPR, "%s", {1}},
    {0, OP_ADD, "add", 3, H_EXPR, "(%s) + (%s)", {1, 2}},
    {0, OP_SUB, "sub", 3, H_EXPR, "(%s) - (%s)", {1, 2}},
    {0, OP_MAD, "mad", 4, H_EXPR, "(%s) * (%s) + (%s)", {1, 2, 3}},
    {0, OP_MUL, "mul", 3, H_MUL, nullptr, {}},
    {0, OP_RCP, "rcp", 2, H_EXPR, "1.0/(%s)", {1}},
    {0, OP_RSQ, "rsq", 2, H_EXPR, "inversesqrt(%s)", {1}},
    {0, OP_DP3, "dp3", 3, H_DP3, nullptr, {}},
    {0, OP_DP4, "dp4", 3, H_EXPR, "vec4(dot(%s, %s))", {1, 2}},
    {0, OP_CRS, "crs", 3, H_EXPR, "vec4(cross(%s.xyz, %s.xyz), 0.0)", {1, 2}},
    {0, OP_MIN, "min", 3, H_EXPR, "min(%s, %s)", {1, 2}},
    {0, OP_MAX, "max", 3, H_EXPR, "max(%s, %s)", {1, 2}},
    {0, OP_SLT, "slt", 3, H_EXPR, "vec4(lessThan(%s, %s))", {1, 2}},
    {0, OP_SGE, "sge", 3, H_EXPR, "vec4(greaterThanEqual(%s, %s))", {1, 2}},
    {0, OP_SGN, "sgn", 4, H_EXPR, "sign(%s /*??? %s, %s*/ )", {1, 2, 3}},
    {0, OP_SINCOS, "sincos", 2, H_EXPR, "vec4(cos((%s).x), sin((%s).x), 0.0, 0.0)", {1, 1}},
    {0, OP_EXP, "exp", 2, H_EXPR, "exp2(%s)", {1}},
    {0, OP_LOG, "log", 2, H_EXPR, "log2(abs(%s))", {1}},
    {0, OP_LIT, "lit", 2, H_NOT_IMPLEMENTED, nullptr, {}},
    {0, OP_DST, "dst", 3, H_NOT_IMPLEMENTED, nullptr, {}},
    {0, OP_LRP, "lrp", 4, H_EXPR, "mix(%s, %s, %s)", {3, 2, 1}},
    {0, OP_FRC, "frc", 2, H_EXPR, "fract(%s)", {1}},
    {0, OP_M4X4, "m4x4", 3, H_MATRIX, nullptr, {}},
    {0, OP_M4X3, "m4x3", 3, H_MATRIX, nullptr, {}},
    {0, OP_M3X4, "m3x4", 3, H_MATRIX, nullptr, {}},
    {0, OP_M3X3, "m3x3", 3, H_MATRIX, nullptr, {}},
    {0, OP_M3X2, "m3x2", 3, H_MATRIX, nullptr, {}},
    {0, OP_NRM, "nrm", 2, H_NRM, nullptr, {}},
    {0xFFFE0200, OP_MOVA, "mova", 2, H_EXPR, "%s", {1}},
    {0xFFFE0200, OP_POW, "pow", 3, H_EXPR, "pow(abs(%s), %s)", {1, 2}},
    {0xFFFE0200, OP_ABS, "abs", 2, H_EXPR, "abs(%s)", {1}},
    {0xFFFF0104, OP_TEXCOORD, "texcrd", 2, H_TEXCRD, nullptr, {}},
    {0, OP_TEXCOORD, "texcoord", 1, H_TEXCOORD, nullptr, {}},
    {0, OP_TEXKILL, "texkill", 1, H_TEXKILL, nullptr, {}},
    {0xFFFF0200, OP_TEX, "texld", 3, H_TEXLD2, nullptr, {}},
    {0xFFFF0104, OP_TEX, "texld", 2, H_TEXLD14, nullptr, {}},
    {0, OP_TEX, "tex", 1, H_TEX, nullptr, {}},
    {0, OP_TEXBEM, "texbem", 2, H_TEXBEM, nullptr, {}},
    {0, 0x44, "texbeml", 2, H_NOT_IMPLEMENTED, nullptr, {}},
    {0, 0x45, "texreg2ar", 2, H_NOT_IMPLEMENTED, nullptr, {}},
    {0, 0x46, "texreg2gb", 2, H_NOT_IMPLEMENTED, nullptr, {}},
    {0, 0x47, "texm3x2pad", 2, H_NOT_IMPLEMENTED, nullptr, {}},
    {0, 0x48, "texm3x2tex", 2, H_NOT_IMPLEMENTED, nullptr, {}},
    {0, 0x49, "texm3x3pad", 2, H_NOT_IMPLEMENTED, nullptr, {}},
    {0, 0x4A, "texm3x3tex", 2, H_NOT_IMPLEMENTED, nullptr, {}},
    {0, 0x4C, "texm3x3spec", 3, H_NOT_IMPLEMENTED, nullptr, {}},
    {0, 0x4D, "texm3x3vspec", 2, H_NOT_IMPLEMENTED, nullptr, {}},
    {0, OP_EXPP, "expp", 2, H_EXPR, "exp2(%s)", {1}},
    {0, OP_LOGP, "logp", 2, H_EXPR, "log2(abs(%s))", {1}},
    {0, OP_CND, "cnd", 4, H_CND, nullptr, {}},
    {0, OP_DEF, "def", -1, H_DEF, nullptr, {}},
    {0, OP_DEFI, "defi", -1, H_DEFI, nullptr, {}},
    {0, OP_DEFB, "defb", -1, H_DEFB, nullptr, {}},
    {0xFFFF0104, OP_PHASE, "phase", -1, H_PHASE, nullptr, {}},
    {0, OP_COMMENT, "//", -1, H_COMMENT, nullptr, {}},
    {0, OP_END, "(end)", 0, H_END, nullptr, {}},
    {0, OP_DCL, "dcl", -1, H_DCL, nullptr, {}},
    {0, OP_CMP, "cmp", 4, H_EXPR, "mix(%s, %s, vec4(lessThan(%s, vec4(0.0))))", {2, 3, 1}},
    {0, OP_IF, "if", 2, H_IF, nullptr, {}},
    {0, OP_IFC, "ifc", 2, H_IF, nullptr, {}},
    {0, OP_ELSE, "else", 0, H_ELSE, nullptr, {}},
    {0, OP_ENDIF, "endif", 0, H_ENDIF, nullptr, {}},
    {0, OP_REP, "rep", 1, H_REP, nullptr, {}},
    {0, OP_ENDREP, "endrep", 0, H_ENDREP, nullptr, {}},
    {0, 0x59, "bem", 3, H_NOT_IMPLEMENTED, nullptr, {}},
    {0, OP_DP2ADD, "dp2add", 4, H_DP2ADD, nullptr, {}},
    {0, OP_DSX, "dsx", 2, H_EXPR, "dFdx(%s)", {1}},
    {0, OP_DSY, "dsy", 2, H_EXPR, "dFdy(-(%s))", {1}},
    {0, 0x5D, "texldd", 5, H_NOT_IMPLEMENTED, nullptr, {}},
    {0, 0x5E, "setp", 3, H_NOT_IMPLEMENTED, nullptr, {}},
    {0xFFFE0300, OP_TEXLDL, "texldl", 3, H_TEXLDL, nullptr, {}},
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(std::size(s_opInfo) == 72);

// Version tokens compare as plain numbers, and vertex ones (0xFFFE....) lie below pixel ones
// (0xFFFF....). A minimum of 0xFFFE0200 therefore also admits pixel shaders of version 1.x, while
// 0xFFFF0104 excludes vertex shaders. Rows of one opcode must stand with the highest minimum
// first: for OP_TEX, version 0xFFFF0104 skips the 2.0 row and gets the two-parameter texld, and
// 0xFFFF0101 falls through to tex.
const OpInfo* FindOp(uint32_t opcode, uint32_t version) {
    for (const OpInfo& row : s_opInfo)
        if (row.opcode == opcode && row.version <= version)
            return &row;
    return nullptr;
}

// Register type names by type, vertex and pixel shaders.
constexpr const char* s_vsNames[20] = {"r",  "",   "c",   "a",     "oPos", "v_output", "v_texcoord",
                                       "i",  "oC", "oDepth", "s_tex", "c", "c", "c",
                                       "b",  "aL", "?16?", "?17?", "l",   "p"};
// Varyings link by name, so both tables have to agree on them: a vertex shader's colour and
// coordinate outputs are v_output and v_texcoord, the names under which pixel shaders 1.x read
// them. Type 1 is blank because Param finds input names elsewhere.
constexpr const char* s_psNames[20] = {"r",  "",   "c",   "v_texcoord", "oPos", "oD", "oT",
                                       "i",  "oC", "oDepth", "s_tex", "c", "c", "c",
                                       "b",  "aL", "?16?", "?17?", "l",   "p"};
// Indexed by the usage of a declaration. Vertex inputs get an "a" in front and outputs a "v", so
// usage 5 gives a_texcoord and v_texcoord, followed by the usage index.
constexpr const char* s_usageNames[14] = {"_position", "_blendweight", "_blendindices", "_normal", "_psize",
                                          "_texcoord", "_tangent", "_binormal", "_tessfactor", "_positiont",
                                          "_color", "_fog", "_depth", "_sample"};

// Register types as RegType returns them. The four constant types are treated alike by Param.
enum : uint32_t {
    REG_TEMP = 0, REG_INPUT = 1, REG_CONST = 2, REG_TEXTURE = 3, REG_RASTOUT = 4, REG_ATTROUT = 5,
    REG_OUTPUT = 6, REG_CONSTINT = 7, REG_COLOROUT = 8, REG_SAMPLER = 10, REG_CONST2 = 11, REG_CONST3 = 12,
    REG_CONST4 = 13, REG_MISC = 17,
};

// The five-bit type is split in the token: its low three bits are bits 28 to 30 and its high two
// bits are bits 11 and 12. For 0xA00F0800 that is 2 | 8 = 10, a sampler.
uint32_t RegType(uint32_t token) { return ((token >> 28) & 7) | ((token >> 8) & 0x18); }
uint32_t RegNumber(uint32_t token) { return token & 0x7FF; }

// Constant names are pasted into the GLSL as they are, so they may hold nothing but letters,
// digits and underscores, with no digit first. Null, empty and names of 64 characters or more are
// refused.
bool IsIdentifier(const char* name) {
    if (!name || !((*name >= 'A' && *name <= 'Z') || (*name >= 'a' && *name <= 'z') || *name == '_'))
        return false;
    size_t length = 0;
    for (const char* c = name; *c; ++c, ++length)
        if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_'))
            return false;
    return length < 64;
}

// Where the trailing swizzle ("." and letters of "xyzw" up to the end) starts, or npos.
// Modifier texts such as " - 0.5)" hold a "." of their own; only the trailing one counts.
size_t SwizzleStart(const std::string& text) {
    // For "(r0 - 0.5).xyzw" this finds the last dot. For "(r0 - 0.5)" the last dot is followed by
    // "5)", which are not component letters, so there is no swizzle.
    size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot + 1 == text.size())
        return std::string::npos;
    for (size_t i = dot + 1; i < text.size(); ++i)
        if (!strchr("xyzw", text[i]))
            return std::string::npos;
    return dot;
}

// The text cut to n components of its swizzle; a text without one stays whole.
std::string Cut(const std::string& text, uint32_t n) {
    // Cutting "r0.xyzw" to 3 gives "r0.xyz". A swizzle shorter than n is kept, since the length is
    // clamped to the text.
    size_t dot = SwizzleStart(text);
    if (dot == std::string::npos)
        return text;
    return text.substr(0, std::min(text.size(), dot + 1 + n));
}

// Drops the swizzle but keeps modifier text: "-r0.xyz" gives "-r0".
std::string BaseName(const std::string& text) {
    size_t dot = SwizzleStart(text);
    return dot == std::string::npos ? text : text.substr(0, dot);
}

// The result includes the dot, so its size is the number of components plus one, or 0 when there
// is no swizzle.
std::string SwizzleOf(const std::string& text) {
    size_t dot = SwizzleStart(text);
    return dot == std::string::npos ? std::string() : text.substr(dot);
}

// State of a single translation. It starts afresh for each stream, because names, declarations and
// sampled registers found in one shader must not leak into the next.
struct GlShaderGlslContext {
    const uint32_t* tokens;
    uint32_t count;
    GlShaderRanges ranges;
    uint32_t vertexFormat;
    uint32_t flipMask;
    uint32_t projectionMask;
    uint32_t version;
    // Level 1 is the body of main. Apart from the layout, it tells whether a block is open: else,
    // endif and endrep are refused at level 1, so the stream cannot close main itself.
    int32_t indent = 1;
    uint32_t loopDepth = 0;
    // saturate and shift belong to the current instruction. Param sets them from the destination
    // token and Assign reads them, so the destination has to be rendered before Assign runs.
    bool saturate = false;
    uint32_t shift = 0;
    bool isPixelShader;
    // Texture registers that a tex instruction has already filled. From then on a read of such a
    // register means the sampled colour and not the coordinate.
    uint32_t sampledTextureMask = 0;
    // Param returns text, so it reports a bad operand through this flag. Translate checks it after
    // rendering operands and gives up.
    bool failed = false;
    // Names given to input registers by their declarations, including a component swizzle where
    // the attribute needs one. An empty entry is an undeclared register.
    std::string inputNames[NAME_SLOTS];
    std::string outputNames[NAME_SLOTS];
    // Sampler name to texture type, 1 to 4. The type decides how many coordinate components a read
    // takes.
    std::unordered_map<std::string, uint32_t> samplers;
    // Register name to the GLSL variable that writes go to. A name found here is already declared,
    // so it doubles as the guard against a second declaration.
    std::unordered_map<std::string, std::string> variables;
    // Constant name to its number of vec4 elements, which is 1 for constants defined in the stream
    // itself.
    std::unordered_map<std::string, uint32_t> constants;
    std::string definitions, uniforms, samplerBlock, inputsOutputs, locals, body;

    uint32_t Major() const { return (version >> 8) & 0xFF; }
    // Pixel versions 1.x differ in three ways that matter here: inputs need no declaration, r0 is
    // the output colour, and a texture register stands for a coordinate until it is sampled.
    bool PixelOneX() const { return isPixelShader && Major() < 2; }

    // Declares a name once, the form following from its prefix. Names starting with "gl_" are
    // built into GLSL, so they are recorded without a declaration; the record still keeps Assign
    // from creating a local for them. a_position is a vec3, and Param adds the w when it is read.
    void Declare(const std::string& name, const std::string& layout, bool output) {
        if (variables.count(name))
            return;
        variables[name] = name;
        if (!name.compare(0, 2, "v_"))
            GlShaderAppendf(&inputsOutputs, "%s%s vec4 %s;\n", layout.c_str(), output ? "out" : "in", name.c_str());
        else if (!name.compare(0, 3, "gl_"))
            return;
        else if (name == "a_position")
            GlShaderAppendf(&inputsOutputs, "%sin vec3 %s;\n", layout.c_str(), name.c_str());
        else
            GlShaderAppendf(&inputsOutputs, "%sin vec4 %s;\n", layout.c_str(), name.c_str());
    }
    // Inputs of pixel shaders and outputs of vertex shaders.
    void DeclareVarying(const std::string& name) { Declare(name, "", !isPixelShader); }

    // textureType indexes the forms, so callers must pass 1 to 4. A repeated declaration is
    // ignored and the first type stands.
    void DeclareSampler(const std::string& name, uint32_t textureType) {
        if (samplers.count(name))
            return;
        samplers[name] = textureType;
        static constexpr const char* kForms[] = {"", "uniform sampler1D %s;\n", "uniform sampler2D%s %s;\n",
                                                 "uniform samplerCube %s;\n", "uniform sampler3D %s;\n"};
        // The 2D form has one more placeholder than the others and needs an argument of its own
        // for it.
        if (textureType == 2)
            GlShaderAppendf(&samplerBlock, kForms[2], "", name.c_str());
        else
            GlShaderAppendf(&samplerBlock, kForms[textureType], name.c_str());
    }

    // Statement text, each line indented, into the body.
    void Print(const std::string& statement) {
        // Splits the statement at line breaks and indents the parts that hold text; blank lines
        // stay without spaces. A final newline is added only when the text did not end with one,
        // so "}\n" and "}" print the same.
        size_t start = 0;
        while (start <= statement.size()) {
            size_t end = statement.find_first_of("\n\r", start);
            size_t stop = end == std::string::npos ? statement.size() : end;
            if (stop > start) {
                body.append(4 * static_cast<size_t>(indent), ' ');
                body.append(statement, start, stop - start);
            }
            if (end == std::string::npos)
                break;
            body += '\n';
            start = end + 1;
        }
        if (body.empty() || body.back() != '\n')
            body += '\n';
    }

    const char* RangeName(uint32_t index) const { return ranges.names[index]; }
    // The named range holding constant register reg, or -1.
    int32_t FindRange(uint32_t reg) const {
        // A range word holds the first register in its low half and the size in its high half:
        // 0x00040010 covers c16 to c19. The first matching range wins, and one of size 0 matches
        // nothing.
        for (uint32_t i = 0; i < ranges.count; ++i) {
            uint32_t first = ranges.ranges[i] & 0xFFFF, size = ranges.ranges[i] >> 16;
            if (reg >= first && reg < first + size)
                return static_cast<int32_t>(i);
        }
        return -1;
    }
    // Declares the uniform on first use, so ranges the shader does not touch stay out of the text.
    // A size of 1 gives a plain vec4, which must then be written without an index; Param follows
    // the same rule.
    void DeclareRange(uint32_t index) {
        std::string name = RangeName(index);
        if (constants.count(name))
            return;
        uint32_t size = ranges.ranges[index] >> 16;
        constants[name] = size;
        if (size == 1)
            GlShaderAppendf(&uniforms, "uniform vec4 %s;\n", name.c_str());
        else
            GlShaderAppendf(&uniforms, "uniform vec4 %s[%u];\n", name.c_str(), size);
    }

    std::string Param(uint32_t token, bool isDest);
    void Assign(const std::string& dest, const std::string& expr, const std::string* sources, uint32_t sourceCount);
    std::string Sample(const std::string& sampler, uint32_t samplerNumber, std::string coord, const std::string& base,
                       bool projective, bool biased, const std::string& bump);
    std::string Matrix(uint32_t opcode, const std::string& vector, const std::string& matrix);
};

// Renders an operand token as prefix, register name, suffix and swizzle: source 0x80E40001 becomes
// "r1.xyzw". Rendering also has effects: it declares the uniform or varying that the operand names
// and, for a destination, stores shift and saturate. On a bad token it sets failed and returns an
// empty string.
std::string GlShaderGlslContext::Param(uint32_t token, bool isDest) {
    uint32_t type = RegType(token);
    uint32_t number = RegNumber(token);
    // The type has five bits but the name tables have 20 entries, so larger values must stop here.
    if (type >= std::size(s_vsNames)) {
        failed = true;
        return std::string();
    }
    std::string swizzle = ".";
    const char* prefix = "";
    const char* suffix = "";
    if (isDest) {
        // A destination has a write mask in bits 16 to 19, one bit per component, so a mask of 3
        // gives ".xy".
        for (uint32_t i = 0; i < 4; ++i)
            if (token & (0x10000u << i))
                swizzle += "xyzw"[i];
        shift = (token >> 24) & 0xF;
        if (!shift)
            saturate = (token >> 20) & 1;
    } else {
        // A source has two bits per component from bit 16 on: 0xE4 gives ".xyzw" and 0x00 gives
        // ".xxxx". Source swizzles therefore start out with four letters.
        for (uint32_t i = 0; i < 4; ++i)
            swizzle += "xyzw"[(token >> (16 + 2 * i)) & 3];
        uint32_t mod = (token >> 24) & 0xF;
        if (mod >= std::size(s_modMap)) {
            failed = true;
            return std::string();
        }
        prefix = s_modMap[mod].prefix;
        suffix = s_modMap[mod].suffix;
    }
    // A sampler is rendered bare so that its text equals the key under which DeclareSampler stored
    // it; the texture reads look it up by that text. An empty write mask likewise leaves no
    // swizzle, not a lone dot.
    if (swizzle.size() == 1 || (type == REG_SAMPLER && swizzle == ".xyzw"))
        swizzle.clear();

    // The base name.
    std::string name;
    bool declared = false;
    bool colourOutput = false;
    // Vertex shaders and pixel shaders from 2.0 on must have declared the input earlier in the
    // stream. Without a name from H_DCL there is nothing to read, so the translation fails.
    if (type == REG_INPUT && !PixelOneX()) {
        if (number >= NAME_SLOTS || inputNames[number].empty()) {
            failed = true;  // an input nothing declared
            return std::string();
        }
        name = inputNames[number];
        declared = true;
    } else if (type == REG_INPUT) {
        // In versions 1.x the colour inputs come undeclared. The number is added and the varying
        // declared further down.
        name = "v_output";
    } else if (type == REG_OUTPUT && !isPixelShader && number < NAME_SLOTS && !outputNames[number].empty()) {
        name = outputNames[number];
        declared = true;
    } else if (type == REG_MISC) {
        name = number == 0 ? "gl_FragCoord" : number == 1 ? "vFace" : "?17?";
    } else if ((PixelOneX() && type == REG_TEMP && number == 0) || (type == REG_COLOROUT && number == 0)) {
        // Pixel versions 1.x return whatever r0 holds at the end, so r0 is mapped straight to
        // fragColor, as oC0 is in later versions. GLSL lets an output be read back, so r0 also
        // works as a source.
        colourOutput = true;
    } else {
        name = isPixelShader ? s_psNames[type] : s_vsNames[type];
    }
    bool constant = type == REG_CONST || type == REG_CONST2 || type == REG_CONST3 || type == REG_CONST4;

    // Bit 13 marks relative addressing through a0. Inside a named range the index has to be
    // rebased to the start of the uniform array: c18 in a range that starts at 16 gives
    // "[int(a0.x) + 2]".
    if (token & 0x2000) {
        int32_t range = constant ? FindRange(number) : -1;
        if (range >= 0) {
            DeclareRange(static_cast<uint32_t>(range));
            uint32_t first = ranges.ranges[range] & 0xFFFF;
            return Fmt("%s%s[int(a0.x) + %u]%s", prefix, RangeName(static_cast<uint32_t>(range)), number - first,
                       suffix);
        }
        return Fmt("%s%s[int(a0.x) + %u]%s", prefix, colourOutput ? "oC" : name.c_str(), number, suffix);
    }
    if (colourOutput)
        return Fmt("%sfragColor%s%s", prefix, suffix, swizzle.c_str());
    // The rasteriser outputs of a vertex shader are position, fog and point size, in register
    // order. Fog has no built-in in GLSL, so it travels as the varying v_fog.
    if (type == REG_RASTOUT && !isPixelShader) {
        static constexpr const char* kRast[] = {"gl_Position", "v_fog", "gl_PointSize"};
        if (number >= std::size(kRast)) {
            failed = true;
            return std::string();
        }
        DeclareVarying(kRast[number]);
        return Fmt("%s%s%s%s", prefix, kRast[number], suffix, swizzle.c_str());
    }
    if (type == REG_MISC && number == 0)
        return Fmt("%sgl_FragCoord%s%s", prefix, suffix, swizzle.c_str());
    if (constant) {
        int32_t range = FindRange(number);
        // A constant outside the named ranges is one the shader defines itself. H_DEF renders its
        // destination through this path too, so c5 is c_0005 both where it is defined and where it
        // is read.
        if (range < 0)
            return Fmt("%sc_%04u%s%s", prefix, number, suffix, swizzle.c_str());
        DeclareRange(static_cast<uint32_t>(range));
        uint32_t first = ranges.ranges[range] & 0xFFFF, size = ranges.ranges[range] >> 16;
        if (size == 1)
            return Fmt("%s%s%s%s", prefix, RangeName(static_cast<uint32_t>(range)), suffix, swizzle.c_str());
        // The index is relative to the range: with first 16, register c18 becomes element 2.
        return Fmt("%s%s[%u]%s%s", prefix, RangeName(static_cast<uint32_t>(range)), number - first, suffix,
                   swizzle.c_str());
    }
    // Colour and coordinate registers that need no declaration in the stream are declared on first
    // use. The test on the first letter keeps out output names such as "oC".
    if ((type == REG_INPUT || type == REG_ATTROUT || type == REG_OUTPUT) && !declared && name[0] == 'v') {
        if (number >= NAME_SLOTS) {
            failed = true;
            return std::string();
        }
        DeclareVarying(Fmt("%s%u", name.c_str(), number));
        return Fmt("%s%s%u%s%s", prefix, name.c_str(), number, suffix, swizzle.c_str());
    }
    // The attribute has three components, and a position read as four needs w = 1.0.
    if (declared && name == "a_position")
        return Fmt("%svec4(%s, 1.0)%s%s", prefix, name.c_str(), suffix, swizzle.c_str());
    if (declared)
        return Fmt("%s%s%s%s", prefix, name.c_str(), suffix, swizzle.c_str());
    if (isPixelShader && type == REG_TEXTURE) {
        if (number >= MAX_SAMPLER) {
            failed = true;
            return std::string();
        }
        // After a tex instruction the register holds its colour, which lives in the local sN.
        if (sampledTextureMask & (1u << number))
            return Fmt("%ss%u%s%s", prefix, number, suffix, swizzle.c_str());
        // A texture coordinate read directly in versions 1.x is the coordinate input.
        if (Major() < 2)
            DeclareVarying(Fmt("v_texcoord%u", number));
    }
    return Fmt("%s%s%u%s%s", prefix, name.c_str(), number, suffix, swizzle.c_str());
}

// Prints "dest = (expr).swizzle". Operands keep four components and the write mask is applied to
// the finished expression, so component y of the result is made from the second component of the
// sources, as in Direct3D. The first write to a register also creates its variable. sources serves
// the replication test below and is not printed.
void GlShaderGlslContext::Assign(const std::string& dest, const std::string& expr, const std::string* sources,
                                 uint32_t sourceCount) {
    std::string base = BaseName(dest);
    std::string swizzle = SwizzleOf(dest);
    auto found = variables.find(base);
    std::string target;
    if (found != variables.end()) {
        target = found->second;
    } else if (base == "oC0" || base == "fragColor" || !base.compare(0, 2, "v_")) {
        // Shader outputs and varyings are declared outside main, so they must not get a local that
        // would hide them.
        target = base == "oC0" ? "fragColor" : base;
        variables[base] = target;
    } else if (!base.compare(0, 2, "u_")) {
        // GLSL forbids writing to a uniform, so the write goes to a local copy that starts with
        // the uniform's value. Brackets cannot appear in a variable name: "u_x[2]" becomes
        // "alias_u_x_2_".
        target = "alias_" + base;
        for (char& c : target)
            if (c == '[' || c == ']')
                c = '_';
        GlShaderAppendf(&locals, "    vec4 %s = %s;\n", target.c_str(), base.c_str());
        variables[base] = target;
    } else {
        // Registers are declared at the top of main, not at their first write, so that one first
        // written inside an if or a loop can still be read after it. Starting at zero gives
        // defined values to components that no instruction writes.
        GlShaderAppendf(&locals, "    vec4 %s = vec4(0.0);\n", base.c_str());
        target = base;
        variables[base] = target;
    }
    if (base == "oC0") {
        Print(Fmt("%sfragColor%s = (%s)%s;", "", swizzle.c_str(), expr.c_str(), swizzle.c_str()));
    } else {
        std::string resultSwizzle = swizzle;
        // With sources such as "r1.wwww" the components of the result are the same, so a write to
        // y, z or w can take the first one. A source without a swizzle does not stand in the way.
        if (swizzle == ".y" || swizzle == ".z" || swizzle == ".w") {
            bool replicated = true;
            for (uint32_t i = 0; i < sourceCount; ++i) {
                std::string s = SwizzleOf(sources[i]);
                if (!s.empty() && !(s.size() == 5 && s[1] == s[2] && s[2] == s[3] && s[3] == s[4]))
                    replicated = false;
            }
            if (replicated)
                resultSwizzle = ".x";
        }
        // The clamp encloses the swizzled expression, so a saturated add to r1.xy reads "r1.xy =
        // clamp(((a) + (b)).xy, 0.0, 1.0);".
        Print(Fmt("%s%s = %s(%s)%s%s;", target.c_str(), swizzle.c_str(), saturate ? "clamp(" : "", expr.c_str(),
                  resultSwizzle.c_str(), saturate ? ", 0.0, 1.0)" : ""));
        // The result shift is a signed four-bit exponent: 1 to 5 multiply by 2 to 32, and 15 down
        // to 11, meaning -1 to -5, divide by 2 to 32. It is applied to the written components in a
        // second statement.
        if (shift) {
            static constexpr const char* kScales[16] = {nullptr,    "2.0",      "4.0",     "8.0",     "16.0",
                                                        "32.0",     nullptr,    nullptr,   nullptr,   nullptr,
                                                        nullptr,    "1.0/32.0", "1.0/16.0", "1.0/8.0", "1.0/4.0",
                                                        "1.0/2.0"};
            // Other shift values print an #error line, so the walk goes on but GL rejects the
            // finished text.
            if (kScales[shift])
                Print(Fmt("%s%s = %s%s * %s;", target.c_str(), swizzle.c_str(), target.c_str(), swizzle.c_str(),
                          kScales[shift]));
            else
                Print("#error wtf?");
        }
    }
}

// Writes the texture() call. coord must already be cut to the dimensions of the sampler, while
// base is the coordinate without its swizzle, from which the w for projection is taken.
std::string GlShaderGlslContext::Sample(const std::string& sampler, uint32_t samplerNumber, std::string coord,
                                        const std::string& base, bool projective, bool biased,
                                        const std::string& bump) {
    // The division has to come before the flip, because 1.0 - y is meant for the final coordinate
    // and not for the one still scaled by w.
    if (projective)
        coord = Fmt("%s / %s.w", coord.c_str(), base.c_str());
    // The mask is indexed by sampler number. Besides mirroring y, the lookup moves by half a texel
    // of the top mip level, to the left and up in y.
    if (flipMask & (1u << samplerNumber))
        coord = Fmt("vec2((%s).x, 1.0 - (%s).y) + (vec2(-0.5, 0.5) / vec2(textureSize(%s, 0)))", coord.c_str(),
                    coord.c_str(), sampler.c_str());
    std::string bias;
    // Biases are packed four to a vec4: sampler 6 reads samplerBiases[1].z.
    if (biased)
        bias = Fmt(", gr_fragmentRenderState.samplerBiases[%u].%c", samplerNumber / 4, "xyzw"[samplerNumber % 4]);
    return Fmt("texture(%s, %s%s%s)", sampler.c_str(), coord.c_str(), bump.c_str(), bias.c_str());
}

// A Direct3D matrix instruction takes the dot product of the vector with successive constant
// registers. In GLSL a vector times a matrix takes the dot product with each column, so the
// registers become columns and the vector stands on the left.
std::string GlShaderGlslContext::Matrix(uint32_t opcode, const std::string& vector, const std::string& matrix) {
    // Columns, and components per column.
    static constexpr uint32_t kShape[][2] = {{4, 4}, {3, 4}, {4, 3}, {3, 3}, {2, 3}};
    // m4x3 uses three registers of four components and so becomes a mat3x4, since GLSL names the
    // column count first. The result has as many components as there are columns.
    uint32_t columns = kShape[opcode - OP_M4X4][0];
    uint32_t c = kShape[opcode - OP_M4X4][1];
    std::string text = columns == c ? Fmt("mat%u(\n    ", columns) : Fmt("mat%ux%u(\n    ", columns, c);
    std::string name = BaseName(matrix);
    std::string swizzle = SwizzleOf(matrix);
    if (swizzle.empty() && c != 4)
        swizzle = Fmt(".%.*s", static_cast<int>(c), "xyzw");
    // The row offset has to go inside an index that is already there: "u_x[4]" loses its bracket
    // and continues as "u_x[4 + 1]" for the second row. This also works for a relative index.
    bool indexed = !name.empty() && name.back() == ']';
    for (uint32_t i = 0; i < columns; ++i) {
        if (i)
            text += ",\n    ";
        if (indexed)
            text += Fmt("vec%u(%.*s + %u]%s)", c, static_cast<int>(name.size() - 1), name.c_str(), i, swizzle.c_str());
        else
            text += Fmt("vec%u(%s[%u]%s)", c, name.c_str(), i, swizzle.c_str());
    }
    text += "\n)";
    return Fmt("(%s) * %s", Cut(vector, c).c_str(), text.c_str());
}

// Walks the stream once and joins the blocks at the end; out is not written before the walk has
// succeeded. It returns false for a malformed stream. An unsupported instruction instead prints an
// #error line, so translation succeeds and the failure shows when GL compiles the text.
bool Translate(GlShaderGlslContext& ctx, GLenum* type, std::string* out) {
    const uint32_t* t = ctx.tokens;
    uint32_t count = ctx.count;
    if (!count)
        return false;
    ctx.version = t[0];
    // The high half of the first token tells the kind of shader, 0xFFFE for vertex and 0xFFFF for
    // pixel, and the low half is the version.
    uint32_t kind = ctx.version >> 16;
    if (kind != 0xFFFE && kind != 0xFFFF)
        return false;
    ctx.isPixelShader = kind == 0xFFFF;
    *type = ctx.isPixelShader ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER;
    // Range names end up in declarations and expressions, so they are checked once here, before
    // Param can use them.
    for (uint32_t i = 0; i < ctx.ranges.count; ++i)
        if (!IsIdentifier(ctx.ranges.names[i]))
            return false;

    bool ended = false;
    uint32_t pos = 1;
    // Running out of tokens leaves the loop with ended still false, which is a failure. A stream
    // must reach its end token.
    while (pos < count && !ctx.failed) {
        uint32_t instruction = t[pos];
        uint32_t opcode = instruction & 0xFFFF;
        // The instruction's parameter tokens: by the length field from version 2.0 on,
        // else every following token with bit 31 set.
        uint32_t avail;
        if (opcode == OP_COMMENT) {
            // A comment has its own, wider length field, because it holds raw words that bit 31
            // says nothing about.
            avail = (instruction >> 16) & 0x7FFF;
        } else if (ctx.Major() >= 2 && opcode != OP_END) {
            avail = (instruction >> 24) & 0xF;
        } else {
            avail = 0;
            // Versions 1.x have no length field. Parameter tokens have bit 31 set and instruction
            // tokens do not, so the run of set bits is the parameter list.
            while (pos + 1 + avail < count && (t[pos + 1 + avail] & 0x80000000u))
                ++avail;
        }
        // Definitions carry raw values, which need not have bit 31 set.
        if (opcode == OP_DEF || opcode == OP_DEFI)
            avail = 5;
        else if (opcode == OP_DEFB || opcode == OP_DCL)
            avail = 2;
        // pos is below count, so the right side cannot wrap. From here on p[0] to p[avail - 1] are
        // inside the stream.
        if (avail > count - pos - 1)
            return false;
        const uint32_t* p = t + pos + 1;
        // Moving on before the instruction is handled lets the cases below break or continue
        // without skipping this step.
        pos += 1 + avail;

        const OpInfo* op = FindOp(opcode, ctx.version);
        if (!op) {
            ctx.Print(Fmt("#error unknown opcode 0x%08x", opcode));
            continue;
        }
        // Param does not touch these for instructions without a destination, and sets saturate
        // only when the shift is zero, so old values would carry over.
        ctx.saturate = false;
        ctx.shift = 0;
        std::string params[5];
        uint32_t paramCount = op->params > 0 ? static_cast<uint32_t>(op->params) : 0;
        // avail comes from the stream and paramCount from the table. An instruction with fewer
        // tokens than its handling needs is refused before they are read.
        if (paramCount > avail)
            return false;
        // The first operand is rendered as a destination, with a write mask, except for
        // comparisons, where both are sources with swizzles.
        bool allSources = op->handling == H_IF;
        for (uint32_t i = 0; i < paramCount && i < 5; ++i)
            params[i] = ctx.Param(p[i], i == 0 && !allSources);
        if (ctx.failed)
            return false;

        switch (op->handling) {
        case H_NOTHING: break;
        case H_END: ended = true; break;
        // Fills the placeholders of the row's text in the order it lists. For lrp, whose first
        // source is the weight, the order 3, 2, 1 turns "lrp r1, r2, r3, r4" into mix(r4, r3, r2),
        // as GLSL takes the weight last.
        case H_EXPR: {
            std::string expr;
            const char* f = op->expr;
            uint32_t arg = 0;
            for (; *f; ++f) {
                if (f[0] == '%' && f[1] == 's') {
                    expr += params[op->order[arg++]];
                    ++f;
                } else {
                    expr += *f;
                }
            }
            ctx.Assign(params[0], expr, params + 1, paramCount - 1);
            break;
        }
        case H_MUL: {
            auto c = ctx.constants.find(BaseName(params[2]));
            bool array = c != ctx.constants.end() && c->second > 1;
            ctx.Assign(params[0],
                       Fmt(array ? "(%s) * (%s[0])" : "(%s) * (%s)", params[1].c_str(), params[2].c_str()),
                       params + 1, 2);
            break;
        }
        // The operands are cut to three components so that w stays out of the sum. Wrapping the
        // scalar in vec4 lets Assign put any write mask behind it.
        case H_DP3:
            ctx.Assign(params[0], Fmt("vec4(dot(%s, %s))", Cut(params[1], 3).c_str(), Cut(params[2], 3).c_str()),
                       params + 1, 2);
            break;
        case H_NRM:
            ctx.Assign(params[0], Fmt("normalize(%s)", Cut(params[1], 3).c_str()), params + 1, 1);
            break;
        // Adds the third source to a dot product over x and y alone.
        case H_DP2ADD:
            ctx.Assign(params[0],
                       Fmt("vec4(dot(%s, %s)) + %s", Cut(params[1], 2).c_str(), Cut(params[2], 2).c_str(),
                           params[3].c_str()),
                       params + 1, 3);
            break;
        // Before version 1.4 the condition is the w of the first source for the whole result; from
        // 1.4 on each component is tested by itself. mix takes its second value where the test is
        // true, so source 2 goes second.
        case H_CND:
            ctx.Assign(params[0],
                       Fmt(ctx.isPixelShader && ctx.Major() == 1 && (ctx.version & 0xFF) < 4
                               ? "mix((%s), (%s), bvec4((%s).w > 0.5))"
                               : "mix((%s), (%s), greaterThan((%s), vec4(0.5)))",
                           params[3].c_str(), params[2].c_str(), params[1].c_str()),
                       params + 1, 3);
            break;
        case H_MATRIX:
            ctx.Assign(params[0], ctx.Matrix(opcode, params[1], params[2]), params + 1, 2);
            break;
        // The coordinate is copied without sampling, so the varying must be declared here if
        // nothing has done so before.
        case H_TEXCRD:
            ctx.DeclareVarying(BaseName(params[1]));
            ctx.Assign(params[0], params[1], params + 1, 1);
            break;
        case H_TEXCOORD: {
            // Reads of texture register n already give the coordinate input; declaring
            // it is all the instruction needs.
            uint32_t n = RegNumber(p[0]);
            if (RegType(p[0]) != REG_TEXTURE || n >= MAX_SAMPLER)
                return false;
            ctx.DeclareVarying(Fmt("v_texcoord%u", n));
            break;
        }
        // Discards the pixel when x, y or z is negative. The w component is cut off and plays no
        // part.
        case H_TEXKILL:
            ctx.Print(Fmt("\nif (any(lessThan(%s, vec3(0.0)))) {\n    discard;\n}\n", Cut(params[0], 3).c_str()));
            break;
        case H_TEXLD2: {
            uint32_t n = RegNumber(p[2]);
            // The key is the rendered operand, such as "s_tex0". The sampler has to be declared
            // earlier in the stream, because its type decides the coordinate size below.
            auto sampler = ctx.samplers.find(params[2]);
            if (RegType(p[2]) != REG_SAMPLER || n >= MAX_SAMPLER || sampler == ctx.samplers.end())
                return false;
            // Coordinate components by texture type: one for 1D, two for 2D, three for cube and
            // volume.
            static constexpr uint32_t kDims[] = {0, 1, 2, 3, 3};
            uint32_t dims = kDims[sampler->second];
            // Bits 16 and 17 of the instruction token ask for projection and for a bias.
            std::string read = ctx.Sample(params[2], n, Cut(params[1], dims), BaseName(params[1]),
                                          instruction & 0x10000, instruction & 0x20000, std::string());
            ctx.Assign(params[0], read, params + 1, 2);
            break;
        }
        case H_TEXLDL: {
            uint32_t n = RegNumber(p[2]);
            auto sampler = ctx.samplers.find(params[2]);
            if (RegType(p[2]) != REG_SAMPLER || n >= MAX_SAMPLER || sampler == ctx.samplers.end())
                return false;
            static constexpr uint32_t kDims[] = {0, 1, 2, 3, 3};
            // The level of detail comes in the w of the coordinate, so the base name is given a
            // swizzle of its own for it.
            ctx.Assign(params[0],
                       Fmt("textureLod(%s, %s, %s.w)", params[2].c_str(),
                           Cut(params[1], kDims[sampler->second]).c_str(), BaseName(params[1]).c_str()),
                       params + 1, 2);
            break;
        }
        // In version 1.4 the number of the destination register is also the sampler number, and
        // the stream declares no sampler, so a 2D one is declared here.
        case H_TEXLD14: {
            uint32_t n = RegNumber(p[0]);
            if (n >= MAX_SAMPLER)
                return false;
            std::string sampler = Fmt("s_tex%u", n);
            ctx.DeclareSampler(sampler, 2);
            if (RegType(p[1]) == REG_TEXTURE)
                ctx.DeclareVarying(BaseName(params[1]));
            std::string read =
                ctx.Sample(sampler, n, Cut(params[1], 2), BaseName(params[1]), false, false, std::string());
            ctx.Assign(params[0], read, params + 1, 1);
            break;
        }
        // In these versions one register number names the sampler, the coordinate and the result.
        // The token cannot ask for projection, so that comes from projectionMask, which is fixed
        // when the shader is compiled.
        case H_TEX:
        case H_TEXBEM: {
            uint32_t n = RegNumber(p[0]);
            if (RegType(p[0]) != REG_TEXTURE || n >= MAX_SAMPLER)
                return false;
            std::string sampler = Fmt("s_tex%u", n);
            ctx.DeclareSampler(sampler, 2);
            std::string coordinate = Fmt("v_texcoord%u", n);
            ctx.DeclareVarying(coordinate);
            std::string bump;
            if (op->handling == H_TEXBEM) {
                std::string source = Cut(params[1], 2);
                // Adds the source's x and y, multiplied by the stage's 2x2 bump matrix, to the
                // coordinate. The matrix is packed in a vec4: u gets the dot product with x and z,
                // v the one with y and w.
                bump = Fmt(" + vec2(dot(%s, gr_fragmentRenderState.bumpEnvMat[%u].xz), dot(%s, "
                           "gr_fragmentRenderState.bumpEnvMat[%u].yw))",
                           source.c_str(), n, source.c_str(), n);
            }
            std::string read = ctx.Sample(sampler, n, coordinate + ".xy", coordinate,
                                          (ctx.projectionMask >> n) & 1, false, bump);
            // The order matters. params[0] was rendered while the register still meant its
            // coordinate; once the bit is set, rendering the same token again gives sN, which
            // Assign then creates as a local.
            ctx.sampledTextureMask |= 1u << n;
            std::string dest = ctx.Param(p[0], true);
            ctx.Assign(dest, read, params + 1, op->handling == H_TEXBEM ? 1 : 0);
            break;
        }
        case H_DEF:
        case H_DEFI: {
            // The table gives these rows no parameter count, so the destination has not been
            // rendered yet. The values go to the definitions block at the top of main, ahead of
            // the statements that read them.
            std::string dest = ctx.Param(p[0], true);
            if (ctx.failed)
                return false;
            std::string base = BaseName(dest);
            if (opcode == OP_DEF) {
                float v[4];
                // The tokens hold the bits of the floats, so they are copied and not converted.
                memcpy(v, p + 1, sizeof(v));
                GlShaderAppendf(&ctx.definitions, "    vec4 %s = vec4(%f, %f, %f, %f);\n", base.c_str(), v[0], v[1],
                                v[2], v[3]);
            } else {
                int32_t v[4];
                memcpy(v, p + 1, sizeof(v));
                // Integer constants become a vec4 as well, since registers are handled as vec4
                // throughout. The ".0" makes the printed integers valid float literals.
                GlShaderAppendf(&ctx.definitions, "    vec4 %s = vec4(%d.0, %d.0, %d.0, %d.0);\n", base.c_str(), v[0],
                                v[1], v[2], v[3]);
            }
            ctx.constants[base] = 1;
            break;
        }
        case H_DEFB: break;
        case H_PHASE: ctx.Print(Fmt("\n// %s\n", "phase")); break;
        case H_COMMENT: break;  // comment text never reaches the GLSL
        // Gives registers their names before instructions use them. A texture type marks a
        // sampler; without one, the register type tells inputs from outputs.
        case H_DCL: {
            if (ctx.Major() > 3)
                return false;
            uint32_t decl = p[0], reg = p[1];
            // Token 0x90000000 has texture type 2, a 2D sampler. Token 0x80010005 has no texture
            // type, usage 5 and index 1, the second texture coordinate.
            uint32_t usage = decl & 0xF, usageIndex = (decl >> 16) & 0xF, textureType = (decl >> 27) & 0xF;
            uint32_t regType = RegType(reg), number = RegNumber(reg);
            if (textureType) {
                if (textureType > 4 || regType != REG_SAMPLER || number >= MAX_SAMPLER)
                    return false;
                ctx.DeclareSampler(Fmt("s_tex%u", number), textureType);
            } else if (ctx.isPixelShader) {
                if (regType == REG_INPUT) {
                    if (number >= NAME_SLOTS)
                        return false;
                    // Pixel inputs are named by register number, and Param finds the name here
                    // when the register is read.
                    ctx.inputNames[number] = Fmt("v_output%u", number);
                    ctx.DeclareVarying(ctx.inputNames[number]);
                } else {
                    // For texture registers Param yields v_texcoordN, the name the vertex side
                    // writes.
                    std::string text = ctx.Param(reg, true);
                    if (ctx.failed)
                        return false;
                    ctx.DeclareVarying(BaseName(text));
                }
            } else if (regType == REG_OUTPUT) {
                if (number >= NAME_SLOTS || usage >= std::size(s_usageNames))
                    return false;
                // The position has to go to the GLSL built-in. Other outputs carry usage and
                // index, so usage 5 with index 0 gives v_texcoord0.
                ctx.outputNames[number] =
                    usage == 0 ? std::string("gl_Position") : Fmt("v%s%u", s_usageNames[usage], usageIndex);
                ctx.DeclareVarying(ctx.outputNames[number]);
            } else if (regType == REG_INPUT) {
                if (number >= NAME_SLOTS)
                    return false;
                // Attribute locations follow from the vertex format, so the same tokens give
                // different text for different formats, and a shader built for one format must not
                // be used with another.
                uint32_t fvf = ctx.vertexFormat;
                bool frame = fvf & GR_FVF_TANGENT_FRAME;
                uint32_t location;
                const char* suffix = "";
                std::string name = Fmt("a%s", usage < std::size(s_usageNames) ? s_usageNames[usage] : "");
                switch (usage) {
                case 0: location = GlFvfGetAttribLocation(fvf, GR_FVF_POSITION); break;
                case 2:
                    location = GlFvfGetAttribLocation(fvf, GR_FVF_GROUP);
                    // Swaps the first and third components when the attribute is read, as for the
                    // diffuse colour below.
                    suffix = ".zyxw";
                    break;
                case 3:
                case 6:
                case 7: {
                    if (frame) {
                        // The tangent frame takes three locations in a row: normal (usage 3) at
                        // +0, tangent (6) at +1 and binormal (7) at +2.
                        location = GlFvfGetAttribLocation(fvf, GR_FVF_TANGENT_FRAME) + (usage == 3 ? 0 : usage - 5);
                        suffix = ".zyxw";
                    } else {
                        location = GlFvfGetAttribLocation(
                            fvf, usage == 3 ? GR_FVF_NORMAL : usage == 6 ? GR_FVF_TANGENT : GR_FVF_BITANGENT);
                    }
                    break;
                }
                case 5:
                    // The format has one flag per coordinate set, in consecutive bits, so the
                    // usage index is the shift.
                    location = GlFvfGetAttribLocation(fvf, GR_FVF_TEXCOORD0 << usageIndex);
                    name += Fmt("%u", usageIndex);
                    break;
                case 10:
                    location = GlFvfGetAttribLocation(fvf, GR_FVF_DIFFUSE);
                    // A Direct3D colour is packed with blue in the lowest byte, so red and blue
                    // arrive exchanged and are swapped back on reading.
                    suffix = ".zyxw";
                    break;
                default: return false;  // a usage no vertex layout has
                }
                // The stored name carries the swizzle, so reads apply it without knowing about it.
                // The declaration needs the bare name.
                ctx.inputNames[number] = name + suffix;
                ctx.Declare(name, Fmt("layout(location = %u) ", location), false);
            } else {
                return false;
            }
            break;
        }
        // The comparison is in bits 16 to 23 of the instruction token. Value 0, an if without a
        // comparison, is refused together with values beyond the table.
        case H_IF: {
            uint32_t comparison = (instruction >> 16) & 0xFF;
            static constexpr const char* kCompare[] = {nullptr,    "greaterThan", "equal",        "greaterThanEqual",
                                                       "lessThan", "notEqual",    "lessThanEqual"};
            if (comparison == 0 || comparison >= std::size(kCompare) || ctx.indent >= MAX_INDENT)
                return false;
            std::string swizzle = SwizzleOf(params[0]);
            // ".xyzw" has size 5 and gives 3, the same as an operand without a swizzle. Both
            // operands are cut to this width, because GLSL's comparison functions take vectors of
            // equal size.
            uint32_t n = swizzle.size() > 1 ? static_cast<uint32_t>(swizzle.size()) - 2 : 3;
            ctx.Print(Fmt("\nif (all(%s(%s, %s))) {", kCompare[comparison], Cut(params[0], n).c_str(),
                          Cut(params[1], n).c_str()));
            ++ctx.indent;
            break;
        }
        case H_ELSE:
            if (ctx.indent <= 1)
                return false;
            // The braces belong to the enclosing level, so the indentation goes down before they
            // are printed and up again for the new block.
            --ctx.indent;
            ctx.Print("}\nelse {\n");
            ++ctx.indent;
            break;
        case H_ENDIF:
            // Without an open block this brace would close main, so the stream is refused.
            if (ctx.indent <= 1)
                return false;
            --ctx.indent;
            ctx.Print("}\n");
            break;
        // Integer registers are vec4 here, so the loop counts a float down from x. A count of 0 or
        // less skips the body.
        case H_REP: {
            if (ctx.loopDepth >= MAX_LOOP_DEPTH)
                return false;
            char variable = static_cast<char>('i' + ctx.loopDepth);
            ctx.Print(Fmt("\nfor (float %c = %s.x; %c > 0.0; %c -= 1.0) {", variable, BaseName(params[0]).c_str(),
                          variable, variable));
            ++ctx.indent;
            ++ctx.loopDepth;
            break;
        }
        case H_ENDREP:
            // Needs an open loop as well as an open block, so that loopDepth cannot drop below
            // zero and the next counter name stays valid.
            if (!ctx.loopDepth || ctx.indent <= 1)
                return false;
            --ctx.indent;
            --ctx.loopDepth;
            ctx.Print("}\n\n");
            break;
        // The walk continues, but the #error line makes GL reject the text, so compiling returns
        // 0.
        case H_NOT_IMPLEMENTED: ctx.Print(Fmt("#error Not implemented GLSL function %s.", op->name)); break;
        }
        if (ctx.failed)
            return false;
        if (ended)
            break;
    }
    if (!ended || ctx.failed)
        return false;

    // Fog is declared in both kinds of shader, used or not, so that the two sides link. A vertex
    // shader that did not write it gets zero, added at the end of the body.
    if (!ctx.variables.count("v_fog")) {
        ctx.DeclareVarying("v_fog");
        if (!ctx.isPixelShader)
            ctx.body += "    v_fog = vec4(0.0);\n";
    }
    out->clear();
    // GLSL ES requires the version directive to come first in the text.
    GlShaderAppendf(out, "#version 300 es // %s shader\nprecision highp float;\n",
                    ctx.isPixelShader ? "fragment" : "vertex");
    if (ctx.isPixelShader)
        *out += GL_SHADER_FRAGMENT_STATE_TEXT;
    for (const std::string* block : {&ctx.samplerBlock, &ctx.uniforms, &ctx.inputsOutputs})
        if (!block->empty())
            *out += *block + "\n";
    if (ctx.isPixelShader)
        *out += "out vec4 fragColor;\n";
    *out += "void main () {\n\n";
    // Both blocks go inside main and ahead of the body, which reads the defined constants and
    // writes the locals.
    for (const std::string* block : {&ctx.definitions, &ctx.locals})
        if (!block->empty())
            *out += *block + "\n";
    *out += ctx.body;
    // The shared closing code has to stand after the translated body, inside main, so that it runs
    // once the body has written fragColor.
    if (ctx.isPixelShader)
        *out += GL_SHADER_FRAGMENT_EPILOGUE_TEXT;
    *out += "}\n";
    return true;
}

}  // namespace

// Returns 0 when GL cannot create the object or rejects the text; a rejected object is deleted
// first, so nothing leaks. On success the caller owns the shader.
GLuint GlShaderCompileSource(GLenum type, const char* text, uint32_t length) {
    GLuint shader = glCreateShader(type);
    if (!shader)
        return 0;
    // The length is passed along, so GL does not depend on a terminating zero.
    auto size = static_cast<GLint>(length);
    glShaderSource(shader, 1, &text, &size);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The shaders stay attached and still belong to the caller. Deleting them afterwards is allowed,
// since GL keeps an attached shader until the program lets go of it. A program that fails to link
// is deleted and 0 returned.
GLuint GlShaderLinkProgram(GLuint vertexShader, GLuint fragmentShader) {
    GLuint program = glCreateProgram();
    if (!program)
        return 0;
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Runs Translate with a new context. On failure text is empty, so no partial shader can reach the
// compiler. True means that the stream could be walked to its end, not that GL will accept the
// result.
bool GlShaderGlslTranslate(const uint32_t* tokens, uint32_t tokenCount, const GlShaderRanges& ranges,
                           uint32_t vertexFormat, uint32_t flipMask, uint32_t projectionMask, GLenum* type,
                           std::string* text) {
    GlShaderGlslContext ctx;
    ctx.tokens = tokens;
    ctx.count = tokenCount;
    ctx.ranges = ranges;
    ctx.vertexFormat = vertexFormat;
    ctx.flipMask = flipMask;
    ctx.projectionMask = projectionMask;
    *type = GL_VERTEX_SHADER;
    if (!Translate(ctx, type, text)) {
        text->clear();
        return false;
    }
    return true;
}

// The kind of shader object follows from the version token in the stream and not from the caller.
// A result of 0 covers both a failed translation and a failed compile.
GLuint GlShaderCompileBytecode(const uint32_t* tokens, uint32_t tokenCount, const GlShaderRanges& ranges,
                               uint32_t vertexFormat, uint32_t flipMask, uint32_t projectionMask) {
    GLenum type = 0;
    std::string text;
    if (!GlShaderGlslTranslate(tokens, tokenCount, ranges, vertexFormat, flipMask, projectionMask, &type, &text))
        return 0;
    return GlShaderCompileSource(type, text.c_str(), static_cast<uint32_t>(text.size()));
}

// The two masks are read only by pixel shader instructions, so zero does for vertex shaders.
GLuint GlShaderCompileVertex(const uint32_t* tokens, uint32_t tokenCount, const GlShaderRanges& ranges,
                             uint32_t vertexFormat) {
    return GlShaderCompileBytecode(tokens, tokenCount, ranges, vertexFormat, 0, 0);
}

// The vertex format is read only when vertex inputs are declared, so pixel shaders pass 0.
GLuint GlShaderCompileFragment(const uint32_t* tokens, uint32_t tokenCount, const GlShaderRanges& ranges,
                               uint32_t flipMask, uint32_t projectionMask) {
    return GlShaderCompileBytecode(tokens, tokenCount, ranges, 0, flipMask, projectionMask);
}
