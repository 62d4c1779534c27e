#include "engine/foundation/VLMPPM.h"

#include <array>
#include <memory>

#include "engine/foundation/VLMPPMModel.h"
#include "engine/foundation/VLMPPMRangeCoder.h"
#include "platform/ByteOrder.h"
#include "platform/SysUtils.h"

namespace {

constexpr std::array<TPPMLevelModel, 9> kLevels = {
    {{2, 2}, {3, 3}, {4, 7}, {5, 16}, {7, 30}, {8, 30}, {10, 45}, {13, 100}, {16, 100}}};

constexpr uint32_t kVariant = 6;  // 'G' - 65
constexpr int32_t kHeaderSize = kPPMCoderOffset;

uint32_t MakeHeader(int32_t order, int32_t memoryMB) {
  return static_cast<uint32_t>(order - 1) | (static_cast<uint32_t>(memoryMB - 1) << 4) |
         (kVariant << 12);
}

// Arenas up to this size stay with their thread between calls.
constexpr int32_t kKeptArenaMB = 16;

// The model of the thread's calls, kept with its arena between them: a BLOB of small blocks is
// coded block after block, and taking and giving back the arena's pages for every block would
// cost far more than the coding. Start rebuilds the model inside the same arena (one of another
// size is exchanged); a larger arena than kKeptArenaMB is given back when its call ends.
class TThreadModel {
 public:
  explicit TThreadModel(int32_t memoryMB) : FMemoryMB(memoryMB) {
    if (!Slot()) Slot() = std::make_unique<TPPMModel>();
  }
  ~TThreadModel() {
    if (FMemoryMB > kKeptArenaMB) Slot().reset();
  }
  TThreadModel(const TThreadModel&) = delete;
  TThreadModel& operator=(const TThreadModel&) = delete;
  TPPMModel* operator->() const { return Slot().get(); }

  static std::unique_ptr<TPPMModel>& Slot() {
    thread_local std::unique_ptr<TPPMModel> model;
    return model;
  }

 private:
  int32_t FMemoryMB;
};

}  // namespace

const TPPMLevelModel& PPMLevelModel(int32_t level) {
  if (level < 1 || level > 9) throw ERangeError();
  return kLevels[static_cast<size_t>(level - 1)];
}

int32_t ContextCompressBuffer(const void* InBuf, int32_t InSize, void* OutBuf, int32_t Memory,
                              int32_t Order) {
  if (InSize < 0 || (InBuf == nullptr && InSize > 0) || OutBuf == nullptr) return 0;
  if (Order < 2 || Order > 16 || Memory < 1 || Memory > 256) return 0;
  const int64_t capacity = int64_t{InSize} + InSize / 20 + 50;
  TThreadModel model(Memory);
  if (!model->Start(Memory, Order)) return 0;

  auto* out = static_cast<uint8_t*>(OutBuf);
  const uint32_t header = MakeHeader(Order, Memory);
  StoreLE32(out + kPPMHeaderOffset, header);
  TPPMRangeEncoder coder(out + kHeaderSize, capacity - kHeaderSize);
  if (!model->EncodeBuffer(static_cast<const uint8_t*>(InBuf), InSize, coder)) return 0;
  return static_cast<int32_t>(kPPMCoderOffset + coder.Written());
}

int32_t ContextDecompressBuffer(const void* InBuf, int32_t InSize, void* OutBuf, int32_t outSize) {
  if (InBuf == nullptr || InSize < kHeaderSize || outSize < 0 || (OutBuf == nullptr && outSize > 0))
    return 0;
  const auto* in = static_cast<const uint8_t*>(InBuf);
  const uint32_t header = LoadLE32(in + kPPMHeaderOffset);
  if ((header >> 12) != kVariant) return 0;
  const int32_t order = static_cast<int32_t>(header & 0x0F) + 1;
  const int32_t memoryMB = static_cast<int32_t>((header >> 4) & 0xFF) + 1;
  // The encoder never writes order 1.
  if (order < 2) return 0;

  TThreadModel model(memoryMB);
  if (!model->Start(memoryMB, order)) return 0;
  TPPMRangeDecoder coder(in + kPPMCoderOffset, InSize - kPPMCoderOffset);
  const int64_t produced = model->DecodeBuffer(coder, static_cast<uint8_t*>(OutBuf), outSize);
  // Intact data ends exactly where the decoder stops reading: a cut (or padded) buffer is
  // damaged even when its missing bytes happened not to change the symbols.
  if (produced < 0 || !coder.ReadExactly()) return 0;
  return static_cast<int32_t>(produced);
}

void PPMReleaseThreadModel() noexcept {
  TThreadModel::Slot().reset();
}
