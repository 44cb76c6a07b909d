#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define DSP_OLD_STEREO_PAIR_SSE2 1
#include <emmintrin.h>
#else
#include <cmath>
#include <cstring>
#endif

namespace Dsp_old
{

/** The left and right sample of one frame, computed together: SSE2 two-lane doubles where the
    processor has them, two doubles otherwise. Every operation is the scalar IEEE operation on
    each lane with its rounding, so a pair gives the bits two scalar computations give (the
    build's -ffp-contract=off keeps multiply and add apart). Comparisons and selections follow the
    scalar forms they are named after, NaN and signed zeros included. */
struct StereoPair
{
#if DSP_OLD_STEREO_PAIR_SSE2
    __m128d v;

    /** Frame at `frame`: left, then right. */
    static StereoPair Load(const double* frame) { return {_mm_loadu_pd(frame)}; }
    void Store(double* frame) const { _mm_storeu_pd(frame, v); }
    static StereoPair Both(double x) { return {_mm_set1_pd(x)}; }
    static StereoPair Of(double left, double right) { return {_mm_set_pd(right, left)}; }
    /** Two floats widened to double. */
    static StereoPair Widen(const float* pair)
    {
        return {_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair))))};
    }
    double Left() const { return _mm_cvtsd_f64(v); }
    double Right() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
    /** Right in the left lane and left in the right. */
    StereoPair Swapped() const { return {_mm_shuffle_pd(v, v, 1)}; }

    friend StereoPair operator+(StereoPair a, StereoPair b) { return {_mm_add_pd(a.v, b.v)}; }
    friend StereoPair operator-(StereoPair a, StereoPair b) { return {_mm_sub_pd(a.v, b.v)}; }
    friend StereoPair operator*(StereoPair a, StereoPair b) { return {_mm_mul_pd(a.v, b.v)}; }
    friend StereoPair operator/(StereoPair a, StereoPair b) { return {_mm_div_pd(a.v, b.v)}; }

    /** std::fabs per lane: the sign bit cleared. */
    friend StereoPair Abs(StereoPair a) { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
    /** std::min(a, b) per lane, that is (b < a) ? b : a. */
    friend StereoPair Min(StereoPair a, StereoPair b) { return {_mm_min_pd(b.v, a.v)}; }
    /** std::max(a, b) per lane, that is (a < b) ? b : a. */
    friend StereoPair Max(StereoPair a, StereoPair b) { return {_mm_max_pd(b.v, a.v)}; }
    /** (a > b) ? ifGreater : otherwise per lane, without a branch. */
    friend StereoPair SelectGreater(StereoPair a, StereoPair b, StereoPair ifGreater, StereoPair otherwise)
    {
        const __m128d mask = _mm_cmpgt_pd(a.v, b.v);
        return {_mm_or_pd(_mm_and_pd(mask, ifGreater.v), _mm_andnot_pd(mask, otherwise.v))};
    }
    /** (a >= b) ? ifAtLeast : otherwise per lane, without a branch. */
    friend StereoPair SelectAtLeast(StereoPair a, StereoPair b, StereoPair ifAtLeast, StereoPair otherwise)
    {
        const __m128d mask = _mm_cmpge_pd(a.v, b.v);
        return {_mm_or_pd(_mm_and_pd(mask, ifAtLeast.v), _mm_andnot_pd(mask, otherwise.v))};
    }
    /** Whether both lanes hold the same bits (so -0 differs from 0, and a NaN can equal itself). */
    friend bool SameBits(StereoPair a, StereoPair b)
    {
        return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castpd_si128(a.v), _mm_castpd_si128(b.v))) == 0xFFFF;
    }
#else
    double l;
    double r;

    static StereoPair Load(const double* frame) { return {frame[0], frame[1]}; }
    void Store(double* frame) const
    {
        frame[0] = l;
        frame[1] = r;
    }
    static StereoPair Both(double x) { return {x, x}; }
    static StereoPair Of(double left, double right) { return {left, right}; }
    static StereoPair Widen(const float* pair) { return {static_cast<double>(pair[0]), static_cast<double>(pair[1])}; }
    double Left() const { return l; }
    double Right() const { return r; }
    StereoPair Swapped() const { return {r, l}; }

    friend StereoPair operator+(StereoPair a, StereoPair b) { return {a.l + b.l, a.r + b.r}; }
    friend StereoPair operator-(StereoPair a, StereoPair b) { return {a.l - b.l, a.r - b.r}; }
    friend StereoPair operator*(StereoPair a, StereoPair b) { return {a.l * b.l, a.r * b.r}; }
    friend StereoPair operator/(StereoPair a, StereoPair b) { return {a.l / b.l, a.r / b.r}; }

    friend StereoPair Abs(StereoPair a) { return {std::fabs(a.l), std::fabs(a.r)}; }
    friend StereoPair Min(StereoPair a, StereoPair b) { return {b.l < a.l ? b.l : a.l, b.r < a.r ? b.r : a.r}; }
    friend StereoPair Max(StereoPair a, StereoPair b) { return {a.l < b.l ? b.l : a.l, a.r < b.r ? b.r : a.r}; }
    friend StereoPair SelectGreater(StereoPair a, StereoPair b, StereoPair ifGreater, StereoPair otherwise)
    {
        return {a.l > b.l ? ifGreater.l : otherwise.l, a.r > b.r ? ifGreater.r : otherwise.r};
    }
    friend StereoPair SelectAtLeast(StereoPair a, StereoPair b, StereoPair ifAtLeast, StereoPair otherwise)
    {
        return {a.l >= b.l ? ifAtLeast.l : otherwise.l, a.r >= b.r ? ifAtLeast.r : otherwise.r};
    }
    friend bool SameBits(StereoPair a, StereoPair b) { return std::memcmp(&a, &b, sizeof(StereoPair)) == 0; }
#endif
};

} // namespace Dsp_old
