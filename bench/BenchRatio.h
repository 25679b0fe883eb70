// Side-by-side benchmarks: every case registers our implementation as
// "<case>/ours" and each reference library doing the same job as
// "<case>/<reference>". The benchmark program runs repetitions interleaved at
// random (the machine is shared, so single figures are noise), takes the median
// CPU time of each, and closes with one line per case and reference: the speed of
// ours over the reference (above 1: ours is faster).
// Every benchmark checks its output once before timing and ends the program with
// a message when it is wrong: a fast wrong answer is not a result.
#pragma once

#include <string>

// Ends the program with what failed when ok is false.
void BenchCheck(bool ok, const std::string& what);

// A remark printed beside a case's ratios (for example a case that is not a fair race).
void BenchNote(const std::string& caseName, const std::string& note);
