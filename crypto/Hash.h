// THash: the base of every hash and checksum class, its class information and the hash
// registry.
//
// Use of an object: Init, any number of Calc, Done, then DigestKey/DigestKeySize or DigestStr.
// Init may start again at any time. Done clears the block buffer but the digest stays readable
// until the next Init or the destructor; destructors overwrite the digest with zeros.
//
// Class information: every hash class declares
//     static THashClass Class();                       // its THashClassInfo
//     THashClass ClassType() const override;           // returns Class()
// THashClassInfo carries the class name, the parent class and a factory, and offers the class
// operations (CalcBuffer, CalcString, CalcStream, CalcFile, SelfTest, TestVector,
// DigestKeySize), each of which creates a temporary object of the class.
//
// Protection step: THash::Init and THash::Done run it; a descendant's Init calls THash::Init
// after its own initialisation, its Done calls THash::Done after the digest is final.
//   - protection is a TMAC: Init calls mac->Init(*this), Done calls mac->Done(*this);
//   - any other protection: Done passes the digest to its CodeBuffer(paScramble) (in place).
//
// A hash is also a coder (CodeInit/CodeBuf/CodeDone), so it can stand in a protection chain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/Protection.h"
#include "crypto/StringFormats.h"

class THash;
class TStream;

class THashClassInfo {
 public:
  using Factory = std::unique_ptr<THash> (*)(std::shared_ptr<TProtection> protection);
  // The parent's Class() function (null for THash), so that class information is constant-
  // initialised: constexpr THashClassInfo kInfo("THash_MD5", &THash_MD4::Class, &Create);
  using ParentFn = const THashClassInfo* (*)();

  constexpr THashClassInfo(const char* className, ParentFn parent, Factory factory)
      : FClassName(className), FParent(parent), FFactory(factory) {}

  const char* ClassName() const { return FClassName; }
  const THashClassInfo* Parent() const { return FParent != nullptr ? FParent() : nullptr; }
  // True for this class and its descendants.
  bool InheritsFrom(const THashClassInfo* ancestor) const;

  // A new object of the class with the given protection.
  std::unique_ptr<THash> Create(std::shared_ptr<TProtection> protection = nullptr) const;

  // Class operations.
  // The expected digest of GetTestVector() (Buffers.h); DigestKeySize() bytes.
  const void* TestVector() const;
  int32_t DigestKeySize() const;
  // Init, Calc, Done and the digest converted with StrToFormat in `format` (fmtCOPY: raw).
  std::string CalcBuffer(const void* buffer, int32_t size,
                         std::shared_ptr<TProtection> protection = nullptr,
                         int32_t format = fmtDEFAULT) const;
  std::string CalcString(std::string_view text, std::shared_ptr<TProtection> protection = nullptr,
                         int32_t format = fmtDEFAULT) const;
  // Reads `size` bytes from the stream's position in chunks of 4096 (size < 0: the whole stream
  // from its start), stopping early when a read returns nothing; reports progress (DoProgress).
  std::string CalcStream(TStream& stream, int64_t size,
                         std::shared_ptr<TProtection> protection = nullptr,
                         int32_t format = fmtDEFAULT) const;
  // The whole file, opened for reading. Raises EFOpenError when it cannot be opened.
  std::string CalcFile(const std::string& fileName,
                       std::shared_ptr<TProtection> protection = nullptr,
                       int32_t format = fmtDEFAULT) const;
  // True when the start-up table check passed and the digest of the test input equals
  // TestVector().
  bool SelfTest() const;

 private:
  const char* FClassName;
  ParentFn FParent;
  Factory FFactory;
};

using THashClass = const THashClassInfo*;

class THash : public TProtection {
 public:
  explicit THash(std::shared_ptr<TProtection> protection = nullptr);
  ~THash() override;

  static THashClass Class();
  virtual THashClass ClassType() const;
  const char* ClassName() const override;

  // The expected digest of the library's 32-byte test input; the base returns the input itself.
  virtual const void* TestVector() const;
  // Starts a new digest (descendants: own set-up, then THash::Init()).
  virtual void Init();
  // Feeds bytes; size <= 0 changes nothing. Requires: buffer points to size bytes.
  virtual void Calc(const void* buffer, int32_t size);
  // Finishes the digest (descendants: own finish, then THash::Done()).
  virtual void Done();
  // The digest bytes inside the object (valid after Done; writable: keyed wrappers and
  // protections modify it in place). The base returns the shared test input's copy.
  virtual void* DigestKey();
  // Digest length in bytes; the base returns 0.
  virtual int32_t DigestKeySize() const;

  // The digest bytes in `format`.
  std::string DigestStr(int32_t format = fmtDEFAULT);

  void CodeInit(TPAction action) override;
  void CodeDone(TPAction action) override;
  void CodeBuf(void* buffer, int32_t size, TPAction action) override;
};

// One entry of the hash registry.
struct THashEntry {
  std::string Name;   // display name
  std::string Group;  // "Hash" or "Checksum"
  THashClass Class;
};

// Enters or replaces the class's entry. The name is trimmed; an empty name becomes the class
// name shortened as GetShortClassName does. False (nothing entered) for no class.
bool RegisterHash(THashClass hashClass, const std::string& name, const std::string& group);
// Removes every entry of the class; true when there was one.
bool UnregisterHash(THashClass hashClass);
// The registry in order of entry, filled with the library's classes on first use.
const std::vector<THashEntry>& HashList();
// Display names with their classes, in registry order.
std::vector<std::pair<std::string, THashClass>> HashNames();
// The class whose shortened class name equals the shortened name without regard to case
// ("MD5", "THash_MD5"), else the class whose display name equals name ("Message Digest 5"),
// else null.
THashClass GetHashClass(const std::string& name);
// The display name, or the shortened class name when the class has no entry.
std::string GetHashName(THashClass hashClass);
// The hash a cipher uses for its key unless told otherwise (THash_RipeMD256 at start).
THashClass DefaultHashClass();
// Null restores THash_RipeMD256.
void SetDefaultHashClass(THashClass hashClass);
