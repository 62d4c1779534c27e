// Shared helpers of the disk storage tests: a database file made through a page manager, pages
// written and read through its cache, and the bytes of a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/disk/VLMDiskPageManager.h"
#include "platform/FileSystem.h"

namespace disk_test {

inline TVLMCryptoInfo Crypto(TVLMCryptoAlgorithm algorithm, TVLMCryptoMode mode = acmCTS,
                             const std::string& password = "secret") {
  TVLMCryptoInfo info;
  info.CryptoAlgorithm = algorithm;
  info.CryptoMode = mode;
  info.Password = algorithm == craNone ? std::string() : password;
  return info;
}

// The name of a case of a suite run on a plain file (craNone) and on a Blowfish one.
inline std::string PlainOrBlowfish(const ::testing::TestParamInfo<TVLMCryptoAlgorithm>& info) {
  return std::string(info.param == craNone ? "Plain" : "Blowfish");
}

// Fast retries for tests: two attempts, 1 ms apart.
inline TVLMLockParams QuickLocks() { return TVLMLockParams{2, 1}; }

inline std::unique_ptr<TVLMDiskPageManager> NewManager(TFileSystem& files,
                                                       const TVLMCryptoInfo& crypto = Crypto(craNone)) {
  auto manager = std::make_unique<TVLMDiskPageManager>(QuickLocks(), files);
  manager->CryptoInfo() = crypto;
  return manager;
}

// Creates a database (closed again afterwards).
inline void CreateDatabase(TFileSystem& files, const std::string& name,
                           const TVLMCryptoInfo& crypto = Crypto(craNone),
                           uint16_t pageSize = 4096) {
  auto manager = NewManager(files, crypto);
  manager->CreateAndOpenDatabase(name, pageSize, 8);
  manager->CloseDatabase();
}

inline std::unique_ptr<TVLMDiskPageManager> OpenDatabase(TFileSystem& files, const std::string& name,
                                                         const TVLMCryptoInfo& crypto = Crypto(craNone),
                                                         bool exclusive = false,
                                                         bool readOnly = false) {
  auto manager = NewManager(files, crypto);
  bool ro = readOnly;
  manager->OpenDatabase(name, ro, exclusive, false);
  return manager;
}

// A page's data area filled with `seed`-derived bytes.
inline std::vector<uint8_t> PageData(int32_t size, uint8_t seed) {
  std::vector<uint8_t> data(static_cast<size_t>(size));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(seed + i * 13);
  return data;
}

// Adds a page through the cache as `session`, fills its data area and commits. Its number.
inline int32_t AddPage(TVLMDiskPageManager& manager, const std::vector<uint8_t>& data,
                       int32_t session = 1) {
  TVLMPage* page = manager.AddPage(session);
  std::memcpy(page->GetPageData(), data.data(), data.size());
  const int32_t pageNo = page->PageNo;
  manager.PutPage(page);
  manager.ApplyChanges(session);
  return pageNo;
}

// Rewrites a page's data area through the cache and commits.
inline void WritePage(TVLMDiskPageManager& manager, int32_t pageNo,
                      const std::vector<uint8_t>& data, int32_t session = 1) {
  TVLMPage* page = manager.GetPage(session, pageNo);
  std::memcpy(page->GetPageData(), data.data(), data.size());
  page->IsDirty = true;
  manager.PutPage(page);
  manager.ApplyChanges(session);
}

inline std::vector<uint8_t> ReadPage(TVLMDiskPageManager& manager, int32_t pageNo,
                                     int32_t session = 1) {
  TVLMPage* page = manager.GetPage(session, pageNo);
  std::vector<uint8_t> data(page->GetPageData(), page->GetPageData() + page->GetPageDataSize());
  manager.PutPage(page);
  return data;
}

inline std::vector<uint8_t> FileBytes(TFileSystem& files, const std::string& name) {
  auto file = files.Open(name, true);
  std::vector<uint8_t> bytes(static_cast<size_t>(file->Size()));
  if (!bytes.empty()) file->ReadAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

}  // namespace disk_test
