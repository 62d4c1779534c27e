// The MD5 digest (RFC 1321, the crypto library's THash_MD5) written as text: 32 hexadecimal
// digits, two per digest byte in digest order, high nibble first, upper-case A-F. Used for the
// data-file password (DataFilePassword.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class THash;

// The largest piece that MD5OfBuffer hands to the hash in one call.
inline constexpr size_t kMD5PieceSize = 1024;

// Feeds `length` bytes to an initialised hash in consecutive pieces of at most kMD5PieceSize.
// Requires: bytes points to length bytes (may be null when length is 0).
void MD5FeedInPieces(THash& hash, const void* bytes, size_t length);
// The digest of the bytes, fed in pieces of at most kMD5PieceSize.
std::string MD5OfBuffer(const void* bytes, size_t length);
// MD5OfBuffer over the text's bytes.
std::string MD5OfString(std::string_view text);
