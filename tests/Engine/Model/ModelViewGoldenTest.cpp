// The model viewer on the real device: a writer-made textured model of three nodes, half
// way through its bending sequence, with a child linked at its top attachment point, alone
// and beside a second model of the file drawn as its impostor picture; a composite of three
// writer-made parts welded at their seams on one bending skeleton; a player composite of
// writer-made parts with a dyed item and a linked weapon; agent views of writer-made models
// standing from 4600 to 5100 units before a camera that backs away, the far ones faded by
// distance and the farthest gone; a writer-made map seen from above its water, with the sky
// and two tinted ground overlays; a writer-made model swinging with a textured weapon streak
// and a projectile half way along its arc over a wall of a writer-made map; the gadgets script's
// opened chest, its falling and landed item and a mannequin beside a character; the walk
// script's player composite in its walk cycle, alone and on the written scene with its shadow,
// and seen there through the game camera that follows it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CompositeWriter/CpsSampleWriter.h"
#include "Support/Golden.h"
#include "Support/TempFolder.h"

#include <stb/stb_image.h>

extern char** environ;

namespace ModelViewGoldenTest_cpp {

namespace {

// Runs the viewer with its own settings and data folders below the temporary folder, its
// error output in a file that is passed on to ours; true when it exits with 0.
bool RunViewer(const CTempFolder& temp, std::vector<std::string> args) {
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + temp.SysSub("config"), "XDG_DATA_HOME=" + temp.SysSub("data"),
                                    "ALSOFT_DRIVERS=null"};
    // Without LeakSanitizer's exit-time check: at the exit of the viewer, a process that
    // loaded the Mesa driver, the checker's own thread tracer has now and then crashed under
    // parallel test runs ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal
    // error") before reaching any verdict, failing a run that had drawn its picture. The
    // engine code the viewer drives keeps its leak check in the Engine tests' own processes;
    // the address and undefined-behaviour checks stay on here.
    std::string asan = "ASAN_OPTIONS=";
    for (char** e = environ; *e; ++e) {
        if (!std::strncmp(*e, "ASAN_OPTIONS=", 13))
            asan = std::string(*e) + ":";
        else if (std::strncmp(*e, "XDG_", 4) && std::strncmp(*e, "ALSOFT_DRIVERS=", 15))
            env.emplace_back(*e);
    }
    env.push_back(asan + "detect_leaks=0");
#ifdef KS_VIEW
    args.insert(args.begin(), KS_VIEW);
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string errPath = temp.SysSub("viewer-stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, KS_VIEW, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned)
        return false;
    int status = 0;
    const bool ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream err(errPath);
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    std::fputs(text.c_str(), stderr);
    return ok;
#else
    (void)temp;
    return false;
#endif
}

// The shot as text art.
GoldenArt ReadShot(const std::string& shot) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(shot.c_str(), &width, &height, &channels, 3);
    if (!pixels)
        return {};
    GoldenArt picture = GoldenArtOf(pixels, uint32_t(width), uint32_t(height), 3);
    stbi_image_free(pixels);
    return picture;
}

// Runs the viewer with the arguments and a shot of its last frame, and compares the shot
// with the golden of that name (KS_REGEN_GOLDEN=1 writes the golden instead), allowing maxOff
// cells more than one grey step off.
void ExpectShotMatches(const CTempFolder& temp, std::vector<std::string> args, const char* golden,
                       uint32_t maxOff = 200) {
    const std::string shot = temp.SysSub("shot.png");
    args.insert(args.end(), {"--shot", shot});
    ASSERT_TRUE(RunViewer(temp, args));
    const GoldenArt picture = ReadShot(shot);
    ASSERT_FALSE(picture.empty());
    GoldenCheck(golden, picture, maxOff);
}

// Every golden needs the viewer and a display.
class ModelViewGolden : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef KS_VIEW
        GTEST_SKIP() << "no viewer in this build";
#endif
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
    }
    CTempFolder temp;
};

TEST_F(ModelViewGolden, TheViewerShowsABendingModelWithALinkedChild) {
    ExpectShotMatches(temp, {"--write-model", temp.SysSub("body.mdl"), "--sequence", "1", "--time", "0.5", "--frames", "2"},
                      "Engine/Model/ModelView");
}

// Two models of one file: the near one drawn as itself, the far one beyond its impostor
// distance as its picture, upright, faded in over the model.
TEST_F(ModelViewGolden, TheViewerShowsTheFarModelAsItsImpostorPicture) {
    ExpectShotMatches(temp,
                      {"--write-model", temp.SysSub("body.mdl"), "--sequence", "1", "--time", "0.5", "--frames", "4",
                       "--impostors"},
                      "Engine/Model/ModelImpostor");
}

TEST_F(ModelViewGolden, TheViewerShowsThreePartsWeldedOnOneSkeleton) {
    ExpectShotMatches(temp, {"--write-composite", temp.Sys(), "--sequence", "1", "--time", "0.5", "--frames", "2"},
                      "Engine/Model/ModelComposite");
}

// The composite writer's sample character (profession 1, race 0) in its idle pose, wearing
// the chest item dyed through its mask on its blit texture and a weapon linked at link 0.
TEST_F(ModelViewGolden, TheViewerShowsAPlayerCompositeWithADyedItemAndALinkedWeapon) {
    ExpectShotMatches(temp,
                      {"--player", "0x100000", "--archive", temp.SysSub("content.dat"), "--items", "11,0x1100",
                       "--frames", "2"},
                      "Engine/Model/PlayerComposite");
}

// The same character with skin and hair colours and a guild tabard, its blit textures shown
// flat as the device holds them: the skin texture tinted where the body parts go, the face,
// hair and the chest item dyed through its mask, and the tabard's background, striped
// pattern and ring emblem in the guild's colours.
TEST_F(ModelViewGolden, TheViewerShowsAPlayersBlitTexturesWithSkinHairDyeAndAGuildTabard) {
    ExpectShotMatches(temp,
                      {"--player", "0x100860", "--archive", temp.SysSub("content.dat"), "--items", "11", "--blits",
                       "--frames", "2"},
                      "Engine/Model/PlayerBlits");
}

TEST_F(ModelViewGolden, TheViewerFadesAgentViewsWithTheCameraDistance) {
    ExpectShotMatches(temp,
                      {"--write-sample", temp.SysSub("sample.map"), "--write-model", temp.SysSub("body.mdl"), "--views",
                       "5", "--frames", "3"},
                      "Engine/Model/AgentViews");
}

// The terrain is built over the first frames within each frame's work allowance, so the
// picture is taken once every chunk is in.
TEST_F(ModelViewGolden, TheViewerShowsAWrittenMapWithGroundSkyWaterAndTintedOverlays) {
    ExpectShotMatches(temp, {"--write-scene", temp.SysSub("scene.map"), "--frames", "30"}, "Engine/Model/MapScene");
}

// A 4 × 4-chunk map of hills in three tile textures with a block of shadow, taken once the
// terrain's work queues are dry; then again after the camera moved one chunk east and the
// terrain caught up (the shadow and the tiles slide west, the new column comes in whole).
TEST_F(ModelViewGolden, TheViewerShowsWrittenTerrainOnceItsWorkIsDoneAndAfterAOneChunkMove) {
    struct Case {
        bool move;
        const char* file;
    };
    for (const Case& c : {Case{false, "Engine/Model/Terrain"},
                          Case{true, "Engine/Model/TerrainMoved"}}) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {"--write-terrain", temp.SysSub("terrain.map"), "--frames", "200"};
        if (c.move)
            args.push_back("--move-chunk");
        ExpectShotMatches(temp, args, c.file);
    }
}

// Once the wall map's ground is in, the model swings on fixed steps, its top segment trailing
// the streak class's texture in a fading fan; a projectile fired 0.45 s later is shot half way
// through its flight, above the wall that raised its arc. The shot is drawn the same run to run, so
// the tolerance is tight: without the streak some 60 cells differ.
TEST_F(ModelViewGolden, TheViewerShowsASwingTrailingAStreakAndAProjectileArcingOverAWall) {
    ExpectShotMatches(temp, {"--effects", temp.Sys(), "--frames", "200"}, "Engine/Model/Effects", 20);
}

// A walker at full shadow quality on the written map renders its silhouette from the sun
// into a shadow texture every frame; the ground shows it as a grey shadow cast away from
// the sun beside the walker.
TEST_F(ModelViewGolden, TheViewerDrawsAWalkerWhoseSilhouetteIsRenderedIntoItsShadowTexture) {
    ExpectShotMatches(temp,
                      {"--write-scene", temp.SysSub("scene.map"), "--write-model", temp.SysSub("body.mdl"), "--archive",
                       temp.SysSub("content.dat"), "--shadows", "--frames", "30"},
                      "Engine/Model/Shadow");
}

// The gadgets script played over the game loopback into the real agent, gadget, item and
// character modules: the chest has opened (its lid stands up at its back); at frame 16 the
// item it let go is high in its fall to the chest's right, at frame 30 it lies on the ground
// under its marker; beyond, the mannequin stands 2.5 times the height of the character beside it.
TEST_F(ModelViewGolden, TheGadgetsScriptOpensAChestWhoseItemFallsOutUnderItsMarkerBesideALargeMannequin) {
    struct Case {
        const char* frames;
        const char* file;
    };
    for (const Case& c : {Case{"16", "Engine/Model/GadgetsFalling"},
                          Case{"30", "Engine/Model/Gadgets"}}) {
        SCOPED_TRACE(c.file);
        ExpectShotMatches(temp, {"--script", "gadgets", "--archive", temp.SysSub("content.dat"), "--frames", c.frames},
                          c.file);
    }
}

// The target script over the game loopback: two players' characters on the written flat
// ground, the left one selected (its dashed circle), the right one the manual target (its
// double circle), and the ground cursor between them, all through the agent views' own
// selection code.
TEST_F(ModelViewGolden, TheTargetScriptShowsTheSelectionAndTargetCirclesAndTheGroundCursor) {
    ExpectShotMatches(temp, {"--script", "target", "--archive", temp.SysSub("content.dat"), "--ground", "--frames", "25"},
                      "Engine/Model/Target", 20);
    // The grey golden cannot tell colours: the left character is of the player's team (green),
    // the right one of another team (red), in their circles and health bars.
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(temp.SysSub("shot.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    uint32_t red[2] = {}, green[2] = {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const stbi_uc* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 3;
            const int half = x < width / 2 ? 0 : 1;
            red[half] += p[0] > 120 && p[0] > 2 * p[1] && p[0] > 2 * p[2];
            green[half] += p[1] > 120 && p[1] > 2 * p[0] && p[1] > 2 * p[2];
        }
    stbi_image_free(pixels);
    EXPECT_GT(green[0], 20u);
    EXPECT_GT(red[1], 20u);
    EXPECT_EQ(red[0], 0u);
    EXPECT_EQ(green[1], 0u);
}

// The script's input is refused where a click could not be made: a bad line before anything
// runs, and an agent without a view when its time comes; the viewer names it and fails.
TEST_F(ModelViewGolden, TheScriptsInputRefusesABadLineAndAnAgentWithoutAView) {
    const std::string characters = "at 0\nwords 88 1 40 0x100000 0 0 0\n"
                                   "msg 32 40 0x30000001 1 0 90.0 0.0 0 1.0 0.0 1 200.0 0.5 20.0 0 10.0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    struct Case {
        const char* input;
        const char* error;
    };
    const Case cases[] = {
        {"at 0.1\ncall select forty\n", "line 5: call word forty is not a number"},
        {"at 0.1\ncall cursor 10.0\n", "no call cursor of 1 words"},
        {"at 0.1\ncall cursor 10.0 nan\n", "cursor needs X Y"},
        {"at 0.1\ncall target 41\n", "target 41: the agent has no view"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string script = temp.SysSub("script");
        std::ofstream(script) << characters << c.input;
        EXPECT_FALSE(RunViewer(temp, {"--script", script, "--archive", temp.SysSub("content.dat"), "--frames", "6"}));
        std::ifstream err(temp.SysSub("viewer-stderr.txt"));
        const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(c.error), std::string::npos) << text;
    }
}

// The walk script over the loopback: the player's composite, made by message 32 with the
// appearance of message 88, walks east from 0.5 s at 100 units a second. At 1.0 s and at
// 2.5 s its walk cycle is half a cycle apart: the body leans one way, then the other.
TEST_F(ModelViewGolden, TheWalkScriptShowsThePlayersCompositeInItsWalkCycle) {
    struct Case {
        const char* frames;
        const char* file;
    };
    for (const Case& c : {Case{"31", "Engine/Model/Walk1s"},
                          Case{"76", "Engine/Model/Walk2500ms"}}) {
        SCOPED_TRACE(c.file);
        ExpectShotMatches(temp, {"--script", "walk", "--archive", temp.SysSub("content.dat"), "--frames", c.frames},
                          c.file);
    }
}

// The same walk on the written scene at full shadow quality: the walker's silhouette is
// rendered from the sun and lies on the ground beside it.
TEST_F(ModelViewGolden, TheWalkOnTheWrittenSceneCastsTheWalkersSilhouette) {
    ExpectShotMatches(temp,
                      {"--script", "walk", "--archive", temp.SysSub("content.dat"), "--write-scene",
                       temp.SysSub("scene.map"), "--frames", "76"},
                      "Engine/Model/WalkScene");
}

// The same walk seen through the game camera following the walker, ticked a fixed 1/30 s a
// frame and projected as the game view does: after 2.5 s it stands behind and above the
// walker, who has walked east since 0.5 s, and looks down on its back and the ground ahead,
// kept above the scene's ground.
TEST_F(ModelViewGolden, TheFollowCameraSeesTheWalkerFromBehind) {
    ExpectShotMatches(temp,
                      {"--script", "walk", "--archive", temp.SysSub("content.dat"), "--write-scene",
                       temp.SysSub("scene.map"), "--frames", "76", "--follow", "40"},
                      "Ui/GmCamFollow");
}

// Through the whole script (server records, agent, character client, the walker's view and
// its animation), the own walker's footstep triggers fire at its walk's events 2 and 6: the
// print each one lays appears on the frame where the event falls, a step every half cycle
// from the walk's start at 0.5 s, and no print at any other frame.
TEST_F(ModelViewGolden, TheScriptedWalkersFootstepsFallAtItsWalksEvents) {
    constexpr int kFrames = 100;
    constexpr double kWalkStart = 0.5, kCycle = 1.0, kFrameTime = 1.0 / 30.0;
    const std::string trace = temp.SysSub("prints.txt");
    ASSERT_TRUE(RunViewer(temp, {"--script", "walk", "--archive", temp.SysSub("content.dat"), "--write-scene",
                                 temp.SysSub("scene.map"), "--frames", std::to_string(kFrames), "--prints", trace}));
    std::vector<int> expected;
    for (int step = 0;; ++step) {
        const double at = kWalkStart + kCycle * (step / 2) + CPS_SAMPLE_STEP_TIMES[step % 2];
        if (at / kFrameTime > kFrames - 1)
            break;
        expected.push_back(int(std::ceil(at / kFrameTime)));
    }
    ASSERT_GE(expected.size(), 4u);
    std::ifstream in(trace);
    ASSERT_TRUE(in);
    std::vector<int> frames;
    std::string frameWord, printsWord;
    int frame = 0, prints = 0;
    while (in >> frameWord >> frame >> printsWord >> prints) {
        EXPECT_EQ(prints, int(frames.size()) + 1) << "one print per step, frame " << frame;
        frames.push_back(frame);
    }
    ASSERT_EQ(frames.size(), expected.size()) << "prints at frames " << ::testing::PrintToString(frames);
    // The client's clock may run a frame ahead of the server's.
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_NEAR(frames[i], expected[i], 1) << "step " << i;
}

}  // namespace

}  // namespace ModelViewGoldenTest_cpp
