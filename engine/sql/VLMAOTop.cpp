#include "engine/sql/VLMAOTop.h"

#include <utility>

#include "engine/core/VLMTableDefs.h"
#include "engine/sql/VLMAOResultTable.h"
#include "platform/CheckedMath.h"
#include "platform/StringList.h"

void VLMCopyChildColumns(TVLMAO& AO, TVLMAO& Child, bool WithPrecision) {
  for (int32_t i = 0; i < Child.FieldCount; ++i) {
    const TVLMFieldLink& source = Child.FieldLinks[static_cast<size_t>(i)];
    TVLMFieldLink link;
    link.FieldName = source.FieldName;
    link.TableName = source.TableName;
    link.TableAlias = source.TableAlias;
    link.DataType = source.DataType;
    link.Size = source.Size;
    if (WithPrecision) link.Precision = source.Precision;
    link.BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
    link.BlobCompressionLevel = source.BlobCompressionLevel;
    link.BlobBlockSize = source.BlobBlockSize;
    link.IsExpression = source.IsExpression;
    link.IsAggregated = source.IsAggregated;
    link.SourceAO = &Child;
    link.FieldNo = i;
    link.Hidden = true;
    AO.AppendLink(link);
  }
}

TVLMAOSQLTopRowCount::TVLMAOSQLTopRowCount(std::unique_ptr<TVLMAO> Child)
    : TVLMAO(std::move(Child), nullptr, "", "") {
  VLMCopyChildColumns(*this, *Left, true);
}

void TVLMAOSQLTopRowCount::DoMaterialize() {
  const bool ordered = IndexFieldNames != nullptr && IndexFieldNames->Count() > 0;
  const bool window = TopRowCount >= 0 || FirstRowNumber > 1;
  if (Materialized || !ordered || !window) {
    TVLMAO::DoMaterialize();
    return;
  }
  MaterializeOrderedWindow();
}

// Every row into an ordered staging table (the base's steps with no window and in TEMP), then
// the window in that order into the result table proper (TEMP, or the SELECT ... INTO target).
void TVLMAOSQLTopRowCount::MaterializeOrderedWindow() {
  const int64_t first = FirstRowNumber >= 1 ? FirstRowNumber : 1;
  const int64_t count = TopRowCount;
  const std::string intoName = ResultTableName;
  TopRowCount = -1;
  FirstRowNumber = -1;
  ResultTableName.clear();
  std::unique_ptr<TVLMAOResultTable> stage;
  TStringList sourceNames, resultNames;
  try {
    CreateTableForMaterialize(sourceNames, resultNames);
    FillTableForMaterialize();
    ResultTableName = intoName;
    stage = std::move(ResultTable);
    stage->SetIndexName(stage->IndexNameAt(0));
    ResultTable = std::make_unique<TVLMAOResultTable>();
    TVLMAOResultTable& table = *ResultTable;
    if (!intoName.empty()) {
      table.SetTemporary(false);
      table.SetDatabaseName(ResultDatabaseName);
      if (ResultInMemory) table.SetInMemory(true);
      table.SetTableName(intoName);
    } else {
      table.SetTemporary(true);
      table.SetTableName(NewTemporaryTableName());
    }
    const TVLMFieldDefs& defs = stage->NewFieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      const TVLMFieldDef& source = *defs.GetDef(i);
      TVLMFieldDef& def = table.AddFieldDef(source.Name, source.AdvancedFieldType, source.Size);
      def.BLOBCompressionAlgorithm = source.BLOBCompressionAlgorithm;
      def.BLOBCompressionLevel = source.BLOBCompressionLevel;
      def.BLOBBlockSize = source.BLOBBlockSize;
    }
    CreateIndexForMaterialize();
    table.CreateTable();
    table.Open();
    TVLMVariant value;
    int64_t row = 0;
    int64_t stored = 0;
    for (stage->First(); !stage->Eof() && (count < 0 || stored < count); stage->Next()) {
      row = CheckedAdd(row, int64_t{1});
      if (row < first) continue;
      table.Insert();
      for (int32_t f = 0; f < stage->FieldCount(); ++f) {
        stage->GetFieldValue(value, f, true, false);
        table.SetFieldValue(value, f, false);
      }
      table.Post();
      ++stored;
    }
    stage.reset();
    FinalizeMaterialize(sourceNames, resultNames);
  } catch (...) {
    ResultTableName = intoName;
    for (TVLMAOResultTable* made : {stage.get(), ResultTable.get()}) {
      if (made == nullptr || !made->Created()) continue;
      try {
        made->DeleteTable();
      } catch (...) {
        // The first failure is the one reported.
      }
    }
    throw;
  }
}
