// A file system that counts the byte-range lock calls of the files it hands out, and a lock
// database with this process's side on it, for the tests of how many lock calls a table lock
// costs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileWrapper.h"
#include "tests/engine/disk/LockTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace lock_test {

// Counts every LockRange, UnlockRange and IsRangeLocked call of the files it hands out.
class TLockCallCountingFileSystem : public TFileSystemWrapper {
 public:
  explicit TLockCallCountingFileSystem(TFileSystem& inner) : TFileSystemWrapper(inner) {}
  int64_t Calls() const { return FCalls.load(); }

 protected:
  std::unique_ptr<TFile> Wrap(std::unique_ptr<TFile> file) override {
    return std::make_unique<TCountingFile>(std::move(file), FCalls);
  }

 private:
  class TCountingFile : public TFileWrapper {
   public:
    TCountingFile(std::unique_ptr<TFile> inner, std::atomic<int64_t>& calls)
        : TFileWrapper(std::move(inner)), FCalls(calls) {}
    bool LockRange(int64_t offset, int64_t length) override {
      ++FCalls;
      return TFileWrapper::LockRange(offset, length);
    }
    bool UnlockRange(int64_t offset, int64_t length) override {
      ++FCalls;
      return TFileWrapper::UnlockRange(offset, length);
    }
    bool IsRangeLocked(int64_t offset, int64_t length) override {
      ++FCalls;
      return TFileWrapper::IsRangeLocked(offset, length);
    }

   private:
    std::atomic<int64_t>& FCalls;
  };
  std::atomic<int64_t> FCalls{0};
};

// A lock database with the table T (in a scratch folder named `folder`), this process's side of
// it on a lock-call counting file system, and peers of other processes.
struct TCountedLockDatabase {
  TCountedLockDatabase(const std::string& folder, TVLMCryptoAlgorithm algorithm)
      : Folder(folder),
        Name(Folder.File("locks.vdb")),
        Cipher(disk_test::Crypto(algorithm)),
        Files(PosixFileSystem()) {
    CreateLockDatabase(PosixFileSystem(), Name, Cipher, {"T"});
    Side = std::make_unique<TLockSide>(Files, Name, Cipher);
  }
  std::unique_ptr<test_support::ChildPeer> Peer() const { return LockPeer(Name, Cipher); }
  test_support::ScratchFolder Folder;
  std::string Name;
  TVLMCryptoInfo Cipher;
  TLockCallCountingFileSystem Files;
  std::unique_ptr<TLockSide> Side;
};

}  // namespace lock_test
