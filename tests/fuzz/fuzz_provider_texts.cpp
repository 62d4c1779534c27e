// The provider's texts over arbitrary bytes: FixNames, FixParams, the parameter scan and what a
// provider reads of a query's text (table name, order). Each either succeeds or raises the
// lexer's error (FixParams also the list's index error for a "?" too many); anything else, a
// crash or a hang is a failure. What FixNames writes reads back the same (FixNames of it is
// itself), and FixParams leaves the parameter count as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/access/VLMProvider.h"
#include "engine/access/VLMQuery.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMLexer.h"
#include "platform/SysUtils.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool LexerCode(int32_t code) { return code >= 30059 && code <= 30062; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)VLMScanParamNames(text);
  (void)VLMSQLTableName(text);
  (void)VLMSQLOrderBy(text);
  try {
    const std::string fixed = FixNames(text);
    Check(FixNames(fixed) == fixed);
  } catch (const EVLMException& e) {
    Check(LexerCode(e.NativeError));
  }
  TVLMQuery query(nullptr);
  query.SetParamCheck(false);
  query.SQL().SetText(text);
  for (const char* name : {"A", "B", "C"}) query.Params().CreateParam(ftInteger, name);
  try {
    FixParams(query);
  } catch (const EVLMException& e) {
    Check(LexerCode(e.NativeError));
  } catch (const EListError&) {
    // A "?" beyond the three parameters.
  }
  Check(query.Params().Count() == 3);
  return 0;
}
