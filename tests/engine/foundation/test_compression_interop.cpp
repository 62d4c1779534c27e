// Interoperability with an independent peer: Python's zlib and bz2 modules (the helper script
// compression_interop.py, run with python3 through temporary files). What the engine compresses
// decodes there, and what Python compresses decodes here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "engine/foundation/VLMCompression.h"
#include "test_compression_data.h"

using namespace compression_test;
namespace fs = std::filesystem;

namespace {

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const fs::path p = fs::temp_directory_path() / ("sowbrook-compress-" + std::to_string(rd()));
      if (fs::create_directory(p)) {
        FPath = p;
        return;
      }
    }
    throw std::runtime_error("cannot create a temporary folder");
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  const fs::path& Path() const { return FPath; }

 private:
  fs::path FPath;
};

void WriteFile(const fs::path& p, const Bytes& data) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  ASSERT_TRUE(out.good()) << p;
}

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in.good()) << p;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the helper script; true when it succeeded.
bool RunPeer(const std::string& mode, const fs::path& folder) {
  const fs::path script = fs::path(SOWBROOK_TEST_DATA_DIR) / "compression_interop.py";
  const std::string command =
      "python3 \"" + script.string() + "\" " + mode + " \"" + folder.string() + "\"";
  return std::system(command.c_str()) == 0;
}

Bytes InteropInput() {
  return MixedBytes(120000, 21);
}

}  // namespace

TEST(CompressionInterop, PythonDecodesWhatTheEngineCompresses) {
  TempFolder folder;
  const Bytes data = InteropInput();
  for (int level = 0; level <= 9; ++level) {
    const Output z = Compress(acaZLIB, static_cast<uint8_t>(level), data);
    ASSERT_TRUE(z.Ok);
    WriteFile(folder.Path() / ("engine-" + std::to_string(level) + ".zlib"), z.ToBytes());
    if (level == 0) continue;
    const Output b = Compress(acaBZIP, static_cast<uint8_t>(level), data);
    ASSERT_TRUE(b.Ok);
    WriteFile(folder.Path() / ("engine-" + std::to_string(level) + ".bz2"), b.ToBytes());
  }
  ASSERT_TRUE(RunPeer("decode", folder.Path())) << "python3 could not decode the engine's streams";
  for (int level = 0; level <= 9; ++level) {
    const std::string stem = "engine-" + std::to_string(level);
    EXPECT_EQ(ReadFile(folder.Path() / (stem + ".zlib.out")), data) << "zlib level " << level;
    if (level > 0) {
      EXPECT_EQ(ReadFile(folder.Path() / (stem + ".bz2.out")), data) << "bz2 level " << level;
    }
  }
}

TEST(CompressionInterop, EngineDecodesWhatPythonCompresses) {
  TempFolder folder;
  const Bytes data = InteropInput();
  WriteFile(folder.Path() / "input", data);
  ASSERT_TRUE(RunPeer("encode", folder.Path())) << "python3 could not compress";
  const int32_t size = static_cast<int32_t>(data.size());
  for (int level = 0; level <= 9; ++level) {
    const Bytes z = ReadFile(folder.Path() / ("py-zlib-" + std::to_string(level)));
    EXPECT_EQ(Decompress(acaZLIB, z, size).ToBytes(), data) << "zlib level " << level;
    EXPECT_EQ(Decompress(acaZLIB, z, 0).ToBytes(), data) << "zlib level " << level;
    if (level == 0) continue;
    const Bytes b = ReadFile(folder.Path() / ("py-bz2-" + std::to_string(level)));
    EXPECT_EQ(Decompress(acaBZIP, b, size).ToBytes(), data) << "bz2 level " << level;
    EXPECT_EQ(Decompress(acaBZIP, b, 0).ToBytes(), data) << "bz2 level " << level;
  }
}
