#include "ExactMath.h"

namespace exact
{
namespace
{
// Runs a four-lane kernel over n values; lanes it flags, and a tail of fewer
// than four, take the C library's value, and so does everything where the
// kernel has not been proven against this C library.
template <bool verified, typename In, typename Kernel, typename Library>
int apply (const In* in, float* out, int n, Kernel kernel, Library library) noexcept
{
    int fallbacks = 0;
    int i = 0;
    if constexpr (verified)
    {
        for (; i + 4 <= n; i += 4)
        {
            int flagged = 0;
            lanes::store (out + i, kernel (in + i, flagged));
            if (flagged != 0)
                for (int lane = 0; lane < 4; ++lane)
                    if ((flagged >> lane) & 1)
                    {
                        out[i + lane] = library (in[i + lane]);
                        ++fallbacks;
                    }
        }
    }
    for (; i < n; ++i)
        out[i] = library (in[i]);
    return fallbacks;
}
} // namespace

int tanh (const float* in, float* out, int n) noexcept
{
    return apply<tanhVerified> (
        in, out, n, [] (const float* p, int& f) { return detail::tanh4 (lanes::load (p), f); },
        [] (float x) { return std::tanh (x); });
}

int inverseSqrt (const float* in, float* out, int n) noexcept
{
    return apply<powAndSineVerified> (
        in, out, n, [] (const float* p, int& f) { return detail::inverseSqrt4 (lanes::load (p), f); },
        [] (float x) { return std::pow (x, -0.5f); });
}

int sine (const double* phases, float* out, int n) noexcept
{
    return apply<powAndSineVerified> (
        phases, out, n, [] (const double* p, int& f) { return detail::sine4 (p, f); },
        [] (double p) { return static_cast<float> (std::sin (p)); });
}
} // namespace exact
