/*
 * Compares SoundSpeakerMatrix with an expected matrix built independently from a table of text
 * formulas. For each combination of levels, speaker mode, source map and input count, the test
 * picks the rule that applies, evaluates the matching table cells in double precision and compares
 * element by element. Matrices are stored row by row, one row per output speaker, with the input
 * count as the row stride. A second test pins a few results as plain numbers, so that an error
 * shared by table and code would still show.
 */
#include "External/Src/Mixr/src/SoundSpeakerMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace SoundSpeakerMatrixTest_cpp {

namespace {

// The layouts, one text per output row: cells separated by ',', each a sum of terms
// "[coefficient*]NAME" or a number. Capital names are the levels; a and b the folded
// front levels sqrt(FL^2 + C^2/2 + BL^2/4) and sqrt(FR^2 + C^2/2 + BR^2/4); the small
// names fl, fr, c, bl, br the squared levels. Rows not given are zero.
struct Layout {
    int32_t mode;
    int32_t inputs;
    // The column count the call reports, which can differ from the inputs: mode 1 with two inputs
    // reports 1, although its row still holds two cells.
    int32_t columns;
    std::vector<const char*> rows;
};

// The table is built on the first call and lives until the program ends, so the pointers
// FindLayout returns into it stay valid.
const std::vector<Layout>& Layouts() {
    static const std::vector<Layout> layouts = {
        {1, 1, 1, {"a"}},
        {1, 2, 1, {"a,0"}},
        {1, 4, 4, {"FL,0,0.5*BL,0"}},
        {1, 6, 6, {"FL,FR,C,LFE,BL,BR"}},
        {1, 8, 8, {"FL,FR,C,LFE,BL,BR,SL,SR"}},
        {2, 1, 1, {"a", "b"}},
        {2, 2, 2, {"a,0", "0,b"}},
        {2, 4, 4, {"FL,0,0.5*BL,0", "0,FR,0,0.5*BR"}},
        {2, 6, 6, {"FL,0,0.5*C,0.5*LFE,0.5*BL,0", "0,FR,0.5*C,0.5*LFE,0,0.5*BR"}},
        {2, 8, 8, {"FL,0,0.5*C,0.5*LFE,0.5*BL,0,0.75*SL,0", "0,FR,0.5*C,0.5*LFE,0,0.5*BR,0,0.75*SR"}},
        {3, 1, 1, {"FL+C", "FR+C", "BL", "BR"}},
        {3, 2, 2, {"FL,0", "0,FR", "BL,0", "0,BR"}},
        {3, 4, 4, {"FL", "0,FR", "0,0,0.5*BL", "0,0,0,0.5*BR"}},
        {3, 6, 6, {"FL,0,0.5*C,0.25*LFE", "0,FR,0.5*C,0.25*LFE", "0,0,0,0.25*LFE,BL", "0,0,0,0.25*LFE,0,BR"}},
        {3, 8, 8,
         {"FL,0,0.5*C,0.25*LFE,0,0,0.5*SL", "0,FR,0.5*C,0.25*LFE,0,0,0,0.5*SR", "0,0,0,0.25*LFE,BL,0,0.5*SL",
          "0,0,0,0.25*LFE,0,BR,0,0.5*SR"}},
        {4, 1, 1, {"FL", "FR", "C", "BL", "BR"}},
        {4, 2, 2, {"FL,0", "0,FR", "0.5*C,0.5*C", "BL,0", "0,BR"}},
        {4, 4, 4, {"FL", "0,FR", "0.5*C,0.5*C", "0,0,BL", "0,0,0,BR"}},
        {4, 6, 6, {"FL", "0,FR", "0,0,C", "0,0,0,0,BL", "0,0,0,0,0,BR"}},
        {4, 8, 8, {"FL,0,0,0,0,0,0.5*SL", "0,FR,0,0,0,0,0,0.5*SR", "0,0,C", "0,0,0,0,BL,0,0.5*SL", "0,0,0,0,0,BR,0,0.5*SR"}},
        {5, 1, 1, {"FL", "FR", "C", "LFE", "BL", "BR"}},
        {5, 2, 2, {"FL,0", "0,FR", "0.5*C,0.5*C", "0.5*LFE,0.5*LFE", "BL,0", "0,BR"}},
        {5, 4, 4, {"FL", "0,FR", "0.5*C,0.5*C", "0.5*LFE,0.5*LFE", "0,0,BL", "0,0,0,BR"}},
        {5, 6, 6, {"FL", "0,FR", "0,0,C", "0,0,0,LFE", "0,0,0,0,BL", "0,0,0,0,0,BR"}},
        {5, 8, 8,
         {"FL,0,0,0,0,0,0.5*SL", "0,FR,0,0,0,0,0,0.5*SR", "0,0,C", "0,0,0,LFE", "0,0,0,0,BL,0,0.5*SL",
          "0,0,0,0,0,BR,0,0.5*SR"}},
        {6, 1, 1, {"FL", "FR", "C", "LFE", "BL", "BR", "SL", "SR"}},
        {6, 2, 2, {"FL,0", "0,FR", "0.5*C,0.5*C", "0.5*LFE,0.5*LFE", "BL,0", "0,BR", "SL,0", "0,SR"}},
        {6, 4, 4,
         {"FL", "0,FR", "0.5*C,0.5*C", "0.5*LFE,0.5*LFE", "0,0,0.5*BL", "0,0,0,0.5*BR", "0,0,0.5*SL", "0,0,0,0.5*SR"}},
        {6, 6, 6,
         {"FL", "0,FR", "0,0,C", "0,0,0,LFE", "0,0,0,0,BL", "0,0,0,0,0,BR", "0.5*SL,0,0,0,0.5*SL",
          "0,0.5*SR,0,0,0,0.5*SR"}},
        {6, 8, 8,
         {"FL", "0,FR", "0,0,C", "0,0,0,LFE", "0,0,0,0,BL", "0,0,0,0,0,BR", "0,0,0,0,0,0,SL", "0,0,0,0,0,0,0,SR"}},
        {7, 1, 1, {"fl+0.707*c-0.872*bl-0.49*br", "fr+0.707*c+0.49*bl+0.872*br"}},
        {7, 2, 2, {"fl+0.707*c-0.872*bl,0.707*c-0.49*br", "0.707*c+0.49*bl,fr+0.707*c+0.872*br"}},
        {7, 4, 4, {"fl,0,0.5*bl,0", "0,fr,0,0.5*br"}},
        {7, 6, 6, {"fl,0,0.5*c,0.5*LFE,bl,0", "0,fr,0.5*c,0.5*LFE,0,br"}},
    };
    return layouts;
}

// One cell's value in double precision.
double Cell(const std::string& text, const std::map<std::string, double>& names) {
    double sum = 0;
    size_t i = 0;
    while (i < text.size()) {
        double sign = 1;
        if (text[i] == '+' || text[i] == '-') {
            sign = text[i] == '-' ? -1 : 1;
            ++i;
        }
        // The search starts behind the term's own sign. If it started on the sign, the term would
        // be empty and i would not move on.
        size_t end = text.find_first_of("+-", i);
        std::string term = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? text.size() : end;
        double value = 1;
        size_t star = term.find('*');
        if (star != std::string::npos) {
            value = std::strtod(term.substr(0, star).c_str(), nullptr);
            term = term.substr(star + 1);
        }
        auto named = names.find(term);
        // A term that is not in the map is read as a number, which is how the plain "0" cells
        // work. A misspelt name would therefore also count as 0.
        value *= named != names.end() ? named->second : std::strtod(term.c_str(), nullptr);
        sum += sign * value;
    }
    return sum;
}

// Returns null when the table has no entry for the pair, such as mode 2 with 3 inputs. The caller
// then expects zero columns and an untouched matrix.
const Layout* FindLayout(int32_t mode, int32_t inputs) {
    for (const Layout& layout : Layouts()) {
        if (layout.mode == mode && layout.inputs == inputs)
            return &layout;
    }
    return nullptr;
}

// Output rows for each mode, indexed by the mode itself: mode 4 has 5 rows and mode 7 has 2. The
// last valid index is 7, so callers must check the mode first.
constexpr int32_t ROWS[] = {0, 1, 2, 4, 5, 6, 8, 2};

}  // namespace

TEST(SoundSpeakerMatrix, EveryModeAndChannelCountMatchesTheLayouts) {
    // The fixed seed gives the same random levels on each run of a build, so a failure can be
    // repeated.
    std::mt19937 random(12);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    std::vector<std::vector<float>> levelSets = {{1, 1, 1, 1, 1, 1, 1, 1}, {0.3f, 0.9f, 0.4f, 0.2f, 1, 0.6f, 0.4f, 0.8f}};
    for (int i = 0; i < 4; ++i) {
        std::vector<float> set(8);
        for (float& v : set)
            v = level(random);
        levelSets.push_back(set);
    }
    for (const std::vector<float>& lv : levelSets) {
        // These locals are the plain levels. The small names in the map below are their squares,
        // so fl in a table cell is not the same value as the variable fl.
        double fl = lv[0], fr = lv[1], c = lv[2], lfe = lv[3], bl = lv[4], br = lv[5], sl = lv[6], sr = lv[7];
        std::map<std::string, double> names = {
            {"FL", fl}, {"FR", fr}, {"C", c}, {"LFE", lfe}, {"BL", bl}, {"BR", br}, {"SL", sl}, {"SR", sr},
            {"a", std::sqrt(fl * fl + c * c / 2 + bl * bl / 4)}, {"b", std::sqrt(fr * fr + c * c / 2 + br * br / 4)},
            {"fl", fl * fl}, {"fr", fr * fr}, {"c", c * c}, {"bl", bl * bl}, {"br", br * br}};
        // Modes 0 and 8 lie just outside the range that has rows. For them the call must still
        // return SOUND_OK, but with zero columns.
        for (int32_t mode = 0; mode <= 8; ++mode) {
            for (int32_t map = 0; map <= 2; ++map) {
                for (int32_t inputs = 0; inputs <= 10; ++inputs) {
                    // Room for the largest case, 8 rows by 10 inputs. No expected cell can be -7,
                    // so an element that still holds it was not written.
                    std::vector<float> matrix(8 * 10, -7.0f);
                    int32_t columns = -1;
                    EXPECT_EQ(SoundSpeakerMatrix(lv[0], lv[1], lv[2], lv[3], lv[4], lv[5], lv[6], lv[7], mode, inputs,
                                                 map, matrix.data(), &columns),
                              SOUND_OK);
                    int32_t rows = mode >= 1 && mode <= 7 ? ROWS[mode] : 0;
                    // The expected matrix, or none.
                    std::vector<double> want;
                    int32_t wantColumns = 0;
                    // Map 1 puts the centre level alone into the matrix. This is tested before the
                    // input count, so that 9 or 10 inputs with map 1 still come here. Mode 1
                    // ignores the map and goes on to the table.
                    if (rows && inputs > 0 && mode != 1 && map == 1) {
                        want.assign(rows * inputs, 0.0);
                        for (int32_t col = 0; col < inputs; ++col) {
                            if (mode >= 4 && mode <= 6) {
                                // Modes 4 to 6 have a centre speaker in row 2. With 2 inputs the
                                // cells are 4 and 5, and all others stay zero.
                                want[2 * inputs + col] = c;
                            } else {
                                // Without a centre row the level is shared by the first two rows
                                // at 0.707 each.
                                want[col] = 0.707 * c;
                                want[inputs + col] = 0.707 * c;
                            }
                        }
                        wantColumns = inputs;
                    } else if (rows && inputs > 0 && mode != 1 && (map == 2 || inputs > 8)) {
                        // Even inputs go to row 0 and odd ones to row 1. With 3 inputs that fills
                        // cells 0, 4 and 2: the left level in 0 and 2, the right level in 4.
                        want.assign(rows * inputs, 0.0);
                        for (int32_t col = 0; col < inputs; ++col)
                            want[(col & 1) * inputs + col] = (col & 1) ? fr : fl;
                        wantColumns = inputs;
                    } else if (const Layout* layout = rows ? FindLayout(mode, inputs) : nullptr) {
                        want.assign(rows * inputs, 0.0);
                        for (size_t row = 0; row < layout->rows.size(); ++row) {
                            std::string text = layout->rows[row];
                            size_t col = 0, start = 0;
                            for (;;) {
                                size_t comma = text.find(',', start);
                                // Cells are placed with the input count as stride, not with the
                                // layout's column count. For the last cell comma is npos, and
                                // substr cuts the oversized length at the end of the text.
                                want[row * inputs + col] = Cell(text.substr(start, comma - start), names);
                                if (comma == std::string::npos)
                                    break;
                                start = comma + 1;
                                ++col;
                            }
                        }
                        wantColumns = layout->columns;
                    }
                    std::string what = "mode " + std::to_string(mode) + " map " + std::to_string(map) + " inputs " +
                                       std::to_string(inputs);
                    ASSERT_EQ(columns, wantColumns) << what;
                    // Where no matrix is expected, want is empty and the whole buffer has to keep
                    // its marker value.
                    for (size_t i = 0; i < matrix.size(); ++i) {
                        if (i < want.size())
                            ASSERT_NEAR(matrix[i], want[i], 1e-6) << what << " element " << i;
                        else
                            ASSERT_EQ(matrix[i], -7.0f) << what << " wrote past its matrix at " << i;
                    }
                }
            }
        }
    }
}

TEST(SoundSpeakerMatrix, Examples) {
    float m[64];
    int32_t columns = 0;
    SoundSpeakerMatrix(1, 1, 1, 1, 1, 1, 1, 1, SOUND_SPEAKERMODE_STEREO, 1, 0, m, &columns);
    EXPECT_EQ(columns, 1);
    // Mono input at full levels uses the folded level: sqrt(1 + 1/2 + 1/4) = sqrt(1.75).
    EXPECT_FLOAT_EQ(m[0], std::sqrt(1.75f));
    EXPECT_FLOAT_EQ(m[1], std::sqrt(1.75f));

    SoundSpeakerMatrix(1, 1, 1, 1, 1, 1, 1, 1, SOUND_SPEAKERMODE_5POINT1, 6, 0, m, &columns);
    EXPECT_EQ(columns, 6);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(m[r * 6 + c], r == c ? 1.0f : 0.0f);

    SoundSpeakerMatrix(1, 1, 1, 1, 1, 1, 0.4f, 0.8f, SOUND_SPEAKERMODE_7POINT1, 6, 0, m, &columns);
    // The side rows are split over a front and a back input at half level each: 0.5 * 0.4 = 0.2 in
    // row 6 and 0.5 * 0.8 = 0.4 in row 7.
    EXPECT_FLOAT_EQ(m[6 * 6 + 0], 0.2f);
    EXPECT_FLOAT_EQ(m[6 * 6 + 4], 0.2f);
    EXPECT_FLOAT_EQ(m[7 * 6 + 1], 0.4f);
    EXPECT_FLOAT_EQ(m[7 * 6 + 5], 0.4f);

    for (int32_t mode : {SOUND_SPEAKERMODE_MATRIX, SOUND_SPEAKERMODE_RAW}) {
        // Both values are set again on each pass, so that the zero columns and the untouched cell
        // are proved for each mode separately.
        m[0] = 5.0f;
        columns = 9;
        SoundSpeakerMatrix(1, 1, 1, 1, 1, 1, 1, 1, mode, mode ? 8 : 2, 0, m, &columns);
        EXPECT_EQ(columns, 0);
        EXPECT_EQ(m[0], 5.0f);
    }
}

}  // namespace SoundSpeakerMatrixTest_cpp
