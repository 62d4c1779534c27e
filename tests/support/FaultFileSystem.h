// A file system for storage fault tests: every file it creates or opens is an in-memory file
// (TMemoryFileSystem) wrapped in a TFaultFile, so a test can plan faults on a file that the code
// under test created itself. The wrappers stay reachable through the handles the code holds;
// the file system remembers the last one it made (and all of them, in order), leaving out a
// database's side files (its journal and allocation mark).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/FaultFile.h"
#include "platform/FileSystem.h"
#include "platform/MemoryFile.h"

namespace test_support {

class FaultFileSystem : public TFaultFileSystem {
 public:
  FaultFileSystem() : TFaultFileSystem(FInner) {
    OnFile = [this](TFaultFile& file) {
      if (!IsSideFile(file.Name())) FMade.push_back(&file);
    };
  }
  std::unique_ptr<TFile> CreateTemporary(const std::string& prefix,
                                         const std::string& folder = std::string()) override {
    if (FFailCreate) throw EFCreateError("cannot create a temporary file (planned fault)");
    return TFaultFileSystem::CreateTemporary(prefix, folder);
  }

  TMemoryFileSystem& Inner() { return FInner; }
  // A database's journal and allocation mark come and go with its work: they are not
  // remembered (Last names the database file, or another file the test made).
  static bool IsSideFile(const std::string& name) {
    auto endsWith = [&](const std::string& tail) {
      return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    return endsWith("-journal") || endsWith("-alloc");
  }
  // The wrapper of the last file handed out. Requires: one was handed out and is still open
  // in the code under test.
  TFaultFile& Last() { return *FMade.back(); }
  int32_t MadeCount() const { return static_cast<int32_t>(FMade.size()); }
  // Makes CreateTemporary raise EFCreateError while set.
  void SetFailCreate(bool value) { FFailCreate = value; }

 private:
  TMemoryFileSystem FInner;
  std::vector<TFaultFile*> FMade;
  bool FFailCreate = false;
};

}  // namespace test_support
