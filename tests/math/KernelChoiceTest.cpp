// SPDX-License-Identifier: AGPL-3.0-or-later
// Which kernels the engine runs: the baseline always, wider ones where the
// processor has them, and a name choosing among those only.
#include "math/Kernels.h"
#include "support/RoundedReference.h"

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
    // A processor without AVX2 is never handed it, by name or by use(), nor
    // one without AVX-512 those kernels.
    if (tables.size() == 1)
    {
        EXPECT_EQ (&kernels::named ("AVX2"), &kernels::baseline::table);
        EXPECT_FALSE (kernels::use (kernels::avx2::table));
    }
    if (tables.size() < 3)
    {
        EXPECT_FALSE (kernels::use (kernels::avx512::table));
    }
#endif
    // On the emulated processors the tests name, exactly the tables they have.
    if (const char* expected = std::getenv ("QARVEN_EXPECTED_KERNELS"))
    {
        std::string names;
        for (const auto* t : tables)
            names += (names.empty() ? "" : " ") + std::string (t->name);
        EXPECT_EQ (names, expected);
    }
}

// Every length up to two of the widest registers (sixteen floats) and a bit,
// so that whole registers, padded tails and both together all give the
// correctly rounded values, on every table.
TEST (KernelChoice, EveryLengthGivesTheCorrectlyRoundedValues)
{
    const juce::ScopedNoDenormals noDenormals;
    juce::Random rng (3);
    constexpr int kLongest = 35;
    std::vector<float> in (kLongest), out (kLongest);
    std::vector<double> phases (kLongest);
    for (const auto* t : kernels::available())
        for (int n = 1; n <= kLongest; ++n)
        {
            SCOPED_TRACE (std::string (t->name) + ", " + std::to_string (n) + " values");
            for (int i = 0; i < n; ++i)
            {
                in[(size_t) i] = (rng.nextFloat() - 0.5f) * 4.0f; // both of tanh's paths
                phases[(size_t) i] = rng.nextDouble() * 6.283185307179586;
            }
            const auto bits = [] (float x) {
                std::uint32_t b;
                std::memcpy (&b, &x, 4);
                return b;
            };
            t->tanh (in.data(), out.data(), n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (bits (out[(size_t) i]), bits (rounded::tanh (in[(size_t) i]))) << "tanh " << i;
            for (int i = 0; i < n; ++i)
                in[(size_t) i] = std::abs (in[(size_t) i]) + 0.001f;
            t->inverseSqrt (in.data(), out.data(), n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (bits (out[(size_t) i]), bits (rounded::inverseSqrt (in[(size_t) i]))) << "pow " << i;
            t->sine (phases.data(), out.data(), n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (bits (out[(size_t) i]), bits (rounded::sineOfPhase (phases[(size_t) i]))) << "sine " << i;
            // Random phases lie far from the first four: those registers take the full kernel.
            t->sineNear (phases.data(), out.data(), n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (bits (out[(size_t) i]), bits (rounded::sineOfPhase (phases[(size_t) i]))) << "sine near " << i;
        }
}
