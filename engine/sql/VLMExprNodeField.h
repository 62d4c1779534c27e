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
// GetColumnLayout(layout): where the column lies in the bound record buffers, for a comparison
// that looks at the value in place instead of reading it (the cursor's field list, the field's
// storage type, offset and size, and its null flag's byte and bit). False (layout untouched)
// unless the node is bound to a cursor whose field list holds its column. The layout holds
// while the bound cursor's field list (FFieldDefs) is the one it names and the column number
// is the same. A value in place is read as the cursor reads it (TVLMCursor::GetFieldValue): the
// null flag set gives NULL; an 8-bit text ends at its first zero byte (no zero: all but the
// last byte of the field) and a text of no characters is NULL.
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

// Where a column lies in the record buffers of the cursor a column reference is bound to
// (TVLMExprNodeField::GetColumnLayout), taken from the cursor's field list `Defs`.
struct TVLMColumnLayout {
  const void* Defs = nullptr;           // the field list the layout was read from
  TVLMBaseFieldType Type = bftUnknown;  // the field's storage type
  int32_t Offset = 0;                   // the value's first byte in a record buffer
  int32_t Size = 0;                     // bytes of the field in a record buffer
  int32_t NullByte = 0;                 // the byte and bit of the field's null flag
  uint8_t NullMask = 0;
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

  // See the header comment. Nothing raises.
  bool GetColumnLayout(TVLMColumnLayout& layout) const;
  // The record buffer the next evaluations read (nil when none).
  const uint8_t* RecordBuffer() const { return FRecordBuffer; }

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

// The node as a column reference, or nil: its type tag (set only by this class, which has no
// subclass) answers without a type query.
inline TVLMExprNodeField* AsFieldNode(TVLMExprNode* Node) {
  return Node != nullptr && Node->NodeType() == entField ? static_cast<TVLMExprNodeField*>(Node)
                                                         : nullptr;
}
inline const TVLMExprNodeField* AsFieldNode(const TVLMExprNode* Node) {
  return AsFieldNode(const_cast<TVLMExprNode*>(Node));
}
