// Fields over the array dataset: every type's accessors, the errors that name the field,
// calculated fields, data events and disabled controls.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/SysUtils.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "tests/support/ArrayDataSet.h"

namespace {

using test_support::TArrayDataSet;

// Builds a dataset with one column for each of 21 field types, with sizes given only where the
// type needs one, and a single row. The tests edit that row.
std::unique_ptr<TArrayDataSet> MakeAllTypes() {
  auto ds = std::make_unique<TArrayDataSet>(
      nullptr, std::vector<TArrayDataSet::TColumn>{
                   {"string", ftString, 5},   {"fixed", ftFixedChar, 3}, {"wide", ftWideString, 4},
                   {"smallint", ftSmallint},  {"word", ftWord},          {"integer", ftInteger},
                   {"autoinc", ftAutoInc},    {"largeint", ftLargeint},  {"boolean", ftBoolean},
                   {"float", ftFloat},        {"currency", ftCurrency},  {"bcd", ftBCD},
                   {"date", ftDate},          {"time", ftTime},          {"datetime", ftDateTime},
                   {"timestamp", ftTimeStamp}, {"bytes", ftBytes, 3},    {"varbytes", ftVarBytes, 4},
                   {"blob", ftBlob},          {"memo", ftMemo},          {"graphic", ftGraphic},
               });
  // The row needs exactly one Variant per column, so this 21 must match the column list. Starting
  // every value null lets the loop check the null reads before each write.
  ds->Rows.push_back(std::vector<Variant>(21, Variant::Null()));
  return ds;
}

// Each type written through a setter and read back, in the record encoding of the dataset.
TEST(Fields, EveryTypeTheEngineMapsWritesAndReadsBack) {
  auto ds = MakeAllTypes();
  ds->Open();
  // Setters need an edit or insert state. A later test shows that writing in browse state raises
  // "Dataset not in edit or insert mode".
  ds->EnterState(dsEdit);
  // Each row gives a field name, a setter, the AsString expected after the write, and the Variant
  // type the field's Value reports.
  struct Row {
    const char* Field;
    std::function<void(TField&)> Set;
    std::string AsString;
    TVarType VarType;
  };
  // The explicit length keeps the embedded zero byte and the 0xFF. Built from a plain char
  // pointer, the string would stop at the zero.
  const std::string blobBytes("a\0b\xFF", 4);
  // Further cases here: "bytes" of size 3 pads "ab" with a zero byte, bcd reports a currency
  // Variant, autoinc reports a plain integer Variant, and every binary type reports a byte array.
  const Row rows[] = {
      {"string", [](TField& f) { f.SetAsString("Tomatoes"); }, "Tomat", varString},  // cut to Size
      {"fixed", [](TField& f) { f.SetAsString("abc"); }, "abc", varString},
      {"wide", [](TField& f) { f.SetValue(Variant(u"Zo\u00EB!")); }, "Zo\xEB!", varOleStr},
      {"smallint", [](TField& f) { f.SetAsInteger(-300); }, "-300", varSmallint},
      {"word", [](TField& f) { f.SetAsInteger(65535); }, "65535", varWord},
      {"integer", [](TField& f) { f.SetAsString("42"); }, "42", varInteger},
      {"autoinc", [](TField& f) { f.SetValue(Variant(7)); }, "7", varInteger},
      {"largeint", [](TField& f) { f.SetAsLargeInt(int64_t{1} << 40); }, "1099511627776", varInt64},
      {"boolean", [](TField& f) { f.SetAsBoolean(true); }, "True", varBoolean},
      {"float", [](TField& f) { f.SetAsFloat(2.5); }, "2.5", varDouble},
      {"currency", [](TField& f) { f.SetAsCurrency(Currency::FromRaw(12345)); }, "1.2345", varCurrency},
      {"bcd", [](TField& f) { f.SetAsString("3.25"); }, "3.25", varCurrency},
      {"date", [](TField& f) { f.SetAsDateTime(39512.75); }, "3/5/2008", varDate},  // the time goes
      {"time", [](TField& f) { f.SetAsDateTime(39512.5); }, "12:00:00 PM", varDate},  // the date goes
      {"datetime", [](TField& f) { f.SetAsDateTime(39512.75); }, "3/5/2008 6:00:00 PM", varDate},
      {"timestamp", [](TField& f) { f.SetAsString("3/5/2008 6:00:00 PM"); }, "3/5/2008 6:00:00 PM", varDate},
      {"bytes", [](TField& f) { f.SetAsString("ab"); }, std::string("ab\0", 3), varArray | varByte},
      {"varbytes", [](TField& f) { f.SetAsString("xyz"); }, "xyz", varArray | varByte},
      {"blob", [&](TField& f) { f.SetAsString(blobBytes); }, blobBytes, varArray | varByte},
      {"memo", [](TField& f) { f.SetAsString("line\r\nline"); }, "line\r\nline", varString},
      {"graphic", [](TField& f) { f.SetValue(VarArrayFromBytes("GIF", 3)); }, "GIF", varArray | varByte},
  };
  // Each field starts null with an empty AsString. It must become non-null after its setter and
  // null again after Clear, in both IsNull and the Variant.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Field);
    TField* field = ds->FieldByName(row.Field);
    EXPECT_TRUE(field->IsNull());
    EXPECT_EQ(field->AsString(), "");
    row.Set(*field);
    EXPECT_FALSE(field->IsNull());
    EXPECT_EQ(field->AsString(), row.AsString);
    EXPECT_EQ(field->Value().VarType(), row.VarType);
    field->Clear();
    EXPECT_TRUE(field->IsNull());
    EXPECT_TRUE(field->Value().IsNull());
    // Without this second write the reads below would find null fields.
    row.Set(*field);  // back again for the cross-checks below
  }
  // 2.5 rounds down to 2, not up to 3.
  EXPECT_EQ(ds->FieldByName("float")->AsInteger(), 2);  // rounded, halves to even
  EXPECT_EQ(ds->FieldByName("autoinc")->AsFloat(), 7.0);
  // Currency keeps four decimal places in its raw integer, so 3.25 is stored as 3.25 × 10000 =
  // 32500.
  EXPECT_EQ(ds->FieldByName("bcd")->AsCurrency().Raw(), 32500);
  // The date field dropped the fraction of 39512.75, and the time field dropped the whole days of
  // 39512.5, leaving 0.5.
  EXPECT_EQ(ds->FieldByName("date")->AsDateTime(), 39512.0);
  EXPECT_EQ(ds->FieldByName("time")->AsDateTime(), 0.5);
  EXPECT_EQ(ds->FieldByName("datetime")->AsFloat(), 39512.75);
  EXPECT_TRUE(ds->FieldByName("boolean")->AsBoolean());
  ds->FieldByName("integer")->Clear();
  EXPECT_EQ(ds->FieldByName("integer")->AsInteger(), 0) << "null reads 0";
  // Assign takes the other field's value, null included.
  ds->FieldByName("largeint")->Assign(*ds->FieldByName("smallint"));
  // Assign works across types, here from a smallint into a largeint.
  EXPECT_EQ(ds->FieldByName("largeint")->AsLargeInt(), -300);
  ds->FieldByName("memo")->Clear();
  // The memo was cleared first, so what is checked is that null crosses over through Assign.
  ds->FieldByName("string")->Assign(*ds->FieldByName("memo"));
  EXPECT_TRUE(ds->FieldByName("string")->IsNull());
  // A string field of Size 5 takes 6 bytes in the record, Size + 1, as ftString does in the record
  // encoding tests. Blob fields take 0 bytes there.
  EXPECT_EQ(ds->FieldByName("string")->DataSize(), 6);
  EXPECT_EQ(ds->FieldByName("blob")->DataSize(), 0);
}

// The test expects two message forms. "Cannot access field" appears when the field type has no
// such accessor at all. "Invalid value for field", followed by the Variant error text, appears
// when a conversion is tried and fails.
TEST(Fields, AConversionThatFailsNamesTheField) {
  auto ds = MakeAllTypes();
  ds->Open();
  ds->EnterState(dsEdit);
  struct Row {
    const char* Name;
    std::function<void(TDataSet&)> Act;
    std::string Message;
  };
  const Row rows[] = {
      {"integer as date", [](TDataSet& d) { d.FieldByName("integer")->AsDateTime(); },
       "Cannot access field 'integer' as type DateTime"},
      {"date as integer", [](TDataSet& d) { d.FieldByName("date")->SetAsInteger(1); },
       "Cannot access field 'date' as type Integer"},
      {"boolean as float", [](TDataSet& d) { d.FieldByName("boolean")->AsFloat(); },
       "Cannot access field 'boolean' as type Float"},
      {"blob as boolean", [](TDataSet& d) { d.FieldByName("blob")->SetAsBoolean(true); },
       "Cannot access field 'blob' as type Boolean"},
      {"text that is no number", [](TDataSet& d) { d.FieldByName("smallint")->SetAsString("many"); },
       "Invalid value for field 'smallint': Invalid variant type conversion"},
      {"out of the type's range", [](TDataSet& d) { d.FieldByName("smallint")->SetAsInteger(70000); },
       "Invalid value for field 'smallint': Variant overflow"},
      {"negative into a word", [](TDataSet& d) { d.FieldByName("word")->SetAsInteger(-1); },
       "Invalid value for field 'word': Variant overflow"},
      {"text that is no date", [](TDataSet& d) { d.FieldByName("date")->SetAsString("soon"); },
       "Invalid value for field 'date': Invalid variant type conversion"},
      {"stored text read as a number", [](TDataSet& d) {
         // Unlike the "Cannot access" rows, a memo does allow AsInteger, so reading "x" fails
         // inside the conversion and uses the "Invalid value" form.
         d.FieldByName("memo")->SetAsString("x");
         d.FieldByName("memo")->AsInteger();
       },
       "Invalid value for field 'memo': Invalid variant type conversion"},
  };
  // Each action must raise EDatabaseError. If nothing is raised, ADD_FAILURE records it. Any other
  // exception type escapes the catch and fails the whole test.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    try {
      row.Act(*ds);
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), row.Message);
      // The error's component is the dataset, not the field.
      EXPECT_EQ(e.Component(), ds.get());
    }
  }
  // A failed write leaves the value as it was.
  ds->FieldByName("smallint")->SetAsInteger(5);
  // 40000 lies outside the 16-bit signed range of a smallint (-32768 to 32767).
  EXPECT_THROW(ds->FieldByName("smallint")->SetAsInteger(40000), EDatabaseError);
  EXPECT_EQ(ds->FieldByName("smallint")->AsInteger(), 5);
}

// After Open the dataset is in browse state, so writes to ordinary and blob fields alike are
// refused. A field built on its own, with no dataset, cannot even be read.
TEST(Fields, WritingNeedsAWritingStateAndAFieldNeedsItsDataset) {
  auto ds = MakeAllTypes();
  ds->Open();
  for (const char* name : {"integer", "blob"}) {
    SCOPED_TRACE(name);
    try {
      ds->FieldByName(name)->SetAsString("1");
      ADD_FAILURE();
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), "Dataset not in edit or insert mode");
    }
  }
  // This field was never added to a dataset's Fields.
  TIntegerField loose("loose");
  try {
    loose.AsInteger();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'loose' has no dataset");
  }
}

// Records the data events a dataset sends.
struct TEventRecorder : TDataEventListener {
  // Events and Infos grow together, so Infos[i] belongs to Events[i].
  void DataEvent(TDataSet&, TDataEvent Event, intptr_t Info) override {
    Events.push_back(Event);
    Infos.push_back(Info);
  }
  std::vector<TDataEvent> Events;
  std::vector<intptr_t> Infos;
};

// Builds four rows with id 1..4 and names n1..n4. Persistent fields are added before Open: two
// data fields, then two calculated ones. The first calculated field lands at offset 0, which the
// offset checks rely on.
std::unique_ptr<TArrayDataSet> MakeWithCalculatedFields(int& calculations) {
  auto ds = std::make_unique<TArrayDataSet>(
      nullptr, std::vector<TArrayDataSet::TColumn>{{"id", ftInteger}, {"name", ftString, 12}});
  for (int i = 1; i <= 4; ++i) ds->Rows.push_back({Variant(i), Variant("n" + std::to_string(i))});
  ds->Fields().Add(std::make_unique<TIntegerField>("id"));
  ds->Fields().Add(std::make_unique<TStringField>("name", 12));
  ds->Fields().Add(std::make_unique<TIntegerField>("twice", fkCalculated));
  ds->Fields().Add(std::make_unique<TStringField>("label", 20, fkCalculated));
  // The handler holds the caller's counter by reference, so that int must outlive the returned
  // dataset.
  ds->OnCalcFields = [&calculations](TDataSet& d) {
    ++calculations;
    EXPECT_EQ(d.State(), dsCalcFields);
    const int32_t id = d.FieldByName("id")->AsInteger();
    d.FieldByName("twice")->SetAsInteger(id * 2);
    // Leaving label unset for id 2 lets a test see whether the previous record's label was cleared
    // before the calculation.
    if (id != 2) d.FieldByName("label")->SetAsString(d.FieldByName("name")->AsString() + "!");
  };
  return ds;
}

TEST(Fields, CalculatedFieldsAreComputedForEveryRecordFetched) {
  int calculations = 0;
  auto ds = MakeWithCalculatedFields(calculations);
  // A window of two buffers makes the number of calculations done by Open predictable.
  ds->SetBufferCount(2);
  ds->Open();
  // Each calculated field takes one byte plus its data size. The integer takes 1 + 4 = 5, so label
  // starts at offset 5. The 20-character string takes 1 + 21, giving 27 bytes in all.
  EXPECT_EQ(ds->CalcFieldsSize(), (1 + 4) + (1 + 21));
  EXPECT_EQ(ds->Fields()[2]->Offset(), 0);
  EXPECT_EQ(ds->Fields()[3]->Offset(), 5);
  // Open fetched two records into the window and calculated each of them once.
  EXPECT_EQ(calculations, 2);  // the window's two records
  TField* twice = ds->FieldByName("twice");
  TField* label = ds->FieldByName("label");
  EXPECT_EQ(twice->AsInteger(), 2);
  EXPECT_EQ(label->AsString(), "n1!");
  ds->Next();
  EXPECT_EQ(twice->AsInteger(), 4);
  EXPECT_TRUE(label->IsNull());  // cleared before each calculation: nothing left from "n1!"
  ds->Last();
  // Last reaches id 4, so twice is 4 × 2 = 8.
  EXPECT_EQ(twice->AsInteger(), 8);
  ds->CheckInvariants();
  // Outside OnCalcFields a calculated field is not written in browse state.
  EXPECT_THROW(twice->SetAsInteger(0), EDatabaseError);

  // With AutoCalcFields a change of a data field computes them again; without, it does not.
  ds->EnterState(dsEdit);
  // AutoCalcFields is on by default here. Writing id = 10 reruns OnCalcFields, giving 20.
  ds->FieldByName("id")->SetAsInteger(10);
  EXPECT_EQ(twice->AsInteger(), 20);
  ds->SetAutoCalcFields(false);
  // With automatic calculation off, id 11 is stored but twice keeps the 20 from before.
  ds->FieldByName("id")->SetAsInteger(11);
  EXPECT_EQ(twice->AsInteger(), 20);
  ds->Close();
  // Close keeps the four persistent fields but frees their calculated space, so CalcFieldsSize
  // drops to 0.
  EXPECT_EQ(ds->Fields().Count(), 4);  // persistent fields stay
  EXPECT_EQ(ds->CalcFieldsSize(), 0);
}

TEST(Fields, DataEventsReachListenersAndDisabledControlsHoldThemForOneChange) {
  int calculations = 0;
  auto ds = MakeWithCalculatedFields(calculations);
  ds->Open();
  TEventRecorder recorder;
  // The recorder is added after Open, so events sent while opening are not in the list.
  ds->AddDataEventListener(&recorder);
  ds->Next();
  ds->First();
  ds->EnterState(dsEdit);
  TField* id = ds->FieldByName("id");
  // The list below traces as follows. Next sends CheckBrowseMode then DataSetScroll. First sends
  // CheckBrowseMode then DataSetChange. The edit state sends UpdateState. This write sends
  // FieldChange. The return to browse sends UpdateState.
  id->SetAsInteger(5);
  ds->EnterState(dsBrowse);
  // Each move is announced first (deCheckBrowseMode: a link posts or cancels its changes).
  EXPECT_EQ(recorder.Events, (std::vector<TDataEvent>{deCheckBrowseMode, deDataSetScroll, deCheckBrowseMode,
                                                      deDataSetChange, deUpdateState, deFieldChange, deUpdateState}));
  // Index 5 is the deFieldChange entry, and its Info carries the address of the changed field.
  EXPECT_EQ(recorder.Infos[5], reinterpret_cast<intptr_t>(id));

  // What the components send pass through as they are.
  recorder.Events.clear();
  // Both notifications reach listeners unchanged, as dePropertyChange and deRecordChange.
  ds->PropertyChanged();
  ds->RecordChanged();
  EXPECT_EQ(recorder.Events, (std::vector<TDataEvent>{dePropertyChange, deRecordChange}));

  // Nested: nothing while disabled, one dataset change at the outermost enable.
  recorder.Events.clear();
  // Disabling nests like a counter: two disables need two enables. The moves and the property
  // change in between are not delivered.
  ds->DisableControls();
  ds->DisableControls();
  ds->Next();
  ds->PropertyChanged();
  ds->Next();
  ds->EnableControls();
  // After one of the two enables, controls are still disabled and nothing has been sent.
  EXPECT_TRUE(ds->ControlsDisabled());
  EXPECT_TRUE(recorder.Events.empty());
  ds->EnableControls();
  EXPECT_FALSE(ds->ControlsDisabled());
  // The outermost enable sends a single deDataSetChange, however many events were held back.
  EXPECT_EQ(recorder.Events, (std::vector<TDataEvent>{deDataSetChange}));
  // Nothing held: enabling sends nothing; one enable too many does nothing.
  recorder.Events.clear();
  // With no event held while disabled, the enable sends nothing. The extra enable neither raises
  // nor sends anything.
  ds->DisableControls();
  ds->EnableControls();
  ds->EnableControls();
  EXPECT_TRUE(recorder.Events.empty());

  // A listener that leaves while it is told is not told again; the others still are.
  struct TLeaver : TDataEventListener {
    // The listener removes itself while the dataset is still delivering an event to it.
    void DataEvent(TDataSet& Sender, TDataEvent, intptr_t) override {
      ++Told;
      Sender.RemoveDataEventListener(this);
    }
    int Told = 0;
  } leaver;
  // Re-adding the recorder after the leaver puts it second. Its four events then show that removal
  // during delivery did not make the dataset skip the next listener.
  ds->RemoveDataEventListener(&recorder);
  ds->AddDataEventListener(&leaver);
  ds->AddDataEventListener(&recorder);
  ds->Next();
  ds->Prior();
  // The leaver saw only the first event of the first move.
  EXPECT_EQ(leaver.Told, 1);
  EXPECT_EQ(recorder.Events.size(), 4u);  // two moves, each announced
  // The recorder is destroyed before the dataset, because it was declared later, so it must be
  // removed first. Otherwise the dataset would keep its address.
  ds->RemoveDataEventListener(&recorder);
}

}  // namespace
