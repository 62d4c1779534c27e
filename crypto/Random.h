// Pseudo-random generators: TRandom (a 32-bit linear congruential generator) and TRandom_LFSR
// (a byte-wise linear feedback shift register of selectable length), and the process-wide
// generator RND(). Both are coders: in a coder chain they xor their keystream over the data.
//
// Not for secrets that must resist an attacker: these are the library's fast generators, used
// by the engine for random padding bytes, crypto-header fillers, keys and vectors it makes.
//
// TRandom_LFSR sizes (bits/tap byte): 32/F5 40/9C 48/ED 56/A9 64/D8 72/FA 80/F5 96/BB 120/E7
// 128/E1 144/A9 152/B2 160/B4 176/BD 200/B4 216/D1 304/FC 320/D8 336/C9 352/BD 400/B4 408/FA
// 440/D8 480/BB 488/D8 504/FA 536/95 672/F6 712/9C 728/B8 824/FC 1128/D1 1232/F3 2032/A3.
// SetSize takes the largest entry not above the request (below 32, or 0 and less: 128 bits).
//
// State text (GetState/SetState): the bytes below, MIME Base64 (format 4196). Integers are
// little-endian; "check" is the complement of CRC16 started at 0xFFFF over all bytes before it;
// flags are 0x0100, plus 1 when the state was coded by a chained coder (then all bytes before
// the flags were encoded in place, after the check, by that coder's CodeStream with paEncode).
//
//   TRandom (22 bytes)                     TRandom_LFSR (282 bytes)
//   offset size content                    offset size content
//      0    2   random filler                 0    2   random filler
//      2    4   size in bits (32)             2    4   size in bits
//      6    4   basic seed                    6  256   register bytes
//     10    4   count                       262    4   basic seed
//     14    4   register                    266    4   count
//     18    2   check                       270    4   position (0 <= position < size/8)
//     20    2   flags                       274    4   last index (size/8 - 1)
//                                           278    2   check
//                                           280    2   flags
//
// Stream form (SaveToStream/LoadFromStream): N, H, CR LF, T, with no terminator, where T is the
// state text broken by CR LF after every 64 characters, H the length of T as 4 (or more)
// upper-case hexadecimal digits, and N the class name less its leading "T" and everything up to
// its first "_" ("Random", "LFSR").
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "crypto/CryptoErrors.h"
#include "crypto/Protection.h"

class TStream;

class ERandom : public Exception {
 public:
  using Exception::Exception;
};

inline constexpr const char* sInvalidRandomData = "Invalid Random Data detected.";
inline constexpr const char* sRandomDataProtected = "Random Data are protected.";

class TRandom : public TProtection {
 public:
  // Stores the password and runs SetSize(size); then, for size > 0, seeds from the clock
  // (randomize) or from the password's bytes.
  TRandom(const std::string& password, int32_t size, bool randomize,
          std::shared_ptr<TProtection> protection = nullptr);
  // Wipes the state (Seed with no data).
  ~TRandom() override;

  const char* ClassName() const override { return "TRandom"; }

  virtual void SetSize(int32_t size);
  int32_t Size() const { return FSize; }
  int32_t Count() const { return FCount; }
  const std::string& Password() const { return FPassword; }

  // The state as text (see the header comment).
  virtual std::string GetState();
  // Restores a state made by GetState of the same class. Raises ERandom "Invalid Random Data
  // detected." when the bytes do not have the format's exact size, the flags or the check are
  // wrong, or (TRandom_LFSR) the position or last index do not fit the size; "Random Data are
  // protected." when the state was coded by a chained coder and none is set; EStringFormat when
  // the text is not Base64. On any error the generator is unchanged.
  virtual void SetState(const std::string& state);

  // buffer with size > 0: seeds from the bytes; size < 0: from the clock (and the count);
  // otherwise: a fixed seed. Requires: buffer points to size bytes when size > 0.
  virtual void Seed(const void* buffer, int32_t size);
  // Fills size bytes (size <= 0: nothing). Requires: buffer points to size bytes.
  virtual void Buffer(void* buffer, int32_t size);
  // range > 0: 0..range; range < 0: -|range|..|range|; range 0: any 32-bit value. The one
  // drawn value -2147483648 keeps its sign (its negation wraps) and gives a result <= 0.
  virtual int32_t Int(int32_t range);

  virtual void SaveToStream(TStream& stream);
  // Raises EAbort "Operation aborted" when the stream holds another class's state; ERandom for
  // a bad length field or state; stream errors for a short stream.
  virtual void LoadFromStream(TStream& stream);
  void SaveToFile(const std::string& fileName);
  void LoadFromFile(const std::string& fileName);

  // Coder hooks: CodeInit/CodeDone reseed (paWipe: from the clock; other actions: from the
  // password); CodeBuf xors the next random bytes over the data (paCalc: only advances).
  void CodeInit(TPAction action) override;
  void CodeDone(TPAction action) override;
  void CodeBuf(void* buffer, int32_t size, TPAction action) override;

 protected:
  struct TNoSetup {};
  // For derived classes: stores the fields only; the derived constructor calls Setup.
  TRandom(TNoSetup, const std::string& password, std::shared_ptr<TProtection> protection);
  void Setup(int32_t size, bool randomize);
  // The stream form's class name N.
  std::string StreamName() const;
  // Seeds from the password's bytes.
  void SeedFromPassword();
  // Passes bytes through the chained coder's CodeBuffer(paScramble), when there is one.
  void ScrambleThroughChain(void* buffer, int32_t size);
  // Wraps the state bytes (check and flags are appended here) into the text form.
  std::string EncodeState(std::string bytes);
  // Unwraps the text form: exact size, flags, chained decoding and check verified. Returns the
  // state bytes (check and flags included).
  std::string DecodeState(const std::string& state, size_t expectedSize);

  int32_t FSize = -1;
  int32_t FCount = 0;
  uint32_t FBasicSeed;
  // Set by a derived destructor that has already run the final Seed(none, 0).
  bool FStateWiped = false;

 private:
  uint32_t FRegister = 0;
  std::string FPassword;
};

class TRandom_LFSR : public TRandom {
 public:
  TRandom_LFSR(const std::string& password, int32_t size, bool randomize,
               std::shared_ptr<TProtection> protection = nullptr);
  ~TRandom_LFSR() override;

  const char* ClassName() const override { return "TRandom_LFSR"; }

  void SetSize(int32_t size) override;
  std::string GetState() override;
  void SetState(const std::string& state) override;
  void Seed(const void* buffer, int32_t size) override;
  void Buffer(void* buffer, int32_t size) override;

  int32_t Position() const { return FPosition; }
  // The register bytes (the first Size()/8 are the shift register).
  const uint8_t* Register() const { return FRegisterBytes; }

 private:
  // The table entry SetSize(size) selects: its bits and tap byte.
  static void SelectSize(int32_t size, int32_t& bits, uint8_t& tap);
  void BuildTable(uint8_t tap);

  int32_t FPosition = 0;
  int32_t FLastIndex = 0;
  uint16_t FTable[256] = {};
  uint8_t FRegisterBytes[256] = {};
};

// The process-wide generator: a TRandom_LFSR created on first call with an empty password, 128
// bits, randomize off and no chained coder; released at shutdown. Unguarded.
const std::shared_ptr<TRandom>& RND();
