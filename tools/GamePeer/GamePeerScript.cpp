/*
 * Turns script text into a list of timed records in one pass, one step a line. The running time
 * set by "at" is stamped on the steps after it, so the list comes out in time order, which
 * GamePeerScriptPlayer relies on when it walks from front to back. Message steps become finished
 * records here, so an unknown id or a wrong number of values fails while reading, not during play.
 */
#include "GamePeer/GamePeerScript.h"

#include <cmath>
#include <cstdlib>
#include <istream>
#include <sstream>

#include "GamePeer/GamePeer.h"

bool GamePeerReadTimedScript(std::istream& in, std::vector<GamePeerTimedRecord>* records, std::string* error) {
    double at = 0;
    uint32_t number = 0;
    // Records read before the bad line stay in the caller's list.
    auto bad = [&](const std::string& what) {
        *error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::istringstream step(line);
        std::string what;
        if (!(step >> what) || what[0] == '#')
            continue;
        if (what == "at") {
            double seconds = -1;
            // Equal times pass. The finite check matters because NaN would slip through the
            // comparison.
            if (!(step >> seconds) || !std::isfinite(seconds) || seconds < at)
                return bad("a time not before the last");
            at = seconds;
        } else if (what == "msg" || what == "words") {
            uint32_t id = 0;
            if (!(step >> id))
                return bad("a message without an id");
            const MsgSendDef* def = GamePeerFindDef(false, id);
            if (!def)
                return bad("no message " + std::to_string(id) + " from the server");
            // Skipping blanks exposes the end of the line: "msg 30" gets generated values, "msg 30
            // 5" the given one.
            step >> std::ws;
            std::vector<uint8_t> record = what == "words" ? GamePeerFullRecord(*def, step)
                                          : step.eof()    ? GamePeerFillRecord(*def, id)
                                                          : GamePeerWordRecord(*def, step);
            if (record.empty())
                return bad("message " + std::to_string(id) + " needs one value per word");
            // The empty call name makes the player send this record.
            records->push_back({at, std::move(record), {}, {}});
        } else if (what == "call") {
            GamePeerTimedRecord call{at, {}, {}, {}};
            if (!(step >> call.call))
                return bad("a call without a name");
            for (std::string word; step >> word;) {
                // A word that is no number would reach the call as 0, a value it never meant.
                char* end = nullptr;
                std::strtod(word.c_str(), &end);
                char* endInteger = nullptr;
                std::strtoll(word.c_str(), &endInteger, 0);
                // One parse reaching the word's end is enough.
                if (*end && *endInteger)
                    return bad("call word " + word + " is not a number");
                call.words.push_back(GamePeerWord(word));
            }
            records->push_back(std::move(call));
        } else {
            return bad("unknown step " + what);
        }
    }
    return true;
}
