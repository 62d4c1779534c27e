/*
 * Tests the text conversions: reserved words looked up by their enum value, and binary data turned
 * into hexadecimal or Base64 text and back. Each decoder returns a block from MemoryManager, which
 * BlockBytes reads and frees in one step. The tests expect ERangeError for empty input or a value
 * out of range, and EStringFormat for a bad character.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/CryptoErrors.h"
#include "engine/foundation/VLMConverts.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/SysUtils.h"

namespace {

// Reads as many bytes as the manager recorded for the block, not as many as the test expected, so
// a block of the wrong length shows up as a mismatch; the block is freed here and must not be used
// afterwards.
std::string BlockBytes(void* block) {
  std::string bytes(static_cast<const char*>(block), MemoryManager.GetMemoryBufferSize(block));
  MemoryManager.FreeAndNilMem(block);
  return bytes;
}

}  // namespace

TEST(ReservedWordText, GetReservedWordReadsTheTableAndRefusesRwNone) {
  EXPECT_EQ(GetReservedWord(rwABSOLUTE), "ABSOLUTE");
  EXPECT_EQ(GetReservedWord(rwEND_EXEC), "END-EXEC");
  EXPECT_EQ(GetReservedWord(rwLAST_AUTOINC), "LASTAUTOINC");
  EXPECT_EQ(GetReservedWord(rwMSECOND), "MSECOND");
  EXPECT_THROW(GetReservedWord(rwNone), ERangeError);
  EXPECT_THROW(GetReservedWord(static_cast<TReservedWord>(1000)), ERangeError);
}

TEST(BinaryText, HexadecimalBothWays) {
  const uint8_t bytes[] = {0x01, 0xAB};
  EXPECT_EQ(VLMBinaryToHEX(bytes, 2), "01AB");
  EXPECT_EQ(VLMBinaryToHEX(bytes, 0), "");
  // A null pointer yields empty text even with a positive length, while a negative length is
  // refused.
  EXPECT_EQ(VLMBinaryToHEX(nullptr, 5), "");
  EXPECT_THROW(VLMBinaryToHEX(bytes, -1), ERangeError);

  void* block = VLMHEXToBinary("01AB");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(BlockBytes(block), std::string("\x01\xAB", 2));
  EXPECT_EQ(BlockBytes(VLMHEXToBinary("00 ff")), std::string("\x00\xFF", 2));
  EXPECT_EQ(VLMHEXToBinary("$"), nullptr);  // valid text that decodes to nothing
  EXPECT_THROW(VLMHEXToBinary(""), ERangeError);
  EXPECT_THROW(VLMHEXToBinary("0G"), EStringFormat);
}

// Vectors from RFC 4648, section 10.
TEST(BinaryText, Base64BothWays) {
  EXPECT_EQ(VLMBinaryToMIME64("f", 1), "Zg==");
  EXPECT_EQ(VLMBinaryToMIME64("fo", 2), "Zm8=");
  EXPECT_EQ(VLMBinaryToMIME64("foobar", 6), "Zm9vYmFy");
  EXPECT_EQ(VLMBinaryToMIME64("foobar", 0), "");
  EXPECT_EQ(BlockBytes(VLMMIME64ToBinary("Zm9vYmFy")), "foobar");
  EXPECT_EQ(BlockBytes(VLMMIME64ToBinary("Zm8=")), "fo");
  EXPECT_THROW(VLMMIME64ToBinary(""), ERangeError);
  EXPECT_THROW(VLMMIME64ToBinary("Zm9v!"), EStringFormat);
}
