// The known-answer harness: every hash and HMAC vector file under vectors/ is run through the
// classes it names, and every hash record also checks the feeding properties (split updates,
// misaligned input, finishing and starting again).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "CryptoVectorFile.h"
#include "crypto/HMAC.h"
#include "crypto/Hash.h"

namespace {

// rfind(prefix, 0) == 0 is true only when the file name starts with prefix. The names are sorted
// so that files run in the same order on any file system.
std::vector<std::string> VectorFiles(const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(vectors::VectorPath("")))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The match is on the exact class name, not the display name or lookup rules, and only registered
// classes are found.
THashClass ClassNamed(const std::string& name) {
  for (const THashEntry& e : HashList())
    if (name == e.Class->ClassName()) return e.Class;
  return nullptr;
}

// The digest is copied as raw bytes of DigestKeySize length, so it can be compared with the
// hex-decoded expectation.
std::string Digest(THash& hash) {
  return std::string(static_cast<const char*>(hash.DigestKey()), static_cast<size_t>(hash.DigestKeySize()));
}

// Input is fed in chunks of piece bytes, with a shorter final chunk: 10 bytes in pieces of 3 go in
// as 3, 3, 3 and 1.
std::string HashInPieces(THashClass cls, const std::string& input, size_t piece) {
  auto hash = cls->Create();
  hash->Init();
  for (size_t i = 0; i < input.size(); i += piece)
    hash->Calc(input.data() + i, static_cast<int32_t>(std::min(piece, input.size() - i)));
  hash->Done();
  return Digest(*hash);
}

// Properties that hold for every block hash, checked on one record's input.
void CheckFeedingProperties(THashClass cls, const std::string& input, const std::string& expected) {
  // Pieces of 55 to 65 bytes place the call boundaries around the 64-byte block size and the
  // 56-byte point where the block hashes' padding must fit the length. Pieces of 1 and 3 split
  // every block.
  for (size_t piece : {1, 3, 55, 56, 63, 64, 65, 127})
    EXPECT_EQ(vectors::ToHex(HashInPieces(cls, input, piece)), vectors::ToHex(expected)) << "pieces of " << piece;

  // Sixteen spare bytes leave room for offsets up to 7. Offsets 1 to 7 start the input off any
  // word alignment.
  std::vector<char> storage(input.size() + 16);
  for (size_t offset = 1; offset < 8; ++offset) {
    std::memcpy(storage.data() + offset, input.data(), input.size());
    EXPECT_EQ(vectors::ToHex(cls->CalcBuffer(storage.data() + offset, static_cast<int32_t>(input.size()),
                                             nullptr, fmtCOPY)),
              vectors::ToHex(expected))
        << "input at offset " << offset;
  }

  // Finishing and starting again: nothing of an earlier message leaks into the next digest.
  auto hash = cls->Create();
  // The same object is reused. Init must clear the state left by the earlier Done, or the second
  // digest would differ.
  hash->Init();
  hash->Calc("earlier message", 15);
  hash->Done();
  hash->Init();
  hash->Calc(input.data(), static_cast<int32_t>(input.size()));
  hash->Done();
  EXPECT_EQ(vectors::ToHex(Digest(*hash)), vectors::ToHex(expected)) << "after an earlier digest";
}

}  // namespace

TEST(HashVectors, EveryHashFileMatchesItsPublishedDigests) {
  const auto files = VectorFiles("hash_");
  ASSERT_FALSE(files.empty());
  std::set<std::string> covered;
  for (const std::string& file : files) {
    for (const vectors::Line& line : vectors::ReadLines(vectors::VectorPath(file))) {
      SCOPED_TRACE(file + ":" + std::to_string(line.Number) + " [" + line.Section + "]");
      // The section header names the class. A section with no registered class stops the file with
      // an assertion.
      THashClass cls = ClassNamed(line.Section);
      ASSERT_NE(cls, nullptr) << "no registered hash class " << line.Section;
      const auto [input, hexDigest] = vectors::ParseAssignment(line.Text);
      const std::string expected = vectors::FromHex(hexDigest);
      // The hex text is compared verbatim with fmtHEXL output, so vector files must spell digests
      // in lowercase.
      EXPECT_EQ(cls->CalcString(input, nullptr, fmtHEXL), hexDigest);
      // Inputs over 4096 bytes skip the feeding checks, since each check hashes the input many
      // more times.
      if (input.size() <= 4096) CheckFeedingProperties(cls, input, expected);
      covered.insert(line.Section);
    }
  }
  // Every published algorithm of the registry has vectors.
  for (const char* name : {"THash_MD4", "THash_MD5", "THash_SHA", "THash_SHA1", "THash_RipeMD128",
                           "THash_RipeMD160", "THash_RipeMD256", "THash_RipeMD320", "THash_CRC32",
                           "Thash_CRC16_Standard"})
    EXPECT_TRUE(covered.count(name)) << name << " has no vectors";
}

TEST(HashVectors, EveryHmacFileMatchesItsPublishedMacs) {
  const auto files = VectorFiles("hmac_");
  ASSERT_FALSE(files.empty());
  int records = 0;
  for (const std::string& file : files) {
    const auto lines = vectors::ReadLines(vectors::VectorPath(file));
    // Each HMAC record spans exactly three lines, key then data then mac, so a file whose line
    // count is not a multiple of 3 is malformed.
    ASSERT_EQ(lines.size() % 3, 0u) << file;
    for (size_t i = 0; i < lines.size(); i += 3) {
      SCOPED_TRACE(file + ":" + std::to_string(lines[i].Number) + " [" + lines[i].Section + "]");
      THashClass cls = ClassNamed(lines[i].Section);
      ASSERT_NE(cls, nullptr);
      std::string rest;
      // ParseInput decodes the file's input notation for key and data. What it leaves in rest is
      // not used.
      const std::string key = vectors::ParseInput(vectors::ValueOf(lines[i], "key"), rest);
      const std::string data = vectors::ParseInput(vectors::ValueOf(lines[i + 1], "data"), rest);
      const std::string mac = vectors::ValueOf(lines[i + 2], "mac");
      const std::string result = cls->CalcString(data, std::make_shared<TMAC_RFC2104>(key), fmtHEXL);
      // Only the first mac.size() hex digits are compared, which also covers vectors that give a
      // truncated MAC.
      EXPECT_EQ(result.substr(0, mac.size()), mac) << "key of " << key.size() << " bytes";
      ++records;
    }
  }
  EXPECT_GE(records, 30);
}
