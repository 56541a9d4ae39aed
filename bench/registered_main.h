// The main of a benchmark that makes the platform's COM objects: their classes are registered first, as the
// program's entry point does.
#ifndef TARNELO_BENCH_REGISTERED_MAIN_H
#define TARNELO_BENCH_REGISTERED_MAIN_H

#include <benchmark/benchmark.h>

#include "entry/platform_classes.h"

namespace tarnelo {

inline int RunRegisteredBenchmarks(int argc, char** argv) {
    RegisterPlatformClasses();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace tarnelo

#endif
