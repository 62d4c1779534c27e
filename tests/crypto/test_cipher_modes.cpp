// The chaining modes, partial blocks, MACs and DES compositions against an independent peer:
// OpenSSL's libcrypto ECB block functions (Blowfish, AES, single DES), composed in this file as
// the library's mode and composition rules say. The cases are listed in vectors/cipher_modes.txt
// (no published vectors exist for them; see that file). Rijndael's cases run on each form of the
// class (the AES instructions and the portable code).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/aes.h>
#include <openssl/blowfish.h>
#include <openssl/des.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "CipherTestSupport.h"
#include "CryptoVectorFile.h"

namespace {

using namespace ciphertest;

// ---- the peer's block functions -------------------------------------------------------------

struct TPeerBlock {
  // Block size in bytes: 8 for Blowfish and single DES, 16 for AES, and 8 times the part count for
  // the DES compositions (8, 16 or 24).
  int B = 0;
  std::function<void(uint8_t*)> E;  // one block in place
  std::function<void(uint8_t*)> D;
};

// Copies the key into n zero bytes: shorter keys are padded with zeros and longer ones cut. For
// example, a 20-byte key padded to 24 gets four zero bytes.
Bytes PadTo(const Bytes& key, size_t n) {
  Bytes k(n, 0);
  std::memcpy(k.data(), key.data(), std::min(n, key.size()));
  return k;
}

struct TDESKeys {
  DES_key_schedule K[3];
};

// Single DES on one 8-byte part with schedule k (enc = true: encipher).
void DES1(uint8_t* part, const DES_key_schedule& k, bool enc) {
  DES_cblock in;
  DES_cblock out;
  std::memcpy(in, part, 8);
  DES_ecb_encrypt(&in, &out, const_cast<DES_key_schedule*>(&k), enc ? DES_ENCRYPT : DES_DECRYPT);
  std::memcpy(part, out, 8);
}

// Three passes of single DES over `parts` 8-byte parts, exchanging words 1 and 2 between passes
// when there is more than one part. steps: {key index, encipher?} for each pass.
void DESCompose(uint8_t* block, int parts, const TDESKeys& keys, const int (&index)[3],
                const bool (&enc)[3]) {
  // Decoding passes the keys in reverse order with the directions flipped. Because the swap is its
  // own inverse and sits between passes, that undoes an encoding.
  for (int pass = 0; pass < 3; ++pass) {
    for (int p = 0; p < parts; ++p) DES1(block + 8 * p, keys.K[index[pass]], enc[pass]);
    // Bytes 4..7 trade places with bytes 8..11 after the first and second passes only. With three
    // parts, bytes 16..23 take no part in the swap.
    if (pass < 2 && parts > 1) {
      uint8_t t[4];
      std::memcpy(t, block + 4, 4);
      std::memcpy(block + 4, block + 8, 4);
      std::memcpy(block + 8, t, 4);
    }
  }
}

TPeerBlock Peer(const std::string& algorithm, const Bytes& key) {
  TPeerBlock peer;
  if (algorithm == "Blowfish") {
    // The schedule is held by a shared_ptr captured by value, so every copy of the std::function
    // keeps it alive after Peer returns.
    auto k = std::make_shared<BF_KEY>();
    BF_set_key(k.get(), static_cast<int>(key.size()), key.data());
    peer.B = 8;
    peer.E = [k](uint8_t* b) { BF_ecb_encrypt(b, b, k.get(), BF_ENCRYPT); };
    peer.D = [k](uint8_t* b) { BF_ecb_encrypt(b, b, k.get(), BF_DECRYPT); };
    return peer;
  }
  if (algorithm == "Rijndael") {
    // The AES key length is the smallest of 16, 24 and 32 that holds the key, and 32 for longer
    // keys, which PadTo then cuts. For example, 20 bytes gives 24, so AES-192.
    const size_t n = key.size() <= 16 ? 16 : (key.size() <= 24 ? 24 : 32);
    const Bytes k = PadTo(key, n);
    auto ek = std::make_shared<AES_KEY>();
    auto dk = std::make_shared<AES_KEY>();
    AES_set_encrypt_key(k.data(), static_cast<int>(n * 8), ek.get());
    AES_set_decrypt_key(k.data(), static_cast<int>(n * 8), dk.get());
    peer.B = 16;
    peer.E = [ek](uint8_t* b) { AES_encrypt(b, b, ek.get()); };
    peer.D = [dk](uint8_t* b) { AES_decrypt(b, b, dk.get()); };
    return peer;
  }
  // The DES family: name -> (key bytes, parts, two-key?).
  struct TDESVariant {
    const char* Name;
    size_t KeyBytes;
    int Parts;
  };
  // Each name gives its key length, which sets how many 8-byte schedules are made (KeyBytes / 8),
  // and its part count, which sets the block size.
  static const TDESVariant variants[] = {{"DES Single 8byte", 8, 1},   {"DES Double 8byte", 16, 1},
                                         {"DES Double 16byte", 16, 2}, {"DES Triple 8byte", 24, 1},
                                         {"DES Triple 16byte", 24, 2}, {"DES Triple 24byte", 24, 3}};
  for (const TDESVariant& v : variants) {
    if (algorithm != v.Name) continue;
    const Bytes k = PadTo(key, v.KeyBytes);
    auto keys = std::make_shared<TDESKeys>();
    for (size_t i = 0; i < v.KeyBytes / 8; ++i) {
      DES_cblock cb;
      std::memcpy(cb, k.data() + 8 * i, 8);
      // The unchecked call skips OpenSSL's parity and weak-key checks, so any key bytes from the
      // case file are accepted.
      DES_set_key_unchecked(&cb, &keys->K[i]);
    }
    const int parts = v.Parts;
    peer.B = 8 * parts;
    if (v.KeyBytes == 8) {
      peer.E = [keys](uint8_t* b) { DES1(b, keys->K[0], true); };
      peer.D = [keys](uint8_t* b) { DES1(b, keys->K[0], false); };
    } else if (v.KeyBytes == 16) {  // E_K1, D_K2, E_K1
      peer.E = [keys, parts](uint8_t* b) { DESCompose(b, parts, *keys, {0, 1, 0}, {true, false, true}); };
      peer.D = [keys, parts](uint8_t* b) { DESCompose(b, parts, *keys, {0, 1, 0}, {false, true, false}); };
    } else {  // E_K1, D_K2, E_K3
      peer.E = [keys, parts](uint8_t* b) { DESCompose(b, parts, *keys, {0, 1, 2}, {true, false, true}); };
      peer.D = [keys, parts](uint8_t* b) { DESCompose(b, parts, *keys, {2, 1, 0}, {false, true, false}); };
    }
    return peer;
  }
  // An algorithm with no peer ends the test with this exception, not with a silent skip.
  throw std::runtime_error("no peer for " + algorithm);
}

// ---- the peer's modes -----------------------------------------------------------------------

// The chaining state of one keyed object, computed by the rules of each mode.
class TPeerModes {
 public:
  // V is the first B bytes of the given IV, or E applied to B bytes of 0xFF when there is none. F
  // starts at V and S starts at zero.
  TPeerModes(TPeerBlock block, const Bytes* iv) : P(std::move(block)) {
    V.assign(static_cast<size_t>(P.B), 0xFF);
    if (iv != nullptr)
      std::memcpy(V.data(), iv->data(), V.size());
    else
      P.E(V.data());  // the vector derived from the key: E(FF..FF)
    F = V;
    S.assign(V.size(), 0);
  }

  // whole is the largest multiple of b not above the length. For example, 37 bytes with b = 16
  // gives whole = 32 and a 5-byte tail for Partial.
  Bytes Encode(TCipherMode mode, const Bytes& in) {
    const size_t b = V.size();
    Bytes out = in;
    const size_t whole = in.size() / b * b;
    auto blockAt = [&](size_t i) { return Bytes(in.begin() + i, in.begin() + i + b); };
    switch (mode) {
      case cmCTS:
      case cmCBC:
        for (size_t i = 0; i < whole; i += b) {
          Bytes q = Xor(blockAt(i), F);
          P.E(q.data());
          std::copy(q.begin(), q.end(), out.begin() + i);
          // In CTS the next feedback is the cipher block XORed with the old feedback; in CBC it is
          // the cipher block alone.
          F = mode == cmCTS ? Xor(q, F) : q;
        }
        Partial(in, out, whole);
        break;
      // One encryption per byte. F shifts left by a byte and takes the output byte (CFB) or the
      // keystream byte (OFB). S keeps the last encrypted register.
      case cmCFB:
      case cmOFB:
        for (size_t i = 0; i < in.size(); ++i) {
          Bytes s = F;
          P.E(s.data());
          out[i] = in[i] ^ s[0];
          F.erase(F.begin());
          F.push_back(mode == cmCFB ? out[i] : s[0]);
          S = s;
        }
        break;
      // A tail in ECB is XORed with E(V), the vector and not the feedback, so ECB never moves F.
      case cmECB:
        for (size_t i = 0; i < whole; i += b) P.E(out.data() + i);
        if (whole < in.size()) {
          Bytes s = V;
          P.E(s.data());
          for (size_t j = whole; j < in.size(); ++j) out[j] = in[j] ^ s[j - whole];
          S = s;
        }
        break;
      // These chain exactly as CTS and CBC do, but leave the output untouched. A tail costs one
      // more encryption of F, like Partial, and its bytes do not enter F.
      case cmCTSMAC:
      case cmCBCMAC:
        for (size_t i = 0; i < whole; i += b) {
          Bytes s = Xor(blockAt(i), F);
          P.E(s.data());
          F = mode == cmCTSMAC ? Xor(s, F) : s;
          S = s;
        }
        if (whole < in.size()) {
          Bytes s = F;
          P.E(s.data());
          F = Xor(s, F);
          S = s;
        }
        out = in;  // nothing is written
        break;
      // CFB's shift register with the computed cipher byte fed back, but nothing is written out.
      case cmCFBMAC:
        for (size_t i = 0; i < in.size(); ++i) {
          Bytes s = F;
          P.E(s.data());
          F.erase(F.begin());
          F.push_back(in[i] ^ s[0]);
          S = s;
        }
        out = in;
        break;
    }
    return out;
  }

  // Done, then the MAC block: S (the feedback the data left) coded once more; the MAC is F.
  Bytes MAC(TCipherMode mode) {
    // When data has moved the feedback, Done moves it into S and resets F to V. With no data, S
    // keeps what Encode last left, which starts as zero.
    if (F != V) {
      S = F;
      F = V;
    }
    const Bytes block = S;
    // The coded bytes are thrown away; only the feedback this last pass leaves is the MAC.
    Encode(mode, block);
    return F;
  }

  // These are public so the test can compare them with the cipher's Vector and Feedback.
  Bytes V, F, S;

 private:
  // The tail is XORed with E(F), then F becomes E(F) XOR F. Nothing happens when the length is a
  // whole number of blocks.
  void Partial(const Bytes& in, Bytes& out, size_t whole) {
    if (whole == in.size()) return;
    Bytes s = F;
    P.E(s.data());
    for (size_t j = whole; j < in.size(); ++j) out[j] = in[j] ^ s[j - whole];
    F = Xor(s, F);
    S = s;
  }

  // The result has a's length, so b must be at least as long as a.
  static Bytes Xor(const Bytes& a, const Bytes& b) {
    Bytes r(a.size());
    for (size_t i = 0; i < a.size(); ++i) r[i] = a[i] ^ b[i];
    return r;
  }

  TPeerBlock P;
};

// ---- the cases --------------------------------------------------------------------------------

struct TModeCase {
  std::string Algorithm;
  TCipherMode Mode;
  Bytes Key;
  bool HasIV;
  Bytes IV;
  std::vector<int> Lengths;
  int Line;
};

// Fields carry over from one case to the next. Each Lengths line closes a case and pushes a copy,
// so a case inherits every field it does not restate.
std::vector<TModeCase> ReadCases() {
  const std::string file = "cipher_modes.txt";
  std::vector<TModeCase> cases;
  TModeCase c{};
  for (const vectors::Line& line : vectors::ReadLines(vectors::VectorPath(file))) {
    const auto [name, value] = vectors::Field(line, file);
    if (name == "Algorithm") {
      c.Algorithm = value;
    } else if (name == "Key") {
      c.Key = Hex(value);
    } else if (name == "IV") {
      // The word "none" means the object is keyed without a vector, so it derives one from the
      // key.
      c.HasIV = value != "none";
      c.IV = c.HasIV ? Hex(value) : Bytes();
    } else if (name == "Mode") {
      c.Mode = ModeNamed(value);
    } else if (name == "Lengths") {
      std::istringstream list(value);
      c.Lengths.clear();
      // The lengths are read as integers separated by whitespace until the first one that fails to
      // parse.
      for (int n; list >> n;) c.Lengths.push_back(n);
      c.Line = line.Number;
      cases.push_back(c);
    } else {
      throw std::runtime_error(file + ": unknown field " + name);
    }
  }
  return cases;
}

std::unique_ptr<TCipher> Keyed(const TModeCase& c) {
  auto cipher = CreateByName(c.Algorithm);
  if (!cipher) throw std::runtime_error("unknown algorithm " + c.Algorithm);
  cipher->SetMode(c.Mode);
  cipher->Init(c.Key.data(), static_cast<int32_t>(c.Key.size()), c.HasIV ? c.IV.data() : nullptr);
  return cipher;
}

// This counts as MAC modes every mode at or after cmCTSMAC in the enum's order.
bool IsMAC(TCipherMode m) { return m >= cmCTSMAC; }

void CheckAgainstPeer(const TModeCase& c) {
  for (int length : c.Lengths) {
    SCOPED_TRACE("cipher_modes.txt:" + std::to_string(c.Line) + " " + c.Algorithm + " " +
                 ModeName(c.Mode) + " length " + std::to_string(length));
    // The data is seeded with its length, so each length gets its own reproducible bytes.
    const Bytes data = RandomBytes(static_cast<size_t>(length), static_cast<uint32_t>(length));
    TPeerModes peer(Peer(c.Algorithm, c.Key), c.HasIV ? &c.IV : nullptr);
    const Bytes expected = peer.Encode(c.Mode, data);

    auto cipher = Keyed(c);
    // The vector is asserted first, because every later comparison depends on it.
    ASSERT_EQ(ToHex(cipher->Vector(), peer.V.size()), ToHex(peer.V));
    // The 0xEE fill shows whether a MAC mode wrote anything to the output buffer.
    Bytes out(data.size(), 0xEE);
    cipher->EncodeBuffer(data.data(), out.data(), length);
    if (IsMAC(c.Mode))
      EXPECT_EQ(out, Bytes(data.size(), 0xEE)) << "a MAC mode wrote output";
    else
      EXPECT_EQ(ToHex(out), ToHex(expected));
    EXPECT_EQ(ToHex(cipher->Feedback(), peer.F.size()), ToHex(peer.F));

    if (!IsMAC(c.Mode)) {
      auto decoder = Keyed(c);
      Bytes back(out.size());
      decoder->DecodeBuffer(out.data(), back.data(), length);
      EXPECT_EQ(ToHex(back), ToHex(data));
      // In ECB the feedback after decoding is not compared.
      if (c.Mode != cmECB) {
        EXPECT_EQ(ToHex(decoder->Feedback(), peer.F.size()), ToHex(peer.F))
            << "feedback after decoding";
      }
    }

    // The peer's MAC continues from the state Encode left, just as CalcMAC continues on the cipher
    // after its EncodeBuffer.
    if (c.Mode != cmOFB && c.Mode != cmECB) {
      const Bytes mac = peer.MAC(c.Mode);
      EXPECT_EQ(cipher->CalcMAC(fmtHEX), ToHex(mac));
    }
  }
}

TEST(CipherModes, AgreeWithTheOpenSSLComposition) {
  const auto cases = ReadCases();
  // Requiring at least 80 cases makes a truncated or empty case file fail here.
  ASSERT_GE(cases.size(), 80u);
  for (const TModeCase& c : cases) CheckAgainstPeer(c);
}

TEST(CipherModes, RijndaelAgreesWithTheOpenSSLCompositionOnEveryPath) {
  // The Rijndael cases repeat under each form in turn, and each form must meet at least eight of
  // them.
  for (const TRijndaelPath& path : RijndaelPaths()) {
    SCOPED_TRACE(path.Name);
    TRijndaelPathScope scope(path);
    int count = 0;
    for (const TModeCase& c : ReadCases()) {
      if (c.Algorithm != "Rijndael") continue;
      ++count;
      CheckAgainstPeer(c);
    }
    EXPECT_GE(count, 8);
  }
}

// Data encoded in several calls equals one call when every call but the last is a multiple of
// the block (any split for the 8-bit feedback modes).
TEST(CipherModes, ContinuedCallsEqualOneCall) {
  for (const TModeCase& c : ReadCases()) {
    if (IsMAC(c.Mode)) continue;
    SCOPED_TRACE(c.Algorithm + " " + ModeName(c.Mode));
    // 203 is not a multiple of 8, 16 or 24, so every split ends on a tail. For example, with b =
    // 16 and step 32, six calls of 32 bytes are followed by one of 11.
    const Bytes data = RandomBytes(203, 7);
    auto whole = Keyed(c);
    Bytes expected(data.size());
    whole->EncodeBuffer(data.data(), expected.data(), static_cast<int32_t>(data.size()));

    const int32_t b = whole->BlockSize();
    const bool byteMode = c.Mode == cmCFB || c.Mode == cmOFB;
    const int32_t steps[] = {b, 2 * b, 5 * b, 1, 3, 7};
    for (int32_t step : steps) {
      // The block modes only take steps that are whole blocks, so steps 1, 3 and 7 run only for
      // CFB and OFB.
      if (!byteMode && step % b != 0) continue;
      auto pieces = Keyed(c);
      Bytes out(data.size());
      for (int32_t i = 0; i < static_cast<int32_t>(data.size()); i += step) {
        // n cuts the last piece down to the bytes that are left.
        const int32_t n = std::min(step, static_cast<int32_t>(data.size()) - i);
        pieces->EncodeBuffer(data.data() + i, out.data() + i, n);
      }
      EXPECT_EQ(ToHex(out), ToHex(expected)) << "step " << step;
    }
  }
}

}  // namespace
