#include "picture/pixel_scale.h"

#include <cmath>

namespace tessaro {

double VersionScale(int version) {
  switch (version) {
    case 5: return 5.5;
    case 6: return 5.0;
    case 7: return 4.5;
    case 8: return 4.1;
    case 9: return 3.85;
    case 10: return 3.62;
    case 11: return 3.35;
    case 12: return 3.16;
    case 13: return 2.96;
    case 14: return 2.8;
    case 15: return 2.69;
    default: return 5.0;
  }
}

int ScaledEdge(int n, double f) {
  // p is n * f rounded to double; fma gives the rounding error exactly (the error of a
  // product is always representable). When p is not an integer no integer lies between p and
  // the exact product, so ceil(p) is right; when p is an integer the error's sign decides.
  const double x = static_cast<double>(n);
  const double p = x * f;
  const double c = std::ceil(p);
  if (c == p && std::fma(x, f, -p) > 0) return static_cast<int>(c) + 1;
  return static_cast<int>(c);
}

int BitmapSide(int symbolSize, double f) {
  return ScaledEdge(symbolSize + 2 * kQuietModules, f);
}

}  // namespace tessaro
