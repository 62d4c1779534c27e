// TVLMExprNodeField: a column reference of an expression ("name" or "qualifier.name").
//
// The node reads its column either from a cursor's record buffer (dataset filters, Locate,
// foreign-key checks) or from a relational operator's current row (SQL statements). It is
// unbound (column number -1) until it is bound to one of them; it can be rebound at any time,
// and binding to one clears the other (at most one of cursor and operator is set).
//
//   AssignCursor(cursor)   the column is looked up by name (case ignored) in the cursor's table
//                          fields (FFieldDefs); when it is not there, in the fields the cursor
//                          shows (FVisibleFieldDefs, which carry the table field number of the
//                          field they show, so a projected name finds its table field). The
//                          node keeps the table field number, the field's advanced type, its
//                          storage type and its size, and points its record buffer at the
//                          cursor's current record buffer. The qualifier is not looked at.
//   AssignAO(ao)           cursor and record buffer cleared; a nil operator leaves the node
//                          unbound. Otherwise the operator's FieldExists(name, qualifier, true,
//                          positions, true) must match exactly one column: the node keeps its
//                          number, type (GetFieldType), storage type and size (GetFieldSize)
//   AssignCursorBuffer(b)  the record buffer the next evaluations read (laid out as the bound
//                          cursor's record buffers); nothing else changes
//
// ReplacePseudonyms(items, highIndex): an unqualified node whose name (case ignored) is the alias
// of a plain column among items 0..highIndex (the first such) takes that column's name and
// qualifier; the alias of an expression item is left alone.
//
// GetDataValue: NULL of bftUnknown first. With a record buffer: the buffer's null flag of the
// column set gives NULL; otherwise the cursor reads the column from the buffer (made the cursor's
// current record buffer for that one read, then the cursor's own buffer is put back, also when
// the read fails) into the node's value, which owns a copy of the bytes. Without a record buffer:
// the bound operator reads the column of its current row. The value belongs to the node.
//
// ViewColumn(view): the column's value in the bound record buffer, looked at where it lies
// instead of copied: the null flag, the field's storage type and its bytes, read as the cursor
// reads the column into a value (TVLMCursor::GetFieldValue): an 8-bit text ends at its first
// zero byte (no zero: all but the last byte of the field) and a text of no characters is NULL.
// For a comparison that only looks at the value once. False (nothing looked at) unless the
// node is bound to a cursor and a record buffer and the column is of a fixed-size type or of
// 8-bit text (bftChar, bftVarchar); the caller then evaluates the node. The view holds while
// the record buffer is unchanged. Nothing raises.
//
// GetDataType: the cursor's table field type, or the operator's column type; GetDataSize: the
// stored size. CanBeAssigned(ao): true when `ao` is given and its FieldExists(name, qualifier,
// false, positions, false) finds exactly one column (nothing is made visible); false for a nil
// operator. The other slots: the base rules (no children).
//
// Failures (EVLMException):
//   30202  "Value is Null"                 AssignCursor with a nil cursor
//   30115  "Field '%s' not found"          AssignCursor: the name is in neither list (the name)
//   30197  "Field '%s' not found"          AssignAO: no column or more than one matches; the
//                                          text is the qualifier, a dot and the name (".name"
//                                          without a qualifier)
//   11300  "Nil pointer occured"           a record buffer to read without a cursor
//   30196  "Dataset and AO not assigned"   evaluating an unbound node
//   30284  "Cannot determine expression type"   GetDataType of an unbound node
// and the cursor's or the operator's read errors.
#pragma once

#include <cstdint>
#include <string>

#include "engine/sql/VLMExprNode.h"

// A column's value as it lies in a record buffer (TVLMExprNodeField::ViewColumn).
struct TVLMColumnView {
  TVLMBaseFieldType Type = bftUnknown;  // the field's storage type
  bool IsNull = true;
  const uint8_t* Data = nullptr;  // the value's first byte (not null only)
  int32_t Size = 0;               // bytes of a fixed-size value; characters of a text
};

class TVLMExprNodeField final : public TVLMExprNode {
 public:
  // Flags true, false; binds to `cursor` when it is not nil.
  TVLMExprNodeField(TVLMCursor* cursor, const std::string& qualifier,
                    const std::string& columnName);

  void AssignAO(TVLMAO* ao) override;
  bool CanBeAssigned(TVLMAO* ao) override;
  void ReplacePseudonyms(const TVLMSelectListItem* items, int32_t highIndex) override;
  void AssignCursor(TVLMCursor* cursor) override;
  void AssignCursorBuffer(uint8_t* recordBuffer) override;
  TVLMVariant& GetDataValue() override;
  TVLMAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override { return FDataSize; }

  bool ViewColumn(TVLMColumnView& view) const;

  const std::string& Qualifier() const { return FQualifier; }
  const std::string& ColumnName() const { return FColumnName; }
  // -1 until bound.
  int32_t ColumnNumber() const { return FColumnNumber; }
  TVLMCursor* Cursor() const { return FCursor; }
  TVLMAO* AO() const { return FAO; }

 private:
  TVLMCursor* FCursor = nullptr;
  TVLMAO* FAO = nullptr;
  uint8_t* FRecordBuffer = nullptr;
  std::string FQualifier;
  std::string FColumnName;
  int32_t FColumnNumber = -1;
  TVLMAdvancedFieldType FFieldType = aftUnknown;
  TVLMBaseFieldType FBaseType = bftUnknown;
  int32_t FDataSize = 0;
};
