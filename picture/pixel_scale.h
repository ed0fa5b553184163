#pragma once
// Pixels per module and the pixel rule of the QR bitmap: module edges at ceil(n * f) of the
// exact product, so neighbouring modules meet without gap or overlap.

namespace tessaro {

// Pixels per module of a symbol version (5.5, 5.0, 4.5, 4.1, 3.85, 3.62, 3.35, 3.16, 2.96,
// 2.8, 2.69 for versions 5 to 15; 5.0 for any other version). Versions 7 to 15 make the
// symbol itself 201 to 207 pixels wide.
double VersionScale(int version);

// The smallest integer not below the exact product n * f (no rounding of the product first:
// several factors lie slightly above their decimal value, and ceil(double(n * f)) would be
// one pixel short at such places).
int ScaledEdge(int n, double f);

// White border around the symbol, in modules, on each side.
inline constexpr int kQuietModules = 15;

// Side of the square bitmap for a symbol of symbolSize modules: ScaledEdge(symbolSize + 30, f).
int BitmapSide(int symbolSize, double f);

}  // namespace tessaro
