/*
 * Computes MD5 over a buffer fed in bounded pieces and returns the digest as hexadecimal text.
 */
#include "app/password/Md5.h"

#include <algorithm>
#include <cstdint>

#include "crypto/HashMD5.h"
#include "crypto/StringFormats.h"

void MD5FeedInPieces(THash& hash, const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    const size_t piece = std::min(length, kMD5PieceSize);
    // No piece exceeds kMD5PieceSize, so the narrowing cannot overflow; a zero length makes no
    // Calc call.
    hash.Calc(p, static_cast<int32_t>(piece));
    p += piece;
    length -= piece;
  }
}

std::string MD5OfBuffer(const void* bytes, size_t length) {
  THash_MD5 hash;
  hash.Init();
  MD5FeedInPieces(hash, bytes, length);
  hash.Done();
  return hash.DigestStr(fmtHEX);
}

std::string MD5OfString(std::string_view text) {
  return MD5OfBuffer(text.data(), text.size());
}
