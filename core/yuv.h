// The YUV transform of an RGB pixel and the rounding every conversion to whole levels uses, written once:
//
//   Y = 0.257 R + 0.504 G + 0.098 B + 16
//   U = -0.148 R - 0.291 G + 0.439 B + 128
//   V = 0.439 R - 0.368 G - 0.071 B + 128
//
// The coefficients are double constants. YuvSum<T> converts them to T and sums in T, term by term from the red
// one, so a caller chooses the precision by T: the places that form a luma or a YUV triple each keep the
// precision their stored results were made with (float for the clip import and the multicolour-4 grey levels,
// double for the picture import's luma, long double for the colour model), and the values stay bit for bit
// those results. The luma of a grey word is the Y row without its offset.
//
//   const int y = RoundHalfEven(YuvSum<float>(kLuma, float(r), float(g), float(b)));
#pragma once
#include <cmath>
#include <type_traits>

struct YuvRow {
  double r, g, b, offset;
};
inline constexpr YuvRow kYuvY{0.257, 0.504, 0.098, 16};
inline constexpr YuvRow kYuvU{-0.148, -0.291, 0.439, 128};
inline constexpr YuvRow kYuvV{0.439, -0.368, -0.071, 128};
// The Y row without its offset: the luma of grey words and grey levels, 0..219 for 8-bit channels.
inline constexpr YuvRow kLuma{kYuvY.r, kYuvY.g, kYuvY.b, 0};

// A negative coefficient is added where the transform above subtracts, and the luma adds an offset of 0: in
// IEEE arithmetic x + (-c) * v is x - c * v and x + 0 is x (up to the sign of zero), so the sums are those of
// the formulas as written.
template <class T>
constexpr T YuvSum(const YuvRow& row, T r, T g, T b) {
  return T(row.r) * r + T(row.g) * g + T(row.b) * b + T(row.offset);
}

// Nearest integer, ties to even. At run time it is the hardware's conversion in the default rounding mode
// (lrintl is one fistp; nearbyint and truncating conversions switch the x87 control word and were the slowest
// step of every colour search); in constant evaluation the same result by hand.
template <class T>
constexpr int RoundHalfEven(T v) {
  if (std::is_constant_evaluated()) {
    long long whole = static_cast<long long>(v);
    if (T(whole) > v) --whole;
    const T fraction = v - T(whole);
    return int(fraction > T(0.5) || (fraction == T(0.5) && whole % 2 != 0) ? whole + 1 : whole);
  }
  return int(std::lrint(v));
}
