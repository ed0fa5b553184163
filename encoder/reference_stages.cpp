// Plain reference forms of steps the encoder runs in a faster form. Built into the test-facing
// library tessaro_encoder_reference only: the fast stages are checked against these.
#include <cstring>

#include "encoder/QRCoder.h"

int TQRCoder::CharClass(int position, int left) const {
  if (left < 1) return -1;
  const uint8_t c = source[position];
  if (c >= '0' && c <= '9') return 0;
  if (c != 0 && std::strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:", c)) return 1;
  return 2;
}

void TQRCoder::NextModule() {
  const int n = Current().modules;
  do {
    xpos += xdir;
    if (xdir > 0) ypos += ydir;
    xdir = -xdir;
    if (ypos < 0 || ypos >= n) {
      ypos -= ydir;
      ydir = -ydir;
      xpos -= 2;
      if (xpos == 6) xpos = 5;
    }
  } while (symbol[ypos][xpos] & kFunction);
}

void TQRCoder::ApplyMask(int mask) {
  PackPlanes();
  WriteMaskedRows(mask);
}

int TQRCoder::MaskPenalty() {
  // PackPlanes leaves the symbol's dark modules, unmasked, in `dark`.
  PackPlanes();
  return ScoreRows(Current().modules);
}
