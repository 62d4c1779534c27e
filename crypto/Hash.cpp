/*
 * THash's class information and base object. Each THashClassInfo operation creates a temporary
 * object through the factory, runs Init, Calc and Done, then formats the digest. THash::Init and
 * Done route keying or scrambling to the protection. CodeInit, CodeBuf and CodeDone let a hash act
 * as a coder that absorbs data, overwrites it with digests, or XORs it with a digest-derived
 * keystream.
 */
#include "crypto/Hash.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/Buffers.h"
#include "crypto/CodingRuns.h"
#include "crypto/HMAC.h"
#include "platform/Classes.h"

namespace {

constexpr size_t kMaxCalc = 1u << 30;  // largest piece handed to one Calc call

// Calc takes an int32_t size, so larger texts go in pieces of 2^30 bytes; 3 GiB, for example,
// takes three calls.
void CalcLarge(THash& hash, const void* buffer, size_t size) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    const size_t n = std::min(size, kMaxCalc);
    hash.Calc(p, static_cast<int32_t>(n));
    p += n;
    size -= n;
  }
}

std::unique_ptr<THash> CreateTHash(std::shared_ptr<TProtection> protection) {
  return std::make_unique<THash>(std::move(protection));
}

constexpr THashClassInfo kTHashInfo("THash", nullptr, &CreateTHash);

}  // namespace

// ---- THashClassInfo -------------------------------------------------------------------------

bool THashClassInfo::InheritsFrom(const THashClassInfo* ancestor) const {
  // Walks the parent chain starting at this class, so a class inherits from itself; THash's null
  // parent ends the walk.
  for (const THashClassInfo* c = this; c != nullptr; c = c->Parent())
    if (c == ancestor) return true;
  return false;
}

std::unique_ptr<THash> THashClassInfo::Create(std::shared_ptr<TProtection> protection) const {
  return FFactory(std::move(protection));
}

// Builds a temporary object on each call, as DigestKeySize below does.
const void* THashClassInfo::TestVector() const { return Create()->TestVector(); }

int32_t THashClassInfo::DigestKeySize() const { return Create()->DigestKeySize(); }

std::string THashClassInfo::CalcBuffer(const void* buffer, int32_t size,
                                       std::shared_ptr<TProtection> protection,
                                       int32_t format) const {
  std::unique_ptr<THash> hash = Create(std::move(protection));
  hash->Init();
  hash->Calc(buffer, size);
  hash->Done();
  return hash->DigestStr(format);
}

std::string THashClassInfo::CalcString(std::string_view text,
                                       std::shared_ptr<TProtection> protection,
                                       int32_t format) const {
  std::unique_ptr<THash> hash = Create(std::move(protection));
  hash->Init();
  CalcLarge(*hash, text.data(), text.size());
  hash->Done();
  return hash->DigestStr(format);
}

std::string THashClassInfo::CalcStream(TStream& stream, int64_t size,
                                       std::shared_ptr<TProtection> protection,
                                       int32_t format) const {
  std::unique_ptr<THash> hash = Create(std::move(protection));
  hash->Init();
  // A null dest means the stream is only read.
  CodeStreamChunks(nullptr, stream, nullptr, size,
                   [&](uint8_t* chunk, int32_t count) { hash->Calc(chunk, count); });
  hash->Done();
  return hash->DigestStr(format);
}

std::string THashClassInfo::CalcFile(const std::string& fileName,
                                     std::shared_ptr<TProtection> protection,
                                     int32_t format) const {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
  return CalcStream(stream, -1, std::move(protection), format);
}

bool THashClassInfo::SelfTest() const {
  const std::string digest = CalcBuffer(GetTestVector(), 32, nullptr, fmtCOPY);
  const int32_t size = DigestKeySize();
  // A digest size of 0 skips the byte comparison, so only the length check counts.
  return InitTestIsOk() && digest.size() == static_cast<size_t>(size) &&
         (size == 0 || std::memcmp(digest.data(), TestVector(), digest.size()) == 0);
}

// ---- THash ----------------------------------------------------------------------------------

THash::THash(std::shared_ptr<TProtection> protection) : TProtection(std::move(protection)) {}

THash::~THash() = default;

THashClass THash::Class() { return &kTHashInfo; }
THashClass THash::ClassType() const { return Class(); }
const char* THash::ClassName() const { return ClassType()->ClassName(); }

const void* THash::TestVector() const { return GetTestVector(); }

void THash::Init() {
  // Only a TMAC acts at Init; other protections act only at Done.
  if (auto* mac = dynamic_cast<TMAC*>(Protection().get())) mac->Init(*this);
}

void THash::Calc(const void*, int32_t) {}

void THash::Done() {
  const std::shared_ptr<TProtection>& protection = Protection();
  if (!protection) return;
  if (auto* mac = dynamic_cast<TMAC*>(protection.get()))
    mac->Done(*this);
  else
    protection->CodeBuffer(DigestKey(), DigestKeySize(), paScramble);
}

void* THash::DigestKey() {
  // The base has no digest of its own (size 0): a private copy of the test input.
  static uint8_t copy[32];
  // One static copy is shared by every base object and refilled on each call, so changes made
  // through an earlier pointer are undone.
  std::memcpy(copy, GetTestVector(), sizeof copy);
  return copy;
}

int32_t THash::DigestKeySize() const { return 0; }

std::string THash::DigestStr(int32_t format) {
  return StrToFormat(DigestKey(), DigestKeySize(), format);
}

void THash::CodeInit(TPAction action) {
  Init();
  if (action == paWipe) RndXORBuffer(RndTimeSeed(), DigestKey(), DigestKeySize());
  TProtection::CodeInit(action);
}

void THash::CodeDone(TPAction action) {
  TProtection::CodeDone(action);
  // paCalc finishes the digest for reading; every other action restarts it, after the base step.
  if (action == paCalc)
    Done();
  else
    Init();
}

void THash::CodeBuf(void* buffer, int32_t size, TPAction action) {
  // The base step runs before this hash for every action but paDecode, where it runs after, so
  // decoding undoes the layers in the reverse of encoding's order.
  if (action != paDecode) TProtection::CodeBuf(buffer, size, action);
  const int32_t chunk = DigestKeySize();
  if (FActions.Contains(action) && buffer != nullptr && size > 0) {
    auto* p = static_cast<uint8_t*>(buffer);
    switch (action) {
      case paCalc:
        Calc(buffer, size);
        break;
      case paScramble:
      case paWipe:
        // Each piece, up to the digest size, is absorbed and then overwritten by the digest. With
        // digest size 16 and size 40, the pieces are 16, 16 and 8, and the last gets the first 8
        // digest bytes; digest size 0 skips the loop.
        for (int32_t i = 0; chunk > 0 && i < size; i += chunk) {
          const int32_t n = std::min(chunk, size - i);
          Calc(p + i, n);
          Done();
          std::memcpy(p + i, DigestKey(), static_cast<size_t>(n));
        }
        break;
      case paEncode:
      case paDecode: {
        // The digest is fed back through a copy: Calc may update the digest while reading.
        std::vector<uint8_t> key(static_cast<size_t>(std::max(chunk, 0)));
        for (int32_t i = 0; chunk > 0 && i < size; i += chunk) {
          const int32_t n = std::min(chunk, size - i);
          std::memcpy(key.data(), DigestKey(), key.size());
          // Only the previous digest is hashed, never the data, so encode and decode derive the
          // same keystream and the XOR undoes itself; a short last piece still hashes a full
          // chunk.
          Calc(key.data(), chunk);
          Done();
          XORBuffers(p + i, DigestKey(), n, p + i);
        }
        WipeMemory(key.data(), key.size());
        break;
      }
    }
  }
  if (action == paDecode) TProtection::CodeBuf(buffer, size, action);
}
