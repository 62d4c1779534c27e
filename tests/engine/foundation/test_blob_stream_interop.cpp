// An independent reader (blob_chain_reader.py: Python's zlib and bz2, its own walk of the chain
// and its own checksum) reads chains that the BLOB stream wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "BLOBStreamTestSupport.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/ScratchFolder.h"

using namespace blob_test;
using test_support::ReadWholeFile;
using test_support::ScratchFolder;
using test_support::WriteWholeFile;
namespace fs = std::filesystem;

namespace {

bool RunReader(const fs::path& folder) {
  return test_support::RunPythonPeer(fs::path(SOWBROOK_TEST_DATA_DIR) / "blob_chain_reader.py",
                                     {folder.string()});
}

// Stores the descriptor and the raw bytes as <name>.desc and <name>.raw.
void Save(const fs::path& folder, const std::string& name, const TVLMBLOBDescriptor& d,
          TVLMMemoryStream& raw) {
  const TVLMBLOBDescriptorBytes bytes = BLOBDescriptorToBytes(d);
  WriteWholeFile(folder / (name + ".desc"), bytes.data(), bytes.size());
  WriteWholeFile(folder / (name + ".raw"), Contents(raw));
}

}  // namespace

TEST(BLOBChainInterop, PythonReaderChecksEveryBlockWeWrote) {
  ScratchFolder folder("sowbrook-blob");
  const Bytes data = compression_test::MixedBytes(30000, 77);
  std::vector<std::pair<std::string, Bytes>> expected;

  const struct {
    const char* Name;
    TVLMCompressionAlgorithm Algorithm;
    uint8_t Level;
    uint32_t BlockSize;
    int64_t Start;
  } cases[] = {{"zlib1", acaZLIB, 1, 4096, 7},
               {"zlib9", acaZLIB, 9, 10000, 0},
               {"bzip1", acaBZIP, 1, 8192, 3}};
  for (const auto& c : cases) {
    TVLMMemoryStream raw;
    Fill(raw, Bytes(static_cast<size_t>(c.Start), 0xEE));
    const TVLMBLOBDescriptor d =
        StoreBLOB(raw, NewDescriptor(c.Algorithm, c.Level, c.BlockSize, c.Start), data);
    Save(folder.Path(), c.Name, d, raw);
    expected.emplace_back(c.Name, data);
  }

  // A chain built by pieces, cut inside a block and appended again.
  {
    TVLMMemoryStream raw;
    TVLMCompressedBLOBStream s(raw, NewDescriptor(acaZLIB, 3, 1000), false, true);
    for (size_t at = 0; at < 6000; at += 777)
      s.WriteBuffer(data.data() + at, static_cast<int32_t>(std::min<size_t>(777, 6000 - at)));
    s.SetSize(4321);
    s.Seek(int64_t{0}, soEnd);
    s.WriteBuffer(data.data() + 10000, 1500);
    Bytes model(data.begin(), data.begin() + 4321);
    model.insert(model.end(), data.begin() + 10000, data.begin() + 11500);
    Save(folder.Path(), "pieces", s.Descriptor(), raw);
    expected.emplace_back("pieces", model);
  }

  ASSERT_TRUE(RunReader(folder.Path())) << "the reader refused a chain we wrote";
  for (const auto& [name, bytes] : expected)
    EXPECT_EQ(ReadWholeFile(folder.Path() / (name + ".out")), bytes) << name;
}

// The reader is not a rubber stamp: a changed checksum makes it fail.
TEST(BLOBChainInterop, PythonReaderRefusesAWrongChecksum) {
  ScratchFolder folder("sowbrook-blob");
  TVLMMemoryStream raw;
  const TVLMBLOBDescriptor d =
      StoreBLOB(raw, NewDescriptor(acaZLIB, 1, 100), compression_test::TextBytes(250, 5));
  static_cast<uint8_t*>(raw.Memory())[8] ^= 1;  // the first block's checksum
  Save(folder.Path(), "bad", d, raw);
  EXPECT_FALSE(RunReader(folder.Path()));
}
