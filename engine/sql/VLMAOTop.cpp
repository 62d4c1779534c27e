/*
 * Builds the column lists of operators that wrap one child: each child column becomes a hidden
 * link that reads the child's field at the same position. The TOP wrapper takes every column this
 * way, precision included, and forwards all row movement to its child.
 */
#include "engine/sql/VLMAOTop.h"

#include <utility>

void VLMCopyChildColumns(TVLMAO& AO, TVLMAO& Child, bool WithPrecision) {
  for (int32_t i = 0; i < Child.FieldCount; ++i) {
    const TVLMFieldLink& source = Child.FieldLinks[static_cast<size_t>(i)];
    TVLMFieldLink link;
    link.FieldName = source.FieldName;
    link.TableName = source.TableName;
    link.TableAlias = source.TableAlias;
    link.DataType = source.DataType;
    link.Size = source.Size;
    // With WithPrecision false the new link keeps its default precision; every other attribute is
    // always copied.
    if (WithPrecision) link.Precision = source.Precision;
    link.BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
    link.BlobCompressionLevel = source.BlobCompressionLevel;
    link.BlobBlockSize = source.BlobBlockSize;
    link.IsExpression = source.IsExpression;
    link.IsAggregated = source.IsAggregated;
    link.SourceAO = &Child;
    link.FieldNo = i;
    link.Hidden = true;
    AO.AppendLink(std::move(link));
  }
}

TVLMAOSQLTopRowCount::TVLMAOSQLTopRowCount(std::unique_ptr<TVLMAO> Child)
    : TVLMAO(std::move(Child), nullptr, "", "") {
  VLMCopyChildColumns(*this, *Left, true);
}
