/*
 * Drives a TQRCoder through its encoding stages one at a time by calling its internal methods and
 * reading or writing its buffers directly. Prepare puts the object in the state MakeMatrix reaches
 * before its first stage, and BuildUnmasked chains the stages after it. All state lives in the
 * coder object, so a test must call the stages in MakeMatrix's order, because each reads the
 * buffers the previous one filled. The span accessors are live views into the object and change
 * with each later stage.
 */
#pragma once
// Reaches the stages of TQRCoder one by one, so each can be pinned by its own fixtures.
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "encoder/QRCoder.h"

struct TQRCoderTestAccess {
  // MakeMatrix up to the first stage: state reset, version, level and input in place.
  static void Prepare(TQRCoder& q, std::span<const uint8_t> data, int version, int level) {
    if (data.size() > sizeof q.source) std::abort();  // MakeMatrix refuses such input first
    // The reset runs before version, level and input are written, so it cannot undo them.
    q.ResetState();
    q.FVersion = static_cast<uint8_t>(version);
    q.FEclevel = static_cast<uint8_t>(level);
    q.srclen = static_cast<int32_t>(data.size());
    // Clearing the whole buffer, not just the new length, keeps bytes from a longer earlier input
    // out of later comparisons of Source.
    std::memset(q.source, 0, sizeof q.source);
    std::memcpy(q.source, data.data(), data.size());
    q.srcused = q.srclen;
  }
  static void Prepare(TQRCoder& q, std::string_view text, int version, int level) {
    Prepare(q, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), version,
            level);
  }
  static void SetMask(TQRCoder& q, int mask) { q.FMasktype = mask; }

  // Indexes the table by version number directly; entry 0 is the all-zero record, so versions 1 to
  // 40 are the real rows.
  static const TQRVersion& Record(const TQRCoder& q, int v) { return q.vertable[v]; }
  static int Emode(const TQRCoder& q) { return q.FEmode; }
  static const int32_t* Offsets(const TQRCoder& q) { return q.offsets; }

  // Segments (mode, length) that NextSegment cuts from the prepared input.
  static std::vector<std::pair<int, int>> Segments(const TQRCoder& q) {
    std::vector<std::pair<int, int>> out;
    // Each cut starts where the previous one ended: p advances by the returned length, and the
    // remaining count shrinks with it.
    int p = 0;
    for (;;) {
      int mode = -1;
      const int n = q.NextSegment(p, q.srclen - p, mode);
      // A zero-length cut ends the list. Mode is set back to -1 before each call, so a stale mode
      // is never recorded.
      if (n == 0) break;
      out.emplace_back(mode, n);
      p += n;
    }
    return out;
  }
  static int SegmentBits(const TQRCoder& q, int mode, int n) { return q.SegmentBits(mode, n); }
  static int CharClass(const TQRCoder& q, int pos, int left) { return q.CharClass(pos, left); }

  static bool EncodeData(TQRCoder& q) { return q.EncodeData(); }
  // Puts the bit writer at byte 0, bit 7, so the first bit written is the most significant bit of
  // the first dataword. That is the order ParseStream reads bits in. Zeroing the buffer first
  // means a test sees only the bits it wrote.
  static void ResetWriter(TQRCoder& q) {
    std::memset(q.dataword, 0, sizeof q.dataword);
    q.dwpos = 0;
    q.dwbit = 7;
  }
  static void PutBits(TQRCoder& q, int count, uint32_t value) { q.PutBits(count, value); }
  static int FreeBits(const TQRCoder& q) { return q.FreeBits(); }
  static std::pair<int, int> WriterPosition(const TQRCoder& q) { return {q.dwpos, q.dwbit}; }
  static void MakeECWords(TQRCoder& q) { q.MakeECWords(); }
  static void InterleaveCodewords(TQRCoder& q) { q.InterleaveCodewords(); }
  static void DrawFunctionPatterns(TQRCoder& q) { q.DrawFunctionPatterns(); }
  static void PlaceCodewords(TQRCoder& q) { q.PlaceCodewords(); }
  static void SelectMask(TQRCoder& q) { q.SelectMask(); }
  static void ApplyMask(TQRCoder& q, int m) { q.ApplyMask(m); }
  static int MaskPenalty(TQRCoder& q) { return q.MaskPenalty(); }
  static void DrawFormatInfo(TQRCoder& q) { q.DrawFormatInfo(); }

  // Runs the stages of MakeMatrix up to and including codeword placement.
  static bool BuildUnmasked(TQRCoder& q, std::span<const uint8_t> data, int version, int level) {
    Prepare(q, data, version, level);
    // A false result means the input does not fit the version and level, and none of the later
    // stages run.
    if (!q.EncodeData()) return false;
    q.MakeECWords();
    q.InterleaveCodewords();
    q.DrawFunctionPatterns();
    q.PlaceCodewords();
    return true;
  }

  // The walk state of NextModule, for replaying the placement module by module.
  static void StartWalk(TQRCoder& q) {
    // Starts at the bottom-right module with both directions at -1. For version 1, n is 21, so the
    // walk starts at (20, 20).
    const int n = q.Current().modules;
    q.xpos = q.ypos = n - 1;
    q.xdir = q.ydir = -1;
  }
  static std::pair<int, int> Step(TQRCoder& q) {  // (row, column) after NextModule
    // The start module itself is never returned; the first Step already gives the module after it.
    q.NextModule();
    return {q.ypos, q.xpos};
  }

  static std::span<uint8_t> Dataword(TQRCoder& q) { return q.dataword; }
  static std::span<uint8_t> Ecword(TQRCoder& q) { return q.ecword; }
  static std::span<uint8_t> Codeword(TQRCoder& q) { return q.codeword; }
  static std::span<const uint8_t> Source(const TQRCoder& q) { return q.source; }
  static uint8_t& Module(TQRCoder& q, int row, int col) { return q.symbol[row][col]; }
  static std::span<const uint8_t> SymbolBytes(const TQRCoder& q) {
    // Covers the full storage, including rows and columns beyond the current version's size.
    return std::span(&q.symbol[0][0], sizeof q.symbol);
  }
  static std::span<const int32_t, 8> MaskScores(const TQRCoder& q) {
    return std::span<const int32_t, 8>(q.maskscores, 8);
  }
};
