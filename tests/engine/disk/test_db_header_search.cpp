// Finding the header: at offset 0, after executable prefixes, across two read blocks, and the
// files in which there is none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/disk/VLMDBHeader.h"
#include "engine/disk/VLMDBHeaderSearch.h"
#include "platform/MemoryFile.h"

namespace {

// A database header and its lock-area length (296 bytes), and one byte of page area.
std::vector<uint8_t> HeaderBytes(double version = 4.2, const char* signature = "VMS2") {
  TVLMDBHeader h;
  std::memcpy(h.Signature.data(), signature, 4);
  h.Version = version;
  h.PageSize = 4096;
  h.ExtentPageCount = 8;
  const auto bytes = h.Encode();
  std::vector<uint8_t> out(bytes.begin(), bytes.end());
  out.push_back(2);
  out.push_back(0);
  out.push_back(0);
  return out;
}

// A prefix of `size` bytes that holds no signature ("MZ" and filler).
std::vector<uint8_t> Prefix(size_t size) {
  std::vector<uint8_t> bytes(size, 0x90);
  if (size >= 2) {
    bytes[0] = 'M';
    bytes[1] = 'Z';
  }
  return bytes;
}

class DBHeaderSearch : public ::testing::Test {
 protected:
  int64_t Search(const std::vector<uint8_t>& content, int32_t blockSize = kDBHeaderSearchBlockSize) {
    FFiles.Create("db")->WriteAt(0, content.data(), static_cast<int64_t>(content.size()));
    TVLMDatabaseFile file(FFiles);
    TVLMAccessMode access = amReadOnly;
    TVLMShareMode share = smShared;
    file.OpenFile("db", access, share);
    file.SetPosition(17);
    const int64_t found = VLMGetOffsetToDBHeader(file, blockSize);
    EXPECT_EQ(file.GetPosition(), 17) << "the search restores the position";
    return found;
  }
  static std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  TMemoryFileSystem FFiles;
};

TEST_F(DBHeaderSearch, FindsTheHeaderAfterAnyPrefix) {
  for (const size_t prefix : {size_t{0}, size_t{1}, size_t{1000}, size_t{4096}, size_t{70000}}) {
    EXPECT_EQ(Search(Join(Prefix(prefix), HeaderBytes())), static_cast<int64_t>(prefix)) << prefix;
  }
}

TEST_F(DBHeaderSearch, FindsASignatureThatStraddlesTwoReadBlocks) {
  // Blocks of 64 bytes: the signature starts 1, 2 and 3 bytes before a block's end.
  for (const size_t prefix : {size_t{61}, size_t{62}, size_t{63}, size_t{64}, size_t{125}}) {
    EXPECT_EQ(Search(Join(Prefix(prefix), HeaderBytes()), 64), static_cast<int64_t>(prefix))
        << prefix;
  }
  // The same with the real block size.
  EXPECT_EQ(Search(Join(Prefix(65534), HeaderBytes())), 65534);
}

TEST_F(DBHeaderSearch, SkipsASignatureWhoseHeaderIsNotValid) {
  const auto decoy = HeaderBytes(0.5);  // the signature, a version outside the window
  const auto content = Join(Join(Prefix(100), decoy), Join(Prefix(50), HeaderBytes()));
  EXPECT_EQ(Search(content), static_cast<int64_t>(100 + decoy.size() + 50));
}

TEST_F(DBHeaderSearch, FilesWithoutAHeader) {
  EXPECT_EQ(Search({}), -1);
  auto shortFile = HeaderBytes();
  shortFile.resize(294);  // a header and nothing after it
  EXPECT_EQ(Search(shortFile), -1);
  EXPECT_EQ(Search(Join(Prefix(10), HeaderBytes(4.2, "VMS1"))), -1);
  EXPECT_EQ(Search(Join(Prefix(10), HeaderBytes(1.2))), -1);
  EXPECT_EQ(Search(Join(Prefix(10), HeaderBytes(100.1))), -1);
  EXPECT_EQ(Search(Prefix(200000)), -1);
}

TEST_F(DBHeaderSearch, TheTestAtAnOffsetNeedsTheWholeHeaderAndOneMoreByte) {
  auto bytes = HeaderBytes();
  FFiles.Create("db")->WriteAt(0, bytes.data(), 295);
  TVLMDatabaseFile file(FFiles);
  TVLMAccessMode access = amReadWrite;
  TVLMShareMode share = smShared;
  file.OpenFile("db", access, share);
  EXPECT_TRUE(VLMIsDBHeaderValid(file, 0));
  EXPECT_FALSE(VLMIsDBHeaderValid(file, 1));
  EXPECT_FALSE(VLMIsDBHeaderValid(file, -1));
  file.SetSize(294);
  EXPECT_FALSE(VLMIsDBHeaderValid(file, 0));
}

}  // namespace
