// Field types: ordinals, the SQL type-name table, the first-row conversions and the predicates.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMTypes.h"

namespace {

// The first row of SQLFieldTypes matching `pred`, by a plain scan: the model the conversions'
// lookup tables must agree with.
template <class Pred>
const TSQLFieldType* FirstRow(Pred pred) {
  // Several rows can share a type or a name, so the scan order decides which row is the model and
  // the first match wins. It returns nullptr when no row matches.
  for (const TSQLFieldType& row : SQLFieldTypes) {
    if (pred(row)) return &row;
  }
  return nullptr;
}

}  // namespace

// Ordinals travel through files and streams; these anchors catch a reordered enumeration.
TEST(FieldTypes, EnumerationOrdinals) {
  // These counts are checked when compiling, so a changed enumeration fails the build before the
  // loops run.
  static_assert(BaseFieldTypeCount == 26 && AdvancedFieldTypeCount == 36 && FieldTypeCount == 38);
  const TVLMBaseFieldType base[] = {bftUnknown,     bftChar,          bftWideChar,      bftVarchar,    bftWideVarchar,
                                    bftSignedInt8,  bftSignedInt16,   bftSignedInt32,   bftSignedInt64, bftUnsignedInt8,
                                    bftUnsignedInt16, bftUnsignedInt32, bftSingle,      bftDouble,     bftExtended,
                                    bftDate,        bftTime,          bftDateTime,      bftBlob,       bftClob,
                                    bftWideClob,    bftLogical,       bftCurrency,      bftBytes,      bftVarBytes,
                                    bftBFile};
  // Each enumerator must equal its position in the list, so an inserted or reordered value shows
  // up here.
  for (int i = 0; i < BaseFieldTypeCount; ++i) EXPECT_EQ(base[i], i);
  const TVLMAdvancedFieldType advanced[] = {
      aftUnknown,  aftChar,           aftString,          aftWideChar,        aftWideString,      aftShortint,
      aftSmallint, aftInteger,        aftLargeint,        aftByte,            aftWord,            aftCardinal,
      aftAutoInc,  aftAutoIncShortint, aftAutoIncSmallint, aftAutoIncInteger, aftAutoIncLargeint, aftAutoIncByte,
      aftAutoIncWord, aftAutoIncCardinal, aftSingle,      aftDouble,          aftExtended,        aftBoolean,
      aftCurrency, aftDate,           aftTime,            aftDateTime,        aftTimeStamp,       aftBytes,
      aftVarBytes, aftBlob,           aftGraphic,         aftMemo,            aftFormattedMemo,   aftWideMemo};
  for (int i = 0; i < AdvancedFieldTypeCount; ++i) EXPECT_EQ(advanced[i], i);
  const TFieldType library[] = {ftUnknown,   ftString,     ftSmallint,  ftInteger,   ftWord,      ftBoolean,
                                ftFloat,     ftCurrency,   ftBCD,       ftDate,      ftTime,      ftDateTime,
                                ftBytes,     ftVarBytes,   ftAutoInc,   ftBlob,      ftMemo,      ftGraphic,
                                ftFmtMemo,   ftParadoxOle, ftDBaseOle,  ftTypedBinary, ftCursor,  ftFixedChar,
                                ftWideString, ftLargeint,  ftADT,       ftArray,     ftReference, ftDataSet,
                                ftOraBlob,   ftOraClob,    ftVariant,   ftInterface, ftIDispatch, ftGuid,
                                ftTimeStamp, ftFMTBcd};
  for (int i = 0; i < FieldTypeCount; ++i) EXPECT_EQ(library[i], i);
  // All three enumerations must stay one byte wide.
  static_assert(sizeof(TVLMBaseFieldType) == 1 && sizeof(TVLMAdvancedFieldType) == 1 && sizeof(TFieldType) == 1);
}

TEST(FieldTypes, SQLFieldTypesShape) {
  // Each row must name a real type other than bftFile's storage and agree with the
  // advanced-to-storage conversion. Names must have no lower-case letters, since name lookup
  // upper-cases its input before comparing.
  ASSERT_EQ(SQLFieldTypes.size(), 58u);
  for (const TSQLFieldType& row : SQLFieldTypes) {
    EXPECT_NE(row.AdvancedFieldType, aftUnknown) << row.Name;
    EXPECT_NE(row.BaseFieldType, bftUnknown) << row.Name;
    EXPECT_NE(row.BaseFieldType, bftBFile) << row.Name;
    // Every row's storage type is the one its advanced type stores as.
    EXPECT_EQ(AdvancedFieldTypeToBaseFieldType(row.AdvancedFieldType), row.BaseFieldType) << row.Name;
    for (char c : row.Name) EXPECT_FALSE(c >= 'a' && c <= 'z') << row.Name;
  }
  EXPECT_EQ(SQLFieldTypes[0].Name, "CHAR");
  EXPECT_EQ(SQLFieldTypes[32].Name, "FLOAT");
  EXPECT_EQ(SQLFieldTypes[57].Name, "WIDECLOB");
  // Rows 49-52: one name, four class-library types.
  const TFieldType blobKinds[] = {ftBlob, ftParadoxOle, ftTypedBinary, ftDBaseOle};
  for (int i = 0; i < 4; ++i) {
    // Indices 48 to 51 are rows 49 to 52 counted from one.
    EXPECT_EQ(SQLFieldTypes[48 + i].Name, "BLOB");
    EXPECT_EQ(SQLFieldTypes[48 + i].FieldType, blobKinds[i]);
  }
}

TEST(FieldTypes, DisplayNamesCoverEveryAdvancedTypeOnce) {
  // 35 entries is the 36 advanced types less aftUnknown. The set insert fails on any repeated
  // type.
  ASSERT_EQ(VLMFieldTypes.size(), 35u);
  std::set<int> seen;
  for (const TVLMFieldTypeDesc& desc : VLMFieldTypes) EXPECT_TRUE(seen.insert(desc.AdvancedFieldType).second);
  EXPECT_EQ(seen.count(aftUnknown), 0u);
  EXPECT_EQ(VLMFieldTypes[0].Name, "Char");
  EXPECT_EQ(VLMFieldTypes[28].Name, "Memo");
  EXPECT_EQ(VLMFieldTypes[28].AdvancedFieldType, aftMemo);
  EXPECT_EQ(VLMFieldTypes[31].Name, "BLOB");
  EXPECT_EQ(VLMFieldTypes[34].Name, "VarBytes");
}

TEST(FieldTypes, StorageTypeConversionsAndNames) {
  struct Case {
    TVLMBaseFieldType Base;
    TVLMAdvancedFieldType Advanced;
    const char* Name;
  };
  // A storage type maps to the advanced type and name of its first row, so bftDouble is named
  // "FLOAT" and bftClob maps to aftMemo. bftBFile has no row and falls back to aftUnknown and
  // "Unknown".
  const Case cases[] = {
      {bftUnknown, aftUnknown, "Unknown"},           {bftChar, aftChar, "CHAR"},
      {bftWideChar, aftWideChar, "WIDECHAR"},        {bftVarchar, aftString, "STRING"},
      {bftWideVarchar, aftWideString, "WIDESTRING"}, {bftSignedInt8, aftShortint, "SIGNEDINT8"},
      {bftSignedInt16, aftSmallint, "SIGNEDINT16"},  {bftSignedInt32, aftInteger, "SIGNEDINT32"},
      {bftSignedInt64, aftLargeint, "SIGNEDINT64"},  {bftUnsignedInt8, aftByte, "UNSIGNEDINT8"},
      {bftUnsignedInt16, aftWord, "UNSIGNEDINT16"},  {bftUnsignedInt32, aftCardinal, "UNSIGNEDINT32"},
      {bftSingle, aftSingle, "SINGLE"},              {bftDouble, aftDouble, "FLOAT"},
      {bftExtended, aftExtended, "EXTENDED"},        {bftDate, aftDate, "DATE"},
      {bftTime, aftTime, "TIME"},                    {bftDateTime, aftDateTime, "DATETIME"},
      {bftBlob, aftBlob, "BLOB"},                    {bftClob, aftMemo, "MEMO"},
      {bftWideClob, aftWideMemo, "WIDEMEMO"},        {bftLogical, aftBoolean, "LOGICAL"},
      {bftCurrency, aftCurrency, "CURRENCY"},        {bftBytes, aftBytes, "BYTES"},
      {bftVarBytes, aftVarBytes, "VARBYTES"},        {bftBFile, aftUnknown, "Unknown"},
  };
  ASSERT_EQ(std::size(cases), static_cast<size_t>(BaseFieldTypeCount));
  for (const Case& c : cases) {
    EXPECT_EQ(BaseFieldTypeToAdvancedFieldType(c.Base), c.Advanced) << c.Name;
    EXPECT_EQ(BftToStr(c.Base), c.Name);
  }
}

TEST(FieldTypes, AdvancedTypeConversionsAndNames) {
  struct Case {
    TVLMAdvancedFieldType Advanced;
    TVLMBaseFieldType Base;
    TFieldType Library;
    const char* Name;
  };
  // Several advanced types share storage; the auto-increment kinds store as their integer types.
  // The library mapping is coarser still, e.g. aftByte goes to ftWord, aftCardinal to ftLargeint
  // and aftWideMemo to ftMemo.
  const Case cases[] = {
      {aftUnknown, bftUnknown, ftUnknown, "Unknown"},
      {aftChar, bftChar, ftFixedChar, "CHAR"},
      {aftString, bftVarchar, ftString, "STRING"},
      {aftWideChar, bftWideChar, ftWideString, "WIDECHAR"},
      {aftWideString, bftWideVarchar, ftWideString, "WIDESTRING"},
      {aftShortint, bftSignedInt8, ftSmallint, "SIGNEDINT8"},
      {aftSmallint, bftSignedInt16, ftSmallint, "SIGNEDINT16"},
      {aftInteger, bftSignedInt32, ftInteger, "SIGNEDINT32"},
      {aftLargeint, bftSignedInt64, ftLargeint, "SIGNEDINT64"},
      {aftByte, bftUnsignedInt8, ftWord, "UNSIGNEDINT8"},
      {aftWord, bftUnsignedInt16, ftWord, "UNSIGNEDINT16"},
      {aftCardinal, bftUnsignedInt32, ftLargeint, "UNSIGNEDINT32"},
      {aftAutoInc, bftSignedInt32, ftAutoInc, "AUTOINC"},
      {aftAutoIncShortint, bftSignedInt8, ftAutoInc, "AUTOINCSHORTINT"},
      {aftAutoIncSmallint, bftSignedInt16, ftAutoInc, "AUTOINCSMALLINT"},
      {aftAutoIncInteger, bftSignedInt32, ftAutoInc, "AUTOINCINTEGER"},
      {aftAutoIncLargeint, bftSignedInt64, ftLargeint, "AUTOINCLARGEINT"},
      {aftAutoIncByte, bftUnsignedInt8, ftAutoInc, "AUTOINCBYTE"},
      {aftAutoIncWord, bftUnsignedInt16, ftAutoInc, "AUTOINCWORD"},
      {aftAutoIncCardinal, bftUnsignedInt32, ftAutoInc, "AUTOINCCARDINAL"},
      {aftSingle, bftSingle, ftFloat, "SINGLE"},
      {aftDouble, bftDouble, ftFloat, "FLOAT"},
      {aftExtended, bftExtended, ftFloat, "EXTENDED"},
      {aftBoolean, bftLogical, ftBoolean, "LOGICAL"},
      {aftCurrency, bftCurrency, ftCurrency, "CURRENCY"},
      {aftDate, bftDate, ftDate, "DATE"},
      {aftTime, bftTime, ftTime, "TIME"},
      {aftDateTime, bftDateTime, ftDateTime, "DATETIME"},
      {aftTimeStamp, bftDateTime, ftTimeStamp, "TIMESTAMP"},
      {aftBytes, bftBytes, ftBytes, "BYTES"},
      {aftVarBytes, bftVarBytes, ftVarBytes, "VARBYTES"},
      {aftBlob, bftBlob, ftBlob, "BLOB"},
      {aftGraphic, bftBlob, ftGraphic, "GRAPHIC"},
      {aftMemo, bftClob, ftMemo, "MEMO"},
      {aftFormattedMemo, bftClob, ftFmtMemo, "FORMATTEDMEMO"},
      {aftWideMemo, bftWideClob, ftMemo, "WIDEMEMO"},
  };
  ASSERT_EQ(std::size(cases), static_cast<size_t>(AdvancedFieldTypeCount));
  for (const Case& c : cases) {
    EXPECT_EQ(AdvancedFieldTypeToBaseFieldType(c.Advanced), c.Base) << c.Name;
    EXPECT_EQ(VLMAdvFieldTypeToFieldType(c.Advanced), c.Library) << c.Name;
    EXPECT_EQ(AftToStr(c.Advanced), c.Name);
  }
  // A time stamp stores as a date-time and reads back as the date-time type.
  EXPECT_EQ(BaseFieldTypeToAdvancedFieldType(AdvancedFieldTypeToBaseFieldType(aftTimeStamp)), aftDateTime);
}

TEST(FieldTypes, ClassLibraryTypeToAdvancedType) {
  struct Case {
    TFieldType Library;
    TVLMAdvancedFieldType Advanced;  // aftUnknown: raises 30289
  };
  // ftFloat maps to aftDouble and ftWideString to aftWideChar, the first rows with those library
  // types. The three OLE and typed-binary kinds fall back to aftBlob.
  const Case cases[] = {
      {ftUnknown, aftUnknown},     {ftString, aftString},     {ftSmallint, aftSmallint},   {ftInteger, aftInteger},
      {ftWord, aftWord},           {ftBoolean, aftBoolean},   {ftFloat, aftDouble},        {ftCurrency, aftCurrency},
      {ftBCD, aftUnknown},         {ftDate, aftDate},         {ftTime, aftTime},           {ftDateTime, aftDateTime},
      {ftBytes, aftBytes},         {ftVarBytes, aftVarBytes}, {ftAutoInc, aftAutoInc},     {ftBlob, aftBlob},
      {ftMemo, aftMemo},           {ftGraphic, aftGraphic},   {ftFmtMemo, aftFormattedMemo}, {ftParadoxOle, aftBlob},
      {ftDBaseOle, aftBlob},       {ftTypedBinary, aftBlob},  {ftCursor, aftUnknown},      {ftFixedChar, aftChar},
      {ftWideString, aftWideChar}, {ftLargeint, aftLargeint}, {ftADT, aftUnknown},         {ftArray, aftUnknown},
      {ftReference, aftUnknown},   {ftDataSet, aftUnknown},   {ftOraBlob, aftUnknown},     {ftOraClob, aftUnknown},
      {ftVariant, aftUnknown},     {ftInterface, aftUnknown}, {ftIDispatch, aftUnknown},   {ftGuid, aftUnknown},
      {ftTimeStamp, aftTimeStamp}, {ftFMTBcd, aftUnknown},
  };
  ASSERT_EQ(std::size(cases), static_cast<size_t>(FieldTypeCount));
  for (const Case& c : cases) {
    if (c.Advanced != aftUnknown) {
      EXPECT_EQ(FieldTypeToVLMAdvFieldType(c.Library), c.Advanced) << int(c.Library);
      continue;
    }
    // Unmapped library types must throw code 30289 rather than return aftUnknown.
    try {
      FieldTypeToVLMAdvFieldType(c.Library);
      ADD_FAILURE() << "no error for " << int(c.Library);
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError, 30289);
      // The ordinal appears in the message as a number between quotes, e.g. "Unknown DataType:
      // '8'" for ftBCD.
      EXPECT_EQ(e.Message(), "Unknown DataType: '" + std::to_string(c.Library) + "' - Native error: 30289");
    }
  }
}

// Every conversion and name agrees with a plain first-row scan of the table, for every byte
// value (out-of-range values included).
TEST(FieldTypes, ConversionsFollowTheFirstRowRule) {
  // All 256 byte values are tried, including those past the enumerations. With no row, the
  // conversions must return the defaults checked below and the library lookup must throw.
  for (int v = 0; v < 256; ++v) {
    const auto adv = static_cast<TVLMAdvancedFieldType>(v);
    const auto base = static_cast<TVLMBaseFieldType>(v);
    const auto lib = static_cast<TFieldType>(v);
    const TSQLFieldType* byAdv = FirstRow([&](const TSQLFieldType& r) { return r.AdvancedFieldType == adv; });
    const TSQLFieldType* byBase = FirstRow([&](const TSQLFieldType& r) { return r.BaseFieldType == base; });
    const TSQLFieldType* byLib = FirstRow([&](const TSQLFieldType& r) { return r.FieldType == lib; });
    EXPECT_EQ(AdvancedFieldTypeToBaseFieldType(adv), byAdv ? byAdv->BaseFieldType : bftUnknown) << v;
    EXPECT_EQ(VLMAdvFieldTypeToFieldType(adv), byAdv ? byAdv->FieldType : ftUnknown) << v;
    EXPECT_EQ(AftToStr(adv), byAdv ? std::string(byAdv->Name) : "Unknown") << v;
    // GetFieldTypeSQLName gives an empty string for a type with no row, where AftToStr gives
    // "Unknown".
    EXPECT_EQ(GetFieldTypeSQLName(adv), byAdv ? std::string(byAdv->Name) : "") << v;
    EXPECT_EQ(BaseFieldTypeToAdvancedFieldType(base), byBase ? byBase->AdvancedFieldType : aftUnknown) << v;
    EXPECT_EQ(BftToStr(base), byBase ? std::string(byBase->Name) : "Unknown") << v;
    if (byLib) {
      EXPECT_EQ(FieldTypeToVLMAdvFieldType(lib), byLib->AdvancedFieldType) << v;
    } else {
      EXPECT_THROW(FieldTypeToVLMAdvFieldType(lib), EVLMException) << v;
    }
  }
}

// The name the SQL export writes: the first row's name, so that the type reads back as itself;
// nothing (not "Unknown") for a type without a row.
TEST(FieldTypes, SQLNameOfAnAdvancedType) {
  struct Case {
    TVLMAdvancedFieldType Advanced;
    const char* Name;
  };
  const Case cases[] = {
      {aftString, "STRING"},      {aftDouble, "FLOAT"},         {aftBoolean, "LOGICAL"},
      {aftMemo, "MEMO"},          {aftWideMemo, "WIDEMEMO"},    {aftChar, "CHAR"},
      {aftShortint, "SIGNEDINT8"}, {aftCurrency, "CURRENCY"},  {aftBlob, "BLOB"},
      {aftTimeStamp, "TIMESTAMP"}, {aftAutoIncLargeint, "AUTOINCLARGEINT"}, {aftUnknown, ""},
      {static_cast<TVLMAdvancedFieldType>(AdvancedFieldTypeCount), ""},
      {static_cast<TVLMAdvancedFieldType>(255), ""},
  };
  // Values at or past AdvancedFieldTypeCount have no row and get an empty name too.
  for (const Case& c : cases) EXPECT_EQ(GetFieldTypeSQLName(c.Advanced), c.Name) << int(c.Advanced);
  // Every type reads back from the name written for it as itself.
  for (int v = 1; v < AdvancedFieldTypeCount; ++v) {
    // This holds because every advanced type from 1 up has a row: a type without one would write
    // "" and read back as aftUnknown.
    const auto type = static_cast<TVLMAdvancedFieldType>(v);
    EXPECT_EQ(SQLTypeNameToAdvFieldType(GetFieldTypeSQLName(type)), type) << v;
  }
}

TEST(FieldTypes, SQLTypeNameTakesTheFirstRowOfTheUpperCasedName) {
  struct Case {
    const char* Name;
    TVLMAdvancedFieldType Advanced;
  };
  // Input is upper-cased and then matched exactly: "varchar2" resolves, while a trailing space, an
  // unlisted name such as "INT", or "Unknown" gives aftUnknown.
  const Case cases[] = {
      {"varchar2", aftString}, {"Blob", aftBlob},          {"float", aftDouble},    {"Double", aftDouble},
      {"bit", aftBoolean},     {"TimeStamp", aftTimeStamp}, {"wideclob", aftWideMemo}, {"int64", aftLargeint},
      {"AutoInc", aftAutoInc}, {"", aftUnknown},           {"VARCHAR ", aftUnknown}, {"INT", aftUnknown},
      {"NUMERIC", aftUnknown}, {"Unknown", aftUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(SQLTypeNameToAdvFieldType(c.Name), c.Advanced) << c.Name;
  for (const TSQLFieldType& row : SQLFieldTypes) {
    // A name shared by several rows, such as "BLOB", resolves to its first row's type.
    const TSQLFieldType* first = FirstRow([&](const TSQLFieldType& r) { return r.Name == row.Name; });
    EXPECT_EQ(SQLTypeNameToAdvFieldType(row.Name), first->AdvancedFieldType) << row.Name;
  }
}

TEST(FieldTypes, PredicatesOnStorageTypes) {
  using Pred = bool (*)(TVLMBaseFieldType);
  struct Case {
    const char* Name;
    Pred Fn;
    std::set<int> True;
  };
  // The True sets list the storage types each predicate accepts. At this level the CLOB types
  // count as string types.
  const Case cases[] = {
      {"IsBLOBFieldType", IsBLOBFieldType, {bftBlob, bftClob, bftWideClob}},
      {"IsVarcharFieldType", IsVarcharFieldType, {bftVarchar, bftWideVarchar}},
      {"IsStringFieldType", IsStringFieldType, {bftChar, bftWideChar, bftVarchar, bftWideVarchar, bftClob, bftWideClob}},
      {"IsWideStringFieldType", IsWideStringFieldType, {bftWideChar, bftWideVarchar, bftWideClob}},
      {"IsBytesFieldType", IsBytesFieldType, {bftBytes, bftVarBytes}},
      {"IsNumericFieldType", IsNumericFieldType,
       {bftSignedInt8, bftSignedInt16, bftSignedInt32, bftSignedInt64, bftUnsignedInt8, bftUnsignedInt16,
        bftUnsignedInt32, bftSingle, bftDouble, bftExtended, bftCurrency}},
      {"IsDateTimeFieldType", IsDateTimeFieldType, {bftDate, bftTime, bftDateTime}},
  };
  for (const Case& c : cases) {
    for (int v = 0; v < 256; ++v) {
      // Every byte value is checked, so a predicate must be false for everything outside its set,
      // out-of-range values included.
      EXPECT_EQ(c.Fn(static_cast<TVLMBaseFieldType>(v)), c.True.count(v) == 1) << c.Name << "(" << v << ")";
    }
  }
}

TEST(FieldTypes, PredicatesOnAdvancedTypes) {
  using Pred = bool (*)(TVLMAdvancedFieldType);
  struct Case {
    const char* Name;
    Pred Fn;
    std::set<int> True;
  };
  std::set<int> autoinc, convertable;
  // Both predicates are tested as contiguous ranges: auto-increment from aftAutoInc to
  // aftAutoIncCardinal (8 values), and convertable from aftChar to aftTimeStamp (28 values).
  // Reordering the enumeration would break them.
  for (int v = aftAutoInc; v <= aftAutoIncCardinal; ++v) autoinc.insert(v);
  for (int v = aftChar; v <= aftTimeStamp; ++v) convertable.insert(v);
  // At the advanced level BLOB covers graphics and all memo kinds, and the wide-string test
  // includes the wide memo.
  const Case cases[] = {
      {"IsBLOBFieldType", IsBLOBFieldType, {aftBlob, aftGraphic, aftMemo, aftFormattedMemo, aftWideMemo}},
      {"IsVarcharFieldType", IsVarcharFieldType, {aftString, aftWideString}},
      // Unlike the storage form, memo types are not string types here.
      {"IsStringFieldType", IsStringFieldType, {aftChar, aftString, aftWideChar, aftWideString}},
      {"IsWideStringFieldType", IsWideStringFieldType, {aftWideChar, aftWideString, aftWideMemo}},
      {"IsBytesFieldType", IsBytesFieldType, {aftBytes, aftVarBytes}},
      {"IsAutoincFieldType", IsAutoincFieldType, autoinc},
      {"IsConvertableFieldType", IsConvertableFieldType, convertable},
  };
  EXPECT_EQ(autoinc.size(), 8u);
  EXPECT_EQ(convertable.size(), 28u);
  for (const Case& c : cases) {
    for (int v = 0; v < 256; ++v) {
      EXPECT_EQ(c.Fn(static_cast<TVLMAdvancedFieldType>(v)), c.True.count(v) == 1) << c.Name << "(" << v << ")";
    }
  }
}
