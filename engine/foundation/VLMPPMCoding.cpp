// The coding steps of the PPM model: one symbol in a binary context (one state), in a context
// of several states (first try) and in a context reached after an escape (masked symbols left
// out). One step (CodeSymbol) runs them for both directions; the encoder's and the decoder's
// sides differ only in how they pick and code an interval.
#include "engine/foundation/VLMPPMModel.h"
#include "engine/foundation/VLMPPMRangeCoder.h"

namespace {

constexpr uint32_t kMaxFreq = 124;
constexpr int kBinShift = 14;
constexpr uint32_t kBinScale = 1u << kBinShift;
constexpr uint32_t kBinInterval = 128;

uint32_t BinMean(uint32_t bs) {
  return (bs + 32) >> 7;
}

}  // namespace

uint16_t& TPPMModel::BinSummFor(const uint8_t* context) {
  // A context of one state always has a suffix; the reference 0 reads as a count of 0.
  const uint32_t suffixCount = NumStats(Ptr(SuffixRef(context)));
  const uint32_t freq = context[3];
  return FBinSumm[(freq - 1) & 127][FPrevSuccess + kPPMNS2BSIndx[(suffixCount - 1) & 255]];
}

TPPMSee2Context* TPPMModel::MakeEscFreq2(const uint8_t* context, int32_t diff, uint32_t& escFreq) {
  const int32_t n = static_cast<int32_t>(NumStats(context));
  if (n == 256) {
    escFreq = 1;
    return &FDummySee2Cont;
  }
  const int32_t suffixCount = static_cast<int32_t>(NumStats(Ptr(SuffixRef(context))));
  const int32_t column = (diff < suffixCount - n ? 1 : 0) +
                         2 * (static_cast<int32_t>(SummFreq(context)) < 11 * n ? 1 : 0) +
                         4 * (FNumMasked > diff ? 1 : 0);
  TPPMSee2Context* see = &FSee2Cont[kPPMNS2Indx[static_cast<uint32_t>(diff - 1) & 255]][column];
  escFreq = see->Mean();
  return see;
}

// The symbol at p was coded in a context of several states, tried first.
void TPPMModel::Found1(uint8_t* context, uint8_t* p) {
  // The successor is most often the next context: start fetching it.
  __builtin_prefetch(Ptr(Successor(p)));
  FFoundState = p;
  p[1] = static_cast<uint8_t>(p[1] + 4);
  SetSummFreq(context, SummFreq(context) + 4);
  if (p == Stats(context)) {
    if (p[1] > kMaxFreq) Rescale(context);
  } else if (p[1] > p[1 - static_cast<int>(kStateSize)]) {
    SwapStates(p, p - kStateSize);
    FFoundState = p - kStateSize;
    if (FFoundState[1] > kMaxFreq) Rescale(context);
  }
}

void TPPMModel::Escape1(uint8_t* context) {
  const uint32_t n = NumStats(context);
  const uint8_t* p = Stats(context);
  for (uint32_t i = 0; i < n; ++i, p += kStateSize) FCharMask[p[0]] = FEscCount;
  FNumMasked = static_cast<int32_t>(n);
  FFoundState = nullptr;
}

void TPPMModel::Found2(uint8_t* context, uint8_t* p, TPPMSee2Context* see) {
  __builtin_prefetch(Ptr(Successor(p)));
  see->Update();
  FFoundState = p;
  p[1] = static_cast<uint8_t>(p[1] + 4);
  SetSummFreq(context, SummFreq(context) + 4);
  if (p[1] > kMaxFreq) Rescale(context);
  ++FEscCount;
}

bool TPPMModel::EscapeToSuffix() {
  uint32_t n;
  do {
    ++FOrderFall;
    FMinContext = SuffixRef(Ptr(FMinContext));
    if (FMinContext == 0) return false;
    n = NumStats(Ptr(FMinContext));
    // A suffix holds every symbol of its child, so one with the masked count has nothing new;
    // one with a single state cannot follow an escape.
  } while (n == static_cast<uint32_t>(FNumMasked) || n < 2);
  return true;
}

// The encoder's side: the symbol is known; each call codes its interval, or the escape.
class TPPMModel::TEncodeSide {
 public:
  explicit TEncodeSide(TPPMRangeEncoder& coder) : FCoder(coder) {}

  // The symbol to code next; -1 is the end symbol, which no context holds.
  int32_t Symbol = -1;

  void Normalize() { FCoder.Normalize(); }

  // A context of several states, [p, p + n states), tried first with the frequency total
  // `total`: the state of the symbol, or nullptr after coding an escape.
  uint8_t* CodeFirst(uint8_t* p, uint32_t n, uint32_t total) {
    uint32_t lo = 0;
    for (uint8_t* const end = p + n * kStateSize; p != end; p += kStateSize) {
      if (p[0] == Symbol) {
        FCoder.Encode(lo, lo + p[1], total);
        return p;
      }
      lo += p[1];
    }
    FCoder.Encode(lo, total, total);
    return nullptr;
  }

  // A binary context whose state is `rs`, with the binary estimate `b`: true when the symbol
  // is the state's, false after coding an escape.
  bool CodeBinary(const uint8_t* rs, uint32_t b) {
    if (rs[0] == Symbol) {
      FCoder.EncodeShift(0, b, kBinShift);
      return true;
    }
    FCoder.EncodeShift(b, kBinScale, kBinShift);
    return false;
  }

  // A context reached after an escape, [p, end): states whose mask equals `escCount` are left
  // out, and `escFreq` is the escape's share. Returns the state of the symbol, or nullptr after
  // coding an escape with every state of the context masked and `scale` set to the total.
  uint8_t* CodeMasked(uint8_t* p, uint8_t* const end, uint32_t escFreq,
                      std::array<uint8_t, 256>& charMask, uint8_t escCount, uint32_t& scale) {
    // One pass sums the unmasked frequencies and masks every state: after an escape they all
    // are masked, and when the symbol is found the masks lapse anyway. Masked states are
    // interleaved unpredictably: the sums take them without branches.
    uint32_t hi = 0;
    for (; p != end; p += kStateSize) {
      const uint8_t s = p[0];
      if (s == Symbol) break;
      hi += p[1] & (0u - static_cast<uint32_t>(charMask[s] != escCount));
      charMask[s] = escCount;
    }
    if (p == end) {
      scale = hi + escFreq;
      FCoder.Encode(hi, scale, scale);
      return nullptr;
    }
    uint8_t* const found = p;
    const uint32_t lo = hi;
    for (; p != end; p += kStateSize)
      hi += p[1] & (0u - static_cast<uint32_t>(charMask[p[0]] != escCount));
    scale = hi + escFreq;
    FCoder.Encode(lo, lo + found[1], scale);
    return found;
  }

 private:
  TPPMRangeEncoder& FCoder;
};

// The decoder's side: each call reads which interval the code falls in and removes it.
class TPPMModel::TDecodeSide {
 public:
  explicit TDecodeSide(TPPMRangeDecoder& coder) : FCoder(coder) {}

  void Normalize() { FCoder.Normalize(); }

  // As TEncodeSide::CodeFirst.
  uint8_t* CodeFirst(uint8_t* p, uint32_t n, uint32_t total) {
    const uint32_t count = FCoder.GetFreq(total);
    uint32_t lo = 0;
    for (uint8_t* const end = p + n * kStateSize; p != end; p += kStateSize) {
      const uint32_t hi = lo + p[1];
      if (count < hi) {
        FCoder.Decode(lo, hi);
        return p;
      }
      lo = hi;
    }
    FCoder.Decode(lo, total);
    return nullptr;
  }

  // As TEncodeSide::CodeBinary.
  bool CodeBinary(const uint8_t*, uint32_t b) {
    if (FCoder.GetShift(kBinShift) < b) {
      FCoder.Decode(0, b);
      return true;
    }
    FCoder.Decode(b, kBinScale);
    return false;
  }

  // As TEncodeSide::CodeMasked.
  uint8_t* CodeMasked(uint8_t* const stats, uint8_t* const end, uint32_t escFreq,
                      std::array<uint8_t, 256>& charMask, uint8_t escCount, uint32_t& scale) {
    uint32_t hi = 0;
    for (uint8_t* p = stats; p != end; p += kStateSize)
      hi += p[1] & (0u - static_cast<uint32_t>(charMask[p[0]] != escCount));
    scale = hi + escFreq;
    const uint32_t count = FCoder.GetFreq(scale);
    if (count >= hi) {
      FCoder.Decode(hi, scale);
      for (uint8_t* p = stats; p != end; p += kStateSize) charMask[p[0]] = escCount;
      return nullptr;
    }
    // The first unmasked state whose cumulative frequency passes the count.
    uint32_t lo = 0;
    uint8_t* p = stats;
    for (;; p += kStateSize) {
      const uint32_t f = p[1] & (0u - static_cast<uint32_t>(charMask[p[0]] != escCount));
      if (lo + f > count) break;
      lo += f;
    }
    FCoder.Decode(lo, lo + p[1]);
    return p;
  }

 private:
  TPPMRangeDecoder& FCoder;
};

// Forced inline into each coding loop: as a call per symbol it costs both directions up to a
// fifth of their speed on text (the model's state no longer stays in registers).
template <class TSide>
[[gnu::always_inline]] inline bool TPPMModel::CodeSymbol(TSide& side) {
  uint8_t* context = Ptr(FMinContext);
  PrefetchNeighbours(context);
  if (NumStats(context) != 1) {
    uint8_t* const stats = Stats(context);
    const uint32_t total = SummFreq(context);
    uint8_t* const p = side.CodeFirst(stats, NumStats(context), total);
    // A success counts for the binary estimates only when the most probable symbol came.
    FPrevSuccess = p == stats && 2 * p[1] > total ? 1 : 0;
    if (p != nullptr)
      Found1(context, p);
    else
      Escape1(context);
  } else {
    uint8_t* const rs = OneState(context);
    uint16_t& bs = BinSummFor(context);
    const uint32_t b = bs;
    if (side.CodeBinary(rs, b)) {
      FFoundState = rs;
      __builtin_prefetch(Ptr(Successor(rs)));
      if (rs[1] < 128) ++rs[1];
      bs = static_cast<uint16_t>(b + kBinInterval - BinMean(b));
      FPrevSuccess = 1;
    } else {
      bs = static_cast<uint16_t>(b - BinMean(b));
      FInitEsc = kPPMExpEscape[bs >> 10];
      FNumMasked = 1;
      FCharMask[rs[0]] = FEscCount;
      FPrevSuccess = 0;
      FFoundState = nullptr;
    }
  }
  while (FFoundState == nullptr) {
    side.Normalize();
    if (!EscapeToSuffix()) return false;
    context = Ptr(FMinContext);
    const int32_t n = static_cast<int32_t>(NumStats(context));
    uint32_t escFreq;
    TPPMSee2Context* see = MakeEscFreq2(context, n - FNumMasked, escFreq);
    uint8_t* const stats = Stats(context);
    uint32_t scale;
    uint8_t* const p =
        side.CodeMasked(stats, stats + n * kStateSize, escFreq, FCharMask, FEscCount, scale);
    if (p != nullptr) {
      Found2(context, p, see);
    } else {
      see->AddEscape(scale);
      FNumMasked = n;
    }
  }
  return true;
}

bool TPPMModel::EncodeBuffer(const uint8_t* in, int64_t size, TPPMRangeEncoder& coder) {
  TEncodeSide side(coder);
  for (int64_t i = 0;; ++i) {
    side.Symbol = i < size ? in[i] : -1;
    if (!CodeSymbol(side)) {
      coder.Flush();
      return !coder.Failed();
    }
    NextContext();
    coder.Normalize();
    if (coder.Failed()) return false;
  }
}

int64_t TPPMModel::DecodeBuffer(TPPMRangeDecoder& coder, uint8_t* out, int64_t capacity) {
  TDecodeSide side(coder);
  for (int64_t produced = 0;;) {
    if (!CodeSymbol(side)) return coder.Failed() ? -1 : produced;
    if (coder.Failed() || produced == capacity) return -1;
    out[produced++] = FFoundState[0];
    NextContext();
    coder.Normalize();
  }
}
