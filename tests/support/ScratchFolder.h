// Scratch files for tests that work with real files: a fresh folder of the test's own, removed
// with everything in it afterwards, and whole-file reads and writes to set up and check files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace test_support {

// A new folder "<prefix>-<random number>" under the temporary folder ($TMPDIR, else /tmp),
// created exclusively for this object and removed with its contents when the object goes.
// Failure: std::runtime_error when no folder could be created.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "sowbrook-test") {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path p =
          std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(random()));
      if (std::filesystem::create_directory(p)) {
        FPath = p;
        return;
      }
    }
    throw std::runtime_error("cannot create a scratch folder for " + prefix);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  // The full name of `name` (a name or a relative path) inside the folder.
  std::string File(const std::string& name) const { return (FPath / name).string(); }

 private:
  std::filesystem::path FPath;
};

// A fixture whose every test gets a scratch folder of its own.
class ScratchFolderTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return FDir.File(name); }
  ScratchFolder FDir;
};

// Replaces the file's contents with `size` bytes; a file that cannot be written is a test
// failure.
inline void WriteWholeFile(const std::filesystem::path& file, const void* data, size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  EXPECT_TRUE(out.good()) << "cannot write " << file;
}
inline void WriteWholeFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  WriteWholeFile(file, bytes.data(), bytes.size());
}
inline void WriteWholeFile(const std::filesystem::path& file, std::string_view text) {
  WriteWholeFile(file, text.data(), text.size());
}

// Every byte of the file, as std::vector<uint8_t> or std::string; a file that cannot be opened
// is a test failure (and reads as empty).
template <class Container = std::vector<uint8_t>>
Container ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << file;
  return Container(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test_support
