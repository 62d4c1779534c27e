/*
 * Each file handed out is wrapped so that every Sync that returns adds one to the file system's
 * shared atomic count; all other calls go straight to the inner file.
 */
#include "platform/CountingFile.h"

namespace {

class TSyncCountingFile : public TFileWrapper {
 public:
  TSyncCountingFile(std::unique_ptr<TFile> inner, std::atomic<int64_t>& syncs)
      : TFileWrapper(std::move(inner)), FSyncs(syncs) {}

  void WriteGatheredAt(int64_t offset, const TFileSpan* spans, int32_t count,
                       int64_t& written) override {
    ForwardWriteGatheredAt(offset, spans, count, written);
  }
  void Sync() override {
    FInner->Sync();
    // Counted only after the inner Sync returns, so a Sync that throws is not counted.
    FSyncs.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  std::atomic<int64_t>& FSyncs;
};

}  // namespace

std::unique_ptr<TFile> TSyncCountingFileSystem::Wrap(std::unique_ptr<TFile> file) {
  return std::make_unique<TSyncCountingFile>(std::move(file), FSyncs);
}
