// The cipher framework: key set-up and vectors, the initialised state and its errors, Done and
// continued coding, MACs, streams and files, coder-chain hooks, the registry and the class
// properties of the concrete ciphers (key lengths, compositions, Twofish's changed round keys,
// the empty Blowfish key).
#include <gtest/gtest.h>

#include <cstring>

#include "CipherTestSupport.h"
#include "crypto/Buffers.h"
#include "crypto/CipherBlowfish.h"
#include "crypto/CipherDES.h"
#include "crypto/CipherRijndael.h"
#include "crypto/CipherSquare.h"
#include "crypto/HashRipeMD128.h"
#include "crypto/HashRipeMD256.h"
#include "platform/Classes.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace ciphertest;

// Codes all of `data` in one EncodeBuffer call into a new buffer of the same length. The cipher
// object keeps its feedback afterwards, so two calls on one object continue a single chain rather
// than restart it.
Bytes EncodeOnce(TCipher& c, const Bytes& data) {
  Bytes out(data.size());
  c.EncodeBuffer(data.data(), out.data(), static_cast<int32_t>(data.size()));
  return out;
}

// The mode is set before Init. A null `vector` lets Init derive the vector from the key;
// TheVectorIsDerivedOrAllFF shows this is the ECB encoding of a block of 0xFF bytes.
std::unique_ptr<TCipher> Make(TCipherClass cls, TCipherMode mode, const Bytes& key,
                              const void* vector = nullptr) {
  auto c = cls->Create();
  c->SetMode(mode);
  c->Init(key.data(), static_cast<int32_t>(key.size()), vector);
  return c;
}

// ---- self-tests, registry -------------------------------------------------------------------

TEST(CipherFramework, EveryRegisteredClassPassesItsSelfTest) {
  // Ten is the number of entries listed in HoldsTheLibraryNamesInOrder. Any test that leaves an
  // extra registration behind would break this count.
  ASSERT_EQ(CipherList().size(), 10u);
  for (TCipherClass cls : AllCipherClasses()) EXPECT_TRUE(cls->SelfTest()) << cls->ClassName();
}

// CipherNames gives the pairs in registration order, so both the names and their positions are
// pinned. Entries registered by the library carry an empty description, and the default class is
// Blowfish while no other default is set.
TEST(CipherRegistry, HoldsTheLibraryNamesInOrder) {
  const std::vector<std::pair<std::string, TCipherClass>> expected = {
      {"Blowfish", TCipher_Blowfish::Class()},       {"Square", TCipher_Square::Class()},
      {"Twofish", TCipher_Twofish::Class()},         {"DES Single 8byte", TCipher_1DES::Class()},
      {"DES Double 8byte", TCipher_2DES::Class()},   {"DES Double 16byte", TCipher_2DDES::Class()},
      {"DES Triple 8byte", TCipher_3DES::Class()},   {"DES Triple 16byte", TCipher_3DDES::Class()},
      {"DES Triple 24byte", TCipher_3TDES::Class()}, {"Rijndael", TCipher_Rijndael::Class()}};
  EXPECT_EQ(CipherNames(), expected);
  for (const TCipherEntry& e : CipherList()) EXPECT_EQ(e.Description, "");
  EXPECT_EQ(DefaultCipherClass(), TCipher_Blowfish::Class());
}

TEST(CipherRegistry, FindsClassesByShortClassNameOrRegistryName) {
  struct TCase {
    const char* Name;
    TCipherClass Expected;
  };
  // Lookup ignores case. It takes the registry name, the full class name, or the class name
  // without its "TCipher_" prefix, which is how "1DES" finds TCipher_1DES. An unknown name and an
  // empty name both give nullptr.
  const TCase cases[] = {{"TCipher_Twofish", TCipher_Twofish::Class()},
                         {"twofish", TCipher_Twofish::Class()},
                         {"Twofish", TCipher_Twofish::Class()},
                         {"DES Triple 24byte", TCipher_3TDES::Class()},
                         {"des triple 24BYTE", TCipher_3TDES::Class()},
                         {"1DES", TCipher_1DES::Class()},
                         {"Serpent", nullptr},
                         {"", nullptr}};
  for (const TCase& c : cases) EXPECT_EQ(GetCipherClass(c.Name), c.Expected) << c.Name;
  EXPECT_EQ(GetCipherName(TCipher_1DES::Class()), "DES Single 8byte");
  EXPECT_EQ(GetCipherName(TCipher_Rijndael::Class()), "Rijndael");
}

TEST(CipherRegistry, RegisteringAgainReplacesTheEntry) {
  const auto before = CipherList();
  // A null class is refused, and the list keeps its size.
  EXPECT_FALSE(RegisterCipher(nullptr, "X", "Y"));
  EXPECT_EQ(CipherList().size(), before.size());

  // Registering a class that is already listed replaces its entry where it stands instead of
  // adding a second one. The name is trimmed of surrounding whitespace, and Square's slot at index
  // 1 now holds the new description.
  EXPECT_TRUE(RegisterCipher(TCipher_Square::Class(), "  Square Cipher \t", "block cipher"));
  const auto count = std::count_if(CipherList().begin(), CipherList().end(),
                                   [](const TCipherEntry& e) { return e.Class == TCipher_Square::Class(); });
  EXPECT_EQ(count, 1);
  EXPECT_EQ(GetCipherName(TCipher_Square::Class()), "Square Cipher");
  EXPECT_EQ(CipherList()[1].Description, "block cipher");

  // The first call removes the entry and the second finds nothing to remove, so it returns false.
  EXPECT_TRUE(UnregisterCipher(TCipher_Square::Class()));
  EXPECT_FALSE(UnregisterCipher(TCipher_Square::Class()));
  EXPECT_EQ(GetCipherName(TCipher_Square::Class()), "Square");  // short class name
  EXPECT_EQ(GetCipherClass("Square Cipher"), nullptr);
  // With the entry gone, an empty name takes the class name without its prefix, and the new entry
  // goes to the end of the list instead of index 1.
  EXPECT_TRUE(RegisterCipher(TCipher_Square::Class(), "", ""));  // derived name, appended
  EXPECT_EQ(CipherList().back().Name, "Square");

  // Restore the library's order for the other tests.
  UnregisterCipher(TCipher_Square::Class());
  // Removing every saved entry and registering them again in the saved order puts the list back in
  // library order. Other tests rely on that order and on Square sitting at index 1.
  for (const TCipherEntry& e : before) UnregisterCipher(e.Class);
  for (const TCipherEntry& e : before) RegisterCipher(e.Class, e.Name, e.Description);
  EXPECT_EQ(CipherNames().size(), before.size());

  SetDefaultCipherClass(TCipher_Square::Class());
  EXPECT_EQ(DefaultCipherClass(), TCipher_Square::Class());
  // Setting nullptr clears the chosen default, and DefaultCipherClass falls back to Blowfish.
  SetDefaultCipherClass(nullptr);
  EXPECT_EQ(DefaultCipherClass(), TCipher_Blowfish::Class());
}

// The base class object can be queried but Create throws EAbstractError, and its block size is 0.
// InheritsFrom follows the class tree one way only: 3TDES derives from 1DES, but 1DES does not
// derive from 3DES.
TEST(CipherRegistry, TheAbstractBaseCannotBeCreated) {
  EXPECT_THROW(TCipher::Class()->Create(), EAbstractError);
  EXPECT_EQ(TCipher::Class()->BlockSize(), 0);
  EXPECT_TRUE(TCipher_3TDES::Class()->InheritsFrom(TCipher_1DES::Class()));
  EXPECT_FALSE(TCipher_1DES::Class()->InheritsFrom(TCipher_3DES::Class()));
}

// ---- state and errors -----------------------------------------------------------------------

TEST(CipherFramework, CodingBeforeKeyingRaisesCode3AndChangesNothing) {
  // Flag 1 is clear on an object that has never been keyed. The InitKey test shows it is set once
  // a key is in place.
  TCipher_Blowfish cipher;
  EXPECT_FALSE(cipher.GetFlag(1));
  Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Bytes original = data;
  // Each of the three calls must throw error code 3, with a message naming the class, before it
  // touches the data.
  for (auto call : {0, 1, 2}) {
    try {
      if (call == 0) cipher.EncodeBuffer(data.data(), data.data(), 9);
      if (call == 1) cipher.DecodeBuffer(data.data(), data.data(), 9);
      if (call == 2) cipher.CodeInit(paEncode);
      FAIL() << "no exception";
    } catch (const ECipherException& e) {
      EXPECT_EQ(e.ErrorCode, 3);
      EXPECT_STREQ(e.what(), "TCipher_Blowfish is not initialized call Init() or InitKey() before.");
    }
  }
  EXPECT_EQ(data, original);
  // The failed calls leave the initial state as it was: feedback all 0xFF and scratch all zero.
  EXPECT_EQ(ToHex(cipher.Feedback(), 8), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(ToHex(cipher.Scratch(), 8), "0000000000000000");
}

// OFB and ECB cannot produce a MAC. CalcMAC throws code 4 with a message that lists the modes that
// can.
TEST(CipherFramework, CalcMACInOFBOrECBRaisesCode4) {
  const std::string message =
      "Invalid Ciphermode selected to produce a MAC.\r\n"
      "Please use Modes cmCBC, cmCTS, cmCFB, cmCBCMAC, cmCFBMAC or cmCTSMAC for CalcMAC.";
  for (TCipherMode mode : {cmOFB, cmECB}) {
    auto c = Make(TCipher_Blowfish::Class(), mode, Hex("0011223344"));
    try {
      c->CalcMAC(fmtHEX);
      FAIL();
    } catch (const ECipherException& e) {
      EXPECT_EQ(e.ErrorCode, 4);
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST(CipherFramework, BlowfishRejectsAnEmptyKeyBeforeKeying) {
  auto c = Make(TCipher_Blowfish::Class(), cmCBC, Hex("0011223344"));
  // The expected output comes from a second, separately keyed object, so the final comparison
  // shows that `c` kept its key schedule through the failed Init calls.
  const Bytes before = EncodeOnce(*Make(TCipher_Blowfish::Class(), cmCBC, Hex("0011223344")), Bytes(16, 7));
  for (int32_t size : {0, -3}) {
    try {
      // A size of 0 and a negative size are both refused for Blowfish, and the exception is thrown
      // before any keying.
      c->Init("abc", size, nullptr);
      FAIL() << size;
    } catch (const ECipherException& e) {
      EXPECT_EQ(e.ErrorCode, errInvalidKeySize);
      EXPECT_STREQ(e.what(), "TCipher_Blowfish needs a key of at least 1 byte(s).");
    }
  }
  // The earlier key is still in force.
  EXPECT_EQ(EncodeOnce(*c, Bytes(16, 7)), before);
  // The other classes take an empty key as the all-zero key (16 bytes for Rijndael and Twofish,
  // the full length for the others).
  for (TCipherClass cls : AllCipherClasses()) {
    if (cls == TCipher_Blowfish::Class()) continue;
    const bool sized16 = cls == TCipher_Rijndael::Class() || cls == TCipher_Twofish::Class();
    auto empty = Make(cls, cmECB, {});
    auto zeros = Make(cls, cmECB, Bytes(sized16 ? 16 : static_cast<size_t>(cls->MaxKeySize()), 0));
    // 48 bytes is a whole number of blocks for the 8, 16 and 24 byte block sizes, so ECB codes
    // every byte through the key schedule and never reaches the partial-block path.
    EXPECT_EQ(EncodeOnce(*empty, Bytes(48, 1)), EncodeOnce(*zeros, Bytes(48, 1))) << cls->ClassName();
  }
}

TEST(CipherFramework, TheVectorIsDerivedOrAllFF) {
  const Bytes key = Hex("0123456789ABCDEF");
  for (TCipherClass cls : AllCipherClasses()) {
    SCOPED_TRACE(cls->ClassName());
    const auto b = static_cast<size_t>(cls->BlockSize());
    auto derived = Make(cls, cmCTS, key);
    // The derived vector is worked out here directly: a block of 0xFF bytes, ECB-encoded under the
    // same key. The feedback of a freshly keyed object must equal that vector.
    Bytes expected(b, 0xFF);
    Make(cls, cmECB, key)->Encode(expected.data());
    EXPECT_EQ(ToHex(derived->Vector(), b), ToHex(expected));
    EXPECT_EQ(ToHex(derived->Feedback(), b), ToHex(expected));

    auto own = cls->Create();
    // The object's own vector, all 0xFF before keying, is passed in. Because a vector is given, no
    // derivation happens, and the vector stays all 0xFF.
    own->Init(key.data(), static_cast<int32_t>(key.size()), own->Vector());
    EXPECT_EQ(ToHex(own->Vector(), b), std::string(2 * b, 'F'));
  }
}

TEST(CipherFramework, KeySizesAreClampedSilently) {
  const Bytes key = RandomBytes(64, 3);
  // A 40-byte key is cut to the 32-byte maximum without an error, so it keys Rijndael exactly as
  // its first 32 bytes do.
  auto longKey = Make(TCipher_Rijndael::Class(), cmECB, Bytes(key.begin(), key.begin() + 40));
  auto maxKey = Make(TCipher_Rijndael::Class(), cmECB, Bytes(key.begin(), key.begin() + 32));
  EXPECT_EQ(EncodeOnce(*longKey, Bytes(32, 5)), EncodeOnce(*maxKey, Bytes(32, 5)));

  auto negative = TCipher_Rijndael::Class()->Create();
  negative->SetMode(cmECB);
  // A negative size is treated like an empty key, which for Rijndael means 16 zero bytes.
  negative->Init(key.data(), -7, nullptr);
  auto zero = Make(TCipher_Rijndael::Class(), cmECB, Bytes(16, 0));
  EXPECT_EQ(EncodeOnce(*negative, Bytes(32, 5)), EncodeOnce(*zero, Bytes(32, 5)));
}

// ---- InitKey, Done, continued coding ---------------------------------------------------------

TEST(CipherFramework, InitKeyKeysWithThePasswordDigest) {
  const std::string password = "sowing season";
  const std::string digest = THash_RipeMD256::Class()->CalcString(password, nullptr, fmtCOPY);
  ASSERT_EQ(digest.size(), 32u);
  struct TCase {
    TCipherClass Class;
    THashClass Hash;
    size_t KeyBytes;
  };
  const std::string digest128 = THash_RipeMD128::Class()->CalcString(password, nullptr, fmtCOPY);
  // Each case pairs a class with the leading KeyBytes of a password digest. A null hash class
  // means RipeMD256, a 32-byte digest. Rijndael is given RipeMD128, so its 16 bytes come from that
  // digest instead.
  for (const TCase& c : {TCase{TCipher_Blowfish::Class(), nullptr, 32},
                         TCase{TCipher_Square::Class(), nullptr, 16},
                         TCase{TCipher_1DES::Class(), nullptr, 8},
                         TCase{TCipher_Rijndael::Class(), THash_RipeMD128::Class(), 16}}) {
    SCOPED_TRACE(c.Class->ClassName());
    auto viaPassword = c.Class->Create();
    viaPassword->SetMode(cmCBC);
    viaPassword->SetHashClass(c.Hash);
    viaPassword->InitKey(password, viaPassword->Vector());
    // After InitKey, flags 0 and 1 are both set.
    EXPECT_TRUE(viaPassword->GetFlag(0));
    EXPECT_TRUE(viaPassword->GetFlag(1));
    const std::string& d = c.Hash != nullptr ? digest128 : digest;
    const Bytes raw(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(c.KeyBytes));
    auto viaKey = c.Class->Create();
    viaKey->SetMode(cmCBC);
    viaKey->Init(raw.data(), static_cast<int32_t>(raw.size()), viaKey->Vector());
    const Bytes data = RandomBytes(100, 4);
    EXPECT_EQ(EncodeOnce(*viaPassword, data), EncodeOnce(*viaKey, data));
    // The digest no longer holds the key.
    EXPECT_NE(std::memcmp(viaPassword->GetHash()->DigestKey(), d.data(), d.size()), 0);
  }
  // The constructor's password keys the object the same way (no vector: derived).
  TCipher_Blowfish constructed(password);
  auto initKey = TCipher_Blowfish::Class()->Create();
  // A null vector makes InitKey derive the vector. 19 bytes is two whole Blowfish blocks plus a
  // 3-byte tail, so both the block path and the tail path are compared against the
  // constructor-keyed object.
  initKey->InitKey(password, nullptr);
  EXPECT_EQ(EncodeOnce(constructed, Bytes(19, 9)), EncodeOnce(*initKey, Bytes(19, 9)));
}

TEST(CipherFramework, CodingContinuesAcrossCallsUntilDone) {
  const Bytes key = Hex("00112233445566778899AABBCCDDEEFF");
  const Bytes data = RandomBytes(16, 5);
  Bytes twice = data;
  twice.insert(twice.end(), data.begin(), data.end());
  auto one = Make(TCipher_Blowfish::Class(), cmCTS, key);
  const Bytes whole = EncodeOnce(*one, twice);

  auto split = Make(TCipher_Blowfish::Class(), cmCTS, key);
  Bytes first = EncodeOnce(*split, data);
  Bytes second = EncodeOnce(*split, data);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(first, whole);
  // The two 16-byte halves of the plaintext are identical, yet their ciphertexts differ. This
  // shows the chain really carries from block to block.
  EXPECT_NE(Bytes(whole.begin(), whole.begin() + 16), Bytes(whole.begin() + 16, whole.end()));

  auto restarted = Make(TCipher_Blowfish::Class(), cmCTS, key);
  const Bytes a = EncodeOnce(*restarted, data);
  const Bytes feedback(restarted->Feedback(), restarted->Feedback() + 8);
  // Done puts the feedback back to the vector, which is why the next encode reproduces `a`. It
  // also copies the last feedback into Scratch.
  restarted->Done();
  EXPECT_EQ(ToHex(restarted->Scratch(), 8), ToHex(feedback));  // Done keeps the last state in S
  EXPECT_EQ(EncodeOnce(*restarted, data), a);
}

TEST(CipherFramework, ShortDataInCTSAndCBCIsItsOwnInverse) {
  for (TCipherMode mode : {cmCTS, cmCBC}) {
    auto c = Make(TCipher_Rijndael::Class(), mode, Hex("000102030405060708090A0B0C0D0E0F"));
    // 15 bytes is shorter than one 16-byte Rijndael block, so no whole block is coded. Every byte
    // is xored with E(vector), taking 15 of its 16 bytes. Encoding and decoding are then the same
    // xor, provided Done resets the feedback between calls.
    const Bytes data = RandomBytes(15, 6);
    const Bytes once = EncodeOnce(*c, data);
    c->Done();
    Bytes decoded(15);
    c->DecodeBuffer(once.data(), decoded.data(), 15);
    c->Done();
    EXPECT_EQ(decoded, data);
    EXPECT_EQ(EncodeOnce(*c, once), data);  // encoding the ciphertext again decodes it
  }
}

TEST(CipherFramework, CTSMACIgnoresTheBytesOfAPartialLastBlock) {
  const Bytes key = Hex("0123456789");
  auto a = Make(TCipher_Blowfish::Class(), cmCTSMAC, key);
  auto b = Make(TCipher_Blowfish::Class(), cmCTSMAC, key);
  // With 8-byte Blowfish blocks, 13 bytes is one whole block (bytes 0 to 7) and a 5-byte tail
  // (bytes 8 to 12). Both flipped bytes, 9 and 12, are in the tail, so the MAC stays the same.
  Bytes x = RandomBytes(13, 1);
  Bytes y = x;
  y[9] ^= 0xFF;
  y[12] ^= 0x01;
  EncodeOnce(*a, x);
  EncodeOnce(*b, y);
  EXPECT_EQ(a->CalcMAC(fmtHEX), b->CalcMAC(fmtHEX));
  // 16 hex characters is 8 bytes, one Blowfish block.
  EXPECT_EQ(a->CalcMAC(fmtHEX).size(), 16u);
  // CalcMAC ends with Done: the feedback is the vector again.
  EXPECT_EQ(ToHex(a->Feedback(), 8), ToHex(a->Vector(), 8));
}

// ---- the concrete classes -------------------------------------------------------------------

TEST(CipherClasses, ShortKeysArePaddedWithZerosToTheNextLength) {
  const Bytes key20 = RandomBytes(20, 8);
  Bytes key24 = key20;
  // The 20-byte key is padded with zeros to 24 bytes. Rijndael and Twofish must key identically
  // from both.
  key24.resize(24, 0);
  for (TCipherClass cls : {TCipher_Rijndael::Class(), TCipher_Twofish::Class()}) {
    auto a = Make(cls, cmECB, key20);
    auto b = Make(cls, cmECB, key24);
    EXPECT_EQ(EncodeOnce(*a, Bytes(32, 3)), EncodeOnce(*b, Bytes(32, 3))) << cls->ClassName();
  }
  TCipher_Rijndael r;
  r.Init(key20.data(), 20, nullptr);
  // The round count follows the padded length: 20 bytes pads to 24 and gives 12 rounds, 16 gives
  // 10, and 25 pads to 32 and gives 14.
  EXPECT_EQ(r.Rounds(), 12);
  r.Init(key20.data(), 16, nullptr);
  EXPECT_EQ(r.Rounds(), 10);
  r.Init(key24.data(), 25, nullptr);
  EXPECT_EQ(r.Rounds(), 14);
}

TEST(CipherClasses, TwofishOddRoundKeysDifferFromThePublishedSchedule) {
  const Bytes zero(16, 0);
  auto lib = Make(TCipher_Twofish::Class(), cmECB, zero);
  TStandardTwofish standard;
  standard.SetMode(cmECB);
  standard.Init(zero.data(), 16, nullptr);
  const Bytes block(16, 0);
  // The expected string is the output of TStandardTwofish, the class kept to the published
  // schedule. The library class must produce something different for the same key and block.
  EXPECT_EQ(ToHex(EncodeOnce(standard, block)), "9F589F5CF6122C32B6BFEC2F2AE8C35A");
  EXPECT_NE(ToHex(EncodeOnce(*lib, block)), "9F589F5CF6122C32B6BFEC2F2AE8C35A");
  // The changed schedule still inverts for every key length.
  for (int32_t size = 1; size <= 32; ++size) {
    const Bytes key = RandomBytes(static_cast<size_t>(size), static_cast<uint32_t>(size));
    auto c = Make(TCipher_Twofish::Class(), cmECB, key);
    Bytes x = RandomBytes(16, 100 + static_cast<uint32_t>(size));
    const Bytes original = x;
    c->Encode(x.data());
    EXPECT_NE(x, original);
    c->Decode(x.data());
    EXPECT_EQ(x, original) << size;
  }
}

TEST(CipherClasses, EncodeThenDecodeRestoresEveryKeyLength) {
  for (TCipherClass cls : AllCipherClasses()) {
    // Every class, every key length from 1 to MaxKeySize, and one block coded in each direction
    // through Encode and Decode.
    for (int32_t size = 1; size <= cls->MaxKeySize(); ++size) {
      const Bytes key = RandomBytes(static_cast<size_t>(size), 50 + static_cast<uint32_t>(size));
      auto c = Make(cls, cmECB, key);
      Bytes x = RandomBytes(static_cast<size_t>(cls->BlockSize()), 7);
      const Bytes original = x;
      c->Encode(x.data());
      c->Decode(x.data());
      ASSERT_EQ(x, original) << cls->ClassName() << " key " << size;
    }
  }
}

TEST(CipherClasses, MultipleDESWithEqualKeysIsSingleDES) {
  const Bytes k1 = Hex("0123456789ABCDEF");
  auto single = Make(TCipher_1DES::Class(), cmECB, k1);
  Bytes k11 = k1;
  k11.insert(k11.end(), k1.begin(), k1.end());
  Bytes k111 = k11;
  k111.insert(k111.end(), k1.begin(), k1.end());
  auto two = Make(TCipher_2DES::Class(), cmECB, k11);
  auto three = Make(TCipher_3DES::Class(), cmECB, k111);
  const Bytes data = RandomBytes(64, 9);
  // A two-part key made of one DES key repeated, and a three-part key likewise, must give exactly
  // single-DES output. 64 bytes is eight DES blocks.
  EXPECT_EQ(EncodeOnce(*two, data), EncodeOnce(*single, data));
  EXPECT_EQ(EncodeOnce(*three, data), EncodeOnce(*single, data));
}

TEST(CipherClasses, WideDESBlocksMixTheirHalves) {
  const Bytes key = RandomBytes(24, 10);
  const Bytes half = RandomBytes(8, 11);
  // Both 8-byte halves of the 16-byte block are equal. If the halves were coded apart with one key
  // they would come out equal too, so different output halves show they are mixed.
  Bytes block = half;
  block.insert(block.end(), half.begin(), half.end());
  for (TCipherClass cls : {TCipher_2DDES::Class(), TCipher_3DDES::Class()}) {
    auto c = Make(cls, cmECB, Bytes(key.begin(), key.begin() + cls->MaxKeySize()));
    const Bytes out = EncodeOnce(*c, block);
    EXPECT_NE(Bytes(out.begin(), out.begin() + 8), Bytes(out.begin() + 8, out.end())) << cls->ClassName();
  }
  // 3TDES: bytes 16-23 are three-key DES of that part alone.
  auto wide = Make(TCipher_3TDES::Class(), cmECB, key);
  auto narrow = Make(TCipher_3DES::Class(), cmECB, key);
  const Bytes data = RandomBytes(24, 12);
  const Bytes w = EncodeOnce(*wide, data);
  // The narrow class gets the same 24-byte key but only the last 8 bytes of the data.
  const Bytes n = EncodeOnce(*narrow, Bytes(data.begin() + 16, data.end()));
  EXPECT_EQ(Bytes(w.begin() + 16, w.end()), n);
}

// ---- strings, streams, files, chain hooks ---------------------------------------------------

TEST(CipherFramework, StringsKeepTheirLength) {
  auto c = Make(TCipher_Square::Class(), cmCBC, Hex("0F0E0D0C0B0A09080706050403020100"));
  const std::string text = "Sow carrots in week 3 of April.";
  // The result has the same length as the text. A partial last block is xored rather than padded,
  // so no bytes are added.
  const std::string coded = c->EncodeString(text);
  EXPECT_EQ(coded.size(), text.size());
  EXPECT_NE(coded, text);
  // Done restarts the chain from the vector, which lets DecodeString begin where EncodeString
  // began.
  c->Done();
  EXPECT_EQ(c->DecodeString(coded), text);
  EXPECT_EQ(c->EncodeString(""), "");
}

TEST(CipherFramework, StreamsCodeInChunksOf4096) {
  const Bytes data = RandomBytes(10000, 15);
  const Bytes key = RandomBytes(24, 16);
  for (TCipherClass cls : {TCipher_Blowfish::Class(), TCipher_3TDES::Class()}) {
    SCOPED_TRACE(cls->ClassName());
    TMemoryStream source;
    source.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    TMemoryStream dest;
    auto c = Make(cls, cmCTS, key);
    // A size of -1 codes the whole stream. 10000 bytes go in chunks of 4096, 4096 and 1808, each
    // through EncodeBuffer.
    c->EncodeStream(&source, &dest, -1);
    ASSERT_EQ(dest.GetSize(), 10000);
    // The same as three calls of 4096, 4096 and 1808 bytes.
    auto chunks = Make(cls, cmCTS, key);
    Bytes expected(data.size());
    for (int32_t i = 0; i < 10000; i += 4096)
      chunks->EncodeBuffer(data.data() + i, expected.data() + i, std::min(4096, 10000 - i));
    EXPECT_EQ(0, std::memcmp(dest.Memory(), expected.data(), expected.size()));
    // 4096 is 170 blocks of 24 bytes plus a 16-byte tail. Each chunk therefore ends on a partial
    // block that changes the feedback, and one call over all 10000 bytes gives different bytes.
    if (cls == TCipher_3TDES::Class()) {  // 4096 is not a multiple of 24
      auto oneCall = Make(cls, cmCTS, key);
      EXPECT_NE(EncodeOnce(*oneCall, data), expected);
    }
    // Decoding in place through the stream restores the data.
    auto d = Make(cls, cmCTS, key);
    // With a null destination, the stream is decoded where it lies.
    d->DecodeStream(&dest, nullptr, -1);
    EXPECT_EQ(0, std::memcmp(dest.Memory(), data.data(), data.size()));
  }
  // A MAC mode reads the stream and writes nothing.
  TMemoryStream source;
  source.WriteBuffer(data.data(), 5000);
  auto mac = Make(TCipher_Blowfish::Class(), cmCBCMAC, key);
  // The MAC mode takes the bytes into its chain, leaves the source unchanged, and writes nothing.
  // Its MAC equals that of two direct calls, 4096 and 904 bytes, the same split the stream uses.
  mac->EncodeStream(&source, nullptr, -1);
  EXPECT_EQ(0, std::memcmp(source.Memory(), data.data(), 5000));
  auto direct = Make(TCipher_Blowfish::Class(), cmCBCMAC, key);
  direct->EncodeBuffer(data.data(), nullptr, 4096);
  direct->EncodeBuffer(data.data() + 4096, nullptr, 904);
  EXPECT_EQ(mac->CalcMAC(fmtHEX), direct->CalcMAC(fmtHEX));
}

TEST(CipherFramework, FilesAreCodedIntoAnotherFileOrInPlace) {
  const test_support::ScratchFolder folder("sowbrook-cipher");
  const std::string plain = folder.File("data.plain");
  const std::string coded = folder.File("data.coded");
  const Bytes data = RandomBytes(5000, 17);
  test_support::WriteWholeFile(plain, data);
  // Longer than the result: cut to the coded length.
  test_support::WriteWholeFile(coded, std::string(9000, 'x'));
  auto read = [](const std::string& name) { return test_support::ReadWholeFile<Bytes>(name); };
  const Bytes key = Hex("0011223344556677");
  Make(TCipher_Blowfish::Class(), cmCBC, key)->EncodeFile(plain, coded);
  const Bytes c = read(coded);
  ASSERT_EQ(c.size(), data.size());
  // A destination name that is only blanks means the source is coded in place.
  Make(TCipher_Blowfish::Class(), cmCBC, key)->EncodeFile(plain, "  ");  // in place
  EXPECT_EQ(read(plain), c);
  Make(TCipher_Blowfish::Class(), cmCBC, key)->DecodeFile(plain, plain);  // same name: in place
  EXPECT_EQ(read(plain), data);
}

TEST(CipherFramework, ACipherInACoderChainEncodesAndDecodes) {
  const Bytes key = Hex("A1B2C3D4E5F60718");
  auto cipher = std::shared_ptr<TCipher>(Make(TCipher_Blowfish::Class(), cmCBC, key));
  Bytes data = RandomBytes(37, 18);
  const Bytes original = data;
  // CodeBuffer in encode direction gives the same bytes as a direct EncodeBuffer on a freshly
  // keyed object.
  cipher->CodeBuffer(data.data(), 37, paEncode);
  auto direct = Make(TCipher_Blowfish::Class(), cmCBC, key);
  EXPECT_EQ(data, EncodeOnce(*direct, original));
  cipher->CodeBuffer(data.data(), 37, paDecode);  // CodeInit's Done restarted from the vector
  EXPECT_EQ(data, original);

  // A round trip through a hex-formatted string returns the original text.
  const std::string text = cipher->CodeString("chained text", paEncode, fmtHEX);
  EXPECT_EQ(cipher->CodeString(text, paDecode, fmtHEX), "chained text");

  // paCalc leaves the chaining state alone; actions can be disabled.
  cipher->SetActions(TPActions{paDecode});
  Bytes untouched = original;
  cipher->CodeBuffer(untouched.data(), 37, paEncode);
  EXPECT_EQ(untouched, original);
}

}  // namespace
