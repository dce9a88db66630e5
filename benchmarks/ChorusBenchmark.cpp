#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
