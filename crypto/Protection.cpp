/*
 * Implements the chainable coder base, where each coding step forwards to the linked next coder.
 * The buffer, stream, file and string entry points all reduce to CodeInit, CodeBuf calls over the
 * data, and then CodeDone. SetProtection walks a proposed chain before linking it, so a loop never
 * forms.
 */
#include "crypto/Protection.h"

#include "crypto/CRC.h"
#include "crypto/CodingRuns.h"
#include "crypto/StringFormats.h"
#include "platform/Classes.h"

TProtection::TProtection(std::shared_ptr<TProtection> protection) {
  SetProtection(std::move(protection));
}

TProtection::~TProtection() = default;

const char* TProtection::ClassName() const { return "TProtection"; }

void TProtection::SetProtection(std::shared_ptr<TProtection> value) {
  // Relinking the coder already held returns early, without walking the chain.
  if (value == FProtection) return;
  // Walks value's chain to its end; finding this object anywhere in it, value itself included,
  // throws before FProtection changes.
  for (const TProtection* p = value.get(); p != nullptr; p = p->FProtection.get())
    if (p == this) throw EProtection(sProtectionCircular);
  FProtection = std::move(value);
}

void TProtection::CodeInit(TPAction action) {
  if (FProtection) FProtection->CodeInit(action);
}

void TProtection::CodeDone(TPAction action) {
  if (FProtection) FProtection->CodeDone(action);
}

void TProtection::CodeBuf(void* buffer, int32_t size, TPAction action) {
  if (FProtection) FProtection->CodeBuf(buffer, size, action);
}

int32_t TProtection::CodeBuffer(void* buffer, int32_t size, TPAction action) {
  CodeInit(action);
  CodeBuf(buffer, size, action);
  CodeDone(action);
  return size;
}

void TProtection::CodeStream(TStream* source, TStream* dest, int64_t size, TPAction action) {
  if (source == nullptr) return;
  CodeInit(action);
  // paCalc passes a null destination so chunks are only read; otherwise output goes to dest, or
  // back into source when dest is null.
  CodeStreamChunks(this, *source, action == paCalc ? nullptr : (dest != nullptr ? dest : source),
                   size, [&](uint8_t* chunk, int32_t count) { CodeBuf(chunk, count, action); });
  CodeDone(action);
}

void TProtection::CodeFile(const std::string& source, const std::string& dest, TPAction action) {
  CodeFileStreams(source, dest, action == paCalc,
                  [&](TStream* input, TStream* output) { CodeStream(input, output, -1, action); });
}

std::string TProtection::CodeString(const std::string& text, TPAction action, int32_t format) {
  if (text.empty()) return {};
  // Only decoding parses the text out of format first; the other actions code the raw text bytes.
  const std::string input = action == paDecode ? FormatToStr(text, format) : text;
  TMemoryStream m;
  if (!input.empty()) m.WriteBuffer(input.data(), static_cast<int32_t>(input.size()));
  // Source and destination are the same memory stream, so coding is in place.
  CodeStream(&m, &m, -1, action);
  std::string coded(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.GetSize()));
  if (action == paDecode) return coded;
  return StrToFormat(coded, format);
}

uint16_t TProtection::Identity(std::string_view className) {
  return static_cast<uint16_t>(
      ~CRC16(IdentityBase, className.data(), static_cast<int32_t>(className.size())));
}
