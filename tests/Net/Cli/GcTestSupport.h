// What the game-client layer's tests share: a temporary home whose settings carry the
// test key block and a name-service domain, a default archive, a quiet event context
// that runs only the passes a test asks for, a recorder of every Gc event, and the
// loopback test server in its authentication mode with a scripted account. The harness is
// a class of its own so that fixtures of other kinds (the interface's dialogs) can hold it
// too; GcTest is the harness as a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Support/TempHome.h"
#include "Support/TestServer.h"

struct GcEvent {
    uint32_t msgId;
    uint32_t target;
    std::vector<uint8_t> data;
    template <class T>
    T As() const {
        T value{};
        EXPECT_EQ(data.size(), sizeof(T)) << "event " << msgId;
        memcpy(&value, data.data(), std::min(data.size(), sizeof(T)));
        return value;
    }
};

class CGcLoopback {
protected:
    void SetUpLoopback();
    void TearDownLoopback();

    // Starts the authentication service with script lines; Port() of the result.
    const CServer& Serve(const std::vector<std::string>& script);
    // Creates the Gc event context; its first pass runs start there.
    void Start(const std::function<void()>& start, const char16_t* recordFile = nullptr);
    // Runs fn inside a pass of the context.
    void Run(const std::function<void()>& fn);
    // Queues fn to run in the next pass, behind the events queued so far.
    void Queue(const std::function<void()>& fn);
    // One pass of the context and the timers.
    void Pass();
    // Moves the tick clock (and so the context clock at the next pass) by ms.
    void Advance(uint32_t ms);
    // Passes until cond holds (10 s of real time at most).
    bool Passes(const std::function<bool()>& cond);
    // The same with the tick clock held: for what only a real thread finishes (a close the
    // connection thread reports), so that the time the test reads does not depend on how
    // many passes that thread needs.
    bool PassesHeld(const std::function<bool()>& cond);
    // Starts the layer on port (switches set before) inside the context.
    void Initialize(uint32_t port);
    // Serves script, names the server by the `authsrv` switch and starts the layer.
    void ServeAuth(const std::vector<std::string>& script);
    // Hands every Gc event, as the context applies it, to sink as well (null: none).
    void Forward(void (*sink)(const GcEvent& event));
    // Shuts the layer down and ends the context.
    void Stop();
    // Stop, and forget the events recorded: the next case starts afresh.
    void Reset();
    // Events of msgId recorded so far.
    std::vector<GcEvent> Events(uint32_t msgId) const;
    bool Has(uint32_t msgId) const { return !Events(msgId).empty(); }
    // The server's log of client messages: id, 0, first and second u32 field.
    std::vector<std::array<uint32_t, 4>> Sent() const;
    // The archive's stream as bytes ("" when absent).
    std::string Stored(uint32_t fileId, uint8_t stream) const;
    void Store(uint32_t fileId, uint8_t stream, const std::string& data);
    // Serves the account "Alpha" with a game server playing gameScript, starts the layer,
    // runs start in the context and signs in (the sign-in may still be on its way).
    void ServeScriptedGame(const std::string& gameScript, const std::function<void()>& start);
    // Then plays "Alpha" and joins the game server it names.
    void PlayAndJoinGame();
    // How often the game server logged exactly this line.
    size_t GameLogCount(const std::string& line) const;
    // The context's map is loaded with this rectangle and map id.
    void ExpectLoadedMap(const float rect[4], uint32_t mapId);

    CTempHome home_;
    HArchive archive_ = nullptr;
    std::unique_ptr<CServer> server_;
    bool live_ = false;
    bool initialized_ = false;

private:
    // One pass of the context and the timers at the clock as it stands.
    void PassHeld();
};

class GcTest : public ::testing::Test, public CGcLoopback {
protected:
    using CGcLoopback::Run;  // not the test's own
    void SetUp() override { SetUpLoopback(); }
    void TearDown() override { TearDownLoopback(); }
};

// A sign-in with a fixed portal user id and token.
void GcTestSignIn(const char16_t* characterName);
