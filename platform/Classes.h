// The class library's streams.
//
// TStream is the abstract base: Read and Write move at most `count` bytes at the position and
// return how many moved; Seek moves the position. ReadBuffer/WriteBuffer move exactly `count`
// bytes or raise EReadError "Stream read error" / EWriteError "Stream write error".
// Positions and sizes are 64-bit; counts of one transfer are int32 as in the original.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileIO.h"

enum class TSeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };
using enum TSeekOrigin;

// The 16-bit origins of the old Seek: 0 beginning, 1 current, 2 end.
constexpr uint16_t soFromBeginning = 0;
constexpr uint16_t soFromCurrent = 1;
constexpr uint16_t soFromEnd = 2;

class TStream {
 public:
  virtual ~TStream() = default;

  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Returns the new position. An origin outside 0..2 is treated as the beginning.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  int32_t Seek(int32_t offset, uint16_t origin);
  // Default: seeks to the new size (streams that can resize override it).
  virtual void SetSize(int64_t newSize);

  int64_t GetPosition() { return Seek(int64_t{0}, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  virtual int64_t GetSize();

  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies `count` bytes from source's position (count 0: all of source from its start).
  // Returns the bytes copied; a short read raises EReadError.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A growable buffer in memory. Capacity grows geometrically; Size is exact.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  using TStream::Seek;
  void SetSize(int64_t newSize) override;
  int64_t GetSize() override { return FSize; }

  void* Memory() { return FMemory; }
  const void* Memory() const { return FMemory; }
  void Clear();
  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& dest);
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);

 private:
  void SetCapacity(int64_t capacity);

  char* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
  int64_t FCapacity = 0;
};

// A stream over a file handle that it does not own.
class THandleStream : public TStream {
 public:
  explicit THandleStream(THandle handle) : FHandle(handle) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  using TStream::Seek;
  void SetSize(int64_t newSize) override;
  THandle Handle() const { return FHandle; }

 protected:
  THandle FHandle;
};

// A stream over a named file that it opens and closes. Mode fmCreate creates or replaces the
// file; other modes open an existing one. Raises EFCreateError "Cannot create file <name>" or
// EFOpenError "Cannot open file <name>" with the operating system's reason.
class TFileStream : public THandleStream {
 public:
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
};

// A new temporary file "<prefix>XXXX.tmp" in the temporary folder, created exclusively with
// mode 0600 (it may hold decrypted data), open for reading and writing, and deleted when the
// stream is destroyed.
class TTempFileStream : public THandleStream {
 public:
  explicit TTempFileStream(const std::string& prefix = "VLM", const std::string& folder = GetTempPath());
  ~TTempFileStream() override;
  TTempFileStream(const TTempFileStream&) = delete;
  TTempFileStream& operator=(const TTempFileStream&) = delete;
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
};
