// The PPM context model (variant G) of one encode or decode call, with its coding steps.
//
// A TPPMModel owns its arena (TPPMSubAllocator) and every table of the model; nothing is shared
// between objects, so separate calls never disturb each other. The encoder and the decoder run
// the same model steps in the same order on the same symbols; only the choice of the interval
// differs (the encoder knows the symbol, the decoder reads it from the code).
//
// Arena records (12-byte units, 32-bit references; the arena is working memory, never stored,
// so its multi-byte fields are in the machine's own byte order):
//   Context (one unit):
//     offset  size  field
//     0       2     count of states (0 = pending context, see below)
//     2       2     frequency total                    } count > 1
//     4       4     reference to the state array       }   ((count + 1) / 2 units)
//     2       6     the single state                   } count = 1
//     8       4     suffix (the next shorter context; 0 at the root)
//   A pending context (count 0) stands for a place in the input that no context describes yet:
//   its single-state place holds the symbol that followed that place and the reference to the
//   next pending context. It becomes a real context of count 1 when the model reaches it.
//   State (6 bytes, two per unit):
//     0       1     symbol
//     1       1     frequency
//     2       4     successor (reference to a context, 0 = none)
//
// States of the object: Idle -> Start (arena taken) -> coding; a restart (the arena is
// exhausted) rebuilds the model inside the arena at the same symbol on both sides.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/foundation/VLMPPMSEE.h"
#include "engine/foundation/VLMPPMSubAlloc.h"

class TPPMRangeEncoder;
class TPPMRangeDecoder;

class TPPMModel {
 public:
  TPPMModel() = default;
  TPPMModel(const TPPMModel&) = delete;
  TPPMModel& operator=(const TPPMModel&) = delete;

  // Takes the arena and builds the initial model; false when the heap refuses the arena or an
  // argument is out of range (1 <= memoryMB <= 256, 1 <= maxOrder <= 16; the entry points use
  // orders from 2).
  bool Start(int32_t memoryMB, int32_t maxOrder);

  // Codes `size` bytes and the end symbol. Returns false when the coder failed (the output
  // room is exhausted, or an interval could not be coded).
  bool EncodeBuffer(const uint8_t* in, int64_t size, TPPMRangeEncoder& coder);
  // Decodes up to the end symbol into [out, out + capacity). Returns the count produced, or -1
  // when the data would decode to more than capacity bytes or the coder failed.
  int64_t DecodeBuffer(TPPMRangeDecoder& coder, uint8_t* out, int64_t capacity);

  // Tests: how often the model was rebuilt because its arena ran out.
  int32_t RestartCount() const { return FRestartCount; }
  // Tests: walks the context tree from the current context and checks its invariants
  // (counts, sorted frequencies of the root, totals above the frequency sums, suffix chains
  // ending at the root, references inside the arena). Returns false on a violation.
  bool CheckInvariants() const;

 private:
  // Record access; `p` addresses a context or a state inside the arena.
  static uint16_t LoadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  static uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  static void StoreU16(uint8_t* p, uint32_t v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
  }
  static void StoreU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

  static constexpr uint32_t kStateSize = 6;
  static uint32_t NumStats(const uint8_t* c) { return LoadU16(c); }
  static void SetNumStats(uint8_t* c, uint32_t n) { StoreU16(c, n); }
  static uint32_t SummFreq(const uint8_t* c) { return LoadU16(c + 2); }
  static void SetSummFreq(uint8_t* c, uint32_t v) { StoreU16(c + 2, v); }
  static uint32_t StatsRef(const uint8_t* c) { return LoadU32(c + 4); }
  static void SetStatsRef(uint8_t* c, uint32_t r) { StoreU32(c + 4, r); }
  static uint8_t* OneState(uint8_t* c) { return c + 2; }
  static uint32_t SuffixRef(const uint8_t* c) { return LoadU32(c + 8); }
  static void SetSuffixRef(uint8_t* c, uint32_t r) { StoreU32(c + 8, r); }
  static uint32_t Successor(const uint8_t* s) { return LoadU32(s + 2); }
  static void SetSuccessor(uint8_t* s, uint32_t r) { StoreU32(s + 2, r); }
  static void SetState(uint8_t* s, uint8_t symbol, uint8_t freq, uint32_t successor) {
    s[0] = symbol;
    s[1] = freq;
    SetSuccessor(s, successor);
  }
  static void SwapStates(uint8_t* a, uint8_t* b) {
    uint8_t t[kStateSize];
    std::memcpy(t, a, kStateSize);
    std::memcpy(a, b, kStateSize);
    std::memcpy(b, t, kStateSize);
  }

  // Hot code keeps the arena base in a local: every store through a byte pointer may alias the
  // object's members, so reading FBase again after each store would cost a load.
  uint8_t* Ptr(uint32_t ref) const { return FBase + ref; }
  uint32_t Ref(const uint8_t* p) const { return static_cast<uint32_t>(p - FBase); }
  uint8_t* Stats(const uint8_t* c) const { return FBase + StatsRef(c); }
  static uint8_t* StatsAt(uint8_t* base, const uint8_t* c) { return base + StatsRef(c); }
  // The state of `symbol` in the state array [p, p + n states), or nullptr.
  static uint8_t* FindInStats(uint8_t* p, uint32_t n, uint8_t symbol) {
    for (uint8_t* const end = p + n * kStateSize; p != end; p += kStateSize)
      if (p[0] == symbol) return p;
    return nullptr;
  }

  // Model construction and update.
  void StartModel();
  void RestartModel();
  bool UpdateModel();
  bool CreateSuccessors(int mode, uint8_t* p);
  void Rescale(uint8_t* context);
  // Starts fetching what coding a symbol in `context` and the model update after it will most
  // likely read, so that these misses overlap instead of following one another: the suffix
  // (escape estimates, the update of the suffix) and the reference at offset 4, which is the
  // state array of a context of several states and the successor of the single state of a
  // binary context (the next context when its symbol is found). Prefetching changes nothing.
  void PrefetchNeighbours(const uint8_t* context) const {
    __builtin_prefetch(FBase + SuffixRef(context));
    __builtin_prefetch(FBase + LoadU32(context + 4));
  }
  // After a symbol was found: moves to the next context or updates the model.
  void NextContext() {
    const uint32_t successor = Successor(FFoundState);
    if (FOrderFall == 0 && successor != 0 && NumStats(FBase + successor) != 0) {
      FMinContext = FMaxContext = successor;
      return;
    }
    if (!UpdateModel()) RestartModel();
    if (FEscCount == 0) ClearMask();
  }
  void ClearMask();

  // Coding steps (VLMPPMCoding.cpp).
  //
  // CodeSymbol codes one symbol and updates what the model learns from it: it tries the
  // current context and, after escapes, ever shorter ones until one holds the symbol (then
  // FFoundState is its state) or none is left (the end of the data: returns false). A side
  // (TEncodeSide, TDecodeSide) only picks and codes each interval (the encoder knows the
  // symbol, the decoder reads it from the code); every model step is here, once, so the two
  // directions cannot drift apart.
  class TEncodeSide;
  class TDecodeSide;
  template <class TSide>
  bool CodeSymbol(TSide& side);
  uint16_t& BinSummFor(const uint8_t* context);
  TPPMSee2Context* MakeEscFreq2(const uint8_t* context, int32_t diff, uint32_t& escFreq);
  void Found1(uint8_t* context, uint8_t* p);
  // Escape from a context of several states tried first: every state is masked.
  void Escape1(uint8_t* context);
  void Found2(uint8_t* context, uint8_t* p, TPPMSee2Context* see);
  // Moves to the next shorter context whose count differs from the masked count; false at the
  // end of the data (no context left).
  bool EscapeToSuffix();

  TPPMSubAllocator FAlloc;
  uint8_t* FBase = nullptr;

  uint32_t FMinContext = 0;  // the current context
  uint32_t FMaxContext = 0;
  uint32_t FPending = 0;  // the pending context of the current place in the input
  uint8_t* FFoundState = nullptr;
  int32_t FNumMasked = 0;
  int32_t FInitEsc = 0;
  int32_t FOrderFall = 0;
  int32_t FMaxOrder = 0;
  int32_t FPrevSuccess = 0;
  uint8_t FEscCount = 0;
  int32_t FRestartCount = 0;
  std::array<uint8_t, 256> FCharMask{};
  std::array<std::array<uint16_t, 16>, 128> FBinSumm{};
  std::array<std::array<TPPMSee2Context, 8>, 43> FSee2Cont{};
  TPPMSee2Context FDummySee2Cont{};
};
