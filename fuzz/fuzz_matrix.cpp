// Fuzzes MakeMatrix over (bytes, version, level). Input: byte 0 picks the version, byte 1
// the level (both also outside their ranges), the rest is the data.
// Checks: the result is 0 or 17 + 4 * version; the version and level used are the ones asked
// for or the defaults; a symbol has a mask 0..7, a dark module and finder corners, nothing
// outside its square; a reused object gives exactly what a fresh one gives.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "encoder/QRCoder.h"

namespace {

int PickVersion(uint8_t b) {
  switch (b) {
    case 250: return INT_MIN;
    case 251: return INT_MAX;
    case 252: return -100000;
    case 253: return 177;
    default: return b % 44 - 1;  // -1 .. 42
  }
}

int PickLevel(uint8_t b) {
  switch (b) {
    case 250: return INT_MIN;
    case 251: return INT_MAX;
    default: return b % 6 - 1;  // -1 .. 4
  }
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TQRCoder* reused = new TQRCoder();
  if (size < 2) return 0;
  const int version = PickVersion(data[0]);
  const int level = PickLevel(data[1]);
  const std::span<const uint8_t> bytes(data + 2, size - 2);

  const int n = reused->MakeMatrix(bytes, version, level);
  const int expectedVersion = (version >= 1 && version <= 40) ? version : 4;
  const int expectedLevel = (level >= 0 && level <= 3) ? level : 0;
  Check(n == 0 || n == 17 + 4 * reused->Version());
  if (bytes.empty() || bytes.size() > 7089) {
    Check(n == 0);
    return 0;
  }
  Check(reused->Version() == expectedVersion);
  Check(reused->Eclevel() == expectedLevel);
  if (n == 0) {
    Check(reused->Masktype() == -1);
    return 0;
  }
  Check(reused->Masktype() >= 0 && reused->Masktype() <= 7);
  Check(reused->SymbolPoint(0, 0) && reused->SymbolPoint(static_cast<uint16_t>(n - 1), 0));
  Check(reused->SymbolPoint(8, static_cast<uint16_t>(n - 8)));
  Check(!reused->SymbolPoint(177, 0) && !reused->SymbolPoint(0, 177));

  auto fresh = std::make_unique<TQRCoder>();
  Check(fresh->MakeMatrix(bytes, version, level) == n);
  Check(fresh->Masktype() == reused->Masktype());
  for (uint16_t y = 0; y < 177; ++y)
    for (uint16_t x = 0; x < 177; ++x) {
      const bool dark = reused->SymbolPoint(x, y);
      Check(dark == fresh->SymbolPoint(x, y));
      if (x >= n || y >= n) Check(!dark);
    }
  return 0;
}
