// TOBLOB: Base64 by the RFC 4648 test vectors, hexadecimal in upper, lower and mixed case, the
// bytes themselves (zero bytes included), and text that does not decode.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ExprTestSupport.h"
#include "tests/support/EngineErrors.h"

using namespace expr_test;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> BytesOf(const TVLMVariant& v) {
  const auto* p = static_cast<const uint8_t*>(v.Data);
  return std::vector<uint8_t>(p, p + v.DataSize);
}

struct TCase {
  std::string Text;
  TVLMBLOBValueFormat Format;
  std::vector<uint8_t> Expected;
};

TEST(ExprBLOB, DecodesTheText) {
  const std::vector<TCase> cases = {
      // RFC 4648, section 10: BASE64 and BASE16 test vectors.
      {"Zg==", bvfMIME64, Bytes("f")},
      {"Zm8=", bvfMIME64, Bytes("fo")},
      {"Zm9v", bvfMIME64, Bytes("foo")},
      {"Zm9vYg==", bvfMIME64, Bytes("foob")},
      {"Zm9vYmE=", bvfMIME64, Bytes("fooba")},
      {"Zm9vYmFy", bvfMIME64, Bytes("foobar")},
      {"66", bvfHEX, Bytes("f")},
      {"666F", bvfHEX, Bytes("fo")},
      {"666F6F", bvfHEX, Bytes("foo")},
      {"666F6F62", bvfHEX, Bytes("foob")},
      {"666F6F6261", bvfHEX, Bytes("fooba")},
      {"666F6F626172", bvfHEX, Bytes("foobar")},
      {"666f6f626172", bvfHEX, Bytes("foobar")},
      // "414243" is the bytes of "ABC" (upper case letters are 0x41..).
      {"414243", bvfHEX, {0x41, 0x42, 0x43}},
      {"QUJD", bvfMIME64, {0x41, 0x42, 0x43}},
      {"4a4B", bvfHEX, {0x4A, 0x4B}},
      {"00FF00", bvfHEX, {0x00, 0xFF, 0x00}},
      {"AP8A", bvfMIME64, {0x00, 0xFF, 0x00}},
      // The text formats skip separators and line breaks between symbols, and decode what
      // whole symbols there are.
      {"41 42", bvfHEX, {0x41, 0x42}},
      {"Zm9v\r\nYmFy", bvfMIME64, Bytes("foobar")},
      {"41424", bvfHEX, {0x41, 0x42}},
      {"Zg=", bvfMIME64, Bytes("f")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TVLMExprNodeBLOBFunction node(doTOBLOB, c.Text, c.Format);
    const TVLMVariant& value = node.GetDataValue();
    ASSERT_FALSE(value.GetIsNull());
    EXPECT_EQ(value.DataType, bftBlob);
    EXPECT_EQ(BytesOf(value), c.Expected);
    EXPECT_TRUE(value.CheckInvariants());
    EXPECT_EQ(node.GetDataType(), aftBlob);
    EXPECT_EQ(node.GetDataSize(), 0);
    EXPECT_FALSE(node.CaseInsensitive());
    EXPECT_FALSE(node.PartialCompare());
  }
}

TEST(ExprBLOB, TextThatDoesNotDecode) {
  struct TBad {
    std::string Text;
    TVLMBLOBValueFormat Format;
  };
  const std::vector<TBad> cases = {
      {"xyz1", bvfHEX},
      {"", bvfHEX},
      {"Zm9v!", bvfMIME64},
      {"", bvfMIME64},
  };
  for (const TBad& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::string message =
        test_support::MessageOf([&] { TVLMExprNodeBLOBFunction node(doTOBLOB, c.Text, c.Format); });
    EXPECT_EQ(message, "Error - cannot convert BLOB value \"" + c.Text + "\", format = " +
                           std::to_string(static_cast<int>(c.Format)) + " - Native error: 11344");
  }
}

}  // namespace
