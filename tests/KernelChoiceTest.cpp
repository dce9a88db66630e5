// Which kernels the engine runs: the baseline always, wider ones where the
// processor has them, and QARVEN_KERNELS choosing among those only.
#include "Kernels.h"

#include <gtest/gtest.h>

#include <string>

TEST (KernelChoice, ANameChoosesOnlyAmongTheTablesThisProcessorRuns)
{
    const auto tables = kernels::available();
    ASSERT_FALSE (tables.empty());
    EXPECT_EQ (tables.front(), &kernels::baseline::table);
    for (const auto* t : tables)
    {
        EXPECT_EQ (&kernels::named (t->name), t);
        std::string lower (t->name);
        for (auto& c : lower)
            c = (char) std::tolower ((unsigned char) c);
        EXPECT_EQ (&kernels::named (lower.c_str()), t) << lower;
    }
    // Unknown names, and no name, leave the best.
    for (const char* name : { (const char*) nullptr, "", "AVX512", "SSE", "NEON2" })
        EXPECT_EQ (&kernels::named (name), tables.back()) << (name != nullptr ? name : "(none)");
#if defined(__x86_64__)
    // A processor without AVX2 is never handed it, by name or by use().
    if (tables.size() == 1)
    {
        EXPECT_EQ (&kernels::named ("AVX2"), &kernels::baseline::table);
        EXPECT_FALSE (kernels::use (kernels::avx2::table));
    }
#endif
}
