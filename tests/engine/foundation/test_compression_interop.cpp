// Interoperability with an independent peer: Python's zlib and bz2 modules (the helper script
// compression_interop.py, run with python3 through temporary files). What the engine compresses
// decodes there, and what Python compresses decodes here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/foundation/VLMCompression.h"
#include "test_compression_data.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/ScratchFolder.h"

using namespace compression_test;
using test_support::ReadWholeFile;
using test_support::ScratchFolder;
using test_support::WriteWholeFile;
namespace fs = std::filesystem;

namespace {

// Runs the helper script; true when it succeeded.
bool RunPeer(const std::string& mode, const fs::path& folder) {
  // The script receives the mode ("decode" or "encode") and the scratch folder as its two
  // arguments. Both tests write their input files into that folder before the call and read the
  // script's results from it afterwards.
  return test_support::RunPythonPeer(fs::path(SOWBROOK_TEST_DATA_DIR) / "compression_interop.py",
                                     {mode, folder.string()});
}

// 120 000 bytes of text, random bytes and runs, so each bzip2 stream at level 1 spans more than
// one block.
Bytes InteropInput() {
  return MixedBytes(120000, 21);
}

}  // namespace

TEST(CompressionInterop, PythonDecodesWhatTheEngineCompresses) {
  ScratchFolder folder("sowbrook-compress");
  const Bytes data = InteropInput();
  for (int level = 0; level <= 9; ++level) {
    const Output z = Compress(acaZLIB, static_cast<uint8_t>(level), data);
    ASSERT_TRUE(z.Ok);
    WriteWholeFile(folder.Path() / ("engine-" + std::to_string(level) + ".zlib"), z.ToBytes());
    // bzip2 has no level 0 (the front end raises on it), so level 0 writes only a .zlib file, and
    // no engine-0.bz2 exists for the peer.
    if (level == 0) continue;
    const Output b = Compress(acaBZIP, static_cast<uint8_t>(level), data);
    ASSERT_TRUE(b.Ok);
    WriteWholeFile(folder.Path() / ("engine-" + std::to_string(level) + ".bz2"), b.ToBytes());
  }
  // For every stream it finds, the peer writes the decoded bytes beside it under the same name
  // plus ".out". The loop below compares each of those files with the input.
  ASSERT_TRUE(RunPeer("decode", folder.Path())) << "python3 could not decode the engine's streams";
  for (int level = 0; level <= 9; ++level) {
    const std::string stem = "engine-" + std::to_string(level);
    EXPECT_EQ(ReadWholeFile(folder.Path() / (stem + ".zlib.out")), data) << "zlib level " << level;
    if (level > 0) {
      EXPECT_EQ(ReadWholeFile(folder.Path() / (stem + ".bz2.out")), data) << "bz2 level " << level;
    }
  }
}

TEST(CompressionInterop, EngineDecodesWhatPythonCompresses) {
  ScratchFolder folder("sowbrook-compress");
  const Bytes data = InteropInput();
  WriteWholeFile(folder.Path() / "input", data);
  ASSERT_TRUE(RunPeer("encode", folder.Path())) << "python3 could not compress";
  const int32_t size = static_cast<int32_t>(data.size());
  // The peer writes one file per level, named py-zlib-N and py-bz2-N, with no py-bz2-0. Each
  // stream is decoded twice: once with the exact size and once with 0, which means the size is
  // unknown.
  for (int level = 0; level <= 9; ++level) {
    const Bytes z = ReadWholeFile(folder.Path() / ("py-zlib-" + std::to_string(level)));
    EXPECT_EQ(Decompress(acaZLIB, z, size).ToBytes(), data) << "zlib level " << level;
    EXPECT_EQ(Decompress(acaZLIB, z, 0).ToBytes(), data) << "zlib level " << level;
    if (level == 0) continue;
    const Bytes b = ReadWholeFile(folder.Path() / ("py-bz2-" + std::to_string(level)));
    EXPECT_EQ(Decompress(acaBZIP, b, size).ToBytes(), data) << "bz2 level " << level;
    EXPECT_EQ(Decompress(acaBZIP, b, 0).ToBytes(), data) << "bz2 level " << level;
  }
}
