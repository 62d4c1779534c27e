// EVLMException: message composition of both constructors and the format fallback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDamage.h"
#include "engine/foundation/VLMException.h"

// The plain constructor appends " - Native error: " and the code padded with zeros to five digits.
// The minus sign comes before the padding (-00005), and codes wider than five digits print in
// full.
TEST(VLMException, PlainConstructorWritesZeroPaddedCode) {
  struct Case {
    int32_t Code;
    const char* Text;
    const char* Expected;
  };
  const Case cases[] = {
      {30005, "Invalid pointer", "Invalid pointer - Native error: 30005"},
      {7, "Invalid pointer", "Invalid pointer - Native error: 00007"},
      {123, "x", "x - Native error: 00123"},
      {-5, "x", "x - Native error: -00005"},
      {123456, "x", "x - Native error: 123456"},
      {0, "", " - Native error: 00000"},
      // The plain constructor never formats: placeholders stay as they are.
      {30050, "Field '%s' not found", "Field '%s' not found - Native error: 30050"},
  };
  for (const Case& c : cases) {
    const EVLMException e(c.Code, c.Text);
    EXPECT_EQ(e.Message(), c.Expected) << c.Code;
    EXPECT_STREQ(e.what(), c.Expected);
    EXPECT_EQ(e.NativeError, c.Code);
    // The std::string overload must give the same text as the C-string one.
    const EVLMException fromString(c.Code, std::string(c.Text));
    EXPECT_EQ(fromString.Message(), c.Expected);
  }
}

TEST(VLMException, FormattingConstructorWritesBlankPaddedCode) {
  // The formatting constructor pads the code with blanks to five places instead of zeros. %f
  // writes two decimals, so 0.5 becomes 0.50.
  EXPECT_EQ(EVLMException(30050, "Field '%s' not found", "ID").Message(),
            "Field 'ID' not found - Native error: 30050");
  EXPECT_EQ(EVLMException(123, "n=%d", 4).Message(), "n=4 - Native error:   123");
  EXPECT_EQ(EVLMException(-5, "n=%d", 4).Message(), "n=4 - Native error:    -5");
  EXPECT_EQ(EVLMException(7, "%s/%d/%f", std::string("a"), int64_t{-2}, 0.5).Message(),
            "a/-2/0.50 - Native error:     7");
  // An explicit empty argument list still formats ("%%" becomes "%").
  EXPECT_EQ(EVLMException(42, "100%%", std::span<const FormatArg>()).Message(), "100% - Native error:    42");
}

TEST(VLMException, ArgumentsThatDoNotFitGiveTheFormatAndTheFallback) {
  struct Case {
    const char* Format;
    std::vector<FormatArg> Args;
  };
  // In every case of mismatch the message is the format string unchanged plus " Arguments are
  // invalid!" and the usual tail, and the code is kept.
  const std::vector<Case> cases = {
      {"Field '%s' not found", {FormatArg(5)}},              // integer where "%s" stands
      {"Count = %d", {FormatArg("five")}},                    // text where "%d" stands
      {"Between %d and %d", {FormatArg(1)}},                  // an argument missing
      {"Nothing given for %s", {}},                           // no arguments at all
      {"Float %f", {FormatArg(3)}},                           // integer where "%f" stands
      {"Bad specifier % b here", {FormatArg(1)}},             // invalid placeholder
  };
  for (const Case& c : cases) {
    const EVLMException e(30050, c.Format, c.Args);
    EXPECT_EQ(e.Message(), std::string(c.Format) + " Arguments are invalid! - Native error: 30050") << c.Format;
    EXPECT_EQ(e.NativeError, 30050);
  }
}

TEST(VLMException, WrappedMessageKeepsBothTails) {
  const EVLMException inner(30002, "Out of memory");
  // The inner message already carries its own tail and is formatted in as plain text, so the
  // result has two tails, while NativeError is the outer code.
  const EVLMException outer(30014, "Memory error: %s", inner.Message());
  EXPECT_EQ(outer.Message(), "Memory error: Out of memory - Native error: 30002 - Native error: 30014");
  EXPECT_EQ(outer.NativeError, 30014);
}

TEST(VLMException, IsCaughtAsTheClassLibraryException) {
  try {
    // A handler for the class library's Exception catches it, and dynamic_cast recovers the engine
    // type with its code.
    throw EVLMException(30001, "Invalid pointer");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid pointer - Native error: 30001");
    const auto* engine = dynamic_cast<const EVLMException*>(&e);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->NativeError, 30001);
  }
}

TEST(VLMDamage, NamesWhatValueAndPlace) {
  try {
    // The damage message names what was read, its value, and the place as page and offset.
    // VLMCheckStored returns a value inside the range 0 to 5, both ends included, and throws just
    // outside it.
    VLMRaiseDamaged(40002, "table list size", 545, TVLMStoredPlace{7, 4});
    FAIL() << "no exception";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 40002);
    EXPECT_EQ(e.Message(),
              "Damaged data: table list size = 545 is out of range (page 7, offset 4) - Native "
              "error: 40002");
  }
  EXPECT_EQ(VLMCheckStored(5, 0, 5, 1, "x", {}), 5);
  EXPECT_THROW(VLMCheckStored(-1, 0, 5, 1, "x", {}), EVLMException);
  EXPECT_THROW(VLMCheckStored(6, 0, 5, 1, "x", {}), EVLMException);
}
