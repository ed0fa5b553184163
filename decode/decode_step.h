#pragma once
// The decode step without the window: picture → 8-bit luminance → barcode reader.
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

#include "base/error.h"

namespace tessaro {

// The picture at full resolution as one luminance byte per pixel, rows top to bottom,
// tightly packed: Y = (3482·R + 11721·G + 1181·B) >> 14. Alpha is composited over black
// first (fully transparent pixels become black, half-transparent ones darker); palette
// and grey pictures go through their colours. A null image gives a 0 × 0 raster.
std::vector<uint8_t> Luminance(const QImage& image, int& width, int& height);

struct DecodeOutcome {
  bool found = false;
  QString text;   // the symbol's text when found
  Error error;    // an error raised inside the reader (as distinct from finding nothing)
  // Set with an error when the decode ran in a helper (decode/decode_runner.h) that was
  // stopped: at its time limit, or because the application was ending.
  bool timedOut = false;
  bool cancelled = false;
  bool failed() const { return error.kind != ErrorKind::None; }
};

// Reads one symbol from a luminance raster with the reader settings below, using a new
// reader for this call:
//  - formats Code 128, UPC-A, UPC-E, EAN-13, EAN-8, Code 93, ITF, Code 39, QR Code and
//    Data Matrix, tried in that order; the first that finds a symbol ends the decode;
//  - local-average (hybrid) binarizer, one pass at the raster's own resolution: no
//    try-harder, no rotated, inverted or downscaled retries, not a pure-barcode picture;
//  - EAN/UPC add-ons ignored; Code 39 without check digit or full-ASCII decoding;
//  - no character set given: byte segments are read per ECI or by the reader's guess.
DecodeOutcome DecodeLuminance(const uint8_t* pixels, int width, int height);

// Luminance() then DecodeLuminance().
DecodeOutcome DecodePicture(const QImage& image);

// The decoded text as the text box shows it: CR LF, a lone CR and LF each start a new line
// (returned with "\n" line breaks).
QString TextForTextBox(const QString& text);


}  // namespace tessaro
