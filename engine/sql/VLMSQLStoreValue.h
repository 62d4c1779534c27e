// SetVLMVariantIntoField: stores an engine value into a field of a dataset's current record; the
// INSERT and UPDATE statements use it for every value they write. The dataset must be in an
// edit state (dsInsert / dsEdit) with Field one of its fields.
//
// A NULL value clears the field. Otherwise, by the field's data type:
//   ftDate / ftTime / ftDateTime, ftTimeStamp   the value read as a date / time / date-time,
//                                               set as the field's date-time
//   ftBytes                                     the value's bytes as the field's record form:
//                                               a shorter value is padded with zero bytes, a
//                                               longer one raises 30360 (nothing stored)
//   ftBlob, ftGraphic                           the value's bytes written through a BLOB stream
//                                               of the field's dataset, byte for byte (a text
//                                               value's characters, without its terminator)
//   ftMemo, ftFmtMemo                           the value read as a string; an empty one
//                                               (length 0) clears the field
//   ftLargeint                                  the value read as a signed 64-bit integer
//   ftString, ftFixedChar                       the value read as a string; one longer than
//                                               the field's size raises 30360 (nothing stored)
//   every other type                            the value read as a class-library variant
//
// Failure: 30359 "Value is Null" for a nil value or field; the value's typed reads and the
// field's setters raise their own errors, which pass on.
#pragma once

class TField;
class TVLMVariant;

void SetVLMVariantIntoField(const TVLMVariant* Value, TField* Field);
