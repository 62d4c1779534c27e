// TProtection: the chainable coder base of the cipher, hash and random-generator classes.
//
// A coder performs actions on bytes (encode, decode, scramble, calculate, wipe). Coders chain:
// each may hold a next coder (`Protection`) through which the same data is also passed, in the
// order each descendant defines. A chain never loops: SetProtection refuses a value whose chain
// reaches this object.
//
// Ownership: coders are shared objects. A chain link is a std::shared_ptr, so a coder lives as
// long as someone (a caller or the previous link) holds it; there are no raw back pointers and
// no probing of possibly freed memory. A coder may also live on the stack or in a unique_ptr
// when nothing links to it.
//
// Sizes of one buffer are int32 as in the original library; stream sizes are 64-bit.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "crypto/CryptoErrors.h"

class TStream;

enum TPAction : uint8_t { paEncode = 0, paDecode = 1, paScramble = 2, paCalc = 3, paWipe = 4 };

// A set of TPAction.
class TPActions {
 public:
  constexpr TPActions() = default;
  constexpr TPActions(std::initializer_list<TPAction> actions) {
    for (TPAction a : actions) Include(a);
  }
  static constexpr TPActions All() { return {paEncode, paDecode, paScramble, paCalc, paWipe}; }

  constexpr bool Contains(TPAction a) const { return (FBits >> a) & 1u; }
  constexpr TPActions& Include(TPAction a) {
    FBits = static_cast<uint8_t>(FBits | (1u << a));
    return *this;
  }
  constexpr TPActions& Exclude(TPAction a) {
    FBits = static_cast<uint8_t>(FBits & ~(1u << a));
    return *this;
  }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint8_t Bits() const { return FBits; }
  friend constexpr bool operator==(TPActions, TPActions) = default;

 private:
  uint8_t FBits = 0;
};

class TProtection {
 public:
  // Sets `Protection` (through SetProtection) and the action set to all five actions.
  explicit TProtection(std::shared_ptr<TProtection> protection = nullptr);
  // Drops the link to the next coder.
  virtual ~TProtection();
  TProtection(const TProtection&) = delete;
  TProtection& operator=(const TProtection&) = delete;

  // The class name ("TProtection", "THash_MD5", ...). Descendants override it.
  virtual const char* ClassName() const;

  // The next coder of the chain; may be empty.
  const std::shared_ptr<TProtection>& Protection() const { return FProtection; }
  // Links `value` as the next coder. Raises EProtection "Circular Protection detected,
  // Protection Object is invalid." when value's chain reaches this object (value == this
  // included); the chain is then unchanged.
  void SetProtection(std::shared_ptr<TProtection> value);

  // The actions this coder performs itself (all five after construction).
  TPActions Actions() const { return FActions; }
  void SetActions(TPActions actions) { FActions = actions; }

  // Steps of one coding run. The base passes each call on to `Protection` when there is one.
  // Descendants override them and call the base where their algorithm says.
  virtual void CodeInit(TPAction action);
  virtual void CodeDone(TPAction action);
  // Requires: buffer points to `size` bytes, or size <= 0.
  virtual void CodeBuf(void* buffer, int32_t size, TPAction action);

  // Codes `size` bytes from source's position into dest's position (dest null: in place into
  // source; dest may also be the same stream). size < 0: the whole source from its start.
  // paCalc reads only. Stream errors propagate; CodeDone is then not called.
  virtual void CodeStream(TStream* source, TStream* dest, int64_t size, TPAction action);
  // Codes a whole file into another, or in place when the names reach the same file (device and
  // inode) or the destination is blank; paCalc only reads the source. Raises the class
  // library's file errors.
  virtual void CodeFile(const std::string& source, const std::string& dest, TPAction action);
  // Codes the text's bytes in memory. paDecode: the text is first decoded from `format` and the
  // coded bytes are returned raw; other actions return the coded bytes in `format`.
  // Raises EStringFormat for an unknown format or invalid text.
  virtual std::string CodeString(const std::string& text, TPAction action, int32_t format);
  // CodeInit, CodeBuf, CodeDone; returns size.
  virtual int32_t CodeBuffer(void* buffer, int32_t size, TPAction action);

  // The class's identity: the one's complement of CRC16 started at IdentityBase over the class
  // name's characters.
  static uint16_t Identity(std::string_view className);
  uint16_t Identity() const { return Identity(ClassName()); }

 protected:
  TPActions FActions = TPActions::All();

 private:
  std::shared_ptr<TProtection> FProtection;
};

inline constexpr uint16_t IdentityBase = 0x1234;
