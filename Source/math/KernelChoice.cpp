// SPDX-License-Identifier: AGPL-3.0-or-later
#include "math/Kernels.h"

#include <atomic>
#include <strings.h>

namespace kernels
{
namespace
{
// Tables are told apart by address, so a copy of one is refused even with equal contents.
bool runsHere (const Table& table) noexcept
{
#if defined(__x86_64__)
    // The processor's flags, and whether the system saves the wide registers.
    if (&table == &avx2::table)
    {
        // Fills in the flags in case this runs during static initialisation, before the runtime's
        // own constructor has.
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }
    if (&table == &avx512::table)
    {
        __builtin_cpu_init();
        // Asking for AVX2 and FMA too means that wherever this table passes, the AVX2 one does as
        // well.
        return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx2")
               && __builtin_cpu_supports ("fma");
    }
#endif
    return &table == &baseline::table;
}

// The best this processor runs, chosen on first use (an engine's preparation
// or a test); only a test changes it.
std::atomic<const Table*>& current()
{
    // Initialised once, even when threads race to the first call.
    static std::atomic<const Table*> chosen { &named (nullptr) };
    return chosen;
}
} // namespace

std::vector<const Table*> available()
{
    // Order matters: named() takes the last entry as the best, and the baseline keeps the list
    // from being empty.
    std::vector<const Table*> tables { &baseline::table };
#if defined(__x86_64__)
    if (runsHere (avx2::table))
        tables.push_back (&avx2::table);
    if (runsHere (avx512::table))
        tables.push_back (&avx512::table);
#endif
    return tables;
}

const Table& named (const char* name)
{
    const auto tables = available();
    if (name != nullptr)
        for (const auto* t : tables)
            if (strcasecmp (t->name, name) == 0)
                return *t;
    // Reached for null and also for a name not available here: "avx2" on a processor without it
    // gives the baseline.
    return *tables.back();
}

const Table& active() noexcept { return *current().load (std::memory_order_acquire); }

bool use (const Table& table) noexcept
{
    if (! runsHere (table))
        return false;
    // A kernel call already running finishes on the table it loaded.
    current().store (&table, std::memory_order_release);
    return true;
}
} // namespace kernels

namespace exact
{
int tanh (const float* in, float* out, int n) noexcept { return kernels::active().tanh (in, out, n); }
int inverseSqrt (const float* in, float* out, int n) noexcept { return kernels::active().inverseSqrt (in, out, n); }
int sine (const double* phases, float* out, int n) noexcept { return kernels::active().sine (phases, out, n); }
} // namespace exact
