/*
 * Tests the SQL parameter list and its parameters: whole-name lookup that ignores case, Assign
 * making owned deep copies, the lexer resolving :name references into tokens that hold their own
 * copies, the stream form (a count, then for each parameter a name length, the name and the
 * value), and the error code raised for each short or damaged field. The SqlParams fixture builds
 * a three-entry list in SetUp, and each test starts from it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ContainersTestSupport.h"
#include "StreamsTestSupport.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMLexer.h"
#include "engine/foundation/VLMLexerParams.h"
#include "engine/foundation/VLMStreams.h"

using containers_test::RaisedCode;
using streams_test::Fill;
using streams_test::LimitedStream;
using streams_test::ReadAll;

namespace {

// A list with p1 = 7, "p 1" = 'x' and a null parameter "Empty".
class SqlParams : public ::testing::Test {
 protected:
  // Index 0 is "p1" with 7, index 1 is "p 1" with "x", and index 2 is "Empty" with no value, so it
  // is null. The tests rely on these indices.
  void SetUp() override {
    TVLMSQLParam* p = params.AddCreated();
    p->Name = "p1";
    p->SetDataAsSignedInt32(7);
    p = params.AddCreated();
    p->Name = "p 1";
    p->SetDataAsString("x");
    params.AddCreated()->Name = "Empty";
  }
  TVLMSQLParams params;
};

// Gives the four bytes of v in the machine's byte order, used as the expected 32-bit count and
// length fields, for example Le32(3) for a count of three.
std::vector<uint8_t> Le32(int32_t v) {
  std::vector<uint8_t> b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

// Joins the parts in order to build an expected stream image.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST_F(SqlParams, FindsParametersByNameIgnoringCase) {
  EXPECT_EQ(params.GetCount(), 3);
  EXPECT_EQ(params.GetParamByName("P1"), params.GetValue(0));
  EXPECT_EQ(params.GetParamByName("P 1"), params.GetValue(1));
  EXPECT_EQ(params.GetParamByName("empty"), params.GetValue(2));
  // "p" is a prefix of "p1" but finds nothing, because only whole names match. An empty name finds
  // nothing either.
  EXPECT_EQ(params.GetParamByName("p"), nullptr);
  EXPECT_EQ(params.GetParamByName(""), nullptr);
  // Windows-1252 letters are folded too; the first of two equal names wins.
  params.AddCreated()->Name =
      "Gr\xF6\xDF"
      "e";
  // This name equals the one added just before it once case is folded, and the lookup below
  // returns index 3, the earlier one.
  params.AddCreated()->Name =
      "GR\xD6\xDF"
      "E";
  EXPECT_EQ(params.GetParamByName("gR\xD6\xDF"
                                  "e"),
            params.GetValue(3));
}

TEST_F(SqlParams, ListHoldsOwnedCopies) {
  TVLMSQLParams copy;
  copy.AddCreated()->Name = "old";
  // Assign replaces the target's contents, so "old" is gone and the count is 3, not 4.
  copy.Assign(params);
  ASSERT_EQ(copy.GetCount(), 3);
  EXPECT_EQ(copy.GetValue(0)->Name, "p1");
  EXPECT_EQ(copy.GetValue(0)->GetDataAsSignedInt32(), 7);
  EXPECT_EQ(copy.GetValue(1)->GetDataAsString(), "x");
  EXPECT_TRUE(copy.GetValue(2)->GetIsNull());
  params.GetValue(0)->SetDataAsSignedInt32(8);
  params.Clear();
  // The source was changed and then cleared, yet the copy still reads 7, so Assign made its own
  // copies.
  EXPECT_EQ(copy.GetValue(0)->GetDataAsSignedInt32(), 7);  // not shared with the source
  EXPECT_FALSE(copy.GetValue(0)->BorrowedData);
  // Assigning a list to itself keeps all three entries.
  copy.Assign(copy);
  EXPECT_EQ(copy.GetCount(), 3);

  auto replacement = std::make_unique<TVLMSQLParam>();
  replacement->Name = "new";
  // SetValue takes ownership of the replacement and puts it in place of entry 1.
  copy.SetValue(1, std::move(replacement));
  EXPECT_EQ(copy.GetValue(1)->Name, "new");
  // A null value raises EInvalidPointer. Any index outside 0 to count - 1 raises EListError, for
  // both reading and setting.
  EXPECT_THROW(copy.SetValue(1, nullptr), EInvalidPointer);
  EXPECT_THROW(copy.GetValue(3), EListError);
  EXPECT_THROW(copy.GetValue(-1), EListError);
  EXPECT_THROW(copy.SetValue(3, std::make_unique<TVLMSQLParam>()), EListError);
}

TEST_F(SqlParams, ParamAssignCopiesTheNameOnlyFromAParameter) {
  TVLMSQLParam target;
  target.Name = "keep";
  TVLMVariant plain;
  plain.SetDataAsString("v");
  // From a plain variant only the value is copied, so the target keeps its name. Copying from a
  // parameter, as below, takes the name too.
  target.Assign(plain, true);
  EXPECT_EQ(target.Name, "keep");
  EXPECT_EQ(target.GetDataAsString(), "v");
  target.Assign(*params.GetValue(0), true);
  EXPECT_EQ(target.Name, "p1");
  EXPECT_EQ(target.GetDataAsSignedInt32(), 7);
}

// The lexer copies each referenced value into its token; the copy outlives changes to the list.
TEST_F(SqlParams, LexerResolvesParameterReferences) {
  // There are four reference forms: bare, double-quoted, bracketed and single-quoted. The tokens
  // are a, =, :p1, AND, b, =, :"P 1", OR, :[p 1], ':P1' and :empty, 11 in all.
  TVLMLexer lexer("a = :p1 AND b = :\"P 1\" OR :[p 1] ':P1' :empty", &params);
  ASSERT_TRUE(lexer.GetNextCommand());
  const std::vector<TToken> tokens = lexer.Tokens();
  ASSERT_EQ(tokens.size(), 11u);
  const size_t paramAt[] = {2, 6, 8, 9, 10};
  const char* names[] = {"p1", "P 1", "p 1", "P1", "empty"};
  for (size_t i = 0; i < 5; ++i) {
    const TToken& t = tokens[paramAt[i]];
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(t.TokenType, tktParameter);
    // Text keeps the name as written, without the colon or quotes, while the lookup ignores case.
    EXPECT_EQ(t.Text, names[i]);
    ASSERT_NE(t.ParamValue, nullptr);
  }
  EXPECT_EQ(tokens[2].Line, 1);
  // The colon of :p1 is the fifth character of "a = :p1", so columns count from 1 and the token
  // starts at the colon.
  EXPECT_EQ(tokens[2].Column, 5);
  EXPECT_EQ(tokens[2].ParamValue->GetDataAsSignedInt32(), 7);
  EXPECT_EQ(tokens[6].ParamValue->GetDataAsString(), "x");
  EXPECT_TRUE(tokens[10].ParamValue->GetIsNull());
  // The token holds a distinct object, not the list's entry.
  EXPECT_NE(tokens[2].ParamValue.get(), static_cast<TVLMVariant*>(params.GetValue(0)));

  params.GetValue(0)->SetDataAsSignedInt32(99);
  params.Clear();
  EXPECT_EQ(tokens[2].ParamValue->GetDataAsSignedInt32(), 7);

  // Freeing the command drops the lexer's references; a copied token keeps its value.
  const std::shared_ptr<TVLMVariant> held = tokens[2].ParamValue;
  // Freeing the command clears the lexer's own tokens, but the shared_ptr copied above still keeps
  // its value alive.
  lexer.FreeCurrentCommand();
  EXPECT_EQ(lexer.Tokens()[2].ParamValue, nullptr);
  EXPECT_EQ(held->GetDataAsSignedInt32(), 7);
}

TEST_F(SqlParams, MissingParameterRaises30358) {
  // 30358 is raised for an unknown name, for a lexer with no list, and for a colon with no name
  // after it.
  EXPECT_EQ(RaisedCode([&] { TVLMLexer("x = :p2", &params).GetNextCommand(); }), 30358);
  EXPECT_EQ(RaisedCode([] { TVLMLexer("x = :p1", nullptr).GetNextCommand(); }), 30358);
  EXPECT_EQ(RaisedCode([&] { TVLMLexer("x = :", &params).GetNextCommand(); }), 30358);
  try {
    TVLMLexer(":\"no such\"", &params).GetNextCommand();
    FAIL();
  } catch (const EVLMException& e) {
    // The message quotes the name as written, without the quotes around it.
    EXPECT_EQ(e.Message(), "Value for parameter 'no such' not found - Native error: 30358");
  }
}

TEST_F(SqlParams, ParameterStreamFormIsNameLengthNameValue) {
  TVLMSQLParam& p1 = *params.GetValue(0);
  TVLMMemoryStream expectedValue;
  // The qualified call writes only the variant part, giving the expected value bytes.
  p1.TVLMVariant::SaveToStream(expectedValue);

  TVLMMemoryStream s;
  p1.SaveToStream(s);
  EXPECT_EQ(ReadAll(s), Cat({Le32(2), {'p', '1'}, ReadAll(expectedValue)}));

  TVLMSQLParam unnamed;
  unnamed.SetDataAsSignedInt32(3);
  TVLMMemoryStream s2;
  unnamed.SaveToStream(s2);
  // The 14 bytes are the 4-byte name length of 0 and the 10 value bytes.
  EXPECT_EQ(ReadAll(s2).size(), 4u + 1 + 1 + 4 + 4);  // no name bytes
  s2.SetPosition(0);
  TVLMSQLParam back;
  back.Name = "stale";
  back.LoadFromStream(s2);
  // Loading overwrites the old name with the stream's empty one.
  EXPECT_EQ(back.Name, "");
  EXPECT_EQ(back.GetDataAsSignedInt32(), 3);
}

TEST_F(SqlParams, ListStreamRoundTrips) {
  TVLMMemoryStream s;
  params.SaveToStream(s);
  const std::vector<uint8_t> saved = ReadAll(s);
  EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.begin() + 4), Le32(3));
  s.SetPosition(0);
  TVLMSQLParams loaded;
  // Loading clears the entries already there, so the count is 3, not 4.
  loaded.AddCreated()->Name = "cleared first";
  loaded.LoadFromStream(s);
  ASSERT_EQ(loaded.GetCount(), 3);
  EXPECT_EQ(loaded.GetValue(0)->Name, "p1");
  EXPECT_EQ(loaded.GetValue(0)->GetDataAsSignedInt32(), 7);
  EXPECT_EQ(loaded.GetValue(1)->Name, "p 1");
  EXPECT_EQ(loaded.GetValue(1)->GetDataAsString(), "x");
  EXPECT_EQ(loaded.GetValue(2)->Name, "Empty");
  EXPECT_TRUE(loaded.GetValue(2)->GetIsNull());
  // The load consumes the whole stream.
  EXPECT_EQ(s.GetPosition(), s.GetSize());

  TVLMSQLParams empty;
  TVLMMemoryStream e;
  empty.SaveToStream(e);
  EXPECT_EQ(ReadAll(e), Le32(0));
}

// Every short or damaged stream raises the code of the field that could not be moved.
TEST_F(SqlParams, DamagedStreamsRaiseTheirCodes) {
  // The type byte is taken from p1, so the rows below can build a valid int32 value header.
  const uint8_t int32Type = static_cast<uint8_t>(params.GetValue(0)->DataType);
  const std::vector<uint8_t> nullValue = {0, 0xFF};
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t code;
  };
  // Failed count fields give 11188, failed name length or name bytes 11191, a short value size or
  // data 10185, and an unknown type byte 10183. The "count beyond the stream" row announces 1000
  // entries but holds only one.
  const Row rows[] = {
      {"no count", {1, 0}, 11188},
      {"negative count", Le32(-1), 11188},
      {"count beyond the stream", Cat({Le32(1000), Le32(0), nullValue}), 11188},
      {"negative name length", Cat({Le32(1), Le32(-5), nullValue}), 11191},
      {"name length beyond the stream", Cat({Le32(1), Le32(0x7FFFFFFF), nullValue}), 11191},
      {"name cut short", Cat({Le32(1), Le32(3), {'a', 'b'}}), 11191},
      {"value size cut short", Cat({Le32(1), Le32(0), {int32Type, 0}, {4, 0}}), 10185},
      {"value data cut short", Cat({Le32(1), Le32(0), {int32Type, 0}, Le32(4), {1, 2}}),
       10185},  // size beyond the stream
      {"unknown value type", Cat({Le32(1), Le32(0), {0xEE, 0xFF}}), 10183},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TVLMMemoryStream s;
    Fill(s, r.bytes);
    s.SetPosition(0);
    TVLMSQLParams loaded;
    // The list has an entry before the load, so the check below shows that even a failed load
    // clears it.
    loaded.AddCreated();
    EXPECT_EQ(RaisedCode([&] { loaded.LoadFromStream(s); }), r.code);
    EXPECT_EQ(loaded.GetCount(), 0);  // a failed load leaves the list empty
  }
  TVLMMemoryStream shortName;
  Fill(shortName, {1, 0});
  shortName.SetPosition(0);
  TVLMSQLParam p;
  // A single parameter whose name length field is cut short raises 11190, not the list's 11191.
  EXPECT_EQ(RaisedCode([&] { p.LoadFromStream(shortName); }), 11190);

  // Writing: the first field that does not fit names the failure.
  const std::pair<int32_t, int32_t> limits[] = {{2, 11189}, {6, 11192}, {9, 11193}, {10, 10179}};
  for (const auto& [limit, code] : limits) {
    SCOPED_TRACE(limit);
    LimitedStream s(limit);
    EXPECT_EQ(RaisedCode([&] { params.SaveToStream(s); }), code);
  }
}
