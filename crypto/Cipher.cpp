/*
 * Implements the cipher framework declared in Cipher.h: class-info lookup and self-test, the
 * per-object buffers and key set-up, the mode dispatch of EncodeBuffer and DecodeBuffer, the MAC,
 * the coder-chain and stream hooks, and the process-wide registry. Key set-up starts with
 * InitBegin and ends with InitEnd, around the concrete class's own schedule, and every coding call
 * first checks flag 1. All modes keep their chaining state in F and use S as scratch, so coding
 * carries on across calls until Done returns F to V. Concrete classes supply Encode, Decode and
 * Init, and may override the chained and block loops with faster versions that produce the same
 * bytes.
 */
#include "crypto/Cipher.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "crypto/Buffers.h"
#include "crypto/CipherBlowfish.h"
#include "crypto/CipherDES.h"
#include "crypto/CipherRijndael.h"
#include "crypto/CipherSquare.h"
#include "crypto/CipherTwofish.h"
#include "crypto/CodingRuns.h"
#include "crypto/TextBlocks.h"
#include "platform/Classes.h"
#include "platform/Collation.h"
#include "platform/Format.h"
#include "platform/Memory.h"

namespace {

// Adapts WipeMemory's argument order to the (pointer, value, size) order used throughout this
// file.
void Wipe(void* p, int value, size_t n) { WipeMemory(p, n, static_cast<uint8_t>(value)); }

// d = a ^ b over n bytes; d may be a or b.
inline void XorBytes(uint8_t* d, const uint8_t* a, const uint8_t* b, int32_t n) {
  int32_t i = 0;
  // Eight bytes are processed per step through memcpy, which avoids alignment and aliasing
  // requirements; each chunk is read completely before it is written, so d may equal a or b. For n
  // = 13, one 8-byte step runs, then five single bytes.
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(d + i, &x, 8);
  }
  for (; i < n; ++i) d[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

// F moves one byte towards its start and `last` enters at its end.
inline void ShiftIn(uint8_t* f, int32_t b, uint8_t last) {
  // memmove is needed because source and destination overlap by all but one byte. The buffer must
  // hold at least one byte.
  std::memmove(f, f + 1, static_cast<size_t>(b - 1));
  f[b - 1] = last;
}

}  // namespace

void RaiseCipherException(int32_t code, const std::string& message) {
  throw ECipherException(code, message);
}

// ---- class information ----------------------------------------------------------------------

bool TCipherClassInfo::InheritsFrom(const TCipherClassInfo* ancestor) const {
  // The walk starts at this class itself, so a class counts as inheriting from itself.
  for (const TCipherClassInfo* c = this; c != nullptr; c = c->Parent())
    if (c == ancestor) return true;
  return false;
}

std::unique_ptr<TCipher> TCipherClassInfo::Create(const std::string& password,
                                                  std::shared_ptr<TProtection> protection) const {
  // Only the abstract base has no factory, so creating it ends in the abstract-error handler.
  if (FFactory == nullptr) AbstractErrorProc();
  return FFactory(password, std::move(protection));
}

const uint8_t* TCipherClassInfo::TestVector() const {
  // Without a class-specific vector, the base's expected output is the test input itself.
  return FTestVector != nullptr ? FTestVector : GetTestVector();
}

bool TCipherClassInfo::SelfTest() const {
  bool result = InitTestIsOk();
  std::unique_ptr<TCipher> cipher = Create();
  cipher->SetMode(cmCTS);
  const std::string_view name = ClassName();
  // The key is the class name's own bytes, cut to the class's key limit. For example, a
  // 16-character name with MaxKeySize 8 uses the first 8 characters.
  const auto keySize = std::min<int32_t>(static_cast<int32_t>(name.size()), FMaxKeySize);
  cipher->Init(name.data(), keySize, nullptr);
  uint8_t buffer[32];
  cipher->EncodeBuffer(GetTestVector(), buffer, 32);
  result = result && std::memcmp(buffer, TestVector(), 32) == 0;
  // Done returns F to V, so decoding starts from the same chaining state that encoding started
  // from and must reproduce the test input exactly.
  cipher->Done();
  cipher->DecodeBuffer(buffer, buffer, 32);
  result = result && std::memcmp(buffer, GetTestVector(), 32) == 0;
  Wipe(buffer, 0, sizeof buffer);
  return result;
}

// ---- TCipher: construction, flags, key set-up ----------------------------------------------

void TCipher::TContextDeleter::operator()(void* p) const { SysFreeMem(p); }

TCipherClass TCipher::Class() {
  // The root record has no parent, no factory and all sizes 0.
  static constexpr TCipherClassInfo info("TCipher", nullptr, nullptr, 0, 0, 0, nullptr);
  return &info;
}

TCipher::TCipher(TCipherClass cipherClass, std::shared_ptr<TProtection> protection)
    : TProtection(std::move(protection)),
      FClass(cipherClass),
      FHashClass(DefaultHashClass()),
      FBlockSize(cipherClass->BlockSize()),
      FMaxKeySize(cipherClass->MaxKeySize()),
      FContextSize(cipherClass->ContextSize()) {
  // Every buffer gets at least one byte and the context at least 16 bytes, even when a class
  // reports a size of 0.
  const auto block = static_cast<size_t>(std::max(FBlockSize, 1));
  FBuffer = std::make_unique<uint8_t[]>(block);
  FVector = std::make_unique<uint8_t[]>(block);
  FFeedback = std::make_unique<uint8_t[]>(block);
  FContext.reset(SysGetMem(static_cast<size_t>(std::max(FContextSize, 16))));
  if (!FContext) throw EOutOfMemory();
  // The qualified call runs the base wipe, which leaves the object unkeyed with V and F at 0xFF.
  TCipher::Protect();
}

TCipher::~TCipher() { TCipher::Protect(); }

void TCipher::InitFromPassword(const std::string& password) {
  if (!password.empty()) InitKey(password, nullptr);
}

void TCipher::SetFlag(int32_t index, bool value) {
  // The index is taken modulo 32. For example, index 33 addresses bit 1, the initialised flag.
  const uint32_t bit = 1u << (static_cast<uint32_t>(index) & 31u);
  FFlags = value ? (FFlags | bit) : (FFlags & ~bit);
}

bool TCipher::GetFlag(int32_t index) const {
  return (FFlags >> (static_cast<uint32_t>(index) & 31u)) & 1u;
}

void TCipher::Protect() {
  SetFlag(0, false);
  SetFlag(1, false);
  const auto b = static_cast<size_t>(FBlockSize);
  const auto c = static_cast<size_t>(FContextSize);
  // Two passes with opposite bit patterns come before the final fill, which is what key set-up and
  // InitEnd rely on: V ends as all 0xFF.
  for (int pattern : {0xAA, 0x55}) {
    Wipe(FVector.get(), pattern, b);
    Wipe(FFeedback.get(), pattern, b);
    Wipe(FBuffer.get(), pattern, b);
    Wipe(FContext.get(), pattern, c);
  }
  Wipe(FVector.get(), 0xFF, b);
  Wipe(FFeedback.get(), 0xFF, b);
  Wipe(FBuffer.get(), 0, b);
  Wipe(FContext.get(), 0, c);
}

void TCipher::InitBegin(int32_t& size) {
  SetFlag(1, false);
  Protect();
  // For example, a size of 40 with MaxKeySize 32 becomes 32, and a negative size becomes 0;
  // neither raises.
  size = std::clamp(size, 0, FMaxKeySize);
}

void TCipher::InitEnd(const void* vector) {
  // memmove allows the vector to be the object's own V. With a null vector, V is enciphered in
  // place, starting from the 0xFF bytes that Protect left.
  if (vector != nullptr)
    std::memmove(FVector.get(), vector, static_cast<size_t>(FBlockSize));
  else
    Encode(FVector.get());
  std::memcpy(FFeedback.get(), FVector.get(), static_cast<size_t>(FBlockSize));
  SetFlag(1, true);
}

void TCipher::InitKey(std::string_view key, const void* vector) {
  THash* hash = GetHash();
  hash->Init();
  // The key's bytes are hashed; the key is not used directly.
  hash->Calc(key.data(), static_cast<int32_t>(key.size()));
  hash->Done();
  const int32_t digestSize = hash->DigestKeySize();
  auto* digest = static_cast<uint8_t*>(hash->DigestKey());
  // The key length is limited by both the digest size and the class's key limit.
  Init(digest, std::min(digestSize, FMaxKeySize), vector);
  // Enciphering the digest in place overwrites the hash object's digest bytes, and Init must come
  // first because EncodeBuffer requires flag 1. The following Done undoes the feedback this
  // advance caused.
  EncodeBuffer(digest, digest, digestSize);
  Done();
  // Set last because Init's Protect clears flags 0 and 1.
  SetFlag(0, true);
}

void TCipher::Done() {
  const auto b = static_cast<size_t>(FBlockSize);
  // When no coding has happened since the last reset, F equals V and S keeps its contents.
  // Otherwise S receives the final chaining state, which CalcMAC reads.
  if (std::memcmp(FFeedback.get(), FVector.get(), b) != 0) {
    std::memcpy(FBuffer.get(), FFeedback.get(), b);
    std::memcpy(FFeedback.get(), FVector.get(), b);
  }
}

THash* TCipher::GetHash() {
  // The hash object is created lazily, and FHashClass falls back to the default if it was left
  // null.
  if (!FHash) {
    if (FHashClass == nullptr) FHashClass = DefaultHashClass();
    FHash = FHashClass->Create();
  }
  return FHash.get();
}

void TCipher::SetHashClass(THashClass hashClass) {
  if (hashClass == nullptr) hashClass = DefaultHashClass();
  // Only a different class releases the hash object, so setting the same class keeps the existing
  // one.
  if (hashClass != FHashClass) {
    FHash.reset();
    FHashClass = hashClass;
  }
}

void TCipher::CheckInitialized() const {
  if (!GetFlag(1)) RaiseCipherException(errNotInitialized, Format(sNotInitialized, ClassName()));
}

// ---- buffers --------------------------------------------------------------------------------

void TCipher::CodePartialFromFeedback(const uint8_t* source, uint8_t* dest, int32_t r) {
  // F is copied into S first so that E(F) does not destroy F, which the last step needs for F = S
  // ^ F.
  uint8_t* f = FFeedback.get();
  uint8_t* s = FBuffer.get();
  std::memcpy(s, f, static_cast<size_t>(FBlockSize));
  Encode(s);
  XorBytes(dest, source, s, r);
  XorBytes(f, s, f, FBlockSize);
}

void TCipher::CodePartialFromVector(const uint8_t* source, uint8_t* dest, int32_t r) {
  uint8_t* s = FBuffer.get();
  // F is not touched, so every partial last block in cmECB uses the same keystream E(V).
  std::memcpy(s, FVector.get(), static_cast<size_t>(FBlockSize));
  Encode(s);
  XorBytes(dest, source, s, r);
}

void TCipher::EncodeChained(const uint8_t* source, uint8_t* dest, int32_t blocks, bool cts,
                            uint8_t* feedback) {
  const int32_t b = FBlockSize;
  for (int32_t i = 0; i < blocks * b; i += b) {
    // Plaintext xor feedback goes straight into dest and is enciphered there. When source equals
    // dest, each block is read before it is overwritten.
    XorBytes(dest + i, source + i, feedback, b);
    Encode(dest + i);
    if (cts)
      XorBytes(feedback, feedback, dest + i, b);
    else
      std::memcpy(feedback, dest + i, static_cast<size_t>(b));
  }
}

void TCipher::DecodeChained(const uint8_t* source, uint8_t* dest, int32_t blocks, bool cts,
                            uint8_t* feedback) {
  const int32_t b = FBlockSize;
  uint8_t* q = FBuffer.get();  // the ciphertext block, kept before dest overwrites it
  for (int32_t i = 0; i < blocks * b; i += b) {
    // The ciphertext must be saved first because in-place decoding overwrites it, yet the feedback
    // update still needs it.
    std::memcpy(q, source + i, static_cast<size_t>(b));
    if (dest != source) std::memcpy(dest + i, q, static_cast<size_t>(b));
    Decode(dest + i);
    XorBytes(dest + i, dest + i, feedback, b);
    if (cts)
      XorBytes(feedback, feedback, q, b);
    else
      std::memcpy(feedback, q, static_cast<size_t>(b));
  }
}

void TCipher::EncodeBlocks(const uint8_t* source, uint8_t* dest, int32_t blocks) {
  const auto b = static_cast<size_t>(FBlockSize);
  for (int32_t i = 0; i < blocks; ++i, source += b, dest += b) {
    // The copy is skipped when coding in place; otherwise the block is transformed after copying.
    if (dest != source) std::memcpy(dest, source, b);
    Encode(dest);
  }
}

void TCipher::DecodeBlocks(const uint8_t* source, uint8_t* dest, int32_t blocks) {
  const auto b = static_cast<size_t>(FBlockSize);
  for (int32_t i = 0; i < blocks; ++i, source += b, dest += b) {
    if (dest != source) std::memcpy(dest, source, b);
    Decode(dest);
  }
}

void TCipher::EncodeBuffer(const void* source, void* dest, int32_t size) {
  CheckInitialized();
  if (size <= 0) return;
  const auto* src = static_cast<const uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(dest);
  const int32_t b = FBlockSize;
  // For example, size 20 with B = 8 gives whole 16 and rest 4.
  const int32_t whole = size / b * b;
  const int32_t rest = size - whole;
  uint8_t* f = FFeedback.get();
  uint8_t* s = FBuffer.get();
  switch (FMode) {
    case cmCTS:
    case cmCBC:
      if (whole > 0) EncodeChained(src, dst, whole / b, FMode == cmCTS, f);
      if (rest > 0) CodePartialFromFeedback(src + whole, dst + whole, rest);
      break;
    case cmCFB:
      // One block encipherment per byte. The ciphertext byte c is shifted into F, so decoding must
      // feed back the same byte.
      for (int32_t i = 0; i < size; ++i) {
        std::memcpy(s, f, static_cast<size_t>(b));
        Encode(s);
        const auto c = static_cast<uint8_t>(src[i] ^ s[0]);
        ShiftIn(f, b, c);
        dst[i] = c;
      }
      break;
    case cmOFB:
      for (int32_t i = 0; i < size; ++i) {
        std::memcpy(s, f, static_cast<size_t>(b));
        Encode(s);
        dst[i] = static_cast<uint8_t>(src[i] ^ s[0]);
        // The keystream byte is fed back rather than the data, which is why decoding equals
        // encoding.
        ShiftIn(f, b, s[0]);
      }
      break;
    case cmECB:
      if (whole > 0) EncodeBlocks(src, dst, whole / b);
      if (rest > 0) CodePartialFromVector(src + whole, dst + whole, rest);
      break;
    case cmCTSMAC:
    case cmCBCMAC:
      // MAC modes only update F through S; dest is never written.
      for (int32_t i = 0; i < whole; i += b) {
        XorBytes(s, src + i, f, b);
        Encode(s);
        if (FMode == cmCTSMAC)
          XorBytes(f, s, f, b);
        else
          std::memcpy(f, s, static_cast<size_t>(b));
      }
      if (rest > 0) {
        std::memcpy(s, f, static_cast<size_t>(b));
        Encode(s);
        XorBytes(f, s, f, b);
      }
      break;
    case cmCFBMAC:
      for (int32_t i = 0; i < size; ++i) {
        std::memcpy(s, f, static_cast<size_t>(b));
        Encode(s);
        // The byte that cmCFB would write is fed back without being stored.
        ShiftIn(f, b, static_cast<uint8_t>(src[i] ^ s[0]));
      }
      break;
  }
}

void TCipher::EncodeChainedMany(uint8_t* const* buffers, int32_t blocks, bool cts,
                                uint8_t* const* feedbacks, int32_t count) {
  // The base version chains the buffers one after another; overriding classes may interleave them.
  for (int32_t i = 0; i < count; ++i)
    EncodeChained(buffers[i], buffers[i], blocks, cts, feedbacks[i]);
}

void TCipher::EncodeBuffersFromVector(uint8_t* const* buffers, const int32_t* sizes,
                                      int32_t count) {
  CheckInitialized();
  const auto b = static_cast<size_t>(FBlockSize);
  const bool chained = FMode == cmCTS || FMode == cmCBC;
  // The side-by-side path applies only to chained modes with at least two buffers and F at V. Any
  // other case falls back to the plain sequence that the header defines.
  if (!chained || count < 2 || std::memcmp(FFeedback.get(), FVector.get(), b) != 0) {
    for (int32_t i = 0; i < count; ++i) {
      EncodeBuffer(buffers[i], buffers[i], sizes[i]);
      Done();
    }
    return;
  }
  // Each buffer's feedback starts at V; the blocks all buffers have are chained side by side,
  // then each buffer's own rest runs on its feedback as EncodeBuffer would.
  std::vector<uint8_t> feedback(b * static_cast<size_t>(count));
  std::vector<uint8_t*> feedbacks(static_cast<size_t>(count));
  int32_t common = std::numeric_limits<int32_t>::max();
  for (int32_t i = 0; i < count; ++i) {
    feedbacks[static_cast<size_t>(i)] = feedback.data() + b * static_cast<size_t>(i);
    std::memcpy(feedbacks[static_cast<size_t>(i)], FVector.get(), b);
    // common is the number of whole blocks every buffer has. For example, sizes {20, 40} with B =
    // 8 give common = min(2, 5) = 2, so each buffer's rest starts at byte 16.
    common = std::min(common, std::max(sizes[i], 0) / FBlockSize);
  }
  const bool cts = FMode == cmCTS;
  if (common > 0) EncodeChainedMany(buffers, common, cts, feedbacks.data(), count);
  for (int32_t i = 0; i < count; ++i) {
    if (sizes[i] <= 0) continue;
    const int32_t done = common * FBlockSize;
    // Each buffer's chain state is loaded into F so that EncodeBuffer continues it exactly, and
    // the following Done brings F back to V for the next buffer. A rest of 0 codes nothing and
    // leaves only the Done.
    std::memcpy(FFeedback.get(), feedbacks[static_cast<size_t>(i)], b);
    EncodeBuffer(buffers[i] + done, buffers[i] + done, sizes[i] - done);
    Done();
  }
  Wipe(feedback.data(), 0, feedback.size());
}

void TCipher::DecodeBuffer(const void* source, void* dest, int32_t size) {
  CheckInitialized();
  // These modes code the same way in both directions, so EncodeBuffer's path is reused.
  if (FMode == cmOFB || IsMACMode()) {
    EncodeBuffer(source, dest, size);
    return;
  }
  if (size <= 0) return;
  const auto* src = static_cast<const uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(dest);
  const int32_t b = FBlockSize;
  const int32_t whole = size / b * b;
  const int32_t rest = size - whole;
  uint8_t* f = FFeedback.get();
  uint8_t* s = FBuffer.get();
  switch (FMode) {
    case cmCTS:
    case cmCBC:
      if (whole > 0) DecodeChained(src, dst, whole / b, FMode == cmCTS, f);
      if (rest > 0) CodePartialFromFeedback(src + whole, dst + whole, rest);
      break;
    case cmCFB:
      for (int32_t i = 0; i < size; ++i) {
        std::memcpy(s, f, static_cast<size_t>(b));
        Encode(s);
        // The ciphertext byte is saved before dst[i] is written, so in-place decoding still feeds
        // back the ciphertext.
        const uint8_t c = src[i];
        ShiftIn(f, b, c);
        dst[i] = static_cast<uint8_t>(c ^ s[0]);
      }
      break;
    case cmECB:
      if (whole > 0) DecodeBlocks(src, dst, whole / b);
      if (rest > 0) CodePartialFromVector(src + whole, dst + whole, rest);
      break;
    // Covers the modes already handled by the early return above.
    default:
      break;
  }
}

std::string TCipher::EncodeString(std::string_view text) {
  // The text is copied and coded in place, so the result has the same length.
  std::string result(text);
  EncodeBuffer(result.data(), result.data(), static_cast<int32_t>(result.size()));
  return result;
}

std::string TCipher::DecodeString(std::string_view text) {
  std::string result(text);
  DecodeBuffer(result.data(), result.data(), static_cast<int32_t>(result.size()));
  return result;
}

// ---- MAC ------------------------------------------------------------------------------------

std::string TCipher::CalcMAC(int32_t format) {
  if (FMode == cmOFB || FMode == cmECB) RaiseCipherException(errInvalidMACMode, sInvalidMACMode);
  // Done moves the chaining state into S and resets F to V, so the final block below is coded from
  // the vector.
  Done();
  const auto b = static_cast<size_t>(FBlockSize);
  std::vector<uint8_t> block(b, 0);
  struct TFinish {
    TCipher* Self;
    std::vector<uint8_t>* Block;
    // The destructor wipes the block and runs Done on both normal return and exception.
    ~TFinish() {
      Wipe(Block->data(), 0, Block->size());
      Self->Done();
    }
  } finish{this, &block};
  std::memcpy(block.data(), FBuffer.get(), b);
  // The MAC is the feedback left after coding S as one block in the current mode.
  EncodeBuffer(block.data(), block.data(), FBlockSize);
  const std::string mac(reinterpret_cast<const char*>(FFeedback.get()), b);
  if (Protection()) return Protection()->CodeString(mac, paScramble, format);
  return StrToFormat(mac.data(), FBlockSize, format);
}

// ---- coder-chain hooks ----------------------------------------------------------------------

void TCipher::ActionStep(TPAction action) {
  if (action == paCalc) return;
  if (action == paWipe)
    RndXORBuffer(RndTimeSeed(), FFeedback.get(), FBlockSize);
  else
    Done();
}

void TCipher::CodeInit(TPAction action) {
  // The keyed check comes first, so an unkeyed cipher raises before either the cipher or the
  // chained coder takes a step.
  CheckInitialized();
  ActionStep(action);
  TProtection::CodeInit(action);
}

void TCipher::CodeDone(TPAction action) {
  TProtection::CodeDone(action);
  ActionStep(action);
}

void TCipher::CodeBuf(void* buffer, int32_t size, TPAction action) {
  if (action == paDecode) {
    // Decoding runs the cipher before the chained coder, and encoding runs the chained coder
    // first, so each direction undoes the other in reverse order.
    if (FActions.Contains(paDecode) && buffer != nullptr) DecodeBuffer(buffer, buffer, size);
    TProtection::CodeBuf(buffer, size, action);
  } else {
    TProtection::CodeBuf(buffer, size, action);
    if (FActions.Contains(action) && buffer != nullptr) EncodeBuffer(buffer, buffer, size);
  }
}

// ---- streams and files ----------------------------------------------------------------------

void TCipher::EncodeStream(TStream* source, TStream* dest, int64_t size) {
  CodeStreamRun(source, dest, size, true);
}

void TCipher::DecodeStream(TStream* source, TStream* dest, int64_t size) {
  CodeStreamRun(source, dest, size, false);
}

void TCipher::CodeStreamRun(TStream* source, TStream* dest, int64_t size, bool encode) {
  if (source == nullptr) return;
  // A MAC reads only and always runs the encoding.
  const bool mac = IsMACMode();
  const bool useEncode = encode || mac;
  // MAC modes pass no destination so nothing is written; a null dest codes the source in place.
  CodeStreamChunks(this, *source, mac ? nullptr : (dest != nullptr ? dest : source), size,
                   [&](uint8_t* chunk, int32_t count) {
                     if (useEncode)
                       EncodeBuffer(chunk, chunk, count);
                     else
                       DecodeBuffer(chunk, chunk, count);
                   });
}

void TCipher::EncodeFile(const std::string& source, const std::string& dest) {
  CodeFileRun(source, dest, true);
}

void TCipher::DecodeFile(const std::string& source, const std::string& dest) {
  CodeFileRun(source, dest, false);
}

void TCipher::CodeFileRun(const std::string& source, const std::string& dest, bool encode) {
  CodeFileStreams(source, dest, IsMACMode(), [&](TStream* input, TStream* output) {
    // A size of -1 codes the whole source from its start.
    CodeStreamRun(input, output, -1, encode);
  });
}

// ---- registry -------------------------------------------------------------------------------

namespace {

// Null until set; DefaultCipherClass then falls back to TCipher_Blowfish.
TCipherClass gDefaultCipherClass = nullptr;

std::vector<TCipherEntry>::iterator FindEntry(std::vector<TCipherEntry>& list, TCipherClass c) {
  return std::find_if(list.begin(), list.end(), [c](const TCipherEntry& e) { return e.Class == c; });
}

void Enter(std::vector<TCipherEntry>& list, TCipherClass cipherClass, const std::string& name,
           const std::string& description) {
  std::string entryName = TrimControls(name);
  // An empty or all-control name falls back to the class's plain name.
  if (entryName.empty()) entryName = GetPlainClassName(cipherClass->ClassName());
  auto it = FindEntry(list, cipherClass);
  // An existing entry is updated in place, so it keeps its registry position.
  if (it != list.end()) {
    it->Name = std::move(entryName);
    it->Description = description;
  } else {
    list.push_back({std::move(entryName), description, cipherClass});
  }
}

std::vector<TCipherEntry>& Registry() {
  // Filled once on first use, in the library's order; later registrations are appended.
  static std::vector<TCipherEntry> list = [] {
    std::vector<TCipherEntry> l;
    Enter(l, TCipher_Blowfish::Class(), "", "");
    Enter(l, TCipher_Square::Class(), "", "");
    Enter(l, TCipher_Twofish::Class(), "", "");
    Enter(l, TCipher_1DES::Class(), "DES Single 8byte", "");
    Enter(l, TCipher_2DES::Class(), "DES Double 8byte", "");
    Enter(l, TCipher_2DDES::Class(), "DES Double 16byte", "");
    Enter(l, TCipher_3DES::Class(), "DES Triple 8byte", "");
    Enter(l, TCipher_3DDES::Class(), "DES Triple 16byte", "");
    Enter(l, TCipher_3TDES::Class(), "DES Triple 24byte", "");
    Enter(l, TCipher_Rijndael::Class(), "", "");
    return l;
  }();
  return list;
}

}  // namespace

const std::vector<TCipherEntry>& CipherList() { return Registry(); }

bool RegisterCipher(TCipherClass cipherClass, const std::string& name,
                    const std::string& description) {
  if (cipherClass == nullptr) return false;
  Enter(Registry(), cipherClass, name, description);
  return true;
}

bool UnregisterCipher(TCipherClass cipherClass) {
  auto& list = Registry();
  // Every entry for the class is removed, not just the first.
  const auto removed = std::erase_if(list, [cipherClass](const TCipherEntry& e) {
    return e.Class == cipherClass;
  });
  return removed > 0;
}

std::vector<std::pair<std::string, TCipherClass>> CipherNames() {
  std::vector<std::pair<std::string, TCipherClass>> result;
  for (const TCipherEntry& e : Registry()) result.emplace_back(e.Name, e.Class);
  return result;
}

TCipherClass GetCipherClass(const std::string& name) {
  const std::string shortName = GetShortClassName(name);
  const auto& list = Registry();
  // Class names are matched before registry names, so a registry name only wins when no class name
  // matches. For example, "TCipher_Twofish" is shortened to "Twofish" for both passes.
  for (const TCipherEntry& e : list)
    if (SameText(GetShortClassName(e.Class->ClassName()), shortName)) return e.Class;
  for (const TCipherEntry& e : list)
    if (SameText(e.Name, shortName)) return e.Class;
  return nullptr;
}

std::string GetCipherName(TCipherClass cipherClass) {
  if (cipherClass == nullptr) return std::string();
  const auto& list = Registry();
  for (const TCipherEntry& e : list)
    if (e.Class == cipherClass) return e.Name;
  // An unregistered class still gets a name, taken from its class name.
  return GetShortClassName(cipherClass->ClassName());
}

TCipherClass DefaultCipherClass() {
  return gDefaultCipherClass != nullptr ? gDefaultCipherClass : TCipher_Blowfish::Class();
}

void SetDefaultCipherClass(TCipherClass cipherClass) { gDefaultCipherClass = cipherClass; }
