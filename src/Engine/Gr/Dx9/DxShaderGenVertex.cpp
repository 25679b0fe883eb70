// The fixed-function vertex shader generator: a vertex shader 1.1 token stream and the
// list of constants it reads, from the draw's state word, vertex format, texture
// coordinate generation words and bone count. Values computed for more than one use
// (world position, normals, eye and light vectors) are kept in temporaries and computed
// once, where first needed. Generation words come from material data: a word this
// generator cannot serve is logged and writes 0.0, and a set of constants that does not
// fit the registers yields an empty stream, which fails to translate, so the cache
// reduces the state. Both device back ends use it; they differ in two details (see
// DxShaderGenBackEnd).
#include "Engine/Gr/Dx9/DxShared.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t PARAM = 0x80000000;
constexpr uint32_t NEG = 0x1000000;
constexpr uint32_t RELATIVE = 0x2000;
// The register type sits in bits 28 to 30 and the number in the low 11 bits, so a type OR-ed with
// a number is a register word that D and S can take.
constexpr uint32_t TEMP = 0x00000000, INPUT = 0x10000000, CONST = 0x20000000, ADDR = 0x30000000,
                   RASTOUT = 0x40000000, ATTROUT = 0x50000000, TEXOUT = 0x60000000;
constexpr uint32_t M_X = 1, M_Y = 2, M_Z = 4, M_W = 8, M_XY = 3, M_XYZ = 7, M_XYZW = 15;
// Two bits per destination component, x in the lowest: 0xE4 reads x, y, z, w in order, and 0x27
// swaps x with w.
constexpr uint32_t S_XYZW = 0xE4, S_XXXX = 0x00, S_YYYY = 0x55, S_ZZZZ = 0xAA, S_WWWW = 0xFF, S_WYZX = 0x27;

// Every built-in constant except the bone palette has to end below this register; the palette
// starts at it.
constexpr uint32_t SHADER_MAX_VS_CONST = 53;
// Literals carry register numbers from here up while the code is being emitted, because their real
// place is known only once all other constants are allocated. Finish replaces them.
constexpr uint32_t CONST_FLOAT_OFFSET = 512;
constexpr uint32_t NONE = 0xFFFFFFFF;

enum : uint32_t {
    OP_MOV = 0x01, OP_ADD = 0x02, OP_MAD = 0x04, OP_MUL = 0x05, OP_RCP = 0x06, OP_RSQ = 0x07, OP_DP3 = 0x08,
    OP_DP4 = 0x09, OP_MIN = 0x0A, OP_MAX = 0x0B, OP_SLT = 0x0C, OP_M4X4 = 0x14, OP_M4X3 = 0x15, OP_M3X3 = 0x17,
    OP_DCL = 0x1F, OP_DEF = 0x51,
};

// These ids index m_slots and are not register numbers. An id ending in 0 starts a run of eight,
// one per light or texture word, so C_TEX_TRANS0 + 2 is id 41.
enum : uint32_t {
    C_VIEW = 1, C_VIEW_PROJ = 2, C_WORLD = 3, C_WORLD_VIEW = 4, C_WORLD_VIEW_PROJ = 5, C_AMBIENT = 6,
    C_DIR_DIFFUSE0 = 7, C_DIR_DIR0 = 15, C_PT_DIFFUSE0 = 23, C_PT_POS0 = 31, C_TEX_TRANS0 = 39, C_CAMERA = 47,
    C_HAZE_HEIGHT = 51, C_HAZE_PARAMS = 52, C_BONES = 53, C_COUNT = 54,
};

// Operand of an instruction: a register word with its mask or swizzle and modifier.
struct Dst {
    uint32_t token;
};
struct Src {
    uint32_t token;
};
// The write mask goes in bits 16 to 19: D(TEMP | 2, M_XY) is 0x80030002.
Dst D(uint32_t reg, uint32_t mask = M_XYZW) { return {reg | PARAM | (mask << 16)}; }
// The swizzle goes in bits 16 to 23: S(INPUT | 5) is 0x90E40005.
Src S(uint32_t reg, uint32_t swizzle = S_XYZW) { return {reg | PARAM | (swizzle << 16)}; }
// Toggles the bit instead of setting it, so negating twice gives the plain operand back.
Src Neg(Src s) { return {s.token ^ NEG}; }

class DxShaderGenVertex {
public:
    DxShaderGenVertex(uint32_t state, uint32_t fvf, uint32_t bones, DxShaderGenBackEnd backEnd,
                      std::vector<uint32_t>* pairs)
        : m_state(state), m_fvf(fvf), m_bones(bones), m_backEnd(backEnd), m_pairs(pairs) {
        m_skinned = (fvf & GR_FVF_POSITION) && (fvf & GR_FVF_GROUP);
        // The array has no initialiser of its own, and Const takes any value other than NONE for
        // an allocated register.
        for (uint32_t& slot : m_slots)
            slot = NONE;
    }
    // Build has to run before Finish, which copies the version token Build pushed first and places
    // the literals after the registers Const handed out.
    void Build(uint32_t count, const uint32_t* words);
    void Finish(std::vector<uint32_t>* tokens);

private:
    // The arguments are evaluated before the body runs, so a helper called inside the source list,
    // such as WorldPosition(), emits its own instructions ahead of this one. Version 1.1 opcodes
    // carry no length, so the number of sources must suit the opcode.
    void Op(uint32_t opcode, Dst d, std::initializer_list<Src> sources) {
        m_gen.tokens.push_back(opcode);
        m_gen.tokens.push_back(d.token);
        for (Src s : sources)
            m_gen.tokens.push_back(s.token);
    }
    // Texture coordinate set 1 in input 8, Dcl(5, 1, 8), becomes OP_DCL, 0x80010005, 0x900F0008.
    void Dcl(uint32_t usage, uint32_t index, uint32_t input) {
        m_gen.tokens.insert(m_gen.tokens.end(), {OP_DCL, PARAM | usage | (index << 16), D(INPUT | input).token});
    }
    Src Lit(float value) { return S(Dx9ShaderGenAddConstant(&m_gen, value)); }
    // The first register of a built-in constant, allocated on first use.
    uint32_t Const(uint32_t id, uint32_t size) {
        if (m_slots[id] == NONE) {
            uint32_t first;
            // The palette ignores the size passed in and takes three rows per bone from register
            // 53 on, without moving m_next: 20 bones fill registers 53 to 112.
            if (id == C_BONES) {
                first = SHADER_MAX_VS_CONST;
                size = 3 * m_bones;
            } else {
                first = m_next;
                // Only noted here: emission goes on with unusable register numbers, and Finish
                // then throws the whole program away.
                if (first + size > SHADER_MAX_VS_CONST)
                    m_overflow = true;  // too many constants for one program
                m_next += size;
            }
            m_slots[id] = first;
            m_end = std::max(m_end, first + size);
            // The caller learns from these pairs what to load where: C_WORLD with three registers
            // from register 4 is written as 3, 0x30004.
            m_pairs->insert(m_pairs->end(), {id, first | (size << 16)});
        }
        return CONST | m_slots[id];
    }
    Src Vec(uint32_t id, uint32_t swizzle = S_XYZW) { return S(Const(id, 1), swizzle); }
    uint32_t Temp() {
        ASSERTMSG(m_temps != 0xFFFFFFFFu, "m_tempRegisters != (unsigned)-1");
        // Takes the lowest clear bit, so with registers 0, 1 and 3 in use the answer is 2. The
        // check above has to come first, as __builtin_ctz is undefined for 0.
        uint32_t n = static_cast<uint32_t>(__builtin_ctz(~m_temps));
        m_temps |= 1u << n;
        return TEMP | n;
    }
    void Free(uint32_t reg) {
        // Only the number is looked at, not the type, so pass nothing but words that came from
        // Temp: an input register of the same number would release a temporary still in use.
        uint32_t bit = 1u << (reg & 0x7FF);
        ASSERTMSG(bit & m_temps, "bit & m_tempRegisters");
        m_temps &= ~bit;
    }
    void Normalise(uint32_t reg) {
        uint32_t s = Temp();
        // Squared length, its inverse root, then the scaling: (3, 0, 4) gives 25, 0.2 and (0.6, 0,
        // 0.8). The w component of reg is left as it was.
        Op(OP_DP3, D(s, M_X), {S(reg), S(reg)});
        Op(OP_RSQ, D(s, M_X), {S(s, S_XXXX)});
        Op(OP_MUL, D(reg, M_XYZ), {S(reg), S(s, S_XXXX)});
        Free(s);
    }
    // The bone matrix of the vertex, addressed through a0.x.
    Src Bones() { return S(Const(C_BONES, 0) | RELATIVE); }
    bool HasNormal() const { return m_fvf & (GR_FVF_NORMAL | GR_FVF_TANGENT_FRAME); }
    bool HasFrame() const {
        return (m_fvf & GR_FVF_TANGENT_FRAME) ||
               ((m_fvf & GR_FVF_NORMAL) && (m_fvf & GR_FVF_TANGENT) && (m_fvf & GR_FVF_BITANGENT));
    }
    // Normal, tangent, binormal inputs (2, 3, 4), unpacked from the packed frame.
    uint32_t FrameInput(uint32_t which) {
        // Separate vectors are handed back as plain input registers. Packed ones are expanded with
        // 2x - 1, so 0.75 becomes 0.5, and the temporary is kept for the rest of the program.
        if (!(m_fvf & GR_FVF_TANGENT_FRAME))
            return INPUT | (2 + which);
        if (m_frame[which] == NONE) {
            m_frame[which] = Temp();
            Op(OP_MAD, D(m_frame[which]), {S(INPUT | (2 + which)), Lit(2.0f), Lit(-1.0f)});
        }
        return m_frame[which];
    }
    // From here to NDotV, each getter emits its code on the first call and remembers the
    // temporary, so callers may read the result but must neither write to it nor free it.
    uint32_t WorldPosition();
    uint32_t WorldNormal();
    uint32_t ViewPosition();
    uint32_t ViewNormal();
    uint32_t EyeWorld();
    uint32_t EyeView();
    uint32_t NDotV();
    // This and ToTangent return a new temporary each time; the caller frees it or keeps it in a
    // member.
    uint32_t ToObject(uint32_t world);
    uint32_t ToTangent(uint32_t object);
    uint32_t Generated(uint32_t source, uint32_t space, bool* ok);
    void Lighting();
    void TexGen(uint32_t index, uint32_t word, uint32_t* texOut, uint32_t* colourOut);
    void Haze();

    // Bits of the state word: 0 to 2 count the directional lights, 3 to 5 the point lights, 6 and
    // 7 hold the haze mode, 0x100 asks for the first colour output, 0x200 for the second, 0x400
    // scales by the view angle, 0x800 wraps the directional light and 0x1000 halves the result.
    uint32_t m_state, m_fvf, m_bones;
    DxShaderGenBackEnd m_backEnd;
    // Belongs to the caller; Const appends to it during Build, and Finish empties it when the
    // program is rejected.
    std::vector<uint32_t>* m_pairs;
    bool m_skinned;
    bool m_overflow = false;
    DxShaderGen m_gen;
    uint32_t m_slots[C_COUNT];
    // m_next is the next free register below the palette, while m_end is one past the highest
    // register used, palette included.
    uint32_t m_next = 0, m_end = 0;
    uint32_t m_temps = 0;
    uint32_t m_frame[3] = {NONE, NONE, NONE};
    // NONE means not emitted yet. m_posOut is the exception in that no getter fills it: Build sets
    // it, and only when a word with source 13 is present.
    uint32_t m_worldPos = NONE, m_worldNormal = NONE, m_viewPos = NONE, m_viewNormal = NONE, m_eyeWorld = NONE,
             m_eyeView = NONE, m_eyeTangent = NONE, m_halfWorld = NONE, m_halfView = NONE, m_halfTangent = NONE,
             m_light0Object = NONE, m_light0Tangent = NONE, m_light0World = NONE, m_nDotV = NONE, m_posOut = NONE;
};

uint32_t DxShaderGenVertex::WorldPosition() {
    if (m_worldPos == NONE) {
        m_worldPos = Temp();
        if (m_skinned)
            Op(OP_M4X3, D(m_worldPos, M_XYZ), {S(INPUT | 0), Bones()});
        else
            Op(OP_M4X3, D(m_worldPos, M_XYZ), {S(INPUT | 0), S(Const(C_WORLD, 3))});
        // M4X3 writes three components only; w must be 1 for the later products with
        // four-component matrix rows to add the translation.
        Op(OP_MOV, D(m_worldPos, M_W), {Lit(1.0f)});
    }
    return m_worldPos;
}

uint32_t DxShaderGenVertex::WorldNormal() {
    if (m_worldNormal == NONE) {
        uint32_t normal = FrameInput(0);
        m_worldNormal = Temp();
        // M3X3 uses three components of each row and so leaves out the translation in w. The
        // matrix may scale, hence the normalising afterwards.
        Op(OP_M3X3, D(m_worldNormal, M_XYZ), {S(normal), m_skinned ? Bones() : S(Const(C_WORLD, 3))});
        Op(OP_MOV, D(m_worldNormal, M_W), {Lit(1.0f)});
        Normalise(m_worldNormal);
    }
    return m_worldNormal;
}

uint32_t DxShaderGenVertex::ViewPosition() {
    if (m_viewPos == NONE) {
        m_viewPos = Temp();
        // A skinned vertex has no combined bone and view matrix among the constants, so it goes
        // through world space first; other vertices take one step with C_WORLD_VIEW.
        if (m_skinned)
            Op(OP_M4X3, D(m_viewPos, M_XYZ), {S(WorldPosition()), S(Const(C_VIEW, 3))});
        else
            Op(OP_M4X3, D(m_viewPos, M_XYZ), {S(INPUT | 0), S(Const(C_WORLD_VIEW, 3))});
        Op(OP_MOV, D(m_viewPos, M_W), {Lit(1.0f)});
    }
    return m_viewPos;
}

uint32_t DxShaderGenVertex::ViewNormal() {
    if (m_viewNormal == NONE) {
        m_viewNormal = Temp();
        if (m_skinned)
            Op(OP_M3X3, D(m_viewNormal, M_XYZ), {S(WorldNormal()), S(Const(C_VIEW, 3))});
        else
            Op(OP_M3X3, D(m_viewNormal, M_XYZ), {S(FrameInput(0)), S(Const(C_WORLD_VIEW, 3))});
        Op(OP_MOV, D(m_viewNormal, M_W), {Lit(1.0f)});
        Normalise(m_viewNormal);
    }
    return m_viewNormal;
}

uint32_t DxShaderGenVertex::EyeWorld() {
    if (m_eyeWorld == NONE) {
        m_eyeWorld = Temp();
        // Camera minus position: the vector points from the vertex to the eye.
        Op(OP_ADD, D(m_eyeWorld), {Vec(C_CAMERA), Neg(S(WorldPosition()))});
        Normalise(m_eyeWorld);
    }
    return m_eyeWorld;
}

uint32_t DxShaderGenVertex::EyeView() {
    if (m_eyeView == NONE) {
        m_eyeView = Temp();
        // The eye is the origin of view space, so the negated position already points to it.
        Op(OP_MOV, D(m_eyeView), {Neg(S(ViewPosition()))});
        Normalise(m_eyeView);
    }
    return m_eyeView;
}

uint32_t DxShaderGenVertex::NDotV() {
    if (m_nDotV == NONE) {
        uint32_t normal = WorldNormal(), eye = EyeWorld();
        m_nDotV = Temp();
        // Not clamped: the value is negative for a normal that faces away from the eye.
        Op(OP_DP3, D(m_nDotV, M_X), {S(normal), S(eye)});
    }
    return m_nDotV;
}

// World to object space: through the transpose of the world (or bone) rotation.
uint32_t DxShaderGenVertex::ToObject(uint32_t world) {
    uint32_t out = Temp();
    if (m_skinned) {
        // Adding 1 or 2 to this token raises only the register number in its low bits and keeps
        // the relative flag, so it reaches the second and third row of the same bone.
        Src b = Bones();
        Op(OP_MUL, D(out), {b, S(world, S_XXXX)});
        Op(OP_MAD, D(out), {{b.token + 1}, S(world, S_YYYY), S(out)});
        Op(OP_MAD, D(out), {{b.token + 2}, S(world, S_ZZZZ), S(out)});
    } else {
        uint32_t m = Const(C_WORLD, 3);
        // Summing the rows weighted by x, y and z multiplies by the transpose without needing a
        // transposed constant. That undoes a rotation; a uniform scale is taken out by the
        // normalising below.
        Op(OP_MUL, D(out), {S(m), S(world, S_XXXX)});
        Op(OP_MAD, D(out), {S(m + 1), S(world, S_YYYY), S(out)});
        Op(OP_MAD, D(out), {S(m + 2), S(world, S_ZZZZ), S(out)});
    }
    Normalise(out);
    return out;
}

// Object to tangent space: dotted with the tangent, the binormal and the normal.
uint32_t DxShaderGenVertex::ToTangent(uint32_t object) {
    uint32_t out = Temp();
    // The order x, y, z is tangent, binormal, normal, while FrameInput counts the normal as 0,
    // hence the indices 1, 2, 0.
    Op(OP_DP3, D(out, M_X), {S(object), S(FrameInput(1))});
    Op(OP_DP3, D(out, M_Y), {S(object), S(FrameInput(2))});
    Op(OP_DP3, D(out, M_Z), {S(object), S(FrameInput(0))});
    Op(OP_MOV, D(out, M_W), {Lit(1.0f)});
    Normalise(out);
    return out;
}

// The generated vector of a source (8 to 13) in a space; false for a pair not served.
uint32_t DxShaderGenVertex::Generated(uint32_t source, uint32_t space, bool* ok) {
    // The values must match the space field of a generation word, bits 4 to 7.
    enum { OBJECT, TANGENT, VIEW, WORLD };
    *ok = true;
    bool normal = HasNormal(), frame = HasFrame();
    switch (source) {
    case 8:
        if (space == WORLD)
            return EyeWorld();
        if (space == VIEW)
            return EyeView();
        if (space == TANGENT && frame) {
            if (m_eyeTangent == NONE) {
                // There is no direct way from world to tangent space; the object-space vector is
                // only a step between and is freed at once.
                uint32_t object = ToObject(EyeWorld());
                m_eyeTangent = ToTangent(object);
                Free(object);
            }
            return m_eyeTangent;
        }
        break;
    case 9:
        if (space == WORLD || (space == TANGENT && frame)) {
            // The light constant points away from the light, so subtracting it adds the direction
            // to the light. The tangent version is derived from the world vector, which is why
            // both spaces come through here.
            if (m_halfWorld == NONE) {
                m_halfWorld = Temp();
                Op(OP_ADD, D(m_halfWorld), {S(EyeWorld()), Neg(Vec(C_DIR_DIR0))});
                Normalise(m_halfWorld);
            }
            if (space == WORLD)
                return m_halfWorld;
            if (m_halfTangent == NONE) {
                uint32_t object = ToObject(m_halfWorld);
                m_halfTangent = ToTangent(object);
                Free(object);
            }
            return m_halfTangent;
        }
        if (space == VIEW) {
            if (m_halfView == NONE) {
                m_halfView = Temp();
                Op(OP_ADD, D(m_halfView), {S(EyeView()), Neg(Vec(C_DIR_DIR0))});
                Normalise(m_halfView);
            }
            return m_halfView;
        }
        break;
    case 10:
        if (space == WORLD || space == OBJECT || (space == TANGENT && frame)) {
            if (m_light0World == NONE) {
                m_light0World = Temp();
                Op(OP_MOV, D(m_light0World), {Neg(Vec(C_DIR_DIR0))});
                Normalise(m_light0World);
            }
            if (space == WORLD)
                return m_light0World;
            // Kept in a member and not freed after the tangent step, because a later word may ask
            // for the object-space vector itself.
            if (m_light0Object == NONE)
                m_light0Object = ToObject(m_light0World);
            if (space == OBJECT)
                return m_light0Object;
            if (m_light0Tangent == NONE)
                m_light0Tangent = ToTangent(m_light0Object);
            return m_light0Tangent;
        }
        break;
    case 11:
        // The normal in its own tangent space is the constant (0, 0, 1), so no vertex normal is
        // needed. This temporary is new for each call, and TexGen frees it.
        if (space == TANGENT) {
            uint32_t out = Temp();
            Op(OP_MOV, D(out, M_XY), {Lit(0.0f)});
            Op(OP_MOV, D(out, M_Z | M_W), {Lit(1.0f)});
            return out;
        }
        if (!normal)
            break;
        if (space == OBJECT)
            return FrameInput(0);
        if (space == VIEW)
            return ViewNormal();
        if (space == WORLD)
            return WorldNormal();
        break;
    case 12:
        if (space == OBJECT)
            return INPUT | 0;
        if (space == VIEW)
            return ViewPosition();
        if (space == WORLD)
            return WorldPosition();
        break;
    // Projected depth z / w: a w of 4 and a z of 2 give 0.25 and then 0.5. It reads m_posOut, so
    // Build must have put the position in a temporary. TexGen frees the result.
    case 13: {
        uint32_t out = Temp();
        Op(OP_RCP, D(out, M_X), {S(m_posOut, S_WWWW)});
        Op(OP_MUL, D(out, M_X), {S(m_posOut, S_ZZZZ), S(out, S_XXXX)});
        return out;
    }
    default: break;
    }
    *ok = false;
    LogMsgAnsi(LOG_TYPE_ERROR, "Unhandled vector / space combination %u, %u.", source, space);
    return NONE;
}

void DxShaderGenVertex::Lighting() {
    bool diffuse = m_state & 0x100, dual = m_state & 0x200;
    // A colour in the vertex replaces the lighting: it is copied to the requested outputs, and no
    // light constant is allocated.
    if (m_fvf & GR_FVF_DIFFUSE) {
        if (diffuse)
            Op(OP_MOV, D(ATTROUT | 0), {S(INPUT | 5)});
        if (dual)
            Op(OP_MOV, D(ATTROUT | 1), {S(INPUT | 5)});
        return;
    }
    if (!HasNormal()) {
        if (diffuse)
            Op(OP_MOV, D(ATTROUT | 0), {Lit(1.0f)});
        if (dual)
            Op(OP_MOV, D(ATTROUT | 1), {Lit(1.0f)});
        return;
    }
    ASSERTMSG(diffuse || dual, "diffuse || dualLighting");
    uint32_t normal = WorldNormal();
    uint32_t acc[2] = {NONE, NONE};
    // Without the second output, everything adds up in acc[0], starting from the ambient colour.
    // With it, acc[0] holds directional light 0 alone, and acc[1] the ambient colour and all other
    // lights.
    if (!dual) {
        acc[0] = Temp();
        Op(OP_MOV, D(acc[0]), {Vec(C_AMBIENT)});
    } else {
        acc[1] = Temp();
        Op(OP_MOV, D(acc[1]), {Vec(C_AMBIENT)});
        if (diffuse) {
            acc[0] = Temp();
            Op(OP_MOV, D(acc[0]), {Lit(0.0f)});
        }
    }
    bool scaleByView = m_state & 0x400, wrap = m_state & 0x800;
    uint32_t dirCount = m_state & 7, ptCount = (m_state >> 3) & 7;
    uint32_t s = Temp();
    // When the first output is not wanted there is no acc[0] for light 0 to be added to, so the
    // loop starts at light 1.
    for (uint32_t i = diffuse ? 0 : 1; i < dirCount; ++i) {
        Op(OP_DP3, D(s, M_X), {S(normal), Neg(Vec(C_DIR_DIR0 + i))});
        // The wrapped term (0.5d + 0.5) squared maps a cosine of 1 to 1, 0 to 0.25 and -1 to 0, so
        // light reaches past the edge.
        if (wrap) {
            Op(OP_MAD, D(s, M_X), {S(s, S_XXXX), Lit(0.5f), Lit(0.5f)});
            Op(OP_MUL, D(s, M_X), {S(s, S_XXXX), S(s, S_XXXX)});
        }
        // The view factor takes the place of the clamp at 0. NDotV may emit code here, but in
        // temporaries other than s.
        if (scaleByView)
            Op(OP_MUL, D(s, M_X), {S(s, S_XXXX), S(NDotV(), S_XXXX)});
        else
            Op(OP_MAX, D(s, M_X), {S(s, S_XXXX), Lit(0.0f)});
        uint32_t target = (i == 0 || !dual) ? acc[0] : acc[1];
        Op(OP_MAD, D(target), {S(s, S_XXXX), Vec(C_DIR_DIFFUSE0 + i), S(target)});
    }
    if (ptCount) {
        uint32_t position = WorldPosition();
        uint32_t l = Temp(), d = Temp();
        for (uint32_t i = 0; i < ptCount; ++i) {
            Op(OP_ADD, D(l, M_XYZ), {Vec(C_PT_POS0 + i), Neg(S(position))});
            // For an offset of (0, 3, 4), d.x is 25, then d.y is 0.2 and d.x becomes the distance
            // 5.
            Op(OP_DP3, D(d, M_X), {S(l), S(l)});
            Op(OP_RSQ, D(d, M_Y), {S(d, S_XXXX)});            // 1 / |L|
            Op(OP_RCP, D(d, M_X), {S(d, S_YYYY)});            // |L|
            Op(OP_MUL, D(l, M_XYZ), {S(l), S(d, S_YYYY)});
            Op(OP_DP3, D(s, M_X), {S(normal), S(l)});
            if (scaleByView)
                Op(OP_MUL, D(s, M_X), {S(s, S_XXXX), S(NDotV(), S_XXXX)});
            else
                Op(OP_MAX, D(s, M_X), {S(s, S_XXXX), Lit(0.0f)});
            // The light falls off with 1 / distance, times the strength in the w of the light's
            // position.
            Op(OP_MUL, D(s, M_X), {S(s, S_XXXX), S(d, S_YYYY)});
            Op(OP_MUL, D(s, M_X), {S(s, S_XXXX), Vec(C_PT_POS0 + i, S_WWWW)});
            // SLT yields 1 while the distance is below the range in the diffuse w, otherwise 0,
            // which cuts the light off without a branch. At exactly the range it is already 0.
            Op(OP_SLT, D(d, M_Z), {S(d, S_XXXX), Vec(C_PT_DIFFUSE0 + i, S_WWWW)});
            Op(OP_MUL, D(s, M_X), {S(s, S_XXXX), S(d, S_ZZZZ)});
            uint32_t target = dual ? acc[1] : acc[0];
            Op(OP_MAD, D(target), {S(s, S_XXXX), Vec(C_PT_DIFFUSE0 + i), S(target)});
        }
        Free(d);
        Free(l);
    }
    bool halve = m_state & 0x1000;
    auto write = [&](uint32_t out, uint32_t mask, Src value) {
        if (halve)
            Op(OP_MUL, D(out, mask), {value, Lit(0.5f)});
        else
            Op(OP_MOV, D(out, mask), {value});
    };
    if (!dual) {
        write(ATTROUT | 0, M_XYZ, S(acc[0]));
        Op(OP_MOV, D(ATTROUT | 0, M_W), {Lit(1.0f)});
    } else {
        if (diffuse) {
            // With one light in all, acc[0] is written as it stands. Otherwise a term from acc[1]
            // is added, and the opcode that forms it is one of the two back end differences.
            if (dirCount + ptCount == 1) {
                write(ATTROUT | 0, M_XYZW, S(acc[0]));
            } else {
                Op(m_backEnd == DxShaderGenBackEnd::Dx9 ? OP_MIN : OP_MAX, D(s), {S(acc[1]), Lit(0.0f)});
                Op(OP_ADD, D(s), {S(acc[0]), S(s)});
                write(ATTROUT | 0, M_XYZW, S(s));
            }
        }
        write(ATTROUT | 1, M_XYZ, S(acc[1]));
        Op(OP_MOV, D(ATTROUT | 1, M_W), {Lit(1.0f)});
    }
    Free(s);
}

void DxShaderGenVertex::TexGen(uint32_t index, uint32_t word, uint32_t* texOut, uint32_t* colourOut) {
    // An empty word still uses up a texture output, so the words after it keep their output
    // numbers.
    if (word == 0xFFFFFFFFu) {
        Op(OP_MOV, D(TEXOUT | (*texOut)++, M_XY), {Lit(0.0f)});
        return;
    }
    // For example 0x22C is source 12 in space 2 with three components. If both size bits are set,
    // four components win.
    uint32_t source = word & 0xF, space = (word >> 4) & 0xF;
    uint32_t components = (word & 0x100) ? 4 : (word & 0x200) ? 3 : 2;
    uint32_t vector;
    bool ok = true;
    if (source < 8) {
        // Build declares only the sets in the vertex format, so a higher number has no input
        // register to read.
        if (source >= GR_FVF_TEXCOORD_COUNT(m_fvf))
            ok = false;
        vector = INPUT | (7 + source);
    } else {
        vector = Generated(source, space, &ok);
        // These vectors need all three components, whatever size the word asks for.
        if (source == 9 || source == 10 || (source == 8 && space == 1))
            components = std::max(components, 3u);
    }
    // The steps below overwrite t, so it has to be a copy: vector may be an input or a temporary
    // shared with other words.
    uint32_t t = Temp();
    if (!ok)
        Op(OP_MOV, D(t), {Lit(0.0f)});
    else
        Op(OP_MOV, D(t), {S(vector)});
    if (ok && (word & 0x2000) && (space == 1 || HasNormal())) {
        // Reflected about the normal of the vector's space.
        uint32_t n = NONE;
        if (space == 0)
            n = FrameInput(0);
        else if (space == 2)
            n = ViewNormal();
        else if (space == 3)
            n = WorldNormal();
        else if (space == 1) {
            n = Temp();
            Op(OP_MOV, D(n, M_XY), {Lit(0.0f)});
            Op(OP_MOV, D(n, M_Z | M_W), {Lit(1.0f)});
        }
        // The other back end difference: with v negated the helper gives 2(v.n)n - v, otherwise v
        // - 2(v.n)n, the opposite vector. n is still NONE when a coordinate set carries a space
        // above 3, and the reflection is then left out.
        if (n != NONE)
            DxShaderGenEmitDp3AddMad(&m_gen, t, m_backEnd == DxShaderGenBackEnd::Dx9 ? vector | NEG : vector, n);
        if (space == 1)
            Free(n);
    }
    if (word & 0x400) {
        // Maps -1..1 to texture coordinates with y turned over: x = -1 becomes 0, y = 1 becomes 0
        // and y = -1 becomes 1.
        Op(OP_MAD, D(t, M_X), {S(t, S_XXXX), Lit(0.5f), Lit(0.5f)});
        Op(OP_MAD, D(t, M_Y), {S(t, S_YYYY), Lit(-0.5f), Lit(0.5f)});
        components = 2;
    }
    if (word & (0x8000 | 0x10000)) {
        // (x, y, 1, 1) or (x, y, z, 1) through the word's texture matrix.
        uint32_t m = Const(C_TEX_TRANS0 + index, 3);
        // Each row needs the untransformed vector, but t is overwritten one component at a time,
        // so the rows read this copy.
        uint32_t v = Temp();
        Op(OP_MOV, D(v), {S(t)});
        Op(OP_MOV, D(v, (word & 0x8000) ? (M_Z | M_W) : M_W), {Lit(1.0f)});
        // With four components, x, y and z are transformed and t.w keeps the value copied earlier.
        uint32_t rows = components == 4 ? 3 : 2;
        for (uint32_t r = 0; r < rows; ++r)
            Op(OP_DP4, D(t, 1u << r), {S(v), S(m + r)});
        Free(v);
        if (components != 4)
            components = 2;
    }
    // A word sent to a colour output does not advance texOut, so the next plain word moves up one
    // texture output. Half the value plus 0.5 fits -1..1 into the 0..1 range of a colour.
    if (word & 0x20000) {
        Src value = S(t, (word & 0x40000) ? S_WYZX : S_XYZW);
        Op(OP_MAD, D(ATTROUT | (*colourOut)++), {value, Lit(0.5f), Lit(0.5f)});
    } else {
        static constexpr uint32_t kMasks[] = {0, 0, M_XY, M_XYZ, M_XYZW};
        Op(OP_MOV, D(TEXOUT | (*texOut)++, kMasks[components]), {S(t)});
    }
    Free(t);
    // Only these two sources return a temporary made for this call; the others are inputs or
    // shared values that later words still read.
    if (source == 13 || (source == 11 && space == 1))
        Free(vector);
}

void DxShaderGenVertex::Haze() {
    uint32_t mode = (m_state >> 6) & 3;
    ASSERTMSG(mode != 3, "No valid case for switch variable 'hazeMode'");
    // Mode 2 means no haze; DxShaderReduceState also ends at this mode.
    if (mode == 2)
        return;
    uint32_t view = ViewPosition();
    uint32_t f = Temp();
    // With the values DxHazeParams derives from start 100 and end 300, a depth of 200 gives -200 *
    // 0.005 + 1.5 = 0.5.
    Op(OP_MAD, D(f, M_X), {Neg(S(view, S_ZZZZ)), Vec(C_HAZE_PARAMS, S_ZZZZ), Vec(C_HAZE_PARAMS, S_WWWW)});
    if (mode == 1) {
        // Height haze keeps the smaller of the distance and height factors, then applies a floor
        // that starts at 1 and falls with view depth, so nearby geometry stays visible even low
        // down.
        uint32_t world = WorldPosition();
        Op(OP_MAD, D(f, M_Y), {Neg(S(world, S_ZZZZ)), Vec(C_HAZE_HEIGHT, S_ZZZZ), Vec(C_HAZE_HEIGHT, S_WWWW)});
        Op(OP_MIN, D(f, M_X), {S(f, S_XXXX), S(f, S_YYYY)});
        Op(OP_MAD, D(f, M_Y), {Neg(S(view, S_ZZZZ)), Vec(C_HAZE_HEIGHT, S_YYYY), Lit(1.0f)});
        Op(OP_MAX, D(f, M_X), {S(f, S_XXXX), S(f, S_YYYY)});
    }
    // Rasteriser output 1 is the fog register.
    Op(OP_MOV, D(RASTOUT | 1, M_X), {S(f, S_XXXX)});
    Free(f);
}

void DxShaderGenVertex::Build(uint32_t count, const uint32_t* words) {
    m_gen.tokens.reserve(512);
    m_gen.tokens.push_back(0xFFFE0101);
    // Declarations have to precede the other instructions. The usage numbers are Direct3D's, and
    // the input numbers are fixed: other methods read 0 for the position, 2 to 4 for the frame, 5
    // for the colour and 7 up for coordinates.
    Dcl(0, 0, 0);
    if (m_skinned)
        Dcl(2, 0, 1);
    if (m_fvf & (GR_FVF_NORMAL | GR_FVF_TANGENT_FRAME))
        Dcl(3, 0, 2);
    if (m_fvf & (GR_FVF_TANGENT | GR_FVF_TANGENT_FRAME))
        Dcl(6, 0, 3);
    if (m_fvf & (GR_FVF_BITANGENT | GR_FVF_TANGENT_FRAME))
        Dcl(7, 0, 4);
    if (m_fvf & GR_FVF_DIFFUSE)
        Dcl(10, 0, 5);
    for (uint32_t i = 0; i < GR_FVF_TEXCOORD_COUNT(m_fvf); ++i)
        Dcl(5, i, 7 + i);

    if (m_skinned) {
        uint32_t t = Temp();
        Op(OP_MUL, D(t, M_X), {S(INPUT | 1, S_ZZZZ), Lit(768.0f)});
        Op(OP_MOV, D(ADDR | 0, M_X), {S(t, S_XXXX)});
        Free(t);
    }

    // Output registers cannot be read back, so it must be known before the position is emitted
    // whether some word needs its z and w.
    bool depthWord = false;
    for (uint32_t i = 0; i < count; ++i)
        if (words[i] != 0xFFFFFFFFu && (words[i] & 0xF) == 13)
            depthWord = true;
    uint32_t position = RASTOUT | 0;
    if (depthWord)
        position = m_posOut = Temp();
    if (m_skinned)
        Op(OP_M4X4, D(position), {S(WorldPosition()), S(Const(C_VIEW_PROJ, 4))});
    else
        Op(OP_M4X4, D(position), {S(INPUT | 0), S(Const(C_WORLD_VIEW_PROJ, 4))});
    if (depthWord)
        Op(OP_MOV, D(RASTOUT | 0), {S(m_posOut)});

    if (m_state & 0x300)
        Lighting();
    uint32_t texOut = 0, colourOut = 0;
    for (uint32_t i = 0; i < count; ++i)
        TexGen(i, words[i], &texOut, &colourOut);
    Haze();
    m_gen.tokens.push_back(0x0000FFFF);
}

void DxShaderGenVertex::Finish(std::vector<uint32_t>* tokens) {
    tokens->clear();
    // A DEF instruction always sets four components, so the last register is filled up with zeros.
    while (m_gen.literals.size() % 4)
        m_gen.literals.push_back(0.0f);
    // Starts after the palette when there is one: with 20 bones from register 53, the first
    // literal register is 113.
    uint32_t literalBase = std::max(m_next, m_end);
    uint32_t literalRegs = static_cast<uint32_t>(m_gen.literals.size() / 4);
    if (m_overflow || literalBase + literalRegs > CONST_FLOAT_OFFSET) {
        m_pairs->clear();  // an empty stream: the translation fails and the cache reduces the state
        return;
    }
    tokens->reserve(m_gen.tokens.size() + 6 * literalRegs);
    // The version token must stay first, with the DEF block right behind it; the copy loop
    // therefore starts at 1. Each DEF takes six tokens, as the reserve above counts.
    tokens->push_back(m_gen.tokens[0]);
    for (uint32_t r = 0; r < literalRegs; ++r) {
        tokens->push_back(OP_DEF);
        tokens->push_back(D(CONST | (literalBase + r)).token);
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t bits;
            memcpy(&bits, &m_gen.literals[4 * r + c], 4);
            tokens->push_back(bits);
        }
    }
    for (size_t i = 1; i < m_gen.tokens.size(); ++i) {
        uint32_t token = m_gen.tokens[i];
        uint32_t number = token & 0x7FF;
        // Picks out constant operands with a placeholder number. Opcodes lack the PARAM bit, and
        // real constants have numbers below 512.
        if ((token & PARAM) && (token & 0x70001800) == CONST && number >= CONST_FLOAT_OFFSET) {
            // With literalBase 20, literal 5 becomes register 21 with swizzle yyyy. Only the
            // number and swizzle are replaced, so a negate bit survives.
            uint32_t literal = number - CONST_FLOAT_OFFSET;
            static constexpr uint32_t kReplicate[] = {S_XXXX, S_YYYY, S_ZZZZ, S_WWWW};
            token = (token & ~0x00FF07FFu) | (literalBase + literal / 4) | (kReplicate[literal % 4] << 16);
        }
        tokens->push_back(token);
    }
}

}  // namespace

void DxShaderGenVertexBuild(std::vector<uint32_t>* tokens, std::vector<uint32_t>* pairs, uint32_t state,
                            uint32_t vertexFormat, uint32_t texGenCount, const uint32_t* texGen, uint32_t boneCount,
                            DxShaderGenBackEnd backEnd) {
    pairs->clear();
    DxShaderGenVertex gen(state, vertexFormat, boneCount, backEnd, pairs);
    gen.Build(texGenCount, texGen);
    gen.Finish(tokens);
}

// Gives up point lights first, then directional lights, then haze: 0x4A goes to 0x42, 0x41, 0x40
// and 0x80. At that point it returns false and leaves the state alone, so a retry loop ends.
bool DxShaderReduceState(uint32_t* state) {
    uint32_t s = *state;
    if (s & 0x38)
        s -= 0x8;
    else if (s & 0x7)
        s -= 0x1;
    else if ((s & 0xC0) != 0x80)
        s = (s & ~0x7Fu) | 0x80;
    else
        return false;
    *state = s;
    return true;
}
