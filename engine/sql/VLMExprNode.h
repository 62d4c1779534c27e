// TVLMExprNode: the base of every node of an SQL expression tree, the operators a node computes
// (TVLMDataOperator) and their names in messages.
//
// An expression (a WHERE or HAVING condition, a select-list item, a dataset filter, a Locate or
// foreign-key condition) is a tree of nodes. A node has an operator, its operands as children,
// two comparison flags, and one result value, FValue: every GetDataValue computes the node's
// result from its children into FValue and returns it. Subclasses (VLMExpressions.h lists them)
// decide what an operator computes; the base gives every virtual operation its default.
//
// Ownership: a node owns its children (freed in order by the destructor) and its result value.
// A child handed to a constructor or to AddNode belongs to the node from then on. The value that
// GetDataValue returns belongs to the node: it stays valid until the node is evaluated again or
// freed, and the caller never frees it. Children are never null.
//
// States: built (by the parser, an entry point or a test), then evaluated any number of times;
// each evaluation overwrites FValue. Binding to a cursor or a relational operator (AssignCursor,
// AssignAO, AssignCursorBuffer) concerns column references only; the base passes it on to the
// children.
//
// Flags: FCaseInsensitive (string comparisons made by this node ignore case) and
// FPartialCompare (string comparisons compare only the common prefix length) are read by
// comparisons, by LIKE and by the index-usability test; other nodes carry them unused. Unless
// a subclass says otherwise a node is built with case-insensitive true and partial false.
//
// Virtual operations, in slot order, with the base behaviour:
//    0 PatchWideStrings      passes the call to every child, in order
//    1 GetDataValue          abstract: raises EAbstractError in the base
//    2 IsAggregated          true as soon as one child answers true; false without children
//    3 IsCountAll            the same
//    4 Init, 5 Accumulate    pass the call to every child
//    6 AssignAO, 7 AssignCursor, 8 AssignCursorBuffer   pass the call to every child
//    9 GetDataType           the first child's type, met with each further child's type in
//                            turn by GetCommonDataType (VLMVariantCast.h).
//                            Failure: 30283 "Cannot determine expression type" without
//                            children or when the result is aftUnknown
//   10 GetDataSize           0, except for the operators doADD, doCONCAT, doMIN, doMAX and
//                            doCAST when GetDataType maps to a string storage type: then the
//                            sum of the children's sizes, a size below 1 counting as 255.
//                            Failure: EIntOverflow when the sum passes int32; GetDataType's
//   11 GetPrecision          0
//   12 CanBeAssigned         true when every child answers true (true without children)
//   13 IsJoinCondition       false
//   14 ReplacePseudonyms     passes the call to every child
//
// Beside the slots, GetTruth: the node's result as one of SQL's three truth values, for a
// parent that needs no more (NOT, AND, OR, the expression's GetResult). The base evaluates
// GetDataValue and reads it as TVLMExpression reads a result: NULL is unknown, any other value
// is read as a boolean (GetDataAsBoolean, which converts a non-logical value). Comparisons and
// the logical nodes answer without filling their result value; what raises is what
// GetDataValue raises.
//
// NodeType: entField for a column reference, entConst for a constant, entOperator for every
// other node. A comparison uses it to spot "column op constant" without a type query.
//
// Threads: a tree is used by one thread at a time (evaluation writes the result values).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMVariant.h"

class TVLMAO;
class TVLMCursor;
struct TVLMSelectListItem;

// What a node computes. The ordinals are stored in nodes and tested as ranges (doSUM to
// doCOUNTALL, doSYSDATE to doMSECOND, doYEAR to doMSECOND): never reorder.
enum TVLMDataOperator : uint8_t {
  doUNDEFINED,
  doEQ,
  doNE,
  doGT,
  doLT,
  doGE,
  doLE,
  doNOT,
  doAND,
  doOR,
  doIN,
  doNOTIN,
  doBETWEEN,
  doNOTBETWEEN,
  doLIKE,
  doNOTLIKE,
  doISNULLFUNCTION,
  doISNULL,
  doISNOTNULL,
  doTRUE,
  doFALSE,
  doADD,
  doSUB,
  doMUL,
  doDIV,
  doCONCAT,
  doUPPER,
  doLOWER,
  doTRIM,
  doLTRIM,
  doRTRIM,
  doLENGTH,
  doPOS,
  doSUBSTRING,
  doSUM,
  doAVG,
  doMIN,
  doMAX,
  doCOUNT,
  doCOUNTALL,
  doSYSDATE,
  doCURRENT_DATE,
  doCURRENT_TIME,
  doTODATE,
  doTOSTRING,
  doYEAR,
  doQUARTER,
  doMONTH,
  doDAY,
  doWEEKDAY,
  doDAYOFWEEK,
  doDAYNAME,
  doMONTHNAME,
  doHOUR,
  doMINUTE,
  doSECOND,
  doMSECOND,
  doCAST,
  doLASTAUTOINC,
  doTOBLOB,
};
inline constexpr int DataOperatorCount = 60;

// The text form of a TOBLOB argument.
enum TVLMBLOBValueFormat : uint8_t { bvfMIME64, bvfHEX };
// A sign read before a numeric factor.
enum TSign : uint8_t { sgnUndefined, sgnPlus, sgnMinus };
// Kinds of nodes, as the design names them (NodeType).
enum TVLMExprNodeType : uint8_t { entField, entConst, entOperator, entSet, entNull };
// SQL's three truth values (GetTruth).
enum class TVLMTruth : uint8_t { False, True, Unknown };

// The SQL text of an operator in messages: "=", "<>", ">", "<", ">=", "<=", "NOT", "AND", "OR",
// "LIKE", "NOT LIKE", "ISNULL", "IS NULL", "IS NOT NULL", "+", "-", "*", "/", "||", "UPPER",
// "LOWER", "TRIM", "LTRIM", "RTRIM", "SUM", "AVG", "MIN", "MAX", "COUNT", "COUNT(*)"; "unknown"
// for every other operator (IN, BETWEEN, SUBSTRING and the date parts among them).
std::string GetOperatorName(TVLMDataOperator op);

class TVLMExprNode {
 public:
  using TChild = std::unique_ptr<TVLMExprNode>;

  // Each constructor sets the operator (doUNDEFINED when none is given), an empty child list,
  // FValue null of bftUnknown and the two flags, then appends the given children in order.
  // Requires: no child is null.
  TVLMExprNode(bool caseInsensitive, bool partialCompare);
  TVLMExprNode(TVLMDataOperator op, bool caseInsensitive, bool partialCompare);
  TVLMExprNode(TVLMDataOperator op, TChild child, bool caseInsensitive, bool partialCompare);
  TVLMExprNode(TVLMDataOperator op, TChild first, TChild second, bool caseInsensitive,
               bool partialCompare);
  TVLMExprNode(TVLMDataOperator op, TChild first, TChild second, TChild third, bool caseInsensitive,
               bool partialCompare);
  virtual ~TVLMExprNode();
  TVLMExprNode(const TVLMExprNode&) = delete;
  TVLMExprNode& operator=(const TVLMExprNode&) = delete;

  // ---- Virtual slots (see the table above) -----------------------------------------------
  virtual void PatchWideStrings();
  virtual TVLMVariant& GetDataValue();
  virtual bool IsAggregated();
  virtual bool IsCountAll();
  virtual void Init();
  virtual void Accumulate();
  virtual void AssignAO(TVLMAO* ao);
  virtual void AssignCursor(TVLMCursor* cursor);
  virtual void AssignCursorBuffer(uint8_t* recordBuffer);
  virtual TVLMAdvancedFieldType GetDataType();
  virtual int32_t GetDataSize();
  virtual int32_t GetPrecision();
  virtual bool CanBeAssigned(TVLMAO* ao);
  virtual bool IsJoinCondition(TVLMAO* ao1, TVLMAO* ao2);
  // `items` holds highIndex + 1 select-list entries (none when highIndex is -1).
  virtual void ReplacePseudonyms(const TVLMSelectListItem* items, int32_t highIndex);
  // See the header comment.
  virtual TVLMTruth GetTruth();

  // ---- Tree ----------------------------------------------------------------------------
  // Appends `child` as the last operand. Requires: child is not null.
  void AddNode(TChild child);
  int32_t ChildCount() const { return static_cast<int32_t>(FChildren.size()); }
  // Takes operand `index` out of the list without freeing it: the caller owns it from then on.
  // Requires: 0 <= index < ChildCount().
  TChild ReleaseChild(int32_t index);
  // The position of `node` among the operands (by identity), or -1.
  int32_t IndexOfChild(const TVLMExprNode* node) const;
  // Requires: 0 <= index < ChildCount().
  TVLMExprNode& Child(int32_t index) const { return *FChildren[static_cast<size_t>(index)]; }

  TVLMDataOperator Operator() const { return FOperator; }
  bool CaseInsensitive() const { return FCaseInsensitive; }
  bool PartialCompare() const { return FPartialCompare; }
  TVLMExprNodeType NodeType() const { return FNodeType; }

 protected:
  // The sum of the children's sizes, a size below 1 counting as 255 (an operand of unknown
  // size in a string result). Failure: EIntOverflow past int32.
  int32_t SumOfChildSizes();
  // FValue becomes the logical `value`, written into the buffer it owns when it already holds
  // a logical value (a filter evaluates its nodes on every record: no allocation per record).
  void SetLogicalValue(bool value);
  // A value read as a truth value, as GetTruth's base rule reads it.
  static TVLMTruth TruthOf(const TVLMVariant& value);

  std::vector<TChild> FChildren;
  TVLMDataOperator FOperator = doUNDEFINED;
  TVLMExprNodeType FNodeType = entOperator;
  TVLMVariant FValue;
  bool FCaseInsensitive;
  bool FPartialCompare;
};
