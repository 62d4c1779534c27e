// TCipher: the block-cipher framework. Key set-up from raw bytes or from a password through a
// hash, the eight chaining modes, the MAC, the coder-chain hooks, the cipher registry and the
// cipher library's exception.
//
// A concrete cipher (CipherBlowfish.h, CipherRijndael.h, ...) supplies only its sizes (its
// TCipherClassInfo), its key schedule (Init) and its one-block transforms (Encode, Decode).
// Everything the stored data depends on about vectors, feedback and partial last blocks is
// fixed here.
//
// Use of an object:
//   construct (with or without password) -> SetMode, SetHashClass if wanted -> Init or InitKey
//   -> any number of EncodeBuffer/DecodeBuffer calls (the chaining runs on across calls)
//   -> Done (back to the vector) -> destroy.
//
// Buffers: B = block size. The object owns four buffers: the vector V (B bytes), the feedback
// F (B bytes, the chaining state), the scratch block S (B bytes) and the context (the class's
// key schedule). They are wiped by Protect (0xAA, then 0x55, then V and F 0xFF, S and context 0),
// which every key set-up and the destructor run.
//
// States: not initialised (flag 1 clear: after construction without password and after Protect;
// every coding call raises ECipherException code 3) and keyed (flag 1 set: F starts equal to V).
//
// Chaining modes (P plaintext, Q ciphertext, E/D the block transforms, x ^ y byte-wise xor):
//   cmCTS   whole block: Q = E(P ^ F), F = Q ^ F.      cmCBC   whole block: Q = E(P ^ F), F = Q.
//           partial last block of r bytes (both): S = E(F), Q = P ^ S[0..r), F = S ^ F; the
//           partial bytes never enter F. Decoding reverses each whole block with D.
//   cmCFB   8-bit feedback: S = E(F), c = p ^ S[0], F shifts one byte left, F[B-1] = c.
//   cmOFB   8-bit output feedback: as cmCFB with F[B-1] = S[0]; decoding equals encoding.
//   cmECB   each whole block alone; a partial last block of r bytes is xored with the first r
//           bytes of E(V) (the same operation decodes it); F is not used.
//   cmCTSMAC, cmCBCMAC, cmCFBMAC: read the data and update F as cmCTS/cmCBC/cmCFB (CBC-MAC:
//           F = E(P ^ F)); nothing is written. Decoding equals encoding.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/CryptoErrors.h"
#include "crypto/Hash.h"
#include "crypto/Protection.h"
#include "crypto/StringFormats.h"

class TCipher;
class TStream;

enum TCipherMode : uint8_t {
  cmCTS = 0,
  cmCBC = 1,
  cmCFB = 2,
  cmOFB = 3,
  cmECB = 4,
  cmCTSMAC = 5,
  cmCBCMAC = 6,
  cmCFBMAC = 7
};

// Error codes of ECipherException.
inline constexpr int32_t errInvalidKeySize = 2;  // a cipher cannot work with the key size given
inline constexpr int32_t errNotInitialized = 3;  // coding before Init/InitKey
inline constexpr int32_t errInvalidMACMode = 4;  // CalcMAC in cmOFB or cmECB

inline constexpr const char* sNotInitialized = "%s is not initialized call Init() or InitKey() before.";
inline constexpr const char* sInvalidMACMode =
    "Invalid Ciphermode selected to produce a MAC.\r\n"
    "Please use Modes cmCBC, cmCTS, cmCFB, cmCBCMAC, cmCFBMAC or cmCTSMAC for CalcMAC.";
inline constexpr const char* sInvalidKeySize = "%s needs a key of at least %d byte(s).";

// The cipher library's exception: a message and an error code.
class ECipherException : public Exception {
 public:
  ECipherException(int32_t code, std::string message)
      : Exception(std::move(message)), ErrorCode(code) {}
  int32_t ErrorCode;
};

[[noreturn]] void RaiseCipherException(int32_t code, const std::string& message);

// Class information of a cipher class: its name, parent, factory, sizes and self-test data.
// Every concrete class has one constant instance, returned by its static Class().
class TCipherClassInfo {
 public:
  using Factory = std::unique_ptr<TCipher> (*)(const std::string& password,
                                               std::shared_ptr<TProtection> protection);
  // The parent is given by its Class() function so that every instance can be constexpr.
  using ParentFn = const TCipherClassInfo* (*)();

  constexpr TCipherClassInfo(const char* className, ParentFn parent,
                             Factory factory, int32_t blockSize, int32_t maxKeySize,
                             int32_t contextSize, const uint8_t* testVector)
      : FClassName(className),
        FParent(parent),
        FFactory(factory),
        FBlockSize(blockSize),
        FMaxKeySize(maxKeySize),
        FContextSize(contextSize),
        FTestVector(testVector) {}

  const char* ClassName() const { return FClassName; }
  const TCipherClassInfo* Parent() const { return FParent != nullptr ? FParent() : nullptr; }
  // True for this class and its descendants.
  bool InheritsFrom(const TCipherClassInfo* ancestor) const;

  // A new object of the class; a non-empty password keys it with InitKey(password, no vector).
  // Raises EAbstractError for the abstract base TCipher.
  std::unique_ptr<TCipher> Create(const std::string& password = std::string(),
                                  std::shared_ptr<TProtection> protection = nullptr) const;

  void GetContext(int32_t& blockSize, int32_t& maxKeySize, int32_t& contextSize) const {
    blockSize = FBlockSize;
    maxKeySize = FMaxKeySize;
    contextSize = FContextSize;
  }
  int32_t BlockSize() const { return FBlockSize; }
  int32_t MaxKeySize() const { return FMaxKeySize; }
  int32_t ContextSize() const { return FContextSize; }
  // The 32 bytes that SelfTest expects (the base: the library's test input itself).
  const uint8_t* TestVector() const;
  // Keys an object in cmCTS with the class name's bytes (cut to MaxKeySize) and no vector,
  // encodes the 32-byte test input and compares with TestVector(), then decodes it back.
  // False also when the library's start-up table check failed (InitTestIsOk).
  bool SelfTest() const;

 private:
  const char* FClassName;
  ParentFn FParent;
  Factory FFactory;
  int32_t FBlockSize;
  int32_t FMaxKeySize;
  int32_t FContextSize;
  const uint8_t* FTestVector;
};

using TCipherClass = const TCipherClassInfo*;

class TCipher : public TProtection {
 public:
  ~TCipher() override;

  // The abstract base's class information (all sizes 0; it cannot be created).
  static TCipherClass Class();
  TCipherClass ClassType() const { return FClass; }
  const char* ClassName() const override { return FClass->ClassName(); }

  TCipherMode Mode() const { return FMode; }
  // Changing the mode does not touch the feedback.
  void SetMode(TCipherMode mode) { FMode = mode; }

  // Flags, addressed by bit index (taken modulo 32). Bit 1: initialised. Bit 0: keyed from a
  // password.
  virtual void SetFlag(int32_t index, bool value);
  bool GetFlag(int32_t index) const;

  int32_t BlockSize() const { return FBlockSize; }
  int32_t MaxKeySize() const { return FMaxKeySize; }
  int32_t ContextSize() const { return FContextSize; }
  const uint8_t* TestVector() const { return FClass->TestVector(); }

  // One block in place. Requires: keyed; block points to BlockSize() bytes (any alignment).
  virtual void Encode(void* block) = 0;
  virtual void Decode(void* block) = 0;

  // Key set-up from raw bytes. The size is clamped to 0..MaxKeySize() without error (a class
  // that cannot work with the clamped size raises ECipherException before touching any state).
  // vector: its first BlockSize() bytes become V; null derives V = E(0xFF..0xFF) with the new
  // key. Passing the object's own Vector() gives V = 0xFF..0xFF (Protect runs first).
  // Requires: key points to size bytes (or size <= 0).
  virtual void Init(const void* key, int32_t size, const void* vector) = 0;
  // Ends a run of coding: when F differs from V, S = F and F = V; else nothing changes.
  virtual void Done();
  // Wipes V, F, S and the context (see the header comment) and clears flags 0 and 1.
  virtual void Protect();

  // Key set-up from a password: digest of the key's bytes under the hash class, the first
  // min(digest size, MaxKeySize()) digest bytes are the key for Init(…, vector); the digest is
  // then overwritten by its own encipherment in the current mode, Done runs, flag 0 is set.
  void InitKey(std::string_view key, const void* vector);

  // Code `size` bytes in the current mode; source and dest may be the same buffer (or overlap
  // exactly). Raises ECipherException code 3 when not keyed (nothing is coded).
  // Requires: both point to size bytes (size <= 0 codes nothing).
  void EncodeBuffer(const void* source, void* dest, int32_t size);
  void DecodeBuffer(const void* source, void* dest, int32_t size);
  // Encodes `count` buffers in place: the same bytes as EncodeBuffer(buffers[i], buffers[i],
  // sizes[i]) followed by Done for each buffer in turn, and the object ends as that sequence
  // leaves it. With F at V (after Done) each buffer is thus a run of its own from the vector;
  // then, in cmCTS and cmCBC, the buffers' whole blocks are chained side by side
  // (EncodeChainedMany), which a class may run faster than one buffer after another. Other
  // modes, and F away from V, code the buffers one by one.
  // Raises ECipherException code 3 when not keyed (nothing is coded).
  // Requires: buffers[i] points to sizes[i] bytes; the buffers do not overlap.
  void EncodeBuffersFromVector(uint8_t* const* buffers, const int32_t* sizes, int32_t count);

  // Code `size` bytes from source's position into dest's position in chunks of 4096 bytes,
  // one coding call per chunk (dest null: in place into source; it may be the same stream).
  // size < 0: the whole source from its start. MAC modes read only. A read that returns
  // nothing ends the run early. Stream errors propagate.
  void EncodeStream(TStream* source, TStream* dest, int64_t size);
  void DecodeStream(TStream* source, TStream* dest, int64_t size);
  // Code a whole file into another, or in place when the destination is blank or reaches the
  // same file (device and inode). MAC modes only read the source. File errors propagate.
  void EncodeFile(const std::string& source, const std::string& dest);
  void DecodeFile(const std::string& source, const std::string& dest);
  // The coded bytes of the text (same length).
  std::string EncodeString(std::string_view text);
  std::string DecodeString(std::string_view text);

  // The MAC of the data coded since the last Done, as text in `format` (through the chained
  // coder's CodeString with paScramble when one is set). Raises ECipherException code 4 in
  // cmOFB and cmECB. Ends with Done, also on failure.
  std::string CalcMAC(int32_t format = fmtDEFAULT);

  // The hash object of password key set-up, created from the hash class on first use.
  THash* GetHash();
  THashClass HashClass() const { return FHashClass; }
  // A different class releases the hash object; null selects DefaultHashClass().
  void SetHashClass(THashClass hashClass);

  // The object's buffers (BlockSize() bytes each). Vector() may be passed to Init.
  uint8_t* Vector() { return FVector.get(); }
  const uint8_t* Feedback() const { return FFeedback.get(); }
  const uint8_t* Scratch() const { return FBuffer.get(); }

  // Coder-chain hooks. CodeInit raises code 3 when not keyed; paCalc does nothing to the
  // cipher, paWipe mixes F with time-seeded random bytes, other actions run Done. CodeBuf
  // encodes (decodes for paDecode) the buffer in place when the action is enabled; the chained
  // coder runs before, or for paDecode after.
  void CodeInit(TPAction action) override;
  void CodeDone(TPAction action) override;
  void CodeBuf(void* buffer, int32_t size, TPAction action) override;

 protected:
  // Allocates the buffers with the class's sizes and runs Protect. Concrete constructors then
  // call InitFromPassword.
  TCipher(TCipherClass cipherClass, std::shared_ptr<TProtection> protection);
  // InitKey(password, no vector) when the password is not empty.
  void InitFromPassword(const std::string& password);

  // Starts a key set-up: clears flag 1, runs Protect, clamps size to 0..MaxKeySize().
  void InitBegin(int32_t& size);
  // Finishes a key set-up: V from the vector (or E(V) when none), F = V, flag 1 set.
  virtual void InitEnd(const void* vector);

  // The whole-block loops of cmCTS (cts true) and cmCBC over `blocks` blocks, updating the
  // feedback F (`feedback`, BlockSize() bytes):
  //   encode: Q = E(P ^ F), then F = Q ^ F (cmCTS) or F = Q (cmCBC);
  //   decode: P = D(Q) ^ F, then F = Q ^ F (cmCTS) or F = Q (cmCBC).
  // source and dest are the same buffer or do not overlap. The base runs Encode/Decode per
  // block; a class may replace them with a faster loop that gives the same bytes.
  virtual void EncodeChained(const uint8_t* source, uint8_t* dest, int32_t blocks, bool cts,
                             uint8_t* feedback);
  virtual void DecodeChained(const uint8_t* source, uint8_t* dest, int32_t blocks, bool cts,
                             uint8_t* feedback);
  // EncodeChained in place over `count` buffers of `blocks` whole blocks each, buffer i
  // chained on feedbacks[i]. The base codes one buffer after another; a class may interleave
  // the independent chains, giving the same bytes.
  virtual void EncodeChainedMany(uint8_t* const* buffers, int32_t blocks, bool cts,
                                 uint8_t* const* feedbacks, int32_t count);
  // The whole-block loop of cmECB: each block coded by itself (same buffer rules).
  virtual void EncodeBlocks(const uint8_t* source, uint8_t* dest, int32_t blocks);
  virtual void DecodeBlocks(const uint8_t* source, uint8_t* dest, int32_t blocks);

  // The context (ContextSize() bytes, 16-byte aligned, zero after Protect).
  void* User() { return FContext.get(); }
  template <class T>
  T* Context() {
    static_assert(alignof(T) <= 16);
    return static_cast<T*>(User());
  }

 private:
  struct TContextDeleter {
    void operator()(void* p) const;
  };

  void CheckInitialized() const;
  void CodeStreamRun(TStream* source, TStream* dest, int64_t size, bool encode);
  void CodeFileRun(const std::string& source, const std::string& dest, bool encode);
  // The per-action step shared by CodeInit and CodeDone.
  void ActionStep(TPAction action);
  // S = E(F); the partial-block rule of cmCTS/cmCBC over r bytes at source -> dest.
  void CodePartialFromFeedback(const uint8_t* source, uint8_t* dest, int32_t r);
  // S = E(vector); the partial-block rule of cmECB over r bytes at source -> dest (in both
  // directions).
  void CodePartialFromVector(const uint8_t* source, uint8_t* dest, int32_t r);
  bool IsMACMode() const { return FMode >= cmCTSMAC; }

  TCipherClass FClass;
  TCipherMode FMode = cmCTS;
  std::unique_ptr<THash> FHash;
  THashClass FHashClass;
  int32_t FBlockSize;
  int32_t FMaxKeySize;
  int32_t FContextSize;
  uint32_t FFlags = 0;
  std::unique_ptr<uint8_t[]> FBuffer;
  std::unique_ptr<uint8_t[]> FVector;
  std::unique_ptr<uint8_t[]> FFeedback;
  std::unique_ptr<void, TContextDeleter> FContext;
};

// The factory of a concrete cipher's TCipherClassInfo.
template <class Cls>
std::unique_ptr<TCipher> CreateCipher(const std::string& password,
                                      std::shared_ptr<TProtection> protection) {
  return std::make_unique<Cls>(password, std::move(protection));
}

// One entry of the cipher registry.
struct TCipherEntry {
  std::string Name;         // registry name ("Blowfish", "DES Single 8byte", ...)
  std::string Description;  // empty for the library's own classes
  TCipherClass Class;
};

// The registry, in order of entry, filled with the library's classes on first use.
// Process-wide and unguarded.
const std::vector<TCipherEntry>& CipherList();
// Enters or replaces the class's entry. The name is trimmed of blanks and control characters;
// an empty name becomes the class name less a leading "T" and everything up to its first "_".
// False (nothing changes) for no class.
bool RegisterCipher(TCipherClass cipherClass, const std::string& name,
                    const std::string& description);
// Removes every entry of the class; true when there was one.
bool UnregisterCipher(TCipherClass cipherClass);
// The registry names with their classes, in registry order.
std::vector<std::pair<std::string, TCipherClass>> CipherNames();
// The class whose short class name ("Twofish" for TCipher_Twofish) equals the name less
// everything up to its first "_", without regard to case; else the class whose registry name
// equals it without regard to case; else null.
TCipherClass GetCipherClass(const std::string& name);
// The registry name, or the short class name when the class is not registered.
std::string GetCipherName(TCipherClass cipherClass);
// TCipher_Blowfish at start; null restores it.
TCipherClass DefaultCipherClass();
void SetDefaultCipherClass(TCipherClass cipherClass);
