// A file system for storage fault tests: every file it creates or opens is an in-memory file
// (TMemoryFileSystem) wrapped in a TFaultFile, so a test can plan faults on a file that the code
// under test created itself. The wrappers stay reachable through the handles the code holds;
// the file system remembers the last one it made (and all of them, in order).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/FaultFile.h"
#include "platform/FileSystem.h"
#include "platform/MemoryFile.h"

namespace test_support {

class FaultFileSystem : public TFileSystem {
 public:
  std::unique_ptr<TFile> Open(const std::string& fileName, bool readOnly) override {
    return Wrap(FInner.Open(fileName, readOnly));
  }
  std::unique_ptr<TFile> Create(const std::string& fileName) override {
    return Wrap(FInner.Create(fileName));
  }
  std::unique_ptr<TFile> CreateTemporary(const std::string& prefix) override {
    if (FFailCreate) throw EFCreateError("cannot create a temporary file (planned fault)");
    return Wrap(FInner.CreateTemporary(prefix));
  }
  bool Exists(const std::string& fileName) override { return FInner.Exists(fileName); }
  bool Delete(const std::string& fileName) override { return FInner.Delete(fileName); }
  bool SameFile(const std::string& a, const std::string& b) override {
    return FInner.SameFile(a, b);
  }

  TMemoryFileSystem& Inner() { return FInner; }
  // The wrapper of the last file handed out. Requires: one was handed out and is still open
  // in the code under test.
  TFaultFile& Last() { return *FMade.back(); }
  int32_t MadeCount() const { return static_cast<int32_t>(FMade.size()); }
  // Makes CreateTemporary raise EFCreateError while set.
  void SetFailCreate(bool value) { FFailCreate = value; }

 private:
  std::unique_ptr<TFile> Wrap(std::unique_ptr<TFile> file) {
    auto wrapped = std::make_unique<TFaultFile>(std::move(file));
    FMade.push_back(wrapped.get());
    return wrapped;
  }

  TMemoryFileSystem FInner;
  std::vector<TFaultFile*> FMade;
  bool FFailCreate = false;
};

}  // namespace test_support
