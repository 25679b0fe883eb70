// The character client's answers to the agent views' questions (the player's own agent, an
// agent's relation, markers, what the character views need of the roster, the items, the
// party and the map). ChCliAvQueriesInstall.cpp installs them at start-up; a test program
// that links the character client piecemeal takes the table from here.
#pragma once

struct AvCharQueries;

// The character client's table of answers (lives as long as the program).
const AvCharQueries* CharCliGetAvQueries();
