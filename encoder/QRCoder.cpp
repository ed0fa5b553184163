// TQRCoder: object set-up and the order of the encoding stages.
#include "encoder/QRCoder.h"

#include <algorithm>
#include <cstring>

// The initial values match ResetState's defaults: version 4, level L, no mode or mask chosen, and
// the write cursor at byte 0, bit 7.
TQRCoder::TQRCoder()
    : FVersion(4), FEclevel(0), FEmode(-1), FMasktype(-1), srclen(0), dwpos(0), dwbit(7),
      xpos(0), ypos(0), xdir(-1), ydir(-1), cleanside(0), srcused(0) {
  // Zeroed once here, so later runs only clear what an earlier symbol touched, as tracked by
  // srcused and cleanside.
  std::memset(source, 0, sizeof source);
  std::memset(dataword, 0, sizeof dataword);
  std::memset(ecword, 0, sizeof ecword);
  std::memset(codeword, 0, sizeof codeword);
  std::memset(rswork, 0, sizeof rswork);
  std::memset(symbol, 0, sizeof symbol);
  std::memset(planeData, 0, sizeof planeData);
  std::memset(planeFree, 0, sizeof planeFree);
  std::memset(planeFixed, 0, sizeof planeFixed);
  std::memset(dark, 0, sizeof dark);
  std::memset(maskscores, 0, sizeof maskscores);
  BuildVersionTable();
  ResetState();
}

void TQRCoder::ResetState() {
  std::memset(offsets, 0, sizeof offsets);
  FVersion = 4;
  FEclevel = 0;
  FMasktype = -1;
  FEmode = -1;
}

uint16_t TQRCoder::MakeMatrix(std::span<const uint8_t> AData, int AVersion, int AEclevel) {
  ResetState();
  srclen = static_cast<int32_t>(std::min<size_t>(AData.size(), kMaxInput + 1));
  // Empty or over-long input returns 0 before source or symbol is written.
  if (AData.empty() || AData.size() > static_cast<size_t>(kMaxInput)) return 0;
  // An out-of-range version or level keeps ResetState's 4 and L.
  if (AVersion >= 1 && AVersion <= 40) FVersion = static_cast<uint8_t>(AVersion);
  if (AEclevel >= 0 && AEclevel <= 3) FEclevel = static_cast<uint8_t>(AEclevel);
  offsets[0] = 0;
  offsets[1] = srclen;
  // `source` is zero past the input: only the bytes a longer earlier input left need clearing.
  if (srcused > srclen) std::memset(source + srclen, 0, static_cast<size_t>(srcused - srclen));
  std::memcpy(source, AData.data(), static_cast<size_t>(srclen));
  srcused = srclen;

  // Only EncodeData can fail, when the data does not fit the chosen version and level; each later
  // stage builds on the arrays the one before it filled.
  if (!EncodeData()) return 0;
  MakeECWords();
  InterleaveCodewords();
  DrawFunctionPatterns();
  PlaceCodewords();
  SelectMask();
  DrawFormatInfo();
  return static_cast<uint16_t>(Current().modules);
}
