#pragma once
// The decode step in a helper process that can be stopped: the barcode reader can spend minutes
// on some pictures (a dense grid of finder-like squares, say), and a thread cannot be stopped.
// The picture goes to the helper as a luminance raster in an anonymous memory file (never a
// file on disk); the helper writes back what it found. At the time limit the helper is killed,
// which frees its CPU at once.
#include <QImage>
#include <QString>

#include <chrono>

#include "decode/decode_step.h"

namespace tessaro {

// The time limit of a decode unless a setting or option says otherwise.
inline constexpr std::chrono::milliseconds kDefaultDecodeTimeout{10'000};

// The helper program's file name.
inline constexpr char kDecodeHelperName[] = "tessaro-decode-helper";

// Where the helper is looked for: beside the running program (build/bin, or the installed bin
// folder), then in the libexec folder the build was configured with. Empty when it is in neither.
QString DecodeHelperPath();

// DecodeLuminance() of the picture's luminance, run in the helper. While it runs, the calling
// thread's event loop keeps running (a window stays responsive). The outcome is the helper's,
// or:
//  - timedOut set (and an Internal error naming the limit) when the limit ran out; the helper
//    is killed then;
//  - an Internal error when the helper cannot be found or started, or ends without an answer;
//  - cancelled set (and an Internal error) when the application was asked to quit meanwhile.
// A null image or a limit of 0 or less is handled like the in-process step: a null image
// finds nothing; a limit of 0 or less counts as the default.
DecodeOutcome DecodeInHelper(const QImage& image, std::chrono::milliseconds timeout = kDefaultDecodeTimeout);

// The same for a raster already in luminance (w × h bytes).
DecodeOutcome DecodeLuminanceInHelper(const uint8_t* pixels, int width, int height,
                                      std::chrono::milliseconds timeout = kDefaultDecodeTimeout);

// The helper's side: reads the raster from the memory file on standard input, decodes it and
// writes the answer to standard output. Returns the helper's exit code.
int RunDecodeHelper();

}  // namespace tessaro
