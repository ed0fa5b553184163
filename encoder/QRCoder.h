#pragma once
// TQRCoder: one QR Code symbol (ISO/IEC 18004, Model 2) of a named version and level,
// built in fixed arrays inside the object. No Qt, no allocation while encoding.
#include <cstdint>
#include <span>

// One block kind of a level: `count` blocks of `words` codewords, `datawords` of them data.
struct TQRBlockKind {
  int32_t count;
  int32_t words;
  int32_t datawords;
  int32_t correctable;  // error-correction capacity r of the block; not read by the encoder
};

struct TQRLevel {
  int32_t datawords;
  int32_t capacity[4];  // numeric, alphanumeric, byte, Kanji characters; not read by the encoder
  int32_t kinds;        // 1 or 2
  TQRBlockKind blocks[2];
};

struct TQRVersion {
  int32_t version;
  int32_t modules;     // 17 + 4 * version
  int32_t totalwords;
  int32_t remainder;   // remainder bits
  int32_t countbits[4];  // count indicator widths: numeric, alphanumeric, byte, Kanji
  TQRLevel levels[4];    // L, M, Q, H
  int32_t aligncount;
  int32_t aligncoords[7];
};

static_assert(sizeof(TQRVersion) == 72 * sizeof(int32_t));

struct TQRCoderTestAccess;  // test hook: reaches the stages one by one

class TQRCoder {
 public:
  static constexpr int kMaxModules = 177;
  static constexpr int kMaxInput = 7089;

  TQRCoder();  // fills the version table once, resets the state

  // Encodes AData into a symbol of AVersion (1..40, else 4) at AEclevel (0..3 = L, M, Q, H,
  // else L). Returns the symbol's side in modules, or 0 when the data is empty, longer than
  // 7089 bytes or does not fit; on 0 the previous symbol stays readable.
  uint16_t MakeMatrix(std::span<const uint8_t> AData, int AVersion, int AEclevel);

  // True when the module in column X, row Y is dark; false for X or Y >= 177 and
  // outside the current symbol's square.
  bool SymbolPoint(uint16_t X, uint16_t Y) const {
    if (X >= kMaxModules || Y >= kMaxModules) return false;
    return (symbol[Y][X] & kDark) != 0;
  }

  int Version() const { return FVersion; }
  int Eclevel() const { return FEclevel; }
  int Masktype() const { return FMasktype; }

 private:
  friend struct TQRCoderTestAccess;

  // Module byte flags.
  static constexpr uint8_t kData = 1;
  static constexpr uint8_t kDark = 2;
  static constexpr uint8_t kFunction = 4;

  // Packed rows: bit j of word j / 64 is column j.
  static constexpr int kRowWords = 3;
  using PackedRow = uint64_t[kRowWords];

  // --- stages, in the order MakeMatrix runs them (helpers beside the stage they serve) ---
  void ResetState();
  void BuildVersionTable();

  bool ModuleIsDark(int row, int col) const { return (symbol[row][col] & kDark) != 0; }
  bool ModuleDataBit(int row, int col) const { return (symbol[row][col] & kData) != 0; }
  bool ModuleIsFunction(int row, int col) const { return (symbol[row][col] & kFunction) != 0; }

  // Data codeword stream.
  int NextSegment(int position, int left, int& mode) const;
  int SegmentBits(int mode, int length) const;
  void PutBits(int count, uint32_t value);
  int FreeBits() const;
  bool EncodeData();

  // Reed–Solomon codewords and interleaving.
  void MakeECWords();
  void InterleaveCodewords();

  // Function patterns, placement, format and version information.
  void DrawFunctionPatterns();
  void PlaceCodewords();
  void DrawFormatInfo();

  // Mask choice.
  void SelectMask();
  void PackPlanes();
  void MaskedRows(int mask);
  void WriteMaskedRows(int mask);
  int ScoreMask(int mask);
  int ScoreRows(int n);

  // --- reference forms, never run by MakeMatrix ---
  // Plain versions of steps the stages above do in a faster form. They live in
  // reference_stages.cpp, outside the encoder library, in the test-facing library
  // tessaro_encoder_reference; tests reach them through TQRCoderTestAccess.
  int CharClass(int position, int left) const;  // 0 numeric, 1 alphanumeric, 2 byte; -1 past the end
  void NextModule();                            // one step of the module walk of PlaceCodewords
  void ApplyMask(int mask);                     // the mask over the data modules of `symbol`
  int MaskPenalty();                            // the penalty score of `symbol` as it stands

  const TQRVersion& Current() const { return vertable[FVersion]; }
  const TQRLevel& CurrentLevel() const { return vertable[FVersion].levels[FEclevel]; }

  // --- fields ---
  uint8_t FVersion;
  uint8_t FEclevel;
  int32_t FEmode;
  int32_t FMasktype;
  TQRVersion vertable[41];
  uint8_t source[7089];
  uint8_t dataword[2956];
  uint8_t ecword[2430];
  uint8_t codeword[3706];
  uint8_t rswork[123];
  alignas(16) uint8_t symbol[kMaxModules][kMaxModules];
  int32_t offsets[1025];
  int32_t srclen;
  int32_t dwpos;
  int32_t dwbit;
  int32_t xpos, ypos;
  int32_t xdir, ydir;

  // Working state of the fast mask scoring, derived from `symbol` once per symbol:
  // per row the data bits, the free (non-function) modules and the dark function modules;
  // `dark` holds the rows of the mask being scored.
  PackedRow planeData[kMaxModules];
  PackedRow planeFree[kMaxModules];
  PackedRow planeFixed[kMaxModules];
  PackedRow dark[kMaxModules];
  int32_t maskscores[8];  // score of each mask in the last SelectMask
  int32_t cleanside;      // the square of `symbol` outside which every byte is 0
  int32_t srcused;        // bytes of `source` that may be non-zero
};
