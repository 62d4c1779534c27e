// The expression engine of the SQL processor: the nodes of expression trees.
//
// Node classes (all derive from TVLMExprNode, VLMExprNode.h, which also declares the operators):
//   TVLMExprNodeConst            literals                                VLMExprNodeConst.h
//   TVLMExprNodeBoolean          NOT AND OR IN BETWEEN LIKE IS NULL       VLMExprNodeLogic.h
//   TVLMExprNodeIsNullFunction   ISNULL(a [, b])                          VLMExprNodeLogic.h
//   TVLMExprNodeArithmetic       + - * /                                  VLMExprNodeArithmetic.h
//   TVLMExprNodeStringFunction   || UPPER LOWER TRIM LENGTH POSITION ...  VLMExprNodeString.h
//   TVLMExprNodeCast             CAST                                     VLMExprNodeCast.h
//   TVLMExprNodeDateFunction     SYSDATE TODATE TOSTRING EXTRACT ...      VLMExprNodeDate.h
//   TVLMExprNodeBLOBFunction     TOBLOB                                   VLMExprNodeBLOB.h
//   TVLMExprNodeField            column references                        VLMExprNodeField.h
//   TVLMExprNodeComparison       = <> < > <= >=                           VLMExprNodeComparison.h
//   TVLMExprNodeSubQuery (IN, Exists)   sub-queries                       VLMExprNodeSubQuery.h
//   TVLMExprNodeAggregated, TVLMExprNodeSystem   set functions, LASTAUTOINC VLMExprNodeAggregated.h
// The parser that builds trees from text is VLMExprParser.h.
#pragma once

#include "engine/sql/VLMExprNode.h"
#include "engine/sql/VLMExprNodeAggregated.h"
#include "engine/sql/VLMExprNodeArithmetic.h"
#include "engine/sql/VLMExprNodeBLOB.h"
#include "engine/sql/VLMExprNodeCast.h"
#include "engine/sql/VLMExprNodeComparison.h"
#include "engine/sql/VLMExprNodeConst.h"
#include "engine/sql/VLMExprNodeDate.h"
#include "engine/sql/VLMExprNodeField.h"
#include "engine/sql/VLMExprNodeLogic.h"
#include "engine/sql/VLMExprNodeString.h"
#include "engine/sql/VLMExprNodeSubQuery.h"
