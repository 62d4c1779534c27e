#include "engine/foundation/VLMPPMModel.h"

#include <vector>

bool TPPMModel::Start(int32_t memoryMB, int32_t maxOrder) {
  if (maxOrder < 1 || maxOrder > 16) return false;
  if (!FAlloc.Start(memoryMB)) return false;
  FBase = FAlloc.Base();
  FMaxOrder = maxOrder;
  FInitEsc = 0;
  FRestartCount = 0;
  StartModel();
  return true;
}

void TPPMModel::ClearMask() {
  FEscCount = 1;
  FCharMask.fill(0);
}

// Builds the initial model: the root with all 256 symbols, and below its symbol 0 a chain of
// contexts up to the model order, the last of which is pending.
void TPPMModel::StartModel() {
  FAlloc.Init();
  const uint32_t root = FAlloc.AllocContext();
  uint8_t* rc = Ptr(root);
  SetNumStats(rc, 256);
  SetSummFreq(rc, 257);
  SetSuffixRef(rc, 0);
  const uint32_t stats = FAlloc.AllocUnits(128);
  SetStatsRef(rc, stats);
  for (uint32_t s = 0; s < 256; ++s)
    SetState(Ptr(stats) + s * kStateSize, static_cast<uint8_t>(s), 1, 0);
  FPrevSuccess = 0;

  uint8_t* prevState = Ptr(stats);
  uint32_t prev = root;
  for (int32_t k = 1; k <= FMaxOrder; ++k) {
    const uint32_t c = FAlloc.AllocContext();
    uint8_t* pc = Ptr(c);
    SetSuffixRef(pc, prev);
    SetSuccessor(prevState, c);
    if (k < FMaxOrder) {
      SetNumStats(pc, 1);
      SetState(OneState(pc), 0, 1, 0);
      prevState = OneState(pc);
    } else {
      SetNumStats(pc, 0);
      SetState(OneState(pc), 0, 0, 0);
      FPending = c;
    }
    prev = c;
  }
  FMinContext = FMaxContext = SuffixRef(Ptr(FPending));
  FOrderFall = 1;

  for (int i = 0; i < 128; ++i)
    for (int k = 0; k < 16; ++k)
      FBinSumm[i][k] = static_cast<uint16_t>(16384 - kPPMInitBinEsc[k] / (i + 2));
  for (int i = 0; i < 43; ++i)
    for (TPPMSee2Context& see : FSee2Cont[i]) see.Init(static_cast<uint16_t>((4 * i + 10) * 8));
  FDummySee2Cont.Summ = 0;
  FDummySee2Cont.Shift = 7;
  FDummySee2Cont.Count = 0;
  ClearMask();
}

void TPPMModel::RestartModel() {
  StartModel();
  FEscCount = 0;
  ++FRestartCount;
}

// Halves the frequencies of a context (the found state first), keeps them sorted, drops
// states whose frequency reaches 0 and shrinks the state array.
void TPPMModel::Rescale(uint8_t* context) {
  const uint32_t oldCount = NumStats(context);
  uint8_t* stats = Stats(context);
  for (uint8_t* p = FFoundState; p != stats; p -= kStateSize) SwapStates(p, p - kStateSize);
  stats[1] = static_cast<uint8_t>(stats[1] + 4);
  uint32_t total = SummFreq(context) + 4;
  int32_t escFreq = static_cast<int32_t>(total) - stats[1];
  const uint32_t adder = FOrderFall != 0 ? 1 : 0;
  stats[1] = static_cast<uint8_t>((stats[1] + adder) >> 1);
  total = stats[1];
  for (uint32_t i = 1; i < oldCount; ++i) {
    uint8_t* p = stats + i * kStateSize;
    escFreq -= p[1];
    p[1] = static_cast<uint8_t>((p[1] + adder) >> 1);
    total += p[1];
    if (p[1] > p[1 - static_cast<int>(kStateSize)]) {
      uint8_t tmp[kStateSize];
      std::memcpy(tmp, p, kStateSize);
      uint8_t* q = p;
      do {
        std::memcpy(q, q - kStateSize, kStateSize);
        q -= kStateSize;
      } while (q != stats && tmp[1] > q[1 - static_cast<int>(kStateSize)]);
      std::memcpy(q, tmp, kStateSize);
    }
  }
  uint32_t count = oldCount;
  if (stats[(count - 1) * kStateSize + 1] == 0) {
    uint32_t zeros = 0;
    while (stats[(count - 1) * kStateSize + 1] == 0) {
      ++zeros;
      --count;
    }
    escFreq += static_cast<int32_t>(zeros);
    SetNumStats(context, count);
    if (count == 1) {
      uint8_t tmp[kStateSize];
      std::memcpy(tmp, stats, kStateSize);
      do {
        tmp[1] = static_cast<uint8_t>(tmp[1] - (tmp[1] >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      FAlloc.FreeUnits(Ref(stats), (oldCount + 1) / 2);
      std::memcpy(OneState(context), tmp, kStateSize);
      FFoundState = OneState(context);
      return;
    }
  }
  total += static_cast<uint32_t>(escFreq - (escFreq >> 1));
  SetSummFreq(context, total);
  const uint32_t n0 = (oldCount + 1) / 2;
  const uint32_t n1 = (count + 1) / 2;
  if (n0 != n1) SetStatsRef(context, FAlloc.ShrinkUnits(StatsRef(context), n0, n1));
  FFoundState = Stats(context);
}

// Makes real contexts for the states that lead to the pending successor of the found state:
// the found state itself (mode 0) and the states of its symbol along the suffix chain that
// share that pending successor. With `p` (the state of the symbol in the current context's
// suffix) the walk starts there. Mode 1 and 2 (the order fall is 0) turn the pending context
// itself into the real context of the found state; mode 2 first skips the current context's
// suffix, whose state leads to that same context.
bool TPPMModel::CreateSuccessors(int mode, uint8_t* p) {
  uint8_t* const base = FBase;
  uint8_t* const foundState = FFoundState;
  const uint8_t symbol = foundState[0];
  const uint32_t up = Successor(foundState);
  if (up == 0 || NumStats(base + up) != 0) return false;
  uint8_t* c = base + FMinContext;
  std::array<uint8_t*, 32> stack;
  size_t depth = 0;

  if (mode == 0) {
    stack[depth++] = foundState;
    if (SuffixRef(c) == 0) goto end;
  } else if (mode == 2) {
    if (SuffixRef(c) == 0) return false;
    c = base + SuffixRef(c);
    if (SuffixRef(c) == 0) goto end;
  }
  if (p != nullptr) {
    c = base + SuffixRef(c);
    const uint32_t next = Successor(p);
    if (next != up) {
      if (next == 0) return false;
      c = base + next;
      goto end;
    }
    stack[depth++] = p;
    if (SuffixRef(c) == 0) goto end;
  } else if (mode != 0 && SuffixRef(c) == 0) {
    goto end;
  }
  for (;;) {
    c = base + SuffixRef(c);
    const uint32_t suffix = SuffixRef(c);
    // The walk goes on to the suffix unless this context ends it: fetch it meanwhile.
    __builtin_prefetch(base + suffix);
    const uint32_t n = NumStats(c);
    uint8_t* s;
    if (n == 1) {
      if (c[2] != symbol) return false;
      s = OneState(c);
    } else {
      s = n == 0 ? nullptr : FindInStats(StatsAt(base, c), n, symbol);
      if (s == nullptr) return false;
    }
    const uint32_t next = Successor(s);
    if (next != up) {
      if (next == 0) return false;
      c = base + next;
      break;
    }
    if (depth == stack.size()) return false;
    stack[depth++] = s;
    if (suffix == 0) break;
  }

end:
  const uint32_t cCount = NumStats(c);
  if (cCount == 0) return false;
  uint8_t* const upContext = base + up;
  const uint8_t upSymbol = upContext[2];
  const uint32_t upSuccessor = LoadU32(upContext + 4);
  uint32_t upFreq;
  if (cCount != 1) {
    const uint8_t* q = FindInStats(StatsAt(base, c), cCount, upSymbol);
    if (q == nullptr) return false;
    const uint32_t cf = q[1] - 1u;
    const uint32_t s0 = SummFreq(c) - cCount - cf;
    if (2 * cf <= s0) {
      upFreq = 1 + (5 * cf > s0 ? 1 : 0);
    } else {
      if (s0 == 0) return false;
      upFreq = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
    }
    if (upFreq > 255) upFreq = 255;
  } else {
    upFreq = c[3];
  }

  uint32_t child = static_cast<uint32_t>(c - base);
  while (depth > 0) {
    uint8_t* s = stack[--depth];
    const uint32_t parent = child;
    child = FAlloc.AllocContext();
    if (child == 0) return false;
    uint8_t* cc = base + child;
    SetNumStats(cc, 1);
    SetState(OneState(cc), upSymbol, static_cast<uint8_t>(upFreq), upSuccessor);
    SetSuffixRef(cc, parent);
    SetSuccessor(s, child);
  }
  if (FOrderFall == 0) {
    SetNumStats(upContext, 1);
    SetState(OneState(upContext), upSymbol, static_cast<uint8_t>(upFreq), upSuccessor);
    SetSuffixRef(upContext, child);
  }
  return true;
}

// Adds the found symbol to every context from the maximum context down to the one where it was
// found, and moves to the context that follows. False: the arena is exhausted (restart).
bool TPPMModel::UpdateModel() {
  uint8_t* const base = FBase;
  uint8_t* const foundState = FFoundState;
  const uint8_t fsSymbol = foundState[0];
  const uint32_t fsFreq = foundState[1];
  const uint32_t fsSuccessor = Successor(foundState);
  const uint32_t minRef = FMinContext;
  uint8_t* const minContext = base + minRef;
  uint8_t* p = nullptr;

  // 1. The symbol gains in the suffix of the context where it was found.
  const uint32_t minSuffix = SuffixRef(minContext);
  if (fsFreq < 31 && minSuffix != 0) {
    uint8_t* pc = base + minSuffix;
    // Making successors walks on from here: the suffix, or the successor of the state found.
    __builtin_prefetch(base + SuffixRef(pc));
    const uint32_t n = NumStats(pc);
    if (n > 1) {
      uint8_t* stats = StatsAt(base, pc);
      p = FindInStats(stats, n, fsSymbol);
      if (p != nullptr) {
        __builtin_prefetch(base + Successor(p));
        if (p != stats && p[1] >= p[1 - static_cast<int>(kStateSize)]) {
          SwapStates(p, p - kStateSize);
          p -= kStateSize;
        }
        if (p[1] < 108) {
          p[1] = static_cast<uint8_t>(p[1] + 2);
          SetSummFreq(pc, SummFreq(pc) + 2);
        }
      }
    } else if (n == 1) {
      if (pc[2] == fsSymbol) {
        p = OneState(pc);
        if (p[1] < 32) ++p[1];
      }
    }
  }

  // 2. At the full order the pending successor becomes the next context.
  int32_t orderFall = FOrderFall;
  if (orderFall == 0) {
    if (!CreateSuccessors(2, nullptr)) return false;
    FMinContext = FMaxContext = fsSuccessor;
    return true;
  }

  // 3. The successor of the new states; the pending place records the symbol.
  const bool orderFallWasOne = orderFall == 1;
  FOrderFall = --orderFall;
  uint32_t successor;
  if (orderFall > 0) {
    successor = FAlloc.AllocContext();
    if (successor == 0) return false;
    uint8_t* sc = base + successor;
    SetNumStats(sc, 0);
    SetState(OneState(sc), 0, 0, 0);
    SetSuffixRef(sc, 0);
  } else {
    successor = fsSuccessor;
  }
  const uint32_t pending = FPending;
  if (pending != 0 && NumStats(base + pending) == 0)
    SetState(OneState(base + pending), fsSymbol, 0, successor);

  // 4. Add the symbol to the contexts it escaped from.
  const uint32_t ns = NumStats(minContext);
  // For a context of one state these bytes hold its symbol and frequency.
  const uint32_t s0 = LoadU16(minContext + 2) - ns - (fsFreq - 1);
  for (uint32_t cref = FMaxContext; cref != minRef;) {
    if (cref == 0) return false;
    uint8_t* pc = base + cref;
    const uint32_t ns1 = NumStats(pc);
    uint32_t total;
    uint8_t* stats;
    if (ns1 > 1) {
      uint32_t statsRef = StatsRef(pc);
      if ((ns1 & 1) == 0) {
        statsRef = FAlloc.ExpandUnits(statsRef, ns1 >> 1);
        if (statsRef == 0) return false;
        SetStatsRef(pc, statsRef);
      }
      stats = base + statsRef;
      total = SummFreq(pc);
      total += (2 * ns1 < ns ? 1 : 0) + 2 * ((4 * ns1 <= ns && total <= 8 * ns1) ? 1 : 0);
    } else if (ns1 == 1) {
      const uint32_t statsRef = FAlloc.AllocUnits(1);
      if (statsRef == 0) return false;
      stats = base + statsRef;
      std::memcpy(stats, OneState(pc), kStateSize);
      stats[1] = static_cast<uint8_t>(stats[1] < 30 ? 2 * stats[1] : 120);
      SetStatsRef(pc, statsRef);
      total = stats[1] + static_cast<uint32_t>(FInitEsc) + (ns > 3 ? 1 : 0);
    } else {
      return false;
    }
    uint32_t cf = 2 * fsFreq * (total + 6);
    const uint32_t sf = s0 + total;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
      total += 3;
    } else {
      cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
      total += cf;
    }
    SetState(stats + ns1 * kStateSize, fsSymbol, static_cast<uint8_t>(cf), successor);
    SetNumStats(pc, ns1 + 1);
    SetSummFreq(pc, total);
    cref = SuffixRef(pc);
  }

  // 5. A symbol new to its context: the next symbol is coded in the same context.
  if (fsSuccessor == 0) {
    SetSuccessor(foundState, successor);
    FOrderFall = orderFall + 1;
    FMaxContext = minRef;
    FPending = successor;
    return true;
  }
  // 6. Otherwise move to the successor, made real first when it is pending.
  if (NumStats(base + fsSuccessor) == 0 && !CreateSuccessors(orderFallWasOne ? 1 : 0, p))
    return false;
  FMinContext = FMaxContext = Successor(foundState);
  FPending = successor;
  return true;
}

bool TPPMModel::CheckInvariants() const {
  if (!FAlloc.CheckInvariants()) return false;
  // Suffix chains from the maximum and the current context end at the root (256 states) within
  // the model order, and every context on them is real with sorted, positive frequencies.
  for (uint32_t start : {FMaxContext, FMinContext}) {
    int steps = 0;
    uint32_t cref = start;
    uint32_t previousCount = 0;
    while (cref != 0) {
      if (++steps > FMaxOrder + 1) return false;
      uint8_t* c = FBase + cref;
      const uint32_t n = NumStats(c);
      if (n == 0 || n > 256) return false;
      if (n < previousCount) return false;  // a suffix holds every symbol of its child
      previousCount = n;
      if (n > 1) {
        const uint8_t* s = FBase + StatsRef(c);
        uint32_t sum = 0;
        std::vector<bool> seen(256, false);
        for (uint32_t i = 0; i < n; ++i) {
          const uint8_t* st = s + i * kStateSize;
          if (st[1] == 0 || seen[st[0]]) return false;
          seen[st[0]] = true;
          sum += st[1];
        }
        if (SummFreq(c) <= sum) return false;  // the escape keeps a share
      } else if (c[3] == 0) {
        return false;
      }
      if (SuffixRef(c) == 0 && n != 256) return false;
      cref = SuffixRef(c);
    }
  }
  return true;
}
