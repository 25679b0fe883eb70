// Side-by-side benchmarks: every case registers our implementation as
// "<case>/ours" and each reference library doing the same job as
// "<case>/<reference>". The benchmark program runs repetitions interleaved at
// random (the machine is shared, so single figures are noise), takes the median
// time of each (CPU time; wall time for cases registered with UseRealTime, whose work
// spreads over threads or waits; the case's own figure for UseManualTime), and closes
// with one line per case and reference: the speed of ours over the reference (above 1:
// ours is faster). Cases whose reference does not do the same work are listed apart,
// without a ratio.
// Every benchmark checks its output once before timing and ends the program with
// a message when it is wrong: a fast wrong answer is not a result.
#pragma once

#include <string>

// Ends the program with what failed when ok is false.
void BenchCheck(bool ok, const std::string& what);

// A remark printed beside a case's ratios.
void BenchNote(const std::string& caseName, const std::string& note);

// Marks a case ("<case>") or one of its references ("<case>/<reference>") that does a
// different job from ours: it is listed with why, outside the ratio table.
void BenchNotSameWork(const std::string& name, const std::string& why);

// Starts the program again with OMP_NUM_THREADS=1 unless it is set, so that reference
// libraries built with OpenMP run on one thread as ours do.
void BenchHoldReferencesToOneThread(char** argv);
