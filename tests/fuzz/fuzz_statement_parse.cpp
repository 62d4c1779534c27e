// SQL scripts over arbitrary bytes, through the statement dispatcher's parse-only step: every
// command of the input is lexed, dispatched by its leading words and parsed by its statement
// class, and nothing is executed. Each input either parses whole or raises the engine's error
// (EVLMException) with a code and a message; any other exception, a crash, a hang, a stack
// overflow or a huge allocation is a failure. The parameter list holds "p" (an integer) and "s"
// (a text). Seeds: every statement of the application and of the tests, collected by
// tools/collect-sql-corpus.py.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMSQLProcessor.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // longer scripts only repeat what shorter ones reach
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text)
    if (c == '\0') c = ' ';  // the processor takes a zero-terminated text
  TVLMLocalSQLProcessor processor(nullptr, nullptr);
  TVLMSQLParam* p = processor.Params().AddCreated();
  p->Name = "p";
  p->SetDataAsSignedInt32(7);
  TVLMSQLParam* s = processor.Params().AddCreated();
  s->Name = "s";
  s->SetDataAsString("bed");
  processor.PrepareStatement(text.c_str());
  try {
    processor.ParseStatements();
  } catch (const EVLMException& e) {
    Check(e.NativeError != 0 && !e.Message().empty());
  }
  Check(processor.CurrentCommand() == nullptr);
  return 0;
}
