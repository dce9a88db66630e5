// The tables are printed by `qarven-exhaustive tables`; edit them only that way.
#include "math/KnownValues.h"

namespace exact::known
{
namespace
{
constexpr Value kTanh[] = {
#include "math/KnownTanh.inc"
};
constexpr Value kSin[] = {
#include "math/KnownSin.inc"
};
constexpr Value kCos[] = {
#include "math/KnownCos.inc"
};
} // namespace

const Table tanh { kTanh, (int) (sizeof kTanh / sizeof kTanh[0]) };
const Table sin { kSin, (int) (sizeof kSin / sizeof kSin[0]) };
const Table cos { kCos, (int) (sizeof kCos / sizeof kCos[0]) };

bool find (const Table& table, std::uint32_t input, std::uint32_t& output) noexcept
{
    // A binary search: a few dozen entries, six or seven steps.
    int low = 0, high = table.count;
    while (low < high)
    {
        const int middle = (low + high) / 2;
        if (table.values[middle].input < input)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == table.count || table.values[low].input != input)
        return false;
    output = table.values[low].output;
    return true;
}
} // namespace exact::known
