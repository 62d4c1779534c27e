// The random generators: the LFSR size table, the step and seeding rules against a model built
// from the state bytes, Int's ranges (including the one value whose negation wraps), the state
// text and its validation, the stream form, the process-wide generator and the coder hooks.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "CipherTestSupport.h"
#include "crypto/CRC.h"
#include "crypto/CipherBlowfish.h"
#include "crypto/Random.h"
#include "crypto/StringFormats.h"
#include "platform/Classes.h"

namespace {

using namespace ciphertest;

std::string Decoded(const std::string& state) { return FormatToStr(state, fmtMIME64); }

uint32_t LE32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

void PutLE32(std::string& s, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// Re-seals decoded state bytes (check and flags) after a change, as a crafted state would be.
std::string Sealed(std::string bytes) {
  const size_t n = bytes.size();
  const auto check = static_cast<uint16_t>(~CRC16(0xFFFF, bytes.data(), static_cast<int32_t>(n - 4)));
  bytes[n - 4] = static_cast<char>(check & 0xFF);
  bytes[n - 3] = static_cast<char>(check >> 8);
  return StrToFormat(bytes, fmtMIME64);
}

Bytes Draw(TRandom& r, int32_t n) {
  Bytes b(static_cast<size_t>(n));
  r.Buffer(b.data(), n);
  return b;
}

std::string ErrorOf(TRandom& r, const std::string& state) {
  try {
    r.SetState(state);
  } catch (const ERandom& e) {
    return e.what();
  }
  return "no error";
}

TEST(RandomLFSR, SetSizeTakesTheLargestTableEntryNotAbove) {
  struct TCase {
    int32_t Request;
    int32_t Bits;
  };
  for (const TCase& c : {TCase{2032, 2032}, TCase{2000, 1232}, TCase{31, 128}, TCase{0, 128},
                         TCase{-5, 128}, TCase{32, 32}, TCase{39, 32}, TCase{100000, 2032},
                         TCase{129, 128}, TCase{1128, 1128}}) {
    TRandom_LFSR r("", c.Request, false);
    EXPECT_EQ(r.Size(), c.Bits) << c.Request;
  }
  TRandom base("", 77, false);
  EXPECT_EQ(base.Size(), 32);
}

TEST(RandomLFSR, ResizingToTheSameRequestChangesNothingElseReseeds) {
  TRandom_LFSR r("seed", 2000, false);
  ASSERT_EQ(r.Size(), 1232);
  Draw(r, 10);
  const std::string before = Decoded(r.GetState()).substr(2, 276);
  r.SetSize(1232);
  EXPECT_EQ(Decoded(r.GetState()).substr(2, 276), before);
  EXPECT_EQ(r.Position(), 10);
  r.SetSize(2000);  // compared with the request, not the result: applied again, reseeded
  EXPECT_EQ(r.Position(), 0);
  TRandom_LFSR fresh("", 1232, false);  // seeded with no data, as the resize does
  EXPECT_EQ(Draw(r, 16), Draw(fresh, 16));
}

// The step rule, applied to the register read from the state: each byte emitted is the
// register byte at the position; it is replaced by the low byte of its table entry, the high
// byte is xored into the byte before it; Buffer fills from the end.
TEST(RandomLFSR, BytesFollowTheShiftRegisterRule) {
  for (int32_t size : {128, 2032, 40}) {
    TRandom_LFSR r("model", size, false);
    Draw(r, 5);
    const std::string s = Decoded(r.GetState());
    const int32_t length = size / 8;
    Bytes reg(s.begin() + 6, s.begin() + 262);
    int32_t p = static_cast<int32_t>(LE32(s, 270));
    ASSERT_EQ(static_cast<int32_t>(LE32(s, 274)), length - 1);
    const uint8_t tap = size == 128 ? 0xE1 : (size == 2032 ? 0xA3 : 0x9C);
    uint16_t reversed = 0;
    for (int i = 0; i < 8; ++i)
      if ((tap >> i) & 1) reversed = static_cast<uint16_t>(reversed | (0x80 >> i));
    auto table = [reversed](uint8_t d) {
      uint16_t v = 0;
      for (int i = 7; i >= 0; --i) v = static_cast<uint16_t>((v << 1) ^ (((d >> i) & 1) ? reversed : 0));
      return v;
    };
    Bytes expected(300);
    for (size_t i = expected.size(); i-- > 0;) {
      const uint8_t a = reg[static_cast<size_t>(p)];
      expected[i] = a;
      const uint16_t t = table(a);
      reg[static_cast<size_t>(p)] = static_cast<uint8_t>(t);
      reg[static_cast<size_t>((p + length - 1) % length)] ^= static_cast<uint8_t>(t >> 8);
      p = (p + 1) % length;
    }
    EXPECT_EQ(ToHex(Draw(r, 300)), ToHex(expected)) << size;
  }
}

TEST(RandomLFSR, EqualSeedsGiveEqualBytesAndTheFirstByteGoesLast) {
  TRandom_LFSR a("equal", 2032, false);
  TRandom_LFSR b("equal", 2032, false);
  TRandom_LFSR c("other", 2032, false);
  const Bytes four = Draw(a, 4);
  Bytes oneByOne(4);
  for (int i = 3; i >= 0; --i) b.Buffer(&oneByOne[static_cast<size_t>(i)], 1);
  EXPECT_EQ(four, oneByOne);
  EXPECT_NE(Draw(a, 16), Draw(c, 16));
  EXPECT_EQ(a.Count(), 20);
}

TEST(RandomBase, FollowsTheCongruentialRule) {
  TRandom r("ab", 32, false);  // register = 'a' + 'b' << 8
  const std::string s = Decoded(r.GetState());
  ASSERT_EQ(s.size(), 22u);
  uint32_t seed = LE32(s, 14);
  EXPECT_EQ(seed, 0x6261u);
  Bytes expected(8);
  for (auto& byte : expected) {
    seed = seed * 0x08088405u + 1u;  // the byte was zero: the low bits stay
    byte = static_cast<uint8_t>(seed >> 24);
  }
  EXPECT_EQ(Draw(r, 8), expected);
}

TEST(RandomInt, StaysInItsRange) {
  TRandom_LFSR r("int", 128, false);
  bool low = false;
  bool high = false;
  for (int i = 0; i < 3000; ++i) {
    const int32_t v = r.Int(10);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 10);
    low |= v == 0;
    high |= v == 10;
    const int32_t w = r.Int(-3);
    ASSERT_GE(w, -3);
    ASSERT_LE(w, 3);
  }
  EXPECT_TRUE(low && high);
  // Range 0: the raw value, little-endian.
  TRandom_LFSR a("raw", 128, false);
  TRandom_LFSR b("raw", 128, false);
  const Bytes raw = Draw(b, 4);
  EXPECT_EQ(static_cast<uint32_t>(a.Int(0)), uint32_t{raw[0]} | (uint32_t{raw[1]} << 8) |
                                                 (uint32_t{raw[2]} << 16) | (uint32_t{raw[3]} << 24));
  EXPECT_EQ(a.Count(), 4);  // range 0 returns before the extra count
  a.Int(5);
  EXPECT_EQ(a.Count(), 12);
}

// A generator whose next four bytes form -2147483648: the sign step cannot negate it (the
// negation wraps instead of overflowing) and the remainder keeps its sign.
TEST(RandomInt, TheSmallestValueWrapsInsteadOfOverflowing) {
  TRandom_LFSR r("", 128, false);
  std::string s = Decoded(r.GetState());
  for (size_t i = 0; i < 256; ++i) s[6 + i] = 0;
  s[6] = static_cast<char>(0x80);  // emitted first, lands in the most significant byte
  PutLE32(s, 270, 0);
  const std::string crafted = Sealed(s);
  for (int32_t range : {10, -10, INT_MAX, INT_MIN}) {
    r.SetState(crafted);
    const int64_t expected = int64_t{INT_MIN} % (range == INT_MAX || range == INT_MIN
                                                     ? (range == INT_MAX ? int64_t{INT_MIN} : int64_t{INT_MIN} + 1)
                                                     : (int64_t{range < 0 ? -range : range} + 1));
    EXPECT_EQ(r.Int(range), expected) << range;
  }
  r.SetState(crafted);
  EXPECT_EQ(r.Int(0), INT_MIN);
}

TEST(RandomState, RestoresTheSequenceOnAnotherObject) {
  TRandom_LFSR a("state", 2032, false);
  Draw(a, 33);
  const std::string state = a.GetState();
  TRandom_LFSR b("", 128, false);
  b.SetState(state);
  EXPECT_EQ(b.Size(), 2032);
  EXPECT_EQ(b.Count(), 33);
  EXPECT_EQ(Draw(a, 50), Draw(b, 50));

  TRandom base1("x", 32, false);
  Draw(base1, 3);
  TRandom base2("", 0, false);
  base2.SetState(base1.GetState());
  EXPECT_EQ(Draw(base1, 9), Draw(base2, 9));

  // The two leading filler bytes change from call to call.
  bool differs = false;
  const std::string first = Decoded(a.GetState()).substr(0, 2);
  for (int i = 0; i < 20 && !differs; ++i) differs = Decoded(a.GetState()).substr(0, 2) != first;
  EXPECT_TRUE(differs);
}

TEST(RandomState, RejectsDamagedOrCraftedStatesAndStaysUnchanged) {
  TRandom_LFSR source("victim", 128, false);
  const std::string good = Decoded(source.GetState());
  struct TCase {
    const char* Name;
    std::string Text;
  };
  std::vector<TCase> cases;
  {
    std::string s = good;
    s[100] ^= 1;  // one register byte, check not updated
    cases.push_back({"changed byte", StrToFormat(s, fmtMIME64)});
  }
  {
    std::string s = good;
    s[281] = 0x02;  // flags high byte
    cases.push_back({"bad flags", Sealed(s)});
  }
  {
    std::string s = good;
    PutLE32(s, 270, 16);  // position == length
    cases.push_back({"position at the end", Sealed(s)});
  }
  {
    std::string s = good;
    PutLE32(s, 270, 0xFFFFFFFFu);  // position -1
    cases.push_back({"negative position", Sealed(s)});
  }
  {
    std::string s = good;
    PutLE32(s, 274, 200);  // last index beyond a 128-bit register
    cases.push_back({"last index", Sealed(s)});
  }
  {
    std::string s = good;
    PutLE32(s, 2, 2032);  // size says 254 bytes, last index says 16
    cases.push_back({"size and last index disagree", Sealed(s)});
  }
  {
    std::string s = good;
    s.erase(100, 1);  // one byte short
    cases.push_back({"short", Sealed(s)});
  }
  {
    std::string s = good;
    s.insert(100, 1, 'x');
    cases.push_back({"long", Sealed(s)});
  }
  cases.push_back({"base state into LFSR", TRandom("b", 32, false).GetState()});

  TRandom_LFSR target("target", 128, false);
  TRandom_LFSR twin("target", 128, false);
  for (const TCase& c : cases) EXPECT_EQ(ErrorOf(target, c.Text), "Invalid Random Data detected.") << c.Name;
  EXPECT_EQ(Draw(target, 32), Draw(twin, 32));
  EXPECT_THROW(target.SetState("not~base64@"), EStringFormat);
}

TEST(RandomState, AProtectedStateNeedsItsCoder) {
  auto coder = std::make_shared<TCipher_Blowfish>("coder key");
  TRandom_LFSR a("protected", 128, false, coder);
  const std::string state = a.GetState();
  EXPECT_EQ(static_cast<uint8_t>(Decoded(state)[280]) & 1, 1);
  TRandom_LFSR plain("", 128, false);
  EXPECT_EQ(ErrorOf(plain, state), "Random Data are protected.");
  TRandom_LFSR withCoder("", 128, false, std::make_shared<TCipher_Blowfish>("coder key"));
  withCoder.SetState(state);
  EXPECT_EQ(withCoder.Count(), a.Count());
  EXPECT_EQ(withCoder.Position(), a.Position());
}

TEST(RandomStream, SavesNameLengthAndWrappedText) {
  TRandom_LFSR a("stream", 2032, false);
  Draw(a, 7);
  TMemoryStream stream;
  a.SaveToStream(stream);
  const std::string saved(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.GetSize()));
  ASSERT_EQ(saved.substr(0, 4), "LFSR");
  const size_t length = std::stoul(saved.substr(4, 4), nullptr, 16);
  EXPECT_EQ(saved.substr(8, 2), "\r\n");
  EXPECT_EQ(saved.size(), 10 + length);
  EXPECT_EQ(saved.substr(10 + 64, 2), "\r\n");

  TRandom_LFSR b("", 128, false);
  stream.SetPosition(0);
  b.LoadFromStream(stream);
  EXPECT_EQ(Draw(a, 20), Draw(b, 20));

  TRandom base("", 32, false);
  stream.SetPosition(0);
  EXPECT_THROW(base.LoadFromStream(stream), EAbort);

  TMemoryStream baseStream;
  TRandom savedBase("base", 32, false);
  savedBase.SaveToStream(baseStream);
  EXPECT_EQ(std::string(static_cast<const char*>(baseStream.Memory()), 6), "Random");
  baseStream.SetPosition(0);
  base.LoadFromStream(baseStream);
  EXPECT_EQ(Draw(base, 8), Draw(savedBase, 8));

  TMemoryStream truncated;
  truncated.WriteBuffer(saved.data(), 40);
  truncated.SetPosition(0);
  EXPECT_THROW(b.LoadFromStream(truncated), EReadError);
}

TEST(RandomRND, IsOneProcessWideLFSROf128Bits) {
  const auto& g = RND();
  ASSERT_NE(dynamic_cast<TRandom_LFSR*>(g.get()), nullptr);
  EXPECT_EQ(g->Size(), 128);
  EXPECT_EQ(&RND(), &g);
  EXPECT_EQ(g->Password(), "");
}

TEST(RandomCoder, EncodeThenDecodeWithTheSamePasswordRestores) {
  TRandom_LFSR enc("keystream", 2032, false);
  TRandom_LFSR dec("keystream", 2032, false);
  Bytes data = RandomBytes(10000, 31);
  const Bytes original = data;
  enc.CodeBuffer(data.data(), static_cast<int32_t>(data.size()), paEncode);
  EXPECT_NE(data, original);
  dec.CodeBuffer(data.data(), static_cast<int32_t>(data.size()), paDecode);
  EXPECT_EQ(data, original);
  // paCalc advances the generator but leaves the data.
  enc.CodeBuffer(data.data(), static_cast<int32_t>(data.size()), paCalc);
  EXPECT_EQ(data, original);
}

}  // namespace
