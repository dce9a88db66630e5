// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Four float lanes in one register: SSE2 on x86-64, NEON on AArch64, side by
// side. Every operation performs the same IEEE operation on each lane on both,
// so code written with them gives the same bits on either processor:
// - +, -, * and / are the compilers' lane-by-lane operators on both types;
// - minimum and maximum keep SSE's rule (the second operand when the
//   comparison fails, NaN included), which NEON's own min and max do not;
// - conversion to integers truncates towards zero (callers keep values in
//   range: the two differ only beyond it and for NaN);
// - nothing here multiplies and adds in one step, except `wide::multiplyAdd`
//   on AVX2, for kernels whose stated bound holds either way.
//
// `wide` holds the same operations over the widest registers a build targets:
// eight floats and four doubles where the build enables AVX2, otherwise the
// four-lane types themselves. Kernels written with `wide` run at either width.
//
// Everything here sits in a namespace named after the instruction set it was
// compiled for, so the two compilations of the kernels (baseline and AVX2)
// never hand each other an inline function the processor may not have.
#ifndef QARVEN_KERNELS
 #define QARVEN_KERNELS baseline
#endif

#if defined(__AVX2__)
 #include <immintrin.h>
#elif defined(__SSE2__)
 #include <emmintrin.h>
#elif defined(__aarch64__)
 #include <arm_neon.h>
#else
 #error "the engine needs SSE2 (x86-64) or NEON (AArch64)"
#endif

namespace lanes
{
inline namespace QARVEN_KERNELS
{
#if defined(__SSE2__)

using Floats = __m128;
using Ints = __m128i;
using Mask = __m128; // all bits set in a lane where a comparison holds

inline Floats set (float a, float b, float c, float d) { return _mm_setr_ps (a, b, c, d); }
inline Floats all (float v) { return _mm_set1_ps (v); }
inline Floats load (const float* p) { return _mm_loadu_ps (p); }
inline void store (float* p, Floats v) { _mm_storeu_ps (p, v); }
inline float lane0 (Floats v) { return _mm_cvtss_f32 (v); }
inline float lane1 (Floats v) { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
// Two floats into lanes 0 and 1, zeros above.
inline Floats loadPair (const float* p) { return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p)); }
// Lanes 0 and 1 into two floats.
inline void storePair (float* p, Floats v) { _mm_storel_pi (reinterpret_cast<__m64*> (p), v); }
// Four registers as the rows of a 4 x 4 matrix, turned into its columns.
inline void transpose (Floats& a, Floats& b, Floats& c, Floats& d) { _MM_TRANSPOSE4_PS (a, b, c, d); }
// (a0, b0, a1, b1) and (a2, b2, a3, b3).
inline Floats interleaveLow (Floats a, Floats b) { return _mm_unpacklo_ps (a, b); }
inline Floats interleaveHigh (Floats a, Floats b) { return _mm_unpackhi_ps (a, b); }
// (a0, a1, b0, b1) and (a2, a3, b2, b3).
inline Floats lowHalves (Floats a, Floats b) { return _mm_movelh_ps (a, b); }
// (a0, a2, b0, b2) and (a1, a3, b1, b3): pairs taken apart.
inline Floats evenLanes (Floats a, Floats b) { return _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)); }
inline Floats oddLanes (Floats a, Floats b) { return _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)); }
// (a3, a2, a1, a0).
inline Floats reversed (Floats a) { return _mm_shuffle_ps (a, a, _MM_SHUFFLE (0, 1, 2, 3)); }
inline Floats highHalves (Floats a, Floats b) { return _mm_movehl_ps (b, a); }

inline Floats negate (Floats a) { return _mm_xor_ps (a, all (-0.0f)); }
inline Floats magnitude (Floats a) { return _mm_andnot_ps (all (-0.0f), a); }
inline Mask greaterThan (Floats a, Floats b) { return _mm_cmpgt_ps (a, b); }
inline Mask lessThan (Floats a, Floats b) { return _mm_cmplt_ps (a, b); }
inline Mask both (Mask a, Mask b) { return _mm_and_ps (a, b); }
inline Floats select (Mask m, Floats whenTrue, Floats whenFalse)
{
 #if defined(__AVX2__)
    // Masks are all ones or all zeros per lane: blending by the sign bit is the and/or select.
    return _mm_blendv_ps (whenFalse, whenTrue, m);
 #else
    return _mm_or_ps (_mm_and_ps (m, whenTrue), _mm_andnot_ps (m, whenFalse));
 #endif
}
inline Floats minimum (Floats a, Floats b) { return _mm_min_ps (a, b); }
inline Floats maximum (Floats a, Floats b) { return _mm_max_ps (a, b); }

inline Ints truncate (Floats v) { return _mm_cvttps_epi32 (v); }
inline Floats toFloats (Ints v) { return _mm_cvtepi32_ps (v); }
inline Mask positive (Ints v) { return _mm_castsi128_ps (_mm_cmpgt_epi32 (v, _mm_setzero_si128())); }
// v - 1 where the mask is set: the mask's lanes are -1 as integers.
inline Ints decrementWhere (Mask m, Ints v) { return _mm_add_epi32 (v, _mm_castps_si128 (m)); }
inline void store (int* p, Ints v) { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), v); }
inline Ints loadInts (const int* p) { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)); }

// Bit patterns and whole numbers, for work on a float's fields.
inline Ints allInts (int v) { return _mm_set1_epi32 (v); }
inline Ints bitsOf (Floats v) { return _mm_castps_si128 (v); }
inline Floats fromBits (Ints v) { return _mm_castsi128_ps (v); }
inline Ints plus (Ints a, Ints b) { return _mm_add_epi32 (a, b); }
inline Ints minus (Ints a, Ints b) { return _mm_sub_epi32 (a, b); }
inline Ints bitAnd (Ints a, Ints b) { return _mm_and_si128 (a, b); }
template <int n> inline Ints shiftLeft (Ints v) { return _mm_slli_epi32 (v, n); }
// Shifted right with the sign bit copied in (an arithmetic shift).
template <int n> inline Ints shiftRight (Ints v) { return _mm_srai_epi32 (v, n); }
inline Mask equal (Ints a, Ints b) { return _mm_castsi128_ps (_mm_cmpeq_epi32 (a, b)); }
inline Mask greaterThan (Ints a, Ints b) { return _mm_castsi128_ps (_mm_cmpgt_epi32 (a, b)); }
inline Mask lessThan (Ints a, Ints b) { return _mm_castsi128_ps (_mm_cmplt_epi32 (a, b)); }
inline Mask either (Mask a, Mask b) { return _mm_or_ps (a, b); }
inline Mask butNot (Mask a, Mask b) { return _mm_andnot_ps (b, a); }
inline Ints select (Mask m, Ints whenTrue, Ints whenFalse) { return bitsOf (select (m, fromBits (whenTrue), fromBits (whenFalse))); }
// One bit per lane, lane 0 lowest.
inline int laneBits (Mask m) { return _mm_movemask_ps (m); }

// Two double lanes.
using Doubles = __m128d;
inline Doubles allDoubles (double v) { return _mm_set1_pd (v); }
inline Doubles loadDoubles (const double* p) { return _mm_loadu_pd (p); }
inline Doubles lowHalf (Floats v) { return _mm_cvtps_pd (v); }
inline Doubles highHalf (Floats v) { return _mm_cvtps_pd (_mm_movehl_ps (v, v)); }
// Each double rounded to float: a's in lanes 0 and 1, b's in 2 and 3.
inline Floats toFloats (Doubles a, Doubles b) { return _mm_movelh_ps (_mm_cvtpd_ps (a), _mm_cvtpd_ps (b)); }
inline Doubles squareRoot (Doubles v) { return _mm_sqrt_pd (v); }
inline Doubles negate (Doubles a) { return _mm_xor_pd (a, _mm_set1_pd (-0.0)); }
inline void store (double* p, Doubles v) { _mm_storeu_pd (p, v); }
using DoubleMask = __m128d;
inline DoubleMask atLeast (Doubles a, Doubles b) { return _mm_cmpge_pd (a, b); } // false for NaN
inline Doubles magnitude (Doubles a) { return _mm_andnot_pd (_mm_set1_pd (-0.0), a); }
// Not a <= bound: true for NaN too.
inline DoubleMask notWithin (Doubles a, Doubles bound) { return _mm_cmpnle_pd (a, bound); }
inline int laneBits (DoubleMask m) { return _mm_movemask_pd (m); }
// A four-lane mask's lanes 0 and 1 (or 2 and 3) as a mask of two doubles.
inline DoubleMask lowMask (Mask m) { return _mm_castps_pd (_mm_unpacklo_ps (m, m)); }
inline DoubleMask highMask (Mask m) { return _mm_castps_pd (_mm_unpackhi_ps (m, m)); }
inline Doubles select (DoubleMask m, Doubles whenTrue, Doubles whenFalse)
{
    return _mm_or_pd (_mm_and_pd (m, whenTrue), _mm_andnot_pd (m, whenFalse));
}
// The low 32 bits of each double's bit pattern: a's in lanes 0 and 1, b's in 2 and 3.
inline Ints lowWords (Doubles a, Doubles b)
{
    return _mm_castps_si128 (_mm_shuffle_ps (_mm_castpd_ps (a), _mm_castpd_ps (b), _MM_SHUFFLE (2, 0, 2, 0)));
}
// The high 32 bits likewise (sign, exponent and the top of the significand).
inline Ints highWords (Doubles a, Doubles b)
{
    return _mm_castps_si128 (_mm_shuffle_ps (_mm_castpd_ps (a), _mm_castpd_ps (b), _MM_SHUFFLE (3, 1, 3, 1)));
}

#else

using Floats = float32x4_t;
using Ints = int32x4_t;
using Mask = uint32x4_t;

inline Floats set (float a, float b, float c, float d) { return Floats { a, b, c, d }; }
inline Floats all (float v) { return vdupq_n_f32 (v); }
inline Floats load (const float* p) { return vld1q_f32 (p); }
inline void store (float* p, Floats v) { vst1q_f32 (p, v); }
inline float lane0 (Floats v) { return vgetq_lane_f32 (v, 0); }
inline float lane1 (Floats v) { return vgetq_lane_f32 (v, 1); }
inline Floats loadPair (const float* p) { return vcombine_f32 (vld1_f32 (p), vdup_n_f32 (0.0f)); }
inline void storePair (float* p, Floats v) { vst1_f32 (p, vget_low_f32 (v)); }
inline void transpose (Floats& a, Floats& b, Floats& c, Floats& d)
{
    const float32x4x2_t ab = vtrnq_f32 (a, b); // (a0 b0 a2 b2), (a1 b1 a3 b3)
    const float32x4x2_t cd = vtrnq_f32 (c, d);
    a = vcombine_f32 (vget_low_f32 (ab.val[0]), vget_low_f32 (cd.val[0]));
    b = vcombine_f32 (vget_low_f32 (ab.val[1]), vget_low_f32 (cd.val[1]));
    c = vcombine_f32 (vget_high_f32 (ab.val[0]), vget_high_f32 (cd.val[0]));
    d = vcombine_f32 (vget_high_f32 (ab.val[1]), vget_high_f32 (cd.val[1]));
}
inline Floats interleaveLow (Floats a, Floats b) { return vzip1q_f32 (a, b); }
inline Floats interleaveHigh (Floats a, Floats b) { return vzip2q_f32 (a, b); }
inline Floats lowHalves (Floats a, Floats b) { return vcombine_f32 (vget_low_f32 (a), vget_low_f32 (b)); }
inline Floats evenLanes (Floats a, Floats b) { return vuzp1q_f32 (a, b); }
inline Floats oddLanes (Floats a, Floats b) { return vuzp2q_f32 (a, b); }
inline Floats reversed (Floats a)
{
    const Floats pairsSwapped = vrev64q_f32 (a); // (a1, a0, a3, a2)
    return vextq_f32 (pairsSwapped, pairsSwapped, 2);
}
inline Floats highHalves (Floats a, Floats b) { return vcombine_f32 (vget_high_f32 (a), vget_high_f32 (b)); }

inline Floats negate (Floats a) { return vnegq_f32 (a); }    // flips the sign bit, as the xor
inline Floats magnitude (Floats a) { return vabsq_f32 (a); } // clears the sign bit, as the and-not
inline Mask greaterThan (Floats a, Floats b) { return vcgtq_f32 (a, b); }
inline Mask lessThan (Floats a, Floats b) { return vcltq_f32 (a, b); }
inline Mask both (Mask a, Mask b) { return vandq_u32 (a, b); }
inline Floats select (Mask m, Floats whenTrue, Floats whenFalse) { return vbslq_f32 (m, whenTrue, whenFalse); }
inline Floats minimum (Floats a, Floats b) { return select (lessThan (a, b), a, b); }
inline Floats maximum (Floats a, Floats b) { return select (greaterThan (a, b), a, b); }

inline Ints truncate (Floats v) { return vcvtq_s32_f32 (v); }
inline Floats toFloats (Ints v) { return vcvtq_f32_s32 (v); }
inline Mask positive (Ints v) { return vcgtq_s32 (v, vdupq_n_s32 (0)); }
inline Ints decrementWhere (Mask m, Ints v) { return vaddq_s32 (v, vreinterpretq_s32_u32 (m)); }
inline void store (int* p, Ints v) { vst1q_s32 (p, v); }
inline Ints loadInts (const int* p) { return vld1q_s32 (p); }

inline Ints allInts (int v) { return vdupq_n_s32 (v); }
inline Ints bitsOf (Floats v) { return vreinterpretq_s32_f32 (v); }
inline Floats fromBits (Ints v) { return vreinterpretq_f32_s32 (v); }
inline Ints plus (Ints a, Ints b) { return vaddq_s32 (a, b); }
inline Ints minus (Ints a, Ints b) { return vsubq_s32 (a, b); }
inline Ints bitAnd (Ints a, Ints b) { return vandq_s32 (a, b); }
template <int n> inline Ints shiftLeft (Ints v) { return vshlq_n_s32 (v, n); }
template <int n> inline Ints shiftRight (Ints v) { return vshrq_n_s32 (v, n); }
inline Mask equal (Ints a, Ints b) { return vceqq_s32 (a, b); }
inline Mask greaterThan (Ints a, Ints b) { return vcgtq_s32 (a, b); }
inline Mask lessThan (Ints a, Ints b) { return vcltq_s32 (a, b); }
inline Mask either (Mask a, Mask b) { return vorrq_u32 (a, b); }
inline Mask butNot (Mask a, Mask b) { return vbicq_u32 (a, b); }
inline Ints select (Mask m, Ints whenTrue, Ints whenFalse) { return vbslq_s32 (m, whenTrue, whenFalse); }
inline int laneBits (Mask m)
{
    const uint32x4_t weights = { 1, 2, 4, 8 };
    return (int) vaddvq_u32 (vandq_u32 (m, weights));
}

using Doubles = float64x2_t;
inline Doubles allDoubles (double v) { return vdupq_n_f64 (v); }
inline Doubles loadDoubles (const double* p) { return vld1q_f64 (p); }
inline Doubles lowHalf (Floats v) { return vcvt_f64_f32 (vget_low_f32 (v)); }
inline Doubles highHalf (Floats v) { return vcvt_high_f64_f32 (v); }
inline Floats toFloats (Doubles a, Doubles b) { return vcvt_high_f32_f64 (vcvt_f32_f64 (a), b); }
inline Doubles squareRoot (Doubles v) { return vsqrtq_f64 (v); }
inline Doubles negate (Doubles a) { return vnegq_f64 (a); }
inline void store (double* p, Doubles v) { vst1q_f64 (p, v); }
using DoubleMask = uint64x2_t;
inline DoubleMask atLeast (Doubles a, Doubles b) { return vcgeq_f64 (a, b); }
inline Doubles magnitude (Doubles a) { return vabsq_f64 (a); }
inline DoubleMask notWithin (Doubles a, Doubles bound)
{
    return vreinterpretq_u64_u32 (vmvnq_u32 (vreinterpretq_u32_u64 (vcleq_f64 (a, bound))));
}
inline int laneBits (DoubleMask m) { return (int) ((vgetq_lane_u64 (m, 0) & 1) | ((vgetq_lane_u64 (m, 1) & 1) << 1)); }
inline DoubleMask lowMask (Mask m) { return vreinterpretq_u64_u32 (vzip1q_u32 (m, m)); }
inline DoubleMask highMask (Mask m) { return vreinterpretq_u64_u32 (vzip2q_u32 (m, m)); }
inline Doubles select (DoubleMask m, Doubles whenTrue, Doubles whenFalse) { return vbslq_f64 (m, whenTrue, whenFalse); }
inline Ints lowWords (Doubles a, Doubles b)
{
    return vreinterpretq_s32_u32 (vuzp1q_u32 (vreinterpretq_u32_f64 (a), vreinterpretq_u32_f64 (b)));
}
inline Ints highWords (Doubles a, Doubles b)
{
    return vreinterpretq_s32_u32 (vuzp2q_u32 (vreinterpretq_u32_f64 (a), vreinterpretq_u32_f64 (b)));
}

#endif
} // namespace QARVEN_KERNELS
} // namespace lanes

namespace wide
{
inline namespace QARVEN_KERNELS
{
#if defined(__AVX512F__) && defined(QARVEN_WIDE_512)
// Sixteen floats and eight doubles. Comparisons give a bit per lane, kept in
// the processor's mask registers, so masks are whole numbers here; every
// other operation is the same IEEE operation lane by lane as below. Only the
// kernels are compiled at this width (the wet path keeps AVX2's).
constexpr int floats = 16, doubles = 8;
using Floats = __m512;
using Ints = __m512i;
using Mask = __mmask16;
inline Floats all (float v) { return _mm512_set1_ps (v); }
inline Floats load (const float* p) { return _mm512_loadu_ps (p); }
inline void store (float* p, Floats v) { _mm512_storeu_ps (p, v); }
inline Floats negate (Floats a) { return _mm512_xor_ps (a, all (-0.0f)); }
inline Mask greaterThan (Floats a, Floats b) { return _mm512_cmp_ps_mask (a, b, _CMP_GT_OS); }
inline Mask lessThan (Floats a, Floats b) { return _mm512_cmp_ps_mask (a, b, _CMP_LT_OS); }
inline Mask both (Mask a, Mask b) { return _kand_mask16 (a, b); }
inline Mask either (Mask a, Mask b) { return _kor_mask16 (a, b); }
inline Mask butNot (Mask a, Mask b) { return _kandn_mask16 (b, a); }
inline Floats select (Mask m, Floats whenTrue, Floats whenFalse) { return _mm512_mask_blend_ps (m, whenFalse, whenTrue); }
inline Ints truncate (Floats v) { return _mm512_cvttps_epi32 (v); }
inline Floats toFloats (Ints v) { return _mm512_cvtepi32_ps (v); }
inline Floats minimum (Floats a, Floats b) { return _mm512_min_ps (a, b); }
inline Floats maximum (Floats a, Floats b) { return _mm512_max_ps (a, b); }
inline Ints allInts (int v) { return _mm512_set1_epi32 (v); }
inline Mask positive (Ints v) { return _mm512_cmpgt_epi32_mask (v, _mm512_setzero_si512()); }
inline Ints decrementWhere (Mask m, Ints v) { return _mm512_mask_sub_epi32 (v, m, v, allInts (1)); }
inline void store (int* p, Ints v) { _mm512_storeu_si512 (p, v); }
inline Ints loadInts (const int* p) { return _mm512_loadu_si512 (p); }
inline Ints bitsOf (Floats v) { return _mm512_castps_si512 (v); }
inline Floats fromBits (Ints v) { return _mm512_castsi512_ps (v); }
inline Ints plus (Ints a, Ints b) { return _mm512_add_epi32 (a, b); }
inline Ints minus (Ints a, Ints b) { return _mm512_sub_epi32 (a, b); }
inline Ints bitAnd (Ints a, Ints b) { return _mm512_and_si512 (a, b); }
template <int n> inline Ints shiftLeft (Ints v) { return _mm512_slli_epi32 (v, n); }
template <int n> inline Ints shiftRight (Ints v) { return _mm512_srai_epi32 (v, n); }
inline Mask equal (Ints a, Ints b) { return _mm512_cmpeq_epi32_mask (a, b); }
inline Mask greaterThan (Ints a, Ints b) { return _mm512_cmpgt_epi32_mask (a, b); }
inline Mask lessThan (Ints a, Ints b) { return _mm512_cmplt_epi32_mask (a, b); }
inline Ints select (Mask m, Ints whenTrue, Ints whenFalse) { return _mm512_mask_blend_epi32 (m, whenFalse, whenTrue); }
inline int laneBits (Mask m) { return (int) m; }
using Doubles = __m512d;
using DoubleMask = __mmask8;
inline Doubles allDoubles (double v) { return _mm512_set1_pd (v); }
inline Doubles loadDoubles (const double* p) { return _mm512_loadu_pd (p); }
inline Doubles lowHalf (Floats v) { return _mm512_cvtps_pd (_mm512_castps512_ps256 (v)); }
inline Doubles highHalf (Floats v) { return _mm512_cvtps_pd (_mm512_extractf32x8_ps (v, 1)); }
inline Floats toFloats (Doubles a, Doubles b)
{
    return _mm512_insertf32x8 (_mm512_castps256_ps512 (_mm512_cvtpd_ps (a)), _mm512_cvtpd_ps (b), 1);
}
inline Doubles squareRoot (Doubles v) { return _mm512_sqrt_pd (v); }
inline Doubles negate (Doubles a) { return _mm512_xor_pd (a, allDoubles (-0.0)); }
inline void store (double* p, Doubles v) { _mm512_storeu_pd (p, v); }
inline DoubleMask atLeast (Doubles a, Doubles b) { return _mm512_cmp_pd_mask (a, b, _CMP_GE_OS); }
inline Doubles magnitude (Doubles a) { return _mm512_andnot_pd (allDoubles (-0.0), a); }
inline DoubleMask notWithin (Doubles a, Doubles bound) { return _mm512_cmp_pd_mask (a, bound, _CMP_NLE_UQ); }
inline int laneBits (DoubleMask m) { return (int) m; }
// Lanes 0 to 7 (or 8 to 15) of a float mask, as a mask of doubles.
inline DoubleMask lowMask (Mask m) { return (DoubleMask) (m & 0xff); }
inline DoubleMask highMask (Mask m) { return (DoubleMask) (m >> 8); }
inline Doubles select (DoubleMask m, Doubles whenTrue, Doubles whenFalse) { return _mm512_mask_blend_pd (m, whenFalse, whenTrue); }
inline Doubles multiplyAdd (Doubles a, Doubles b, Doubles c) { return _mm512_fmadd_pd (a, b, c); }
// The low (or high) 32 bits of each double's bit pattern: a's eight in lanes
// 0 to 7, b's in 8 to 15.
inline Ints lowWords (Doubles a, Doubles b)
{
    const Ints order = _mm512_setr_epi32 (0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    return _mm512_permutex2var_epi32 (_mm512_castpd_si512 (a), order, _mm512_castpd_si512 (b));
}
inline Ints highWords (Doubles a, Doubles b)
{
    const Ints order = _mm512_setr_epi32 (1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    return _mm512_permutex2var_epi32 (_mm512_castpd_si512 (a), order, _mm512_castpd_si512 (b));
}
#elif defined(__AVX2__)

constexpr int floats = 8, doubles = 4;

using Floats = __m256;
using Ints = __m256i;
using Mask = __m256;

inline Floats all (float v) { return _mm256_set1_ps (v); }
inline Floats load (const float* p) { return _mm256_loadu_ps (p); }
inline void store (float* p, Floats v) { _mm256_storeu_ps (p, v); }

inline Floats negate (Floats a) { return _mm256_xor_ps (a, all (-0.0f)); }
// The predicates of SSE's cmpgt and cmplt: false for NaN.
inline Mask greaterThan (Floats a, Floats b) { return _mm256_cmp_ps (a, b, _CMP_GT_OS); }
inline Mask lessThan (Floats a, Floats b) { return _mm256_cmp_ps (a, b, _CMP_LT_OS); }
inline Mask both (Mask a, Mask b) { return _mm256_and_ps (a, b); }
inline Mask either (Mask a, Mask b) { return _mm256_or_ps (a, b); }
inline Mask butNot (Mask a, Mask b) { return _mm256_andnot_ps (b, a); }
// Masks are all ones or all zeros per lane, so blending by the sign bit is the
// and/or select.
inline Floats select (Mask m, Floats whenTrue, Floats whenFalse) { return _mm256_blendv_ps (whenFalse, whenTrue, m); }

inline Ints truncate (Floats v) { return _mm256_cvttps_epi32 (v); }
inline Floats toFloats (Ints v) { return _mm256_cvtepi32_ps (v); }
// SSE's rule, as lanes::minimum and maximum: the second operand when the comparison fails.
inline Floats minimum (Floats a, Floats b) { return _mm256_min_ps (a, b); }
inline Floats maximum (Floats a, Floats b) { return _mm256_max_ps (a, b); }
inline Mask positive (Ints v) { return _mm256_castsi256_ps (_mm256_cmpgt_epi32 (v, _mm256_setzero_si256())); }
inline Ints decrementWhere (Mask m, Ints v) { return _mm256_add_epi32 (v, _mm256_castps_si256 (m)); }
inline void store (int* p, Ints v) { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), v); }
inline Ints loadInts (const int* p) { return _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p)); }
// (a0, b0, a1, b1 | a4, b4, a5, b5) and (a2, b2, a3, b3 | a6, b6, a7, b7).
inline Floats interleaveLow (Floats a, Floats b) { return _mm256_unpacklo_ps (a, b); }
inline Floats interleaveHigh (Floats a, Floats b) { return _mm256_unpackhi_ps (a, b); }
// (a0..a3, b0..b3) and (a4..a7, b4..b7).
inline Floats lowerHalves (Floats a, Floats b) { return _mm256_permute2f128_ps (a, b, 0x20); }
inline Floats upperHalves (Floats a, Floats b) { return _mm256_permute2f128_ps (a, b, 0x31); }
// Lanes 0 to 3 and 4 to 7 as registers of four.
inline lanes::Floats lowerFour (Floats v) { return _mm256_castps256_ps128 (v); }
inline lanes::Floats upperFour (Floats v) { return _mm256_extractf128_ps (v, 1); }
// Four floats from `low` in lanes 0 to 3, four from `high` in 4 to 7.
inline Floats loadFours (const float* low, const float* high) { return _mm256_loadu2_m128 (high, low); }
// lanes::transpose in each half: 0 to 3 of the four, and 4 to 7.
inline void transposeFours (Floats& a, Floats& b, Floats& c, Floats& d)
{
    const Floats ab0 = _mm256_unpacklo_ps (a, b), cd0 = _mm256_unpacklo_ps (c, d);
    const Floats ab1 = _mm256_unpackhi_ps (a, b), cd1 = _mm256_unpackhi_ps (c, d);
    a = _mm256_shuffle_ps (ab0, cd0, _MM_SHUFFLE (1, 0, 1, 0));
    b = _mm256_shuffle_ps (ab0, cd0, _MM_SHUFFLE (3, 2, 3, 2));
    c = _mm256_shuffle_ps (ab1, cd1, _MM_SHUFFLE (1, 0, 1, 0));
    d = _mm256_shuffle_ps (ab1, cd1, _MM_SHUFFLE (3, 2, 3, 2));
}

inline Ints allInts (int v) { return _mm256_set1_epi32 (v); }
inline Ints bitsOf (Floats v) { return _mm256_castps_si256 (v); }
inline Floats fromBits (Ints v) { return _mm256_castsi256_ps (v); }
inline Ints plus (Ints a, Ints b) { return _mm256_add_epi32 (a, b); }
inline Ints minus (Ints a, Ints b) { return _mm256_sub_epi32 (a, b); }
inline Ints bitAnd (Ints a, Ints b) { return _mm256_and_si256 (a, b); }
template <int n> inline Ints shiftLeft (Ints v) { return _mm256_slli_epi32 (v, n); }
template <int n> inline Ints shiftRight (Ints v) { return _mm256_srai_epi32 (v, n); }
inline Mask equal (Ints a, Ints b) { return _mm256_castsi256_ps (_mm256_cmpeq_epi32 (a, b)); }
inline Mask greaterThan (Ints a, Ints b) { return _mm256_castsi256_ps (_mm256_cmpgt_epi32 (a, b)); }
inline Mask lessThan (Ints a, Ints b) { return _mm256_castsi256_ps (_mm256_cmpgt_epi32 (b, a)); }
inline Ints select (Mask m, Ints whenTrue, Ints whenFalse) { return bitsOf (select (m, fromBits (whenTrue), fromBits (whenFalse))); }
inline int laneBits (Mask m) { return _mm256_movemask_ps (m); }

using Doubles = __m256d;
using DoubleMask = __m256d;
inline Doubles allDoubles (double v) { return _mm256_set1_pd (v); }
inline Doubles loadDoubles (const double* p) { return _mm256_loadu_pd (p); }
inline Doubles lowHalf (Floats v) { return _mm256_cvtps_pd (_mm256_castps256_ps128 (v)); }
inline Doubles highHalf (Floats v) { return _mm256_cvtps_pd (_mm256_extractf128_ps (v, 1)); }
inline Floats toFloats (Doubles a, Doubles b)
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (a)), _mm256_cvtpd_ps (b), 1);
}
inline Doubles squareRoot (Doubles v) { return _mm256_sqrt_pd (v); }
inline Doubles negate (Doubles a) { return _mm256_xor_pd (a, allDoubles (-0.0)); }
inline void store (double* p, Doubles v) { _mm256_storeu_pd (p, v); }
inline DoubleMask atLeast (Doubles a, Doubles b) { return _mm256_cmp_pd (a, b, _CMP_GE_OS); }
inline Doubles magnitude (Doubles a) { return _mm256_andnot_pd (allDoubles (-0.0), a); }
inline DoubleMask notWithin (Doubles a, Doubles bound) { return _mm256_cmp_pd (a, bound, _CMP_NLE_UQ); }
inline int laneBits (DoubleMask m) { return _mm256_movemask_pd (m); }
// Lanes 0 to 3 (or 4 to 7) of a float mask, widened to doubles.
inline DoubleMask lowMask (Mask m) { return _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_castsi256_si128 (bitsOf (m)))); }
inline DoubleMask highMask (Mask m) { return _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_extracti128_si256 (bitsOf (m), 1))); }
inline Doubles select (DoubleMask m, Doubles whenTrue, Doubles whenFalse) { return _mm256_blendv_pd (whenFalse, whenTrue, m); }
namespace detail
{
// The even (or odd) 32-bit words of a and b: a's four in lanes 0 to 3, b's in 4 to 7.
inline Ints words (Doubles a, Doubles b, Ints order)
{
    const Ints pa = _mm256_permutevar8x32_epi32 (_mm256_castpd_si256 (a), order);
    const Ints pb = _mm256_permutevar8x32_epi32 (_mm256_castpd_si256 (b), order);
    return _mm256_permute2x128_si256 (pa, pb, 0x20);
}
} // namespace detail
// a * b + c rounded once. Only for kernels whose error bound allows either
// rounding: the baseline multiplies and adds.
inline Doubles multiplyAdd (Doubles a, Doubles b, Doubles c) { return _mm256_fmadd_pd (a, b, c); }
inline Ints lowWords (Doubles a, Doubles b) { return detail::words (a, b, _mm256_setr_epi32 (0, 2, 4, 6, 1, 3, 5, 7)); }
inline Ints highWords (Doubles a, Doubles b) { return detail::words (a, b, _mm256_setr_epi32 (1, 3, 5, 7, 0, 2, 4, 6)); }

#else

constexpr int floats = 4, doubles = 2;
using namespace lanes;
inline Doubles multiplyAdd (Doubles a, Doubles b, Doubles c) { return a * b + c; }

#endif
} // namespace QARVEN_KERNELS
} // namespace wide
