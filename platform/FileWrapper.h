// Bases of the wrappers of the file seam (File.h, FileSystem.h): a file that passes every call
// to the file it owns, and a file system that passes every call to the one it wraps and hands
// out each file through Wrap. A wrapper (the fault-injecting one, the sync-counting one, a
// test's hook) overrides only the calls it changes.
//
// The wrapped file system must outlive the wrapper and every file it handed out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileSystem.h"

class TFileWrapper : public TFile {
 public:
  // Requires: inner is not nil.
  explicit TFileWrapper(std::unique_ptr<TFile> inner) : FInner(std::move(inner)) {}

  const std::string& Name() const override { return FInner->Name(); }
  void ReadAt(int64_t offset, void* buffer, int64_t count) override {
    FInner->ReadAt(offset, buffer, count);
  }
  void WriteAt(int64_t offset, const void* buffer, int64_t count) override {
    FInner->WriteAt(offset, buffer, count);
  }
  // Not passed on: a gathered write reaches this wrapper's own WriteAt span by span (TFile's
  // default), so that a wrapper that watches or plans faults on WriteAt sees every write. A
  // wrapper that changes no write passes it on with ForwardWriteGatheredAt.
  int64_t Size() override { return FInner->Size(); }
  void Truncate(int64_t size) override { FInner->Truncate(size); }
  void Sync() override { FInner->Sync(); }
  bool LockRange(int64_t offset, int64_t length) override {
    return FInner->LockRange(offset, length);
  }
  bool UnlockRange(int64_t offset, int64_t length) override {
    return FInner->UnlockRange(offset, length);
  }
  bool IsRangeLocked(int64_t offset, int64_t length) override {
    return FInner->IsRangeLocked(offset, length);
  }
  void Close() override { FInner->Close(); }
  bool IsOpen() const override { return FInner->IsOpen(); }
  bool ViewRead(int64_t offset, void* buffer, int64_t count) override {
    return FInner->ViewRead(offset, buffer, count);
  }
  const uint8_t* ViewBytes(int64_t offset, int64_t count) override {
    return FInner->ViewBytes(offset, count);
  }
  void RefreshView() override { FInner->RefreshView(); }

  TFile& Inner() { return *FInner; }

 protected:
  void ForwardWriteGatheredAt(int64_t offset, const TFileSpan* spans, int32_t count,
                              int64_t& written) {
    FInner->WriteGatheredAt(offset, spans, count, written);
  }
  std::unique_ptr<TFile> FInner;
};

class TFileSystemWrapper : public TFileSystem {
 public:
  explicit TFileSystemWrapper(TFileSystem& inner) : FInner(inner) {}

  using TFileSystem::Create;
  using TFileSystem::Open;
  std::unique_ptr<TFile> Open(const std::string& fileName, bool readOnly,
                              TFileShare share) override {
    return Wrap(FInner.Open(fileName, readOnly, share));
  }
  std::unique_ptr<TFile> Create(const std::string& fileName, TFileShare share) override {
    return Wrap(FInner.Create(fileName, share));
  }
  std::unique_ptr<TFile> CreateTemporary(const std::string& prefix,
                                         const std::string& folder = std::string()) override {
    return Wrap(FInner.CreateTemporary(prefix, folder));
  }
  bool Exists(const std::string& fileName) override { return FInner.Exists(fileName); }
  bool Delete(const std::string& fileName) override { return FInner.Delete(fileName); }
  bool Rename(const std::string& oldName, const std::string& newName) override {
    return FInner.Rename(oldName, newName);
  }
  bool IsReadOnly(const std::string& fileName) override { return FInner.IsReadOnly(fileName); }
  bool SameFile(const std::string& a, const std::string& b) override {
    return FInner.SameFile(a, b);
  }

 protected:
  // The handle handed out for a file of the wrapped file system; the default hands it out as
  // it is.
  virtual std::unique_ptr<TFile> Wrap(std::unique_ptr<TFile> file) { return file; }

 private:
  TFileSystem& FInner;
};
