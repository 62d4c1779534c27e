// Builders and readers for the expression-node tests: constant nodes of each kind, a node that
// stands for a column of a given type and size, the text form of a result, the engine error a
// call raises, and SQLite as the peer for the functions both engines speak.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMConverts.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMExpressions.h"
#include "platform/Convert.h"
#include "platform/Text1252.h"

namespace expr_test {

using TNode = std::unique_ptr<TVLMExprNode>;
// Makes a fresh operand for one row of a table (rows are built before the node that owns them).
using TMake = std::function<TNode()>;

// ---- Constants -----------------------------------------------------------------------------

inline std::unique_ptr<TVLMExprNodeConst> Const() {
  return std::make_unique<TVLMExprNodeConst>();
}

template <class T>
TNode Fixed(TVLMBaseFieldType type, T value) {
  auto node = Const();
  node->Value().SetData(&value, sizeof(T), type, true);
  return node;
}

// An integer literal as the parser makes it (bftSignedInt64), and other integer widths.
inline TNode Int(int64_t v) {
  return Fixed(bftSignedInt64, v);
}
inline TNode I32(int32_t v) {
  return Fixed(bftSignedInt32, v);
}
inline TNode I16(int16_t v) {
  return Fixed(bftSignedInt16, v);
}
inline TNode U8(uint8_t v) {
  return Fixed(bftUnsignedInt8, v);
}
inline TNode Dbl(double v) {
  return Fixed(bftDouble, v);
}
inline TNode Cur(double v) {
  return Fixed(bftCurrency, v);
}
inline TNode Ext(long double v) {
  auto node = Const();
  node->Value().Clear(bftExtended);
  node->Value().SetDataAsExtended(v);
  return node;
}
inline TNode Bool(bool v) {
  return Fixed(bftLogical, static_cast<uint16_t>(v ? 0xFFFF : 0));
}
inline TNode Date(int32_t dayNumber) {
  return Fixed(bftDate, dayNumber);
}
inline TNode Time(int32_t msecs) {
  return Fixed(bftTime, msecs);
}
inline TNode DateTime(int32_t dayNumber, int32_t msecs) {
  return Fixed(bftDateTime, TVLMDateTime{dayNumber, msecs});
}

// An 8-bit text literal (an empty text is NULL, as every engine value makes it).
inline TNode Str(const std::string& text, TVLMBaseFieldType type = bftVarchar) {
  auto node = Const();
  node->Value().Clear(type);
  node->Value().SetDataAsString(text);
  return node;
}
inline TNode WStr(const std::u16string& text) {
  auto node = Const();
  node->Value().Clear(bftWideVarchar);
  node->Value().SetDataAsWideString(text);
  return node;
}
// A non-null empty text, as a record buffer can hand one over: the terminator alone.
inline TNode EmptyStr() {
  auto node = Const();
  const char zero = 0;
  node->Value().SetData(&zero, 1, bftVarchar, true);
  return node;
}
// The NULL literal (a null bftSignedInt32), or a NULL of another type.
inline TNode Null(TVLMBaseFieldType type = bftSignedInt32) {
  auto node = Const();
  node->Value().Clear(type);
  return node;
}

// ---- A stand-in for a column ---------------------------------------------------------------

// A node that reports a fixed type and size and evaluates to a NULL of that type, as a column
// reference of that definition would before it reads a row.
class TColumnNode : public TVLMExprNode {
 public:
  TColumnNode(TVLMAdvancedFieldType type, int32_t size)
      : TVLMExprNode(true, false), FType(type), FSize(size) {}
  TVLMVariant& GetDataValue() override {
    FValue.Clear(AdvancedFieldTypeToBaseFieldType(FType));
    return FValue;
  }
  TVLMAdvancedFieldType GetDataType() override { return FType; }
  int32_t GetDataSize() override { return FSize; }

 private:
  TVLMAdvancedFieldType FType;
  int32_t FSize;
};
inline TNode Column(TVLMAdvancedFieldType type, int32_t size = 0) {
  return std::make_unique<TColumnNode>(type, size);
}

// A node that counts its evaluations (for short-circuit checks) and yields what `inner` yields.
class TCountingNode : public TVLMExprNode {
 public:
  TCountingNode(TNode inner, int* counter)
      : TVLMExprNode(doUNDEFINED, std::move(inner), true, false), FCounter(counter) {}
  TVLMVariant& GetDataValue() override {
    ++*FCounter;
    return Child(0).GetDataValue();
  }

 private:
  int* FCounter;
};

// ---- Operator nodes --------------------------------------------------------------------------

template <class T>
TNode Op(TVLMDataOperator op, std::vector<TNode> children, bool caseInsensitive = true) {
  auto node = std::make_unique<T>(op, caseInsensitive, false);
  for (TNode& child : children) node->AddNode(std::move(child));
  return node;
}
inline TNode Logic(TVLMDataOperator op, std::vector<TNode> children, bool caseInsensitive = true) {
  return Op<TVLMExprNodeBoolean>(op, std::move(children), caseInsensitive);
}
inline TNode Arith(TVLMDataOperator op, std::vector<TNode> children) {
  return Op<TVLMExprNodeArithmetic>(op, std::move(children));
}
inline TNode StrFn(TVLMDataOperator op, std::vector<TNode> children) {
  return Op<TVLMExprNodeStringFunction>(op, std::move(children));
}

// Builds a list of operands from makers (so a table row can hold them).
inline std::vector<TNode> Make(const std::vector<TMake>& makers) {
  std::vector<TNode> nodes;
  for (const TMake& make : makers) nodes.push_back(make());
  return nodes;
}

// ---- Reading results -------------------------------------------------------------------------

// The text form of a value: NULL, TRUE/FALSE, the text of a string, an integer, a float (the
// engine's FloatToStr), "date:<day number>", "time:<ms>", "datetime:<day>,<ms>", "blob:<hex>".
inline std::string Show(const TVLMVariant& v) {
  if (v.GetIsNull()) return "NULL";
  switch (v.DataType) {
    case bftLogical:
      return v.GetDataAsBoolean() ? "TRUE" : "FALSE";
    case bftDate:
      return "date:" + std::to_string(v.GetDataAsVLMDate());
    case bftTime:
      return "time:" + std::to_string(v.GetDataAsVLMTime());
    case bftDateTime: {
      const TVLMDateTime dt = v.GetDataAsVLMDateTime();
      return "datetime:" + std::to_string(dt.Date) + "," + std::to_string(dt.Time);
    }
    case bftBlob:
      return "blob:" + VLMBinaryToHEX(v.Data, v.DataSize);
    case bftSingle:
    case bftDouble:
    case bftExtended:
      return FloatToStr(v.GetDataAsExtended());
    case bftCurrency:
      return "cur:" + FloatToStr(v.GetDataAsDouble());
    default:
      if (v.IsWideStringDataType()) return WideToUtf8(v.GetDataAsWideString());
      return v.GetDataAsString();
  }
}

// Evaluates and shows.
inline std::string Eval(TVLMExprNode& node) {
  return Show(node.GetDataValue());
}

// Runs action; "ok" when it returns, otherwise "E<code>" for an engine error or the exception's
// class-library message.
template <class F>
std::string Outcome(F&& action) {
  try {
    action();
  } catch (const EVLMException& e) {
    return "E" + std::to_string(e.NativeError);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "ok";
}

// Evaluates; the shown result, or the error as Outcome gives it.
inline std::string EvalOrError(TVLMExprNode& node) {
  std::string shown;
  const std::string outcome = Outcome([&] { shown = Eval(node); });
  return outcome == "ok" ? shown : outcome;
}

// ---- SQLite as the peer ----------------------------------------------------------------------

// One in-memory SQLite database that answers "SELECT <expression>" in the same text form as
// Show: NULL, integers, floats (%.15g), text; a boolean result comes back as 0 or 1.
class TSqlitePeer {
 public:
  TSqlitePeer() { EXPECT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK); }
  ~TSqlitePeer() { sqlite3_close(FDb); }
  TSqlitePeer(const TSqlitePeer&) = delete;
  TSqlitePeer& operator=(const TSqlitePeer&) = delete;

  std::string Eval(const std::string& expression) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT " + expression;
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "SQLite cannot prepare " << sql << ": " << sqlite3_errmsg(FDb);
      return "?";
    }
    std::string result = "?";
    if (sqlite3_step(statement) == SQLITE_ROW) {
      switch (sqlite3_column_type(statement, 0)) {
        case SQLITE_NULL:
          result = "NULL";
          break;
        case SQLITE_INTEGER:
          result = std::to_string(sqlite3_column_int64(statement, 0));
          break;
        case SQLITE_FLOAT: {
          char buffer[64];
          snprintf(buffer, sizeof buffer, "%.15g", sqlite3_column_double(statement, 0));
          result = buffer;
          break;
        }
        default:
          result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
          break;
      }
    }
    sqlite3_finalize(statement);
    return result;
  }
  // A boolean answer in the engine's form: TRUE, FALSE or NULL.
  std::string Truth(const std::string& expression) {
    const std::string r = Eval(expression);
    return r == "1" ? "TRUE" : r == "0" ? "FALSE" : r;
  }

 private:
  sqlite3* FDb = nullptr;
};

}  // namespace expr_test
