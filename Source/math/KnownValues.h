// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Correctly rounded values kept as constants, for the few inputs whose
// rounding the fast paths cannot decide, so that the one-value functions
// answer them in a few comparisons instead of the multiprecision tier's
// microseconds: no input to the audio thread's functions reaches that tier.
// The exhaustive check (tests/math/ExhaustiveCheck.cpp) rebuilds each table
// from its definition below, compares it with this one and each value with
// MPFR; `qarven-exhaustive tables` prints them anew.
#include <cstdint>

namespace exact::known
{
// A float's bits and the bits of its result.
struct Value
{
    std::uint32_t input, output;
};

struct Slots;

// Sorted by input, and hashed for the lookups.
struct Table
{
    const Value* values;
    int count;
    const Slots* slots;
};

// tanh of the floats x from 2^-12 up to 10 whose tanh, rounded to double,
// lies within kTanhBand units of that double's last place of a float
// midpoint. The kernels' doubles are within 16 units of tanh and send a lane
// to the one-value path within 64 of a midpoint, so every lane they send,
// on every instruction set, is here. tanh is odd: -x takes x's entry with the
// sign.
inline constexpr int kTanhBand = 96;
extern const Table tanh;

// sin and cos of the float angles from 0 to 1.5707964f (the mix's quarter
// turn) whose double polynomial leaves the rounding undecided.
extern const Table sin, cos;

// 1 / sqrt x of the positive normal floats x from the compressor's lowest
// level up whose double 1 / sqrt x lies within kInverseSqrtBand units of the
// double's last place of a float midpoint: every lane the kernels send to the
// one-value path there. A steady input can park the level on one of them
// for as long as it lasts.
inline constexpr int kInverseSqrtBand = 4;
extern const Table inverseSqrt;
// They are one float and its multiples by 4, 16, 64 and so on: 1 / sqrt (4x)
// is exactly half of 1 / sqrt x, and so is its rounding. So the first entry
// answers every one (and the kernels answer them in their lanes); the
// exhaustive check holds the table to it.
inline constexpr Value kInverseSqrtFirst { 0x3a3a18e3, 0x4216209e };

// The result's bits for `input`, if the table holds it.
bool find (const Table& table, std::uint32_t input, std::uint32_t& output) noexcept;
} // namespace exact::known
