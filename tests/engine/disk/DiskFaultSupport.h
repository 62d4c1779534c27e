// A file system for fault tests that fails the n-th call of a kind over all its files: every
// file it hands out is an in-memory file in a TFaultFile (platform/FaultFile.h), counted by a
// wrapper that plans the fault on the file whose call comes due. So a test counts the writes,
// syncs and locks that a step makes (across every open of the database file, creation included)
// and then fails each of them in turn:
//
//   TStepFaultFileSystem files;
//   files.Plan(TFaultOp::Write, 3);         // the third write from now fails (EIO)
//   files.Plan(TFaultOp::Write, 3, true);   // ... writes its first half, then fails
//   files.Refuse(4);                         // from the fourth lock call on, every lock is
//                                            // refused (as while another process holds it)
//   files.Clear();                           // nothing planned; Fired() says whether it came due
//
// Kinds: Write (WriteAt), Sync, Lock (LockRange and UnlockRange), Truncate.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/disk/VLMDiskJournal.h"
#include "platform/ChildProcess.h"
#include "platform/FaultFile.h"
#include "platform/FileWrapper.h"
#include "platform/FileSystem.h"
#include "platform/MemoryFile.h"

namespace disk_test {

// Sets the journals' window (VLMSetJournalWindowBytes) for a test and puts the one before back:
// a small one makes a small commit write its journal records out before its flush.
class TJournalWindow {
 public:
  explicit TJournalWindow(size_t bytes) : FBefore(VLMSetJournalWindowBytes(bytes)) {}
  ~TJournalWindow() { VLMSetJournalWindowBytes(FBefore); }
  TJournalWindow(const TJournalWindow&) = delete;
  TJournalWindow& operator=(const TJournalWindow&) = delete;

 private:
  size_t FBefore;
};

class TStepFaultFileSystem : public TFaultFileSystem {
 public:
  TStepFaultFileSystem() : TFaultFileSystem(FInner) {}

  void Plan(TFaultOp op, int64_t n, bool cut = false) {
    FOp = op;
    FDueIn = n;
    FCut = cut;
    FFired = false;
    FRefuse = false;
    FRefusing = false;
  }
  // From the n-th lock call (LockRange or UnlockRange) from now on, every LockRange answers
  // false without locking, until Clear: a refusal, not a fault.
  void Refuse(int64_t n) {
    Plan(TFaultOp::Lock, n);
    FRefuse = true;
  }
  void Clear() {
    FDueIn = 0;
    FRefusing = false;
    FRefuse = false;
  }
  bool Fired() const { return FFired; }
  // The name of the file whose call the fault came due on.
  const std::string& FiredOn() const { return FFiredOn; }
  int64_t Calls(TFaultOp op) const { return FCalls[static_cast<size_t>(op)]; }
  TMemoryFileSystem& Inner() { return FInner; }

  using TFileSystem::Create;
  using TFileSystem::Open;
  std::unique_ptr<TFile> Open(const std::string& fileName, bool readOnly,
                              TFileShare share) override {
    return std::make_unique<TStepFile>(*this, TFaultFileSystem::Open(fileName, readOnly, share));
  }
  std::unique_ptr<TFile> Create(const std::string& fileName, TFileShare share) override {
    return std::make_unique<TStepFile>(*this, TFaultFileSystem::Create(fileName, share));
  }

 private:
  class TStepFile : public TFile {
   public:
    TStepFile(TStepFaultFileSystem& owner, std::unique_ptr<TFile> file)
        : FOwner(owner), FFile(std::move(file)), FFault(static_cast<TFaultFile&>(*FFile)) {}
    const std::string& Name() const override { return FFile->Name(); }
    void ReadAt(int64_t offset, void* buffer, int64_t count) override {
      FFile->ReadAt(offset, buffer, count);
    }
    void WriteAt(int64_t offset, const void* buffer, int64_t count) override {
      FOwner.Enter(FFault, TFaultOp::Write, count);
      FFile->WriteAt(offset, buffer, count);
    }
    int64_t Size() override { return FFile->Size(); }
    void Truncate(int64_t size) override {
      FOwner.Enter(FFault, TFaultOp::Truncate, 0);
      FFile->Truncate(size);
    }
    void Sync() override {
      FOwner.Enter(FFault, TFaultOp::Sync, 0);
      FFile->Sync();
    }
    bool LockRange(int64_t offset, int64_t length) override {
      FOwner.Enter(FFault, TFaultOp::Lock, 0);
      if (FOwner.FRefusing) return false;
      return FFile->LockRange(offset, length);
    }
    bool UnlockRange(int64_t offset, int64_t length) override {
      FOwner.Enter(FFault, TFaultOp::Lock, 0);
      return FFile->UnlockRange(offset, length);
    }
    void Close() override { FFile->Close(); }
    bool IsOpen() const override { return FFile->IsOpen(); }

   private:
    TStepFaultFileSystem& FOwner;
    std::unique_ptr<TFile> FFile;
    TFaultFile& FFault;
  };

  // Counts the call; plans the fault on `file` when it is the one due.
  void Enter(TFaultFile& file, TFaultOp op, int64_t count) {
    ++FCalls[static_cast<size_t>(op)];
    if (FDueIn == 0 || op != FOp) return;
    if (--FDueIn != 0) return;
    FFired = true;
    FFiredOn = file.Name();
    if (FRefuse) {
      FRefusing = true;
    } else if (FCut) {
      file.CutNextWrite(count / 2);
    } else {
      file.FailOn(op, 1);
    }
  }

  TMemoryFileSystem FInner;
  TFaultOp FOp = TFaultOp::Write;
  int64_t FDueIn = 0;
  bool FCut = false;
  bool FFired = false;
  std::string FFiredOn;
  bool FRefuse = false;    // the plan is a refusal
  bool FRefusing = false;  // it came due: locks are refused
  int64_t FCalls[6] = {};
};

// A file system that takes a crash image: the files as a process killed at a given moment
// leaves them. Every change (a write, a truncation or a deletion, of any file) is counted;
// before the n-th one from the plan, the bytes of every file then existing are copied, and
// Image() hands them out as a new in-memory file system. With cut, the n-th change is a write
// that gets only its first half done before the image is taken (a write torn by a power cut).
//
//   TCrashImageFileSystem files;
//   files.Plan(5);               // the image before the fifth change from now
//   ... work; files.Taken() ...
//   auto image = files.Image();  // open the database there: what the next process finds
class TCrashImageFileSystem : public TFileSystemWrapper {
 public:
  TCrashImageFileSystem() : TFileSystemWrapper(FInner) {}

  void Plan(int64_t n, bool cut = false) {
    FDueIn = n;
    FCut = cut;
    FTaken = false;
    FImage.clear();
  }
  bool Taken() const { return FTaken; }
  int64_t Changes() const { return FChanges; }
  TMemoryFileSystem& Inner() { return FInner; }
  std::unique_ptr<TMemoryFileSystem> Image() const {
    auto image = std::make_unique<TMemoryFileSystem>();
    for (const auto& [name, bytes] : FImage) {
      auto file = image->Create(name);
      if (!bytes.empty()) file->WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
      file->Close();
    }
    return image;
  }

  // A deletion is a change too: the image before it holds every byte written up to then with
  // the file about to go (a journal at the end of a commit, after the file was cut).
  bool Delete(const std::string& fileName) override {
    if (Due()) TakeImage();
    FNames.erase(fileName);
    return TFileSystemWrapper::Delete(fileName);
  }

 protected:
  std::unique_ptr<TFile> Wrap(std::unique_ptr<TFile> file) override {
    FNames.insert(file->Name());
    return std::make_unique<TImageFile>(*this, std::move(file));
  }

 private:
  class TImageFile : public TFileWrapper {
   public:
    TImageFile(TCrashImageFileSystem& owner, std::unique_ptr<TFile> file)
        : TFileWrapper(std::move(file)), FOwner(owner) {}
    void WriteAt(int64_t offset, const void* buffer, int64_t count) override {
      if (FOwner.Due()) {
        if (FOwner.FCut && count > 1) FInner->WriteAt(offset, buffer, count / 2);
        FOwner.TakeImage();
      }
      FInner->WriteAt(offset, buffer, count);
    }
    void Truncate(int64_t size) override {
      if (FOwner.Due()) FOwner.TakeImage();
      FInner->Truncate(size);
    }

   private:
    TCrashImageFileSystem& FOwner;
  };

  // Counts a change; true when it is the planned one.
  bool Due() {
    ++FChanges;
    if (FDueIn == 0 || FTaken) return false;
    return --FDueIn == 0;
  }
  void TakeImage() {
    FTaken = true;
    for (const std::string& name : FNames) {
      auto data = FInner.Find(name);
      if (data == nullptr) continue;
      std::lock_guard<std::mutex> lock(data->Lock);
      FImage[name] = data->Bytes;
    }
  }

  TMemoryFileSystem FInner;
  std::set<std::string> FNames;
  std::map<std::string, std::vector<uint8_t>> FImage;
  int64_t FDueIn = 0;
  int64_t FChanges = 0;
  bool FCut = false;
  bool FTaken = false;
};

// Files through which a child process stops in the middle of its work on a database file (a
// name ending ".vdb"): once Armed, each write to such a file is shown to StopsAt (its offset and
// size), and at the first it picks the process, before or after that write as Point says, sends
// "stopped" on the channel and sleeps until it is killed. Writes to other files, and every write
// before Armed, go through unseen.
class TStoppingFileSystem : public TFileSystemWrapper {
 public:
  enum class TPoint { BeforeTheWrite, AfterTheWrite };
  using TStopTest = std::function<bool(int64_t offset, int64_t count)>;

  TStoppingFileSystem(TChildChannel& channel, TPoint point, TStopTest stopsAt)
      : TFileSystemWrapper(PosixFileSystem()),
        FChannel(channel),
        FPoint(point),
        FStopsAt(std::move(stopsAt)) {}
  bool Armed = false;

 protected:
  std::unique_ptr<TFile> Wrap(std::unique_ptr<TFile> file) override {
    return std::make_unique<TStopFile>(*this, std::move(file));
  }

 private:
  class TStopFile : public TFileWrapper {
   public:
    TStopFile(TStoppingFileSystem& owner, std::unique_ptr<TFile> file)
        : TFileWrapper(std::move(file)), FOwner(owner) {}
    void WriteAt(int64_t offset, const void* buffer, int64_t count) override {
      const bool after = FOwner.FPoint == TPoint::AfterTheWrite;
      if (after) FInner->WriteAt(offset, buffer, count);
      const bool database = Name().size() > 4 && Name().compare(Name().size() - 4, 4, ".vdb") == 0;
      if (FOwner.Armed && database && FOwner.FStopsAt(offset, count)) {
        FOwner.FChannel.SendMessage("stopped");
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      }
      if (!after) FInner->WriteAt(offset, buffer, count);
    }

   private:
    TStoppingFileSystem& FOwner;
  };
  TChildChannel& FChannel;
  TPoint FPoint;
  TStopTest FStopsAt;
};

}  // namespace disk_test
