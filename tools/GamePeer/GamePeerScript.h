// A timed script of the server's messages for players that step a clock of their own (the
// viewer's script mode): the test game server's message steps, each at a script time.
//   # comment            ignored, as are blank lines
//   at SECONDS           the steps below play once the clock reached SECONDS (never earlier
//                        than the steps above)
//   msg ID               catalogue message ID with generated values
//   msg ID V...          the same with the values given, one per 32-bit word (integers, or
//                        floats with a point)
//   words ID W...        message ID at its full size (text and byte areas too), zero but
//                        for its first fields, one 32-bit word W each
//   call NAME V...       a step of the player's own that no server message carries (the
//                        viewer's, for one), handed to the player's call handler with its
//                        values as words (as msg takes them)
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

struct GamePeerTimedRecord {
    double at = 0;
    std::vector<uint8_t> record;  // the id, then the fields as the catalogue lays them out; empty for a call
    std::string call;             // a call's name
    std::vector<uint32_t> words;  // a call's words
};

// Reads the script from in; false with "line N: what" in *error at the first bad line.
bool GamePeerReadTimedScript(std::istream& in, std::vector<GamePeerTimedRecord>* records, std::string* error);

// Plays a timed script against a clock the caller steps.
class GamePeerScriptPlayer {
public:
    explicit GamePeerScriptPlayer(std::vector<GamePeerTimedRecord> records) : m_records(std::move(records)) {}
    // Hands send every record due by clock not handed yet, in script order, and call every
    // call step among them (a player without a call handler skips them); the count.
    template <class Send, class Call>
    uint32_t PlayUntil(double clock, Send&& send, Call&& call) {
        uint32_t played = 0;
        // The clock is a sum of fixed steps: a step landing a rounding short of a time counts.
        for (; m_next < m_records.size() && m_records[m_next].at <= clock + 1e-6; ++m_next, ++played) {
            const GamePeerTimedRecord& step = m_records[m_next];
            if (step.call.empty())
                send(step.record);
            else
                call(step.call, step.words);
        }
        return played;
    }
    template <class Send>
    uint32_t PlayUntil(double clock, Send&& send) {
        return PlayUntil(clock, send, SkipCall);
    }
    // Steps to the next frame of a fixed 1/30 s (the first is frame 0, at 0 s): the server's
    // clock message (30) with the frame's whole milliseconds, which add up to exact seconds,
    // then the records now due. The milliseconds, for the client's agent clock.
    template <class Send, class Call>
    uint32_t Step(Send&& send, Call&& call) {
        const int64_t frame = ++m_frame;
        const uint32_t ms = frame ? uint32_t(frame * 1000 / 30 - (frame - 1) * 1000 / 30) : 0;
        if (ms) {
            const uint8_t time[8] = {30, 0, 0, 0, uint8_t(ms), 0, 0, 0};
            send(std::vector<uint8_t>(time, time + 8));
        }
        PlayUntil(double(frame) / 30.0, send, call);
        return ms;
    }
    template <class Send>
    uint32_t Step(Send&& send) {
        return Step(send, SkipCall);
    }
    int64_t Frame() const { return m_frame; }
    bool Done() const { return m_next == m_records.size(); }

private:
    static void SkipCall(const std::string&, const std::vector<uint32_t>&) {}
    std::vector<GamePeerTimedRecord> m_records;
    size_t m_next = 0;
    int64_t m_frame = -1;
};
