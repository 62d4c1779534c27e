// The crypto library's chief header: everything the layers above use of it, in one include.
//
//   coders          TProtection (the chainable coder base), the library's exceptions, the
//                   progress callback, and the buffer routines (WipeMemory, XORBuffers, ...)
//   hashes          THash and its registry; MD4, MD5, SHA, SHA-1, RIPEMD-128/160/256/320 and
//                   the Square-based hash
//   checksums       the checksum classes (XOR and CRC) and the CRC routines, among them
//                   CRC32Update, the one CRC-32 of the system
//   keyed hashes    TMAC and TMAC_RFC2104 (HMAC)
//   ciphers         TCipher (modes, MAC, registry) with Blowfish, the DES family, Rijndael,
//                   Square and Twofish
//   random          TRandom, TRandom_LFSR and the process-wide generator RND()
//   string formats  raw bytes to printable text and back, their registry, and text layout
//
// Headers that are internal to the library (bit routines, round tables, compression
// functions, the coding loops) are not part of it. A header of a layer above that needs only
// one class may include that class's header instead, to keep what it drags in small.
#pragma once

#include "crypto/Buffers.h"
#include "crypto/CRC.h"
#include "crypto/Checksum.h"
#include "crypto/Cipher.h"
#include "crypto/CipherBlowfish.h"
#include "crypto/CipherDES.h"
#include "crypto/CipherRijndael.h"
#include "crypto/CipherSquare.h"
#include "crypto/CipherTwofish.h"
#include "crypto/CryptoErrors.h"
#include "crypto/HMAC.h"
#include "crypto/Hash.h"
#include "crypto/HashMD4.h"
#include "crypto/HashMD5.h"
#include "crypto/HashRipeMD128.h"
#include "crypto/HashRipeMD160.h"
#include "crypto/HashRipeMD256.h"
#include "crypto/HashRipeMD320.h"
#include "crypto/HashSHA.h"
#include "crypto/HashSHA1.h"
#include "crypto/HashSquare.h"
#include "crypto/Progress.h"
#include "crypto/Protection.h"
#include "crypto/Random.h"
#include "crypto/StringFormats.h"
#include "crypto/TextBlocks.h"
