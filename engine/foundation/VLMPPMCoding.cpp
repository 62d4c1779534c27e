// The coding steps of the PPM model: one symbol in a binary context (one state), in a context
// of several states (first try) and in a context reached after an escape (masked symbols left
// out), for the encoder and for the decoder. Each pair shares its model update, so the two
// sides stay in step.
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

bool TPPMModel::EncodeBuffer(const uint8_t* in, int64_t size, TPPMRangeEncoder& coder) {
  for (int64_t i = 0;; ++i) {
    // Past the input: the end symbol, which no context holds.
    const int32_t symbol = i < size ? in[i] : -1;
    uint8_t* context = Ptr(FMinContext);
    PrefetchNeighbours(context);
    if (NumStats(context) != 1) {
      uint8_t* p = Stats(context);
      const uint32_t total = SummFreq(context);
      if (p[0] == symbol) {
        FPrevSuccess = 2 * p[1] > total ? 1 : 0;
        coder.Encode(0, p[1], total);
        Found1(context, p);
      } else {
        FPrevSuccess = 0;
        uint32_t lo = p[1];
        const uint32_t n = NumStats(context);
        uint32_t k = 1;
        for (; k < n; ++k) {
          p += kStateSize;
          if (p[0] == symbol) break;
          lo += p[1];
        }
        if (k < n) {
          coder.Encode(lo, lo + p[1], total);
          Found1(context, p);
        } else {
          coder.Encode(lo, total, total);
          Escape1(context);
        }
      }
    } else {
      uint8_t* rs = OneState(context);
      uint16_t& bs = BinSummFor(context);
      const uint32_t b = bs;
      if (rs[0] == symbol) {
        FFoundState = rs;
        __builtin_prefetch(Ptr(Successor(rs)));
        if (rs[1] < 128) ++rs[1];
        coder.EncodeShift(0, b, kBinShift);
        bs = static_cast<uint16_t>(b + kBinInterval - BinMean(b));
        FPrevSuccess = 1;
      } else {
        coder.EncodeShift(b, kBinScale, kBinShift);
        bs = static_cast<uint16_t>(b - BinMean(b));
        FInitEsc = kPPMExpEscape[bs >> 10];
        FNumMasked = 1;
        FCharMask[rs[0]] = FEscCount;
        FPrevSuccess = 0;
        FFoundState = nullptr;
      }
    }
    while (FFoundState == nullptr) {
      coder.Normalize();
      if (!EscapeToSuffix()) {
        coder.Flush();
        return !coder.Failed();
      }
      context = Ptr(FMinContext);
      const int32_t n = static_cast<int32_t>(NumStats(context));
      uint32_t escFreq;
      TPPMSee2Context* see = MakeEscFreq2(context, n - FNumMasked, escFreq);
      // One pass sums the unmasked frequencies and masks every state: after an escape they
      // all are masked, and when the symbol is found the masks lapse anyway.
      const uint8_t escCount = FEscCount;
      uint8_t* p = Stats(context);
      uint8_t* const end = p + n * kStateSize;
      uint32_t hi = 0;
      // Masked states are interleaved unpredictably: the sums take them without branches.
      for (; p != end; p += kStateSize) {
        const uint8_t s = p[0];
        if (s == symbol) break;
        hi += p[1] & (0u - static_cast<uint32_t>(FCharMask[s] != escCount));
        FCharMask[s] = escCount;
      }
      if (p != end) {
        uint8_t* found = p;
        const uint32_t lo = hi;
        for (; p != end; p += kStateSize)
          hi += p[1] & (0u - static_cast<uint32_t>(FCharMask[p[0]] != escCount));
        const uint32_t scale = hi + escFreq;
        coder.Encode(lo, lo + found[1], scale);
        Found2(context, found, see);
      } else {
        const uint32_t scale = hi + escFreq;
        coder.Encode(hi, scale, scale);
        see->AddEscape(scale);
        FNumMasked = n;
      }
    }
    NextContext();
    coder.Normalize();
    if (coder.Failed()) return false;
  }
}

int64_t TPPMModel::DecodeBuffer(TPPMRangeDecoder& coder, uint8_t* out, int64_t capacity) {
  for (int64_t produced = 0;;) {
    uint8_t* context = Ptr(FMinContext);
    PrefetchNeighbours(context);
    if (NumStats(context) != 1) {
      uint8_t* p = Stats(context);
      const uint32_t total = SummFreq(context);
      const uint32_t count = coder.GetFreq(total);
      uint32_t hi = p[1];
      if (count < hi) {
        FPrevSuccess = 2 * hi > total ? 1 : 0;
        coder.Decode(0, hi);
        Found1(context, p);
      } else {
        FPrevSuccess = 0;
        const uint32_t n = NumStats(context);
        uint32_t k = 1;
        uint32_t lo = hi;
        for (; k < n; ++k) {
          p += kStateSize;
          lo = hi;
          hi += p[1];
          if (count < hi) break;
        }
        if (k < n) {
          coder.Decode(lo, hi);
          Found1(context, p);
        } else {
          coder.Decode(hi, total);
          Escape1(context);
        }
      }
    } else {
      uint8_t* rs = OneState(context);
      uint16_t& bs = BinSummFor(context);
      const uint32_t b = bs;
      if (coder.GetShift(kBinShift) < b) {
        FFoundState = rs;
        __builtin_prefetch(Ptr(Successor(rs)));
        if (rs[1] < 128) ++rs[1];
        coder.Decode(0, b);
        bs = static_cast<uint16_t>(b + kBinInterval - BinMean(b));
        FPrevSuccess = 1;
      } else {
        coder.Decode(b, kBinScale);
        bs = static_cast<uint16_t>(b - BinMean(b));
        FInitEsc = kPPMExpEscape[bs >> 10];
        FNumMasked = 1;
        FCharMask[rs[0]] = FEscCount;
        FPrevSuccess = 0;
        FFoundState = nullptr;
      }
    }
    while (FFoundState == nullptr) {
      coder.Normalize();
      if (!EscapeToSuffix()) return coder.Failed() ? -1 : produced;
      context = Ptr(FMinContext);
      const int32_t n = static_cast<int32_t>(NumStats(context));
      uint32_t escFreq;
      TPPMSee2Context* see = MakeEscFreq2(context, n - FNumMasked, escFreq);
      const uint8_t escCount = FEscCount;
      uint8_t* const stats = Stats(context);
      uint8_t* const end = stats + n * kStateSize;
      uint32_t hi = 0;
      for (uint8_t* p = stats; p != end; p += kStateSize)
        hi += p[1] & (0u - static_cast<uint32_t>(FCharMask[p[0]] != escCount));
      const uint32_t scale = hi + escFreq;
      const uint32_t count = coder.GetFreq(scale);
      if (count < hi) {
        // The first unmasked state whose cumulative frequency passes the count.
        uint32_t lo = 0;
        uint8_t* p = stats;
        for (;; p += kStateSize) {
          const uint32_t f = p[1] & (0u - static_cast<uint32_t>(FCharMask[p[0]] != escCount));
          if (lo + f > count) break;
          lo += f;
        }
        coder.Decode(lo, lo + p[1]);
        Found2(context, p, see);
      } else {
        coder.Decode(hi, scale);
        see->AddEscape(scale);
        for (uint8_t* p = stats; p != end; p += kStateSize) FCharMask[p[0]] = escCount;
        FNumMasked = n;
        FFoundState = nullptr;
      }
    }
    if (coder.Failed() || produced == capacity) return -1;
    out[produced++] = FFoundState[0];
    NextContext();
    coder.Normalize();
  }
}
