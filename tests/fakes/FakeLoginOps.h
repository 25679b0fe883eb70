// The sign-in screen's neighbours for tests that only need the screen to stand: the
// server's territory known (0), no account region, no saved password, nothing sent.
#pragma once

struct ActLoginOps;

const ActLoginOps* FakeLoginQuietOps();
