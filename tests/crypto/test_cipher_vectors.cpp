// Known-answer harness of the block ciphers: every cipher_*.txt file under vectors/ is run
// through the classes it names (keyed with the raw key and IV, in the named mode): encoding
// gives the ciphertext, decoding gives the plaintext back, and the same holds for a misaligned
// buffer and for the data split over several calls. Rijndael's records run on each form of the
// class (the AES instructions and the portable code).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "CipherTestSupport.h"
#include "CryptoVectorFile.h"

namespace {

using namespace ciphertest;

struct TCipherRecord {
  std::string File;
  int Line;
  std::string Algorithm;
  TCipherMode Mode;
  Bytes Key;
  Bytes IV;
  Bytes Plaintext;
  Bytes Ciphertext;
};

std::vector<TCipherRecord> ReadRecords(const std::string& file) {
  std::vector<TCipherRecord> records;
  TCipherRecord current{file, 0, "", cmECB, {}, {}, {}, {}};
  for (const vectors::Line& line : vectors::ReadLines(vectors::VectorPath(file))) {
    const auto [name, value] = vectors::Field(line, file);
    if (name == "Algorithm") {
      current.Algorithm = value;
    } else if (name == "Mode") {
      current.Mode = ModeNamed(value);
    } else if (name == "Key") {
      current.Key = Hex(value);
      current.IV.clear();
    } else if (name == "IV") {
      current.IV = Hex(value);
    } else if (name == "Plaintext") {
      current.Plaintext = Hex(value);
    } else if (name == "Ciphertext") {
      current.Ciphertext = Hex(value);
      current.Line = line.Number;
      records.push_back(current);
    } else {
      throw std::runtime_error(file + ": unknown field " + name);
    }
  }
  return records;
}

std::vector<std::string> CipherVectorFiles() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(vectors::VectorPath("")))
    if (entry.path().filename().string().rfind("cipher_", 0) == 0 &&
        entry.path().filename().string() != "cipher_modes.txt")
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::unique_ptr<TCipher> Keyed(const TCipherRecord& r) {
  auto cipher = CreateByName(r.Algorithm);
  if (!cipher) throw std::runtime_error("unknown algorithm " + r.Algorithm);
  cipher->SetMode(r.Mode);
  cipher->Init(r.Key.data(), static_cast<int32_t>(r.Key.size()), r.IV.empty() ? nullptr : r.IV.data());
  return cipher;
}

void CheckRecord(const TCipherRecord& r) {
  SCOPED_TRACE(r.File + ":" + std::to_string(r.Line) + " " + r.Algorithm);
  ASSERT_EQ(r.Plaintext.size(), r.Ciphertext.size());
  const auto n = static_cast<int32_t>(r.Plaintext.size());
  auto cipher = Keyed(r);
  Bytes out(r.Plaintext.size());
  cipher->EncodeBuffer(r.Plaintext.data(), out.data(), n);
  EXPECT_EQ(ToHex(out), ToHex(r.Ciphertext));

  auto decoder = Keyed(r);
  Bytes back(out.size());
  decoder->DecodeBuffer(r.Ciphertext.data(), back.data(), n);
  EXPECT_EQ(ToHex(back), ToHex(r.Plaintext));

  // A buffer at an odd address gives the same bytes.
  Bytes shifted(r.Plaintext.size() + 3);
  std::memcpy(shifted.data() + 3, r.Plaintext.data(), r.Plaintext.size());
  auto misaligned = Keyed(r);
  misaligned->EncodeBuffer(shifted.data() + 3, shifted.data() + 3, n);
  EXPECT_EQ(ToHex(shifted.data() + 3, r.Plaintext.size()), ToHex(r.Ciphertext));

  // One block (or byte, for the 8-bit feedback mode) per call gives the same bytes.
  auto split = Keyed(r);
  const int32_t step = r.Mode == cmCFB ? 1 : split->BlockSize();
  Bytes pieces(r.Plaintext.size());
  for (int32_t i = 0; i < n; i += step)
    split->EncodeBuffer(r.Plaintext.data() + i, pieces.data() + i, std::min(step, n - i));
  EXPECT_EQ(ToHex(pieces), ToHex(r.Ciphertext));
}

TEST(CipherVectors, EveryFileMatchesItsPublishedValues) {
  const auto files = CipherVectorFiles();
  ASSERT_GE(files.size(), 5u);
  int count = 0;
  for (const std::string& file : files) {
    for (const TCipherRecord& r : ReadRecords(file)) {
      ++count;
      CheckRecord(r);
    }
  }
  EXPECT_GE(count, 90);
}

TEST(CipherVectors, RijndaelMatchesOnEveryPath) {
  int count = 0;
  for (const TRijndaelPath& path : RijndaelPaths()) {
    SCOPED_TRACE(path.Name);
    TRijndaelPathScope scope(path);
    for (const std::string& file : CipherVectorFiles()) {
      for (const TCipherRecord& r : ReadRecords(file)) {
        if (r.Algorithm != "Rijndael") continue;
        ++count;
        CheckRecord(r);
      }
    }
  }
  EXPECT_GE(count, 9 * static_cast<int>(RijndaelPaths().size()));
}

}  // namespace
