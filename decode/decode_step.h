#pragma once
// The decode step without the window: picture → 8-bit luminance → barcode reader.
#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <array>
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
  QString format; // the reader's name of its format ("QRCode", "EAN-13", ...) when found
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

// Reading several symbols, more formats, and what a symbol holds besides its text (the command
// line's decode). The window keeps DecodePicture.

// A set of barcode formats, one bit per format (the reader's own bits).
using BarcodeSet = quint32;

// The ten formats DecodeLuminance reads.
BarcodeSet WindowFormats();
// Every format the reader can read: the ten plus Micro QR Code, Aztec, PDF417, Codabar, GS1
// DataBar, DataBar Expanded and MaxiCode (MaxiCode only in pure, unrotated pictures).
BarcodeSet ReadableFormats();

// Names, one per format, as the reader writes them ("QRCode", "MicroQRCode", "EAN-13", ...).
QStringList BarcodeFormatNames(BarcodeSet formats);

// A comma list of format names, compared without regard to case, '-', '_' or spaces
// ("qrcode,micro-qr-code,EAN13"); "window" stands for WindowFormats() and "all" for
// ReadableFormats(). False with the first unknown name in `unknown`.
bool ParseBarcodeFormats(const QString& list, BarcodeSet& out, QString& unknown);

struct SymbolQuery {
  BarcodeSet formats = WindowFormats();
  bool all = false;        // every symbol, not only the first
  bool tryHarder = false;  // rotated, downscaled and inverted (light on dark) symbols too
};

struct FoundSymbol {
  QString text;                  // decoded per ECI or the reader's guess, as the window shows it
  QString format;                // the reader's name of the format
  QByteArray bytes;              // the payload bytes, no character-set conversion
  QString ecLevel;               // error-correction level where the format has one, else empty
  std::array<QPoint, 4> corners; // top-left, top-right, bottom-right, bottom-left (of the symbol's own orientation)
};

struct SymbolsOutcome {
  std::vector<FoundSymbol> symbols;  // empty when nothing was found
  Error error;                       // the reader failed (as distinct from finding nothing)
  bool failed() const { return error.kind != ErrorKind::None; }
};

// The symbols of a picture. With the default query the first symbol is the one DecodePicture
// finds (the same formats, order and settings). With `all`, every symbol the reader finds, in the
// reader's order. With `tryHarder` the reader also tries rotations and a downscaled picture, and
// an inverted copy of the picture when the upright one gives nothing (or, with `all`, always).
SymbolsOutcome DecodeSymbols(const QImage& image, const SymbolQuery& query);


}  // namespace tessaro
