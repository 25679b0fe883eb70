// Holds reference libraries built with OpenMP (libsquish) to one thread, as ours run on
// one: the OpenMP runtime reads OMP_NUM_THREADS only when it loads, so the program starts
// itself again with it set.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "../BenchRatio.h"

void BenchHoldReferencesToOneThread(char** argv) {
    if (std::getenv("OMP_NUM_THREADS"))
        return;
    setenv("OMP_NUM_THREADS", "1", 1);
    execv("/proc/self/exe", argv);
    std::perror("execv /proc/self/exe");  // run on, with the references unchecked
}
