/*
 * Turns eight speaker levels into a row-major table of gains that sends input channels to output
 * speakers. SoundSpeakerMatrix takes the row count from SoundSpeakerModeRows, settles the speaker
 * maps and inputs above 8 with simple per-column rules, and leaves the rest to a switch on the
 * mode and then on the channel count. Both paths write through CMatrix, which clears the table
 * first, so a case names just the cells it needs. A refused combination returns before a CMatrix
 * exists, which leaves the caller's table as it was. SoundSpeakerRow answers separately which row
 * a single speaker has.
 */
#include "External/Src/Mixr/src/SoundSpeakerMatrix.h"

#include <cmath>
#include <initializer_list>

namespace {

// Row indexes of the modes that have them.
enum { FL = 0, FR = 1, C = 2, LFE = 3 };

// A view of the caller's array. It owns nothing, and the array must hold rows x inputs floats.
class CMatrix {
public:
    // Clearing first lets a later Row list stop early: with 8 inputs a six-value list leaves
    // columns 6 and 7 at zero.
    CMatrix(float* matrix, int32_t rows, int32_t inputs) : m_matrix(matrix), m_inputs(inputs) {
        for (int32_t i = 0; i < rows * inputs; ++i)
            matrix[i] = 0.0f;
    }
    // The stride is the input count, so with two inputs row 1, column 0 is element 2. Callers must
    // keep both indexes in range.
    void Set(int32_t row, int32_t column, float value) { m_matrix[row * m_inputs + column] = value; }
    // A row's values from column 0 on.
    void Row(int32_t row, std::initializer_list<float> values) {
        int32_t column = 0;
        // A list longer than the input count would run into the next row, so the cases below keep
        // their lists to n values or fewer.
        for (float value : values)
            Set(row, column++, value);
    }

private:
    float* m_matrix;
    int32_t m_inputs;
};

// Channel counts with a defined input order; 3, 5 and 7, for example, have none.
bool HasLayout(int32_t inputs) {
    return inputs == 1 || inputs == 2 || inputs == 4 || inputs == 6 || inputs == 8;
}

}  // namespace

int32_t SoundSpeakerModeRows(int32_t speakerMode) {
    static constexpr int32_t ROWS[] = {0, 1, 2, 4, 5, 6, 8, 2};
    return speakerMode >= 0 && speakerMode <= SOUND_SPEAKERMODE_MATRIX ? ROWS[speakerMode] : 0;
}

int32_t SoundSpeakerRow(int32_t speakerMode, int32_t speaker) {
    // Indexed by mode, then by speaker. Quad has neither C nor LFE, so BL (speaker 4) moves up to
    // row 2; the five-speaker mode lacks LFE but keeps C, so there BL is row 3.
    static constexpr int8_t ROWS[8][8] = {
        {0, 1, 2, 3, 4, 5, 6, 7},         {0, -1, -1, -1, -1, -1, -1, -1}, {0, 1, -1, -1, -1, -1, -1, -1},
        {0, 1, -1, -1, 2, 3, -1, -1},     {0, 1, 2, -1, 3, 4, -1, -1},     {0, 1, 2, 3, 4, 5, -1, -1},
        {0, 1, 2, 3, 4, 5, 6, 7},         {0, 1, 2, 3, 4, 5, -1, -1},
    };
    // Tested before the mode, so an out-of-range speaker gives -1 even in a mode without a layout.
    if (speaker < 0 || speaker >= 8)
        return -1;
    if (speakerMode < 0 || speakerMode > SOUND_SPEAKERMODE_MATRIX)
        return speaker;
    return ROWS[speakerMode][speaker];
}

SoundResult SoundSpeakerMatrix(float fl, float fr, float c, float lfe, float bl, float br, float sl, float sr,
                               int32_t speakerMode, int32_t n, int32_t speakerMap, float* matrix,
                               int32_t* columns) {
    *columns = 0;
    int32_t rows = SoundSpeakerModeRows(speakerMode);
    if (!rows || n <= 0)
        return SOUND_OK;

    // Mono ignores the speaker maps: it has a single row, and the rules below write to rows 1 or 2
    // as well.
    if (speakerMode != SOUND_SPEAKERMODE_MONO) {
        if (speakerMap == SOUND_SPEAKERMAP_ALL_MONO) {
            CMatrix m(matrix, rows, n);
            // Modes 4 to 6 have a centre row. Stereo, quad and matrix instead get the signal in
            // rows 0 and 1 at 0.707, about the square root of one half, so the pair carries the
            // power of one centre speaker (0.5 + 0.5).
            bool centre = speakerMode >= SOUND_SPEAKERMODE_SURROUND && speakerMode <= SOUND_SPEAKERMODE_7POINT1;
            for (int32_t column = 0; column < n; ++column) {
                if (centre) {
                    m.Set(C, column, c);
                } else {
                    m.Set(0, column, c * 0.707f);
                    m.Set(1, column, c * 0.707f);
                }
            }
            *columns = n;
            return SOUND_OK;
        }
        // More than 8 channels count as left/right pairs even under the default map. Even columns
        // feed row 0 and odd ones row 1, so of 10 inputs five go to each side; any further rows
        // stay silent.
        if (speakerMap == SOUND_SPEAKERMAP_ALL_STEREO || n > 8) {
            CMatrix m(matrix, rows, n);
            for (int32_t column = 0; column < n; ++column) {
                if (column & 1)
                    m.Set(1, column, fr);
                else
                    m.Set(0, column, fl);
            }
            *columns = n;
            return SOUND_OK;
        }
    }
    // This test must stay ahead of the CMatrix below, whose constructor would already clear the
    // caller's table.
    if (!HasLayout(n) || (speakerMode == SOUND_SPEAKERMODE_MATRIX && n == 8))
        return SOUND_OK;

    CMatrix m(matrix, rows, n);
    int32_t used = n;
    switch (speakerMode) {
        case SOUND_SPEAKERMODE_MONO: {
            // Levels add as powers, with the centre at half and the back at a quarter: fl = c = bl
            // = 1 gives sqrt(1.75), about 1.32.
            float a = std::sqrt(fl * fl + c * c * 0.5f + bl * bl * 0.25f);
            switch (n) {
                case 1: m.Row(0, {a}); break;
                // With one row the stride does not matter, so a caller that uses one column still
                // finds the gain at element 0.
                case 2: m.Row(0, {a}); used = 1; break;  // the right input is not heard
                case 4: m.Row(0, {fl, 0.0f, bl * 0.5f, 0.0f}); break;
                case 6: m.Row(0, {fl, fr, c, lfe, bl, br}); break;
                case 8: m.Row(0, {fl, fr, c, lfe, bl, br, sl, sr}); break;
            }
            break;
        }
        case SOUND_SPEAKERMODE_STEREO: {
            // As in mono, but per side, with the centre's power going to both: c = 1 and the rest
            // 0 gives 0.707 in each row.
            float a = std::sqrt(fl * fl + c * c * 0.5f + bl * bl * 0.25f);
            float b = std::sqrt(fr * fr + c * c * 0.5f + br * br * 0.25f);
            switch (n) {
                case 1: m.Row(0, {a}); m.Row(1, {b}); break;
                case 2: m.Row(0, {a, 0.0f}); m.Row(1, {0.0f, b}); break;
                case 4:
                    m.Row(0, {fl, 0.0f, bl / 2, 0.0f});
                    m.Row(1, {0.0f, fr, 0.0f, br / 2});
                    break;
                case 6:
                case 8:
                    // Six and eight inputs share their first six columns; with eight, the side
                    // channels are then added to their own side.
                    m.Row(0, {fl, 0.0f, c / 2, lfe / 2, bl / 2, 0.0f});
                    m.Row(1, {0.0f, fr, c / 2, lfe / 2, 0.0f, br / 2});
                    if (n == 8) {
                        m.Set(0, 6, 0.75f * sl);
                        m.Set(1, 7, 0.75f * sr);
                    }
                    break;
            }
            break;
        }
        case SOUND_SPEAKERMODE_QUAD:  // rows FL, FR, BL, BR
            switch (n) {
                case 1: m.Row(0, {fl + c}); m.Row(1, {fr + c}); m.Row(2, {bl}); m.Row(3, {br}); break;
                case 2:
                    m.Row(0, {fl, 0.0f});
                    m.Row(1, {0.0f, fr});
                    m.Row(2, {bl, 0.0f});
                    m.Row(3, {0.0f, br});
                    break;
                case 4: m.Set(0, 0, fl); m.Set(1, 1, fr); m.Set(2, 2, bl / 2); m.Set(3, 3, br / 2); break;
                case 6:
                case 8:
                    // The low-frequency input is spread over four rows at a quarter each, which
                    // adds up to lfe again, and the centre input goes half to each front row.
                    m.Row(0, {fl, 0.0f, c / 2, lfe / 4});
                    m.Row(1, {0.0f, fr, c / 2, lfe / 4});
                    m.Row(2, {0.0f, 0.0f, 0.0f, lfe / 4, bl});
                    m.Row(3, {0.0f, 0.0f, 0.0f, lfe / 4, 0.0f, br});
                    if (n == 8) {
                        // Quad has no side speakers, so a side input is shared equally between the
                        // front and back rows of its side.
                        m.Set(0, 6, sl / 2);
                        m.Set(1, 7, sr / 2);
                        m.Set(2, 6, sl / 2);
                        m.Set(3, 7, sr / 2);
                    }
                    break;
            }
            break;
        case SOUND_SPEAKERMODE_SURROUND:  // rows FL, FR, C, BL, BR
            switch (n) {
                case 1: m.Row(0, {fl}); m.Row(1, {fr}); m.Row(2, {c}); m.Row(3, {bl}); m.Row(4, {br}); break;
                case 2:
                    m.Row(0, {fl, 0.0f});
                    m.Row(1, {0.0f, fr});
                    m.Row(2, {c / 2, c / 2});
                    m.Row(3, {bl, 0.0f});
                    m.Row(4, {0.0f, br});
                    break;
                case 4:
                    m.Set(0, 0, fl);
                    m.Set(1, 1, fr);
                    m.Row(2, {c / 2, c / 2});
                    m.Set(3, 2, bl);
                    m.Set(4, 3, br);
                    break;
                case 6:
                case 8:  // the low-frequency input is not heard
                    m.Set(0, 0, fl);
                    m.Set(1, 1, fr);
                    m.Set(2, 2, c);
                    // Rows are packed without LFE while the input columns keep it, so BL goes from
                    // column 4 to row 3 and BR from column 5 to row 4.
                    m.Set(3, 4, bl);
                    m.Set(4, 5, br);
                    if (n == 8) {
                        m.Set(0, 6, sl / 2);
                        m.Set(1, 7, sr / 2);
                        m.Set(3, 6, sl / 2);
                        m.Set(4, 7, sr / 2);
                    }
                    break;
            }
            break;
        case SOUND_SPEAKERMODE_5POINT1:
        case SOUND_SPEAKERMODE_7POINT1: {
            bool seven = speakerMode == SOUND_SPEAKERMODE_7POINT1;
            // In row order for both modes, so levels[row] is the level of that row's speaker and
            // matching inputs form a diagonal.
            const float levels[8] = {fl, fr, c, lfe, bl, br, sl, sr};
            switch (n) {
                case 1:
                    for (int32_t row = 0; row < rows; ++row)
                        m.Set(row, 0, levels[row]);
                    break;
                case 2:
                    m.Row(0, {fl, 0.0f});
                    m.Row(1, {0.0f, fr});
                    m.Row(2, {c / 2, c / 2});
                    m.Row(3, {lfe / 2, lfe / 2});
                    m.Row(4, {bl, 0.0f});
                    m.Row(5, {0.0f, br});
                    if (seven) {
                        m.Row(6, {sl, 0.0f});
                        m.Row(7, {0.0f, sr});
                    }
                    break;
                case 4:
                    m.Set(0, 0, fl);
                    m.Set(1, 1, fr);
                    m.Row(2, {c / 2, c / 2});
                    m.Row(3, {lfe / 2, lfe / 2});
                    // Input columns 2 and 3 are BL and BR. When side rows exist, each back input
                    // is shared between the back and side speakers; otherwise the back row gets it
                    // in full.
                    if (seven) {
                        m.Set(4, 2, bl / 2);
                        m.Set(5, 3, br / 2);
                        m.Set(6, 2, sl / 2);
                        m.Set(7, 3, sr / 2);
                    } else {
                        m.Set(4, 2, bl);
                        m.Set(5, 3, br);
                    }
                    break;
                case 6:
                    for (int32_t i = 0; i < 6; ++i)
                        m.Set(i, i, levels[i]);
                    // Six inputs carry no side channels, so each side row is mixed from the front
                    // and back inputs of its side: SL from columns 0 and 4, SR from 1 and 5.
                    if (seven) {
                        m.Set(6, 0, sl / 2);
                        m.Set(6, 4, sl / 2);
                        m.Set(7, 1, sr / 2);
                        m.Set(7, 5, sr / 2);
                    }
                    break;
                case 8:
                    if (seven) {
                        for (int32_t i = 0; i < 8; ++i)
                            m.Set(i, i, levels[i]);
                    } else {
                        for (int32_t i = 0; i < 6; ++i)
                            m.Set(i, i, levels[i]);
                        // The reverse fold: 5.1 has no side rows, so the SL input goes half to FL
                        // (row 0) and half to BL (row 4), and SR likewise to rows 1 and 5.
                        m.Set(0, 6, sl / 2);
                        m.Set(4, 6, sl / 2);
                        m.Set(1, 7, sr / 2);
                        m.Set(5, 7, sr / 2);
                    }
                    break;
            }
            break;
        }
        case SOUND_SPEAKERMODE_MATRIX: {
            // These cases use squared levels, apart from lfe.
            float fl2 = fl * fl, fr2 = fr * fr, c2 = c * c, bl2 = bl * bl, br2 = br * br;
            switch (n) {
                case 1:
                    // The back levels enter row 0 negated and row 1 positive, so the two rows
                    // carry them in opposite phase: bl = 1 with the rest 0 gives -0.872 and 0.49.
                    m.Row(0, {fl2 + 0.707f * c2 - 0.872f * bl2 - 0.49f * br2});
                    m.Row(1, {fr2 + 0.707f * c2 + 0.49f * bl2 + 0.872f * br2});
                    break;
                case 2:
                    m.Row(0, {fl2 + 0.707f * c2 - 0.872f * bl2, 0.707f * c2 - 0.49f * br2});
                    m.Row(1, {0.707f * c2 + 0.49f * bl2, fr2 + 0.707f * c2 + 0.872f * br2});
                    break;
                case 4:
                    // With four or six inputs the back channels stay on their own side and keep
                    // their sign, unlike the one- and two-channel cases.
                    m.Row(0, {fl2, 0.0f, bl2 / 2, 0.0f});
                    m.Row(1, {0.0f, fr2, 0.0f, br2 / 2});
                    break;
                case 6:
                    m.Row(0, {fl2, 0.0f, c2 / 2, lfe / 2, bl2, 0.0f});
                    m.Row(1, {0.0f, fr2, c2 / 2, lfe / 2, 0.0f, br2});
                    break;
            }
            break;
        }
    }
    *columns = used;
    return SOUND_OK;
}
