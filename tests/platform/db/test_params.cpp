// Parameters: typed values with a null state, the As... accessors, and the list that a query
// fills from the names its SQL text's parameter scan found.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/SysUtils.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/db/Params.h"
#include "tests/support/ArrayDataSet.h"

namespace {

// A fresh parameter of unknown type is null and unbound. Every accessor reads a zero, false or
// empty value instead of raising.
TEST(Param, ANewParameterIsNullUnboundAndGivesZeroValues) {
  TParam p(ftUnknown, "p");
  EXPECT_TRUE(p.IsNull());
  EXPECT_TRUE(p.Value().IsNull());
  EXPECT_FALSE(p.Bound());
  EXPECT_EQ(p.DataType(), ftUnknown);
  EXPECT_EQ(p.AsString(), "");
  EXPECT_EQ(p.AsInteger(), 0);
  EXPECT_EQ(p.AsLargeInt(), 0);
  EXPECT_EQ(p.AsFloat(), 0.0);
  EXPECT_EQ(p.AsCurrency().Raw(), 0);
  EXPECT_FALSE(p.AsBoolean());
  EXPECT_EQ(p.AsDateTime(), 0.0);
  EXPECT_EQ(p.AsBlob(), "");
}

// Each setter: the data type it gives, the Variant type it stores, and what reads back.
TEST(Param, SettersTypeTheValueAndBindIt) {
  struct Row {
    const char* Name;
    std::function<void(TParam&)> Set;
    TFieldType DataType;
    TVarType VarType;
    std::string AsString;
  };
  // Some results stand out. SetAsTime(0.5) reads back with the zero date 12/30/1899. SetAsBlob
  // stores a string Variant, not a byte array. An empty string counts as a value, not as null.
  const Row rows[] = {
      {"string", [](TParam& p) { p.SetAsString("Carrot"); }, ftString, varString, "Carrot"},
      {"integer", [](TParam& p) { p.SetAsInteger(-42); }, ftInteger, varInteger, "-42"},
      {"smallint", [](TParam& p) { p.SetAsSmallInt(12); }, ftSmallint, varSmallint, "12"},
      {"word", [](TParam& p) { p.SetAsWord(65535); }, ftWord, varWord, "65535"},
      {"largeint", [](TParam& p) { p.SetAsLargeInt(int64_t{1} << 40); }, ftLargeint, varInt64, "1099511627776"},
      {"float", [](TParam& p) { p.SetAsFloat(2.5); }, ftFloat, varDouble, "2.5"},
      {"currency", [](TParam& p) { p.SetAsCurrency(Currency::FromRaw(12345)); }, ftCurrency, varCurrency, "1.2345"},
      {"boolean", [](TParam& p) { p.SetAsBoolean(true); }, ftBoolean, varBoolean, "True"},
      {"date", [](TParam& p) { p.SetAsDate(39512.0); }, ftDate, varDate, "3/5/2008"},
      {"time", [](TParam& p) { p.SetAsTime(0.5); }, ftTime, varDate, "12/30/1899 12:00:00 PM"},
      {"date-time", [](TParam& p) { p.SetAsDateTime(39512.75); }, ftDateTime, varDate, "3/5/2008 6:00:00 PM"},
      {"memo", [](TParam& p) { p.SetAsMemo("line 1\r\nline 2"); }, ftMemo, varString, "line 1\r\nline 2"},
      {"blob", [](TParam& p) { p.SetAsBlob(std::string("\0\xFF\x01", 3)); }, ftBlob, varString, std::string("\0\xFF\x01", 3)},
      {"empty string is a value", [](TParam& p) { p.SetAsString(""); }, ftString, varString, ""},
  };
  // Every row uses a fresh parameter, so no type or Bound flag carries over from the row before.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TParam p(ftUnknown, "p");
    row.Set(p);
    EXPECT_EQ(p.DataType(), row.DataType);
    EXPECT_EQ(p.Value().VarType(), row.VarType);
    EXPECT_TRUE(p.Bound());
    EXPECT_FALSE(p.IsNull());
    EXPECT_EQ(p.AsString(), row.AsString);
    // Clear: null again, type and Bound kept.
    p.Clear();
    // Clear nulls only the value and keeps the DataType and Bound set by the setter.
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(p.DataType(), row.DataType);
    EXPECT_TRUE(p.Bound());
    EXPECT_EQ(p.AsString(), "");
  }
}

// An untyped parameter takes its type from the Variant. 8- and 16-bit signed values and unsigned
// bytes become Smallint, uint16 becomes Word, and uint32 becomes Largeint. Byte arrays become
// Blob, while other arrays, null and empty stay Unknown. A typed parameter keeps its type.
TEST(Param, AValueTypesAnUntypedParameterAndKeepsATypedOnesType) {
  struct Row {
    Variant Value;
    TFieldType DataType;
  };
  const Row rows[] = {
      {Variant(int16_t{1}), ftSmallint},  {Variant(int8_t{1}), ftSmallint},   {Variant(uint8_t{1}), ftSmallint},
      {Variant(uint16_t{1}), ftWord},     {Variant(1), ftInteger},            {Variant(uint32_t{1}), ftLargeint},
      {Variant(int64_t{1}), ftLargeint},  {Variant(uint64_t{1}), ftLargeint}, {Variant(1.5f), ftFloat},
      {Variant(1.5), ftFloat},            {Variant(Currency::FromRaw(1)), ftCurrency},
      {Variant::FromDate(1.0), ftDateTime}, {Variant(true), ftBoolean},       {Variant("a"), ftString},
      {Variant(u"a"), ftWideString},      {VarArrayFromBytes("ab", 2), ftBlob}, {VarArrayOf({1, 2}), ftUnknown},
      {Variant::Null(), ftUnknown},       {Variant(), ftUnknown},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Value.VarType());
    TParam untyped(ftUnknown, "u");
    untyped.SetValue(row.Value);
    EXPECT_EQ(untyped.DataType(), row.DataType);
    EXPECT_TRUE(untyped.Bound());
    // Both a null and an empty Variant leave the parameter null, yet SetValue still marks it
    // bound.
    EXPECT_EQ(untyped.IsNull(), row.Value.IsNull() || row.Value.IsEmpty());
    TParam typed(ftString, "t");
    typed.SetValue(row.Value);
    EXPECT_EQ(typed.DataType(), ftString);  // kept: SetValue does not retype
  }
  // An empty Variant is stored as null; a byte array reads back as its bytes.
  TParam p(ftUnknown, "p");
  p.SetValue(Variant());
  // An empty Variant is stored as null, not kept as empty.
  EXPECT_EQ(p.Value().VarType(), varNull);
  p.SetValue(VarArrayFromBytes("\x00\x7F", 2));
  EXPECT_EQ(p.AsBlob(), std::string("\x00\x7F", 2));
  // SetDataType relabels only.
  p.SetAsInteger(7);
  p.SetDataType(ftFloat);
  // The integer 7 stays an integer Variant under the new label. AsFloat converts it on read.
  EXPECT_EQ(p.Value().VarType(), varInteger);
  EXPECT_EQ(p.AsFloat(), 7.0);
}

// Text that is not a number raises the Variant cast error. 70000 overflows a smallint but fits a
// largeint. Numeric text such as "123" converts.
TEST(Param, ConversionsThatDoNotExistRaiseTheVariantsErrors) {
  TParam p(ftUnknown, "p");
  p.SetAsString("not a number");
  EXPECT_THROW(p.AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(p.AsFloat(), EVariantTypeCastError);
  p.SetAsInteger(70000);
  EXPECT_THROW(p.AsSmallInt(), EVariantError);
  EXPECT_EQ(p.AsLargeInt(), 70000);
  p.SetAsString("123");
  EXPECT_EQ(p.AsInteger(), 123);
}

// AssignValue takes type, value and Bound but keeps the target's own name, so only the name's case
// differs. Assign takes the name as well, which makes the two parameters equal.
TEST(Param, AssignCopiesEverythingAndAssignValueKeepsTheName) {
  TParam source(ftUnknown, "Plant_ID");
  source.SetAsLargeInt(9);
  TParam target(ftString, "plant_id");
  target.AssignValue(source);
  EXPECT_EQ(target.Name(), "plant_id");
  EXPECT_EQ(target.DataType(), ftLargeint);
  EXPECT_EQ(target.AsLargeInt(), 9);
  EXPECT_TRUE(target.Bound());
  TParam copy;
  copy.Assign(source);
  EXPECT_EQ(copy.Name(), "Plant_ID");
  EXPECT_TRUE(copy.IsEqual(source));
}

TEST(Param, IsEqualComparesNameTypeBoundNullAndValue) {
  // Each parameter starts as "p" holding integer 5. A null change leaves it as it is.
  auto make = [](std::function<void(TParam&)> change) {
    auto p = std::make_unique<TParam>(ftUnknown, "p");
    p->SetAsInteger(5);
    if (change) change(*p);
    return p;
  };
  const auto base = make(nullptr);
  struct Row {
    const char* Name;
    std::function<void(TParam&)> Change;
    bool Equal;
  };
  // The name compares case-sensitively ("P" ≠ "p"). The Variant type counts too: an int64 5, or
  // the text "5", differs from an integer 5.
  const Row rows[] = {
      {"same", [](TParam&) {}, true},
      {"same value again", [](TParam& p) { p.SetAsInteger(5); }, true},
      {"name in another case", [](TParam& p) { p.SetName("P"); }, false},
      {"data type", [](TParam& p) { p.SetDataType(ftSmallint); }, false},
      {"bound", [](TParam& p) { p.SetBound(false); }, false},
      {"null", [](TParam& p) { p.Clear(); }, false},
      {"value", [](TParam& p) { p.SetAsInteger(6); }, false},
      {"variant type", [](TParam& p) { p.SetValue(Variant(int64_t{5})); }, false},
      {"text of the same number", [](TParam& p) { p.SetValue(Variant("5")); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const auto other = make(row.Change);
    // Checking both directions shows that IsEqual gives the same answer either way round.
    EXPECT_EQ(base->IsEqual(*other), row.Equal);
    EXPECT_EQ(other->IsEqual(*base), row.Equal);
  }
  // Arrays compare element by element.
  TParam a(ftUnknown, "a"), b(ftUnknown, "a");
  a.SetValue(VarArrayFromBytes("xy", 2));
  b.SetValue(VarArrayFromBytes("xy", 2));
  EXPECT_TRUE(a.IsEqual(b));
  b.SetValue(VarArrayFromBytes("xz", 2));
  EXPECT_FALSE(a.IsEqual(b));
  a.SetValue(VarArrayOf({1, "t"}));
  b.SetValue(VarArrayOf({1, "t"}));
  EXPECT_TRUE(a.IsEqual(b));
  b.SetValue(VarArrayOf({1, "u"}));
  EXPECT_FALSE(a.IsEqual(b));
}

// The names come from the engine lexer's parameter scan, in order of appearance, possibly
// repeated and in several cases; the list takes each once.
TEST(Params, TakeEachScannedNameOnceInOrderOfAppearance) {
  // Names repeat across case. The first spelling stays and later ones are dropped, giving
  // plant_id, week and month.
  TParams params;
  params.AddParamNames({"plant_id", "week", "PLANT_ID", "month", "Week"});
  ASSERT_EQ(params.Count(), 3);
  EXPECT_EQ(params[0]->Name(), "plant_id");
  EXPECT_EQ(params[1]->Name(), "week");
  EXPECT_EQ(params[2]->Name(), "month");
  for (int32_t i = 0; i < params.Count(); ++i) {
    EXPECT_TRUE(params[i]->IsNull());
    EXPECT_FALSE(params[i]->Bound());
    EXPECT_EQ(params[i]->DataType(), ftUnknown);
  }
  // More names later: only the new ones are added, the values stay.
  params[0]->SetAsInteger(3);
  // Only variety_id is new. Plant_Id matches plant_id, whose value 3 stays.
  params.AddParamNames({"Plant_Id", "variety_id"});
  ASSERT_EQ(params.Count(), 4);
  EXPECT_EQ(params[0]->AsInteger(), 3);
  EXPECT_EQ(params[3]->Name(), "variety_id");
  params.AddParamNames({});
  EXPECT_EQ(params.Count(), 4);

  // FindParam ignores case and returns null for an unknown name. ParamByName also ignores case,
  // but raises instead.
  EXPECT_EQ(params.FindParam("MONTH"), params[2]);
  EXPECT_EQ(params.ParamByName("Variety_ID"), params[3]);
  EXPECT_EQ(params.FindParam("missing"), nullptr);
  // Positions run 0..3, so both 4 and -1 raise.
  EXPECT_THROW(params.Items(4), EListError);
  EXPECT_THROW(params.Items(-1), EListError);
  params.Clear();
  EXPECT_EQ(params.Count(), 0);
}

TEST(Params, ParamByNameRaisesTheModelsErrorWithTheOwner) {
  TComponent query(nullptr);
  query.SetName("Query1");
  // The component passed here becomes the owner that the not-found error names.
  TParams params(&query);
  params.CreateParam(ftInteger, "a");
  try {
    params.ParamByName("b");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Parameter 'b' not found");
    EXPECT_EQ(e.Component(), &query);
  }
}

// What the query does when its text changes: a new list from the scanned names takes over the
// values of the old one by name, then replaces it.
TEST(Params, AssignValuesCarriesValuesByNameAndAssignCopiesTheWholeList) {
  TParams old;
  old.AddParamNames({"a", "b", "c"});
  old.ParamByName("a")->SetAsString("kept");
  old.ParamByName("c")->SetAsFloat(1.5);
  // c is given a value but marked unbound, to show that AssignValues carries the Bound flag too.
  old.ParamByName("c")->SetBound(false);

  TParams scanned;
  scanned.AddParamNames({"C", "new", "A"});
  // Values are matched by name, ignoring case. Each match takes value, type and Bound while
  // keeping its own spelling. "new" has no match and stays null.
  scanned.AssignValues(old);
  ASSERT_EQ(scanned.Count(), 3);
  EXPECT_EQ(scanned[0]->Name(), "C");  // names stay
  EXPECT_EQ(scanned[0]->AsFloat(), 1.5);
  EXPECT_FALSE(scanned[0]->Bound());
  EXPECT_EQ(scanned[0]->DataType(), ftFloat);
  EXPECT_TRUE(scanned[1]->IsNull());
  EXPECT_EQ(scanned[2]->AsString(), "kept");

  old.Clear();
  // Assign builds copies the list owns, so later changes to scanned do not reach old.
  old.Assign(scanned);
  EXPECT_TRUE(old.IsEqual(scanned));
  scanned[0]->SetAsFloat(2.5);  // the copies are the list's own
  EXPECT_EQ(old[0]->AsFloat(), 1.5);
  EXPECT_FALSE(old.IsEqual(scanned));
  // Assigning a list to itself keeps its three parameters.
  old.Assign(old);
  EXPECT_EQ(old.Count(), 3);

  TParams shorter;
  shorter.AddParamNames({"C", "new"});
  // Lists of different length are unequal, and two empty lists are equal.
  EXPECT_FALSE(shorter.IsEqual(old));
  TParams none, alsoNone;
  EXPECT_TRUE(none.IsEqual(alsoNone));
}

// A detail query's parameter takes its master's field: name, type and value, null included.
TEST(Param, AssignFieldTakesNameTypeAndValueOfAField) {
  test_support::TArrayDataSet master(nullptr, {{"plant_id", ftInteger}, {"sown", ftDate}});
  master.Rows.push_back({Variant(12), Variant::Null()});
  master.Open();
  TParam p(ftString, "PLANT_ID");
  // The parameter takes the field's name, "plant_id", in place of its own "PLANT_ID", along with
  // the field's type and value.
  p.AssignField(*master.FieldByName("plant_id"));
  EXPECT_EQ(p.Name(), "plant_id");
  EXPECT_EQ(p.DataType(), ftInteger);
  EXPECT_EQ(p.AsInteger(), 12);
  EXPECT_TRUE(p.Bound());
  // The null date gives a null parameter that still takes ftDate.
  p.AssignField(*master.FieldByName("sown"));
  EXPECT_EQ(p.DataType(), ftDate);
  EXPECT_TRUE(p.IsNull());
  master.Close();
  TIntegerField loose("loose");
  // The loose field has no dataset, so AssignField raises. The parameter keeps the name "sown"
  // from the previous call.
  EXPECT_THROW(p.AssignField(loose), EDatabaseError);
  EXPECT_EQ(p.Name(), "sown");  // unchanged after the error
}

}  // namespace
