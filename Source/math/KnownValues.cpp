// SPDX-License-Identifier: AGPL-3.0-or-later
// The tables are printed by `qarven-exhaustive tables`; edit them only that way.
#include "math/KnownValues.h"

#include <array>
#include <cstddef>

namespace exact::known
{
// Each table's inputs spread over a small open-addressed hash of slots,
// built by the compiler: a lookup costs a multiplication and, as a rule, one
// comparison, where a binary search takes six dependent steps. 0 marks an
// empty slot (no table holds the input 0).
constexpr int kSlotBits = 8, kSlots = 1 << kSlotBits;

struct Slots
{
    std::array<std::uint32_t, kSlots> input {}, output {};
};

namespace
{
constexpr int slotOf (std::uint32_t input) { return (int) ((input * 0x9e3779b1u) >> (32 - kSlotBits)); }

template <std::size_t count> constexpr Slots slotsFor (const Value (&values)[count])
{
    static_assert (count < kSlots / 2, "the slots stay at most half full");
    Slots s;
    for (const auto& v : values)
    {
        int at = slotOf (v.input);
        while (s.input[(std::size_t) at] != 0)
            at = (at + 1) % kSlots;
        s.input[(std::size_t) at] = v.input;
        s.output[(std::size_t) at] = v.output;
    }
    return s;
}

constexpr Value kTanh[] = {
#include "math/KnownTanh.inc"
};
constexpr Value kSin[] = {
#include "math/KnownSin.inc"
};
constexpr Value kCos[] = {
#include "math/KnownCos.inc"
};
constexpr Value kInverseSqrt[] = {
#include "math/KnownInverseSqrt.inc"
};
constexpr Slots kTanhSlots = slotsFor (kTanh), kSinSlots = slotsFor (kSin), kCosSlots = slotsFor (kCos),
                kInverseSqrtSlots = slotsFor (kInverseSqrt);
} // namespace

const Table tanh { kTanh, (int) (sizeof kTanh / sizeof kTanh[0]), &kTanhSlots };
const Table sin { kSin, (int) (sizeof kSin / sizeof kSin[0]), &kSinSlots };
const Table cos { kCos, (int) (sizeof kCos / sizeof kCos[0]), &kCosSlots };
const Table inverseSqrt { kInverseSqrt, (int) (sizeof kInverseSqrt / sizeof kInverseSqrt[0]), &kInverseSqrtSlots };

bool find (const Table& table, std::uint32_t input, std::uint32_t& output) noexcept
{
    if (input == 0)
        return false;
    for (int at = slotOf (input);; at = (at + 1) % kSlots)
    {
        const std::uint32_t held = table.slots->input[(std::size_t) at];
        if (held == input)
        {
            output = table.slots->output[(std::size_t) at];
            return true;
        }
        if (held == 0)
            return false;
    }
}
} // namespace exact::known
