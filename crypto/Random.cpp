/*
 * Implements the two generators and their coder role. TRandom advances one 32-bit register through
 * XorRandom, while TRandom_LFSR steps a byte register through a 256-entry table built from the
 * selected tap. Both pass seeds and output through the chained coder's paScramble. Both save state
 * through EncodeState and DecodeState, which add and verify the check and flags and apply the
 * chained coder. As a coder, CodeInit and CodeDone reseed and CodeBuf xors generated bytes over
 * the data.
 */
#include "crypto/Random.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/BitOps.h"
#include "crypto/Buffers.h"
#include "crypto/CRC.h"
#include "crypto/StringFormats.h"
#include "crypto/TextBlocks.h"
#include "platform/Classes.h"

namespace {

// The library-wide basic seed of every generator (mixed into every LFSR seeding).
constexpr uint32_t kBasicSeed = 0x4D9A7C13u;

// Largest keystream block CodeBuf makes at once; longer buffers are coded in pieces of this size,
// so the scratch vector never exceeds it.
constexpr int32_t kChunk = 4096;
// Byte sizes of the two state layouts with check and flags; GetState builds the size minus 4 and
// EncodeState appends the last four.
constexpr size_t kBaseStateSize = 22;
constexpr size_t kLFSRStateSize = 282;

struct TLFSRSize {
  uint16_t Bits;
  uint8_t Tap;
};

// Ordered by ascending Bits, which SelectSize relies on when it keeps the last entry not above the
// request.
constexpr TLFSRSize kSizes[34] = {
    {32, 0xF5},   {40, 0x9C},   {48, 0xED},   {56, 0xA9},   {64, 0xD8},   {72, 0xFA},
    {80, 0xF5},   {96, 0xBB},   {120, 0xE7},  {128, 0xE1},  {144, 0xA9},  {152, 0xB2},
    {160, 0xB4},  {176, 0xBD},  {200, 0xB4},  {216, 0xD1},  {304, 0xFC},  {320, 0xD8},
    {336, 0xC9},  {352, 0xBD},  {400, 0xB4},  {408, 0xFA},  {440, 0xD8},  {480, 0xBB},
    {488, 0xD8},  {504, 0xFA},  {536, 0x95},  {672, 0xF6},  {712, 0x9C},  {728, 0xB8},
    {824, 0xFC},  {1128, 0xD1}, {1232, 0xF3}, {2032, 0xA3}};

// RndXORBuffer that also returns the seed it ends with (the base generator's next register).
uint32_t XorRandom(uint32_t seed, uint8_t* buffer, int32_t size) {
  for (int32_t i = 0; i < size; ++i) {
    // Only the register's low byte takes the input byte by xor; the upper 24 bits carry over
    // unchanged.
    seed = (seed & ~0xFFu) | ((seed ^ buffer[i]) & 0xFFu);
    seed = seed * 0x08088405u + 1u;
    // The output byte is the register's top byte after the step, and it replaces the input byte
    // rather than being xored onto it.
    buffer[i] = static_cast<uint8_t>(seed >> 24);
  }
  // TRandom keeps the returned register to continue its sequence; the LFSR callers discard it.
  return seed;
}

// Words of the state strings (little-endian). Requires: 4 bytes at offset.
void PutLE32(std::string& s, size_t offset, uint32_t v) {
  StoreLE32(reinterpret_cast<uint8_t*>(s.data() + offset), v);
}

uint32_t GetLE32(const std::string& s, size_t offset) {
  return LoadLE32(reinterpret_cast<const uint8_t*>(s.data() + offset));
}

uint16_t GetLE16(const std::string& s, size_t offset) {
  return LoadLE16(reinterpret_cast<const uint8_t*>(s.data() + offset));
}

// Complement of CRC16 started at 0xFFFF over the first length bytes, the check field of both state
// layouts.
uint16_t StateCheck(const std::string& s, size_t length) {
  return static_cast<uint16_t>(~CRC16(0xFFFF, s.data(), static_cast<int32_t>(length)));
}

// Codes `size` bytes at `data` in place through the coder's stream coding.
void CodeThroughStream(TProtection& coder, char* data, int32_t size, TPAction action) {
  // Runs the byte range through the coder's CodeStream by way of a temporary memory stream, then
  // copies the result back and wipes the stream's copy.
  TMemoryStream stream;
  stream.WriteBuffer(data, size);
  // Rewinds so CodeStream reads the bytes just written from offset 0.
  stream.SetPosition(0);
  coder.CodeStream(&stream, &stream, size, action);
  std::memcpy(data, stream.Memory(), static_cast<size_t>(size));
  WipeMemory(stream.Memory(), static_cast<size_t>(size));
}

std::string HexLength(size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  do {
    // Digits are prepended, so the most significant comes first, and the result is zero-padded to
    // at least 4 digits: 300 gives "012C", 70000 gives "11170".
    s.insert(s.begin(), digits[n & 15]);
    n >>= 4;
  } while (n != 0);
  while (s.size() < 4) s.insert(s.begin(), '0');
  return s;
}

}  // namespace

// ---- TRandom --------------------------------------------------------------------------------

TRandom::TRandom(const std::string& password, int32_t size, bool randomize,
                 std::shared_ptr<TProtection> protection)
    : TRandom(TNoSetup{}, password, std::move(protection)) {
  // The TNoSetup constructor only stores fields; each concrete class calls Setup in its own body,
  // where its own SetSize and Seed are the ones the virtual calls reach.
  Setup(size, randomize);
}

TRandom::TRandom(TNoSetup, const std::string& password, std::shared_ptr<TProtection> protection)
    : TProtection(std::move(protection)), FBasicSeed(kBasicSeed), FPassword(password) {}

TRandom::~TRandom() {
  try {
    // The qualified call reseeds only the base register with the basic seed. A derived destructor
    // that has already wiped its state sets FStateWiped to skip it.
    if (!FStateWiped) TRandom::Seed(nullptr, 0);
  } catch (...) {
    // A chained coder that fails while scrambling the wiped register changes nothing here.
  }
  // The register and password are wiped whether or not the reseed threw.
  WipeMemory(&FRegister, sizeof FRegister);
  WipeMemory(FPassword.data(), FPassword.size());
}

void TRandom::Setup(int32_t size, bool randomize) {
  SetSize(size);
  // For size 0 or less no seeding happens here; TRandom_LFSR::SetSize has already run Seed with no
  // data by then.
  if (size > 0) {
    if (randomize)
      Seed(nullptr, -1);
    else
      SeedFromPassword();
  }
}

void TRandom::SeedFromPassword() {
  Seed(FPassword.data(), static_cast<int32_t>(FPassword.size()));
}

void TRandom::ScrambleThroughChain(void* buffer, int32_t size) {
  if (Protection()) Protection()->CodeBuffer(buffer, size, paScramble);
}

// TRandom has one register width: any request sets 32 bits.
void TRandom::SetSize(int32_t) { FSize = 32; }

void TRandom::Seed(const void* buffer, int32_t size) {
  uint8_t bytes[4] = {};
  if (size > 0 && buffer != nullptr) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    // Bytes are summed into four lanes by position modulo 4, wrapping at 256. For example, seed
    // bytes 1,2,3,4,5 give lanes 6,2,3,4, which load little-endian as 0x04030206.
    for (int32_t i = 0; i < size; ++i) bytes[i % 4] = static_cast<uint8_t>(bytes[i % 4] + p[i]);
    FRegister = LoadLE32(bytes);
  } else if (size < 0) {
    // Adding the count makes two clock seedings within one clock value differ once bytes were
    // drawn between them.
    FRegister = RndTimeSeed() + static_cast<uint32_t>(FCount) + 1u;
  } else {
    FRegister = FBasicSeed;
  }
  // The chain scrambles the register as four little-endian bytes; the stack copy is wiped in every
  // branch.
  if (Protection()) {
    StoreLE32(bytes, FRegister);
    ScrambleThroughChain(bytes, 4);
    FRegister = LoadLE32(bytes);
  }
  WipeMemory(bytes, sizeof bytes);
}

void TRandom::Buffer(void* buffer, int32_t size) {
  if (size <= 0 || buffer == nullptr) return;
  auto* p = static_cast<uint8_t*>(buffer);
  // Zeroing first makes XorRandom's input bytes zeros, so the output depends only on the register.
  std::memset(p, 0, static_cast<size_t>(size));
  FRegister = XorRandom(FRegister, p, size);
  // The count wraps modulo 2^32 through unsigned arithmetic.
  FCount = static_cast<int32_t>(static_cast<uint32_t>(FCount) + static_cast<uint32_t>(size));
  // Scrambling happens after the register advanced, so the chain changes what the caller sees but
  // not the sequence.
  ScrambleThroughChain(p, size);
}

int32_t TRandom::Int(int32_t range) {
  uint8_t bytes[4];
  Buffer(bytes, 4);
  auto r = static_cast<int32_t>(LoadLE32(bytes));
  // Range 0 returns the raw value, and a drawn 0 is returned for any range. Buffer has already
  // added 4 to the count; only the paths past this return add another 4.
  if (range == 0 || r == 0) return r;
  // Negations and the +1 wrap in 32 bits, as the generator always has.
  auto negate = [](int32_t v) { return static_cast<int32_t>(0u - static_cast<uint32_t>(v)); };
  // For a positive range r is made non-negative first. For a negative range r keeps its sign, and
  // the truncating % gives a result from -range to range.
  if (range > 0 && r < 0) r = negate(r);
  if (range < 0) range = negate(range);
  const auto modulus = static_cast<int32_t>(static_cast<uint32_t>(range) + 1u);
  // Example: range 10 with drawn -25 makes r 25 and modulus 11, giving 3; range -10 with drawn -25
  // gives -3.
  r = static_cast<int32_t>(int64_t{r} % int64_t{modulus});
  FCount = static_cast<int32_t>(static_cast<uint32_t>(FCount) + 4u);
  return r;
}

std::string TRandom::EncodeState(std::string bytes) {
  // bytes holds everything before the check; append check and flags.
  const size_t body = bytes.size();
  const uint16_t check = StateCheck(bytes, body);
  // The high byte 0x01 marks the format, and bit 0 records that the chain encoded the state, which
  // DecodeState then demands again.
  const uint16_t flags = static_cast<uint16_t>(0x0100 | (Protection() ? 1 : 0));
  bytes.push_back(static_cast<char>(check & 0xFF));
  bytes.push_back(static_cast<char>(check >> 8));
  bytes.push_back(static_cast<char>(flags & 0xFF));
  bytes.push_back(static_cast<char>(flags >> 8));
  // Only body and check are coded; the flags stay plain so DecodeState can tell whether chained
  // decoding is needed.
  if (Protection())
    CodeThroughStream(*Protection(), bytes.data(), static_cast<int32_t>(body + 2), paEncode);
  std::string text = StrToFormat(bytes.data(), static_cast<int32_t>(bytes.size()), fmtMIME64);
  WipeMemory(bytes.data(), bytes.size());
  return text;
}

std::string TRandom::DecodeState(const std::string& state, size_t expectedSize) {
  std::string bytes = FormatToStr(state.data(), static_cast<int32_t>(state.size()), fmtMIME64);
  // The size is checked before any field is read, so the offsets below stay inside bytes.
  if (bytes.size() != expectedSize) throw ERandom(sInvalidRandomData);
  const uint16_t flags = GetLE16(bytes, expectedSize - 2);
  if ((flags >> 8) != 0x01) throw ERandom(sInvalidRandomData);
  if (flags & 1) {
    if (!Protection()) throw ERandom(sRandomDataProtected);
    // Decoding precedes the check test because the check was computed over the plain bytes and
    // then encoded with them.
    CodeThroughStream(*Protection(), bytes.data(), static_cast<int32_t>(expectedSize - 2), paDecode);
  }
  if (GetLE16(bytes, expectedSize - 4) != StateCheck(bytes, expectedSize - 4))
    throw ERandom(sInvalidRandomData);
  return bytes;
}

std::string TRandom::GetState() {
  std::string bytes(kBaseStateSize - 4, '\0');
  // Two clock-derived filler bytes make the text differ between calls at different clock values
  // even when the generator is unchanged.
  XorRandom(RndTimeSeed(), reinterpret_cast<uint8_t*>(bytes.data()), 2);
  PutLE32(bytes, 2, static_cast<uint32_t>(FSize));
  PutLE32(bytes, 6, FBasicSeed);
  PutLE32(bytes, 10, static_cast<uint32_t>(FCount));
  PutLE32(bytes, 14, FRegister);
  return EncodeState(std::move(bytes));
}

void TRandom::SetState(const std::string& state) {
  std::string bytes = DecodeState(state, kBaseStateSize);
  // For TRandom, SetSize ignores the stored value and sets 32.
  SetSize(static_cast<int32_t>(GetLE32(bytes, 2)));
  FBasicSeed = GetLE32(bytes, 6);
  FCount = static_cast<int32_t>(GetLE32(bytes, 10));
  FRegister = GetLE32(bytes, 14);
  WipeMemory(bytes.data(), bytes.size());
}

std::string TRandom::StreamName() const {
  return GetPlainClassName(ClassName());
}

void TRandom::SaveToStream(TStream& stream) {
  const std::string text = InsertCR(GetState(), 64);
  // The header is the stream name, the length in hex of the CR-broken text, and then CR LF. No
  // terminator follows, so LoadFromStream reads exactly that length.
  const std::string out = StreamName() + HexLength(text.size()) + "\r\n" + text;
  stream.WriteBuffer(out.data(), static_cast<int32_t>(out.size()));
}

void TRandom::LoadFromStream(TStream& stream) {
  const std::string name = StreamName();
  std::string head(name.size(), '\0');
  stream.ReadBuffer(head.data(), static_cast<int32_t>(head.size()));
  // A stream of another class fails here, after only the name-length bytes were consumed.
  if (head != name) throw EAbort();
  char lengthField[6];
  // Reads the four hex digits and the CR LF after them; only the first four bytes are parsed.
  stream.ReadBuffer(lengthField, 6);
  int32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = lengthField[i];
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else
      throw ERandom(sInvalidRandomData);
    // Example: "012C" gives ((0*16+1)*16+2)*16+12 = 300.
    length = length * 16 + v;
  }
  std::string text(static_cast<size_t>(length), '\0');
  stream.ReadBuffer(text.data(), length);
  // Line breaks are removed before SetState decodes the Base64.
  SetState(DeleteCR(text));
}

void TRandom::SaveToFile(const std::string& fileName) {
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

void TRandom::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
  LoadFromStream(stream);
}

void TRandom::CodeInit(TPAction action) {
  // Each run starts from a known register: wiping seeds from the clock, while other actions reseed
  // from the password so encode and decode get the same keystream.
  if (action == paWipe)
    Seed(nullptr, -1);
  else
    SeedFromPassword();
  // The chain is initialized only after this generator reseeded.
  TProtection::CodeInit(action);
}

void TRandom::CodeDone(TPAction action) {
  // After the chain finishes, the register is reseeded again, so the run's position does not carry
  // into later use.
  TProtection::CodeDone(action);
  if (action == paWipe)
    Seed(nullptr, -1);
  else
    SeedFromPassword();
}

void TRandom::CodeBuf(void* buffer, int32_t size, TPAction action) {
  // Except for decode, the chain runs before this generator's xor; decode runs them in reverse so
  // it undoes encode.
  if (action != paDecode) TProtection::CodeBuf(buffer, size, action);
  // Actions removed from FActions skip the xor, but the chain is still called.
  if (FActions.Contains(action) && buffer != nullptr && size > 0) {
    std::vector<uint8_t> work(static_cast<size_t>(std::min(size, kChunk)), 0);
    auto* data = static_cast<uint8_t*>(buffer);
    for (int32_t done = 0; done < size;) {
      const int32_t n = std::min(size - done, kChunk);
      Buffer(work.data(), n);
      // paCalc xors into the scratch only, so the data stays unchanged and only the generator
      // advances.
      if (action == paCalc) {
        for (int32_t i = 0; i < n; ++i) work[i] ^= data[done + i];
      } else {
        for (int32_t i = 0; i < n; ++i) data[done + i] ^= work[i];
      }
      done += n;
    }
    WipeMemory(work.data(), work.size());
  }
  if (action == paDecode) TProtection::CodeBuf(buffer, size, action);
}

// ---- TRandom_LFSR ---------------------------------------------------------------------------

TRandom_LFSR::TRandom_LFSR(const std::string& password, int32_t size, bool randomize,
                           std::shared_ptr<TProtection> protection)
    : TRandom(TNoSetup{}, password, std::move(protection)) {
  Setup(size, randomize);
}

TRandom_LFSR::~TRandom_LFSR() {
  // Set before the reseed so that ~TRandom, which runs afterwards, skips its own Seed.
  FStateWiped = true;  // the base destructor need not reseed the base register
  try {
    TRandom_LFSR::Seed(nullptr, 0);
  } catch (...) {
    // As in ~TRandom: the register is wiped below whatever the chained coder does.
  }
  WipeMemory(FRegisterBytes, sizeof FRegisterBytes);
  FPosition = 0;
}

void TRandom_LFSR::SelectSize(int32_t size, int32_t& bits, uint8_t& tap) {
  if (size <= 0) size = 128;
  const TLFSRSize* chosen = nullptr;
  // Because kSizes ascends, the last match is the largest entry not above size: 130 gives 128 and
  // 2040 gives 2032, while below 32 nothing matches and the fallback applies.
  for (const TLFSRSize& entry : kSizes)
    if (entry.Bits <= size) chosen = &entry;
  if (chosen == nullptr) chosen = &kSizes[9];  // 128 bits
  bits = chosen->Bits;
  tap = chosen->Tap;
}

void TRandom_LFSR::BuildTable(uint8_t tap) {
  // The tap byte is bit-reversed first: tap bit k becomes bit 7-k.
  uint16_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit)
    if ((tap >> bit) & 1) reversed = static_cast<uint16_t>(reversed | (0x80 >> bit));
  for (int d = 0; d < 256; ++d) {
    uint16_t value = 0;
    // Each entry is the carry-less product of d and the reversed tap, xoring reversed shifted by
    // each set bit of d. It fits 15 bits, and Buffer uses its low and high bytes separately.
    for (int bit = 7; bit >= 0; --bit) {
      value = static_cast<uint16_t>(value << 1);
      if ((d >> bit) & 1) value ^= reversed;
    }
    FTable[d] = value;
  }
}

void TRandom_LFSR::SetSize(int32_t size) {
  if (size <= 0) size = 128;
  // FSize holds the selected bits, so a request of 130 after 128 was selected still rebuilds and
  // reseeds.
  if (size == FSize) return;
  int32_t bits;
  uint8_t tap;
  SelectSize(size, bits, tap);
  FSize = bits;
  // The register's last byte index: 128 bits gives 15, 2032 gives 253.
  FLastIndex = bits / 8 - 1;
  BuildTable(tap);
  // Every size change ends with a fixed reseed, so old register contents never carry into the new
  // length.
  Seed(nullptr, 0);
}

void TRandom_LFSR::Seed(const void* buffer, int32_t size) {
  FPosition = 0;
  const int32_t length = FLastIndex + 1;
  if (size > 0 && buffer != nullptr) {
    std::memset(FRegisterBytes, 0, sizeof FRegisterBytes);
    const auto* p = static_cast<const uint8_t*>(buffer);
    for (int32_t i = 0; i < size; ++i) {
      // Seed bytes are summed into the active length only, at position modulo length, wrapping at
      // 256; bytes past that length stay zero before the mixing below.
      uint8_t& r = FRegisterBytes[i % length];
      r = static_cast<uint8_t>(r + p[i]);
    }
  } else if (size < 0) {
    XorRandom(RndTimeSeed() + static_cast<uint32_t>(FCount) + 1u, FRegisterBytes, 256);
  } else {
    std::memset(FRegisterBytes, 0, sizeof FRegisterBytes);
  }
  // Every branch then passes all 256 bytes through XorRandom from the basic seed, so the zero case
  // ends with the fixed sequence derived from FBasicSeed.
  XorRandom(FBasicSeed, FRegisterBytes, 256);
  ScrambleThroughChain(FRegisterBytes, 256);
}

void TRandom_LFSR::Buffer(void* buffer, int32_t size) {
  if (size <= 0 || buffer == nullptr) return;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t p = FPosition;
  // The 128-bit case differs only in index arithmetic; both loops produce the same bytes.
  if (FLastIndex == 15) {
    // The 128-bit register: index wrap by masking.
    for (int32_t i = size - 1; i >= 0; --i) {
      const uint8_t a = FRegisterBytes[p];
      out[i] = a;
      const uint16_t t = FTable[a];
      FRegisterBytes[p] = static_cast<uint8_t>(t);
      FRegisterBytes[(p - 1) & 15] ^= static_cast<uint8_t>(t >> 8);
      p = (p + 1) & 15;
    }
  } else {
    const int32_t length = FLastIndex + 1;
    for (int32_t i = size - 1; i >= 0; --i) {
      const uint8_t a = FRegisterBytes[p];
      out[i] = a;
      const uint16_t t = FTable[a];
      FRegisterBytes[p] = static_cast<uint8_t>(t);
      // Each step emits the current byte, replaces it with the entry's low byte, and xors the high
      // byte into the previous byte (the last one when p is 0).
      FRegisterBytes[p == 0 ? FLastIndex : p - 1] ^= static_cast<uint8_t>(t >> 8);
      if (++p == length) p = 0;
    }
  }
  FPosition = p;
  // Only the output is scrambled, so the register sequence is unaffected by the chain.
  ScrambleThroughChain(out, size);
  FCount = static_cast<int32_t>(static_cast<uint32_t>(FCount) + static_cast<uint32_t>(size));
}

std::string TRandom_LFSR::GetState() {
  std::string bytes(kLFSRStateSize - 4, '\0');
  XorRandom(RndTimeSeed(), reinterpret_cast<uint8_t*>(bytes.data()), 2);
  PutLE32(bytes, 2, static_cast<uint32_t>(FSize));
  // All 256 bytes are saved, not only the active length, and SetState restores them all.
  std::memcpy(bytes.data() + 6, FRegisterBytes, 256);
  PutLE32(bytes, 262, FBasicSeed);
  PutLE32(bytes, 266, static_cast<uint32_t>(FCount));
  PutLE32(bytes, 270, static_cast<uint32_t>(FPosition));
  PutLE32(bytes, 274, static_cast<uint32_t>(FLastIndex));
  return EncodeState(std::move(bytes));
}

void TRandom_LFSR::SetState(const std::string& state) {
  std::string bytes = DecodeState(state, kLFSRStateSize);
  const auto size = static_cast<int32_t>(GetLE32(bytes, 2));
  const auto position = static_cast<int32_t>(GetLE32(bytes, 270));
  const auto lastIndex = static_cast<int32_t>(GetLE32(bytes, 274));
  // The register length that SetSize(size) gives: the state's position and last index must
  // fit it, else they would address bytes outside the register.
  int32_t bits;
  uint8_t tap;
  // Computes the length SetSize will select without changing anything, so a bad state throws
  // before any field is touched.
  SelectSize(size, bits, tap);
  const int32_t length = bits / 8;
  // Example: size 128 needs last index 15 and a position from 0 to 15, so position 16 is rejected
  // after the decoded bytes are wiped.
  if (lastIndex != length - 1 || position < 0 || position >= length) {
    WipeMemory(bytes.data(), bytes.size());
    throw ERandom(sInvalidRandomData);
  }
  // SetSize runs before the register copy because a size change rebuilds the table and reseeds,
  // which would overwrite restored bytes.
  SetSize(size);
  std::memcpy(FRegisterBytes, bytes.data() + 6, 256);
  FBasicSeed = GetLE32(bytes, 262);
  FCount = static_cast<int32_t>(GetLE32(bytes, 266));
  FPosition = position;
  FLastIndex = lastIndex;
  WipeMemory(bytes.data(), bytes.size());
}

// ---- the process-wide generator -------------------------------------------------------------

const std::shared_ptr<TRandom>& RND() {
  // Size 0 selects 128 bits and reseeds with no data; with size 0, Setup seeds no further, so the
  // sequence starts from the fixed seed.
  static const std::shared_ptr<TRandom> generator =
      std::make_shared<TRandom_LFSR>(std::string(), 0, false, nullptr);
  return generator;
}
