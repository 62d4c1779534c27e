#include "platform/CountingFile.h"

namespace {

class TSyncCountingFile : public TFile {
 public:
  TSyncCountingFile(std::unique_ptr<TFile> inner, std::atomic<int64_t>& syncs)
      : FInner(std::move(inner)), FSyncs(syncs) {}

  const std::string& Name() const override { return FInner->Name(); }
  void ReadAt(int64_t offset, void* buffer, int64_t count) override {
    FInner->ReadAt(offset, buffer, count);
  }
  void WriteAt(int64_t offset, const void* buffer, int64_t count) override {
    FInner->WriteAt(offset, buffer, count);
  }
  int64_t Size() override { return FInner->Size(); }
  void Truncate(int64_t size) override { FInner->Truncate(size); }
  void Sync() override {
    FInner->Sync();
    FSyncs.fetch_add(1, std::memory_order_relaxed);
  }
  bool LockRange(int64_t offset, int64_t length) override {
    return FInner->LockRange(offset, length);
  }
  bool UnlockRange(int64_t offset, int64_t length) override {
    return FInner->UnlockRange(offset, length);
  }
  void Close() override { FInner->Close(); }
  bool IsOpen() const override { return FInner->IsOpen(); }

 private:
  std::unique_ptr<TFile> FInner;
  std::atomic<int64_t>& FSyncs;
};

}  // namespace

std::unique_ptr<TFile> TSyncCountingFileSystem::Wrap(std::unique_ptr<TFile> file) {
  return std::make_unique<TSyncCountingFile>(std::move(file), FSyncs);
}

std::unique_ptr<TFile> TSyncCountingFileSystem::Open(const std::string& fileName, bool readOnly,
                                                     TFileShare share) {
  return Wrap(FInner.Open(fileName, readOnly, share));
}

std::unique_ptr<TFile> TSyncCountingFileSystem::Create(const std::string& fileName,
                                                       TFileShare share) {
  return Wrap(FInner.Create(fileName, share));
}

std::unique_ptr<TFile> TSyncCountingFileSystem::CreateTemporary(const std::string& prefix,
                                                                const std::string& folder) {
  return Wrap(FInner.CreateTemporary(prefix, folder));
}
