#include "crypto/Protection.h"

#include <algorithm>
#include <vector>

#include "crypto/CRC.h"
#include "crypto/Progress.h"
#include "crypto/StringFormats.h"
#include "platform/Classes.h"
#include "platform/FileIO.h"

namespace {

constexpr int32_t kStreamBufferSize = 4096;

bool IsBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

TProtection::TProtection(std::shared_ptr<TProtection> protection) {
  SetProtection(std::move(protection));
}

TProtection::~TProtection() = default;

const char* TProtection::ClassName() const { return "TProtection"; }

void TProtection::SetProtection(std::shared_ptr<TProtection> value) {
  if (value == FProtection) return;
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
  if (dest == nullptr) dest = source;
  if (size < 0) {
    size = source->GetSize();
    source->SetPosition(0);
  }
  CodeInit(action);
  DoProgress(this, 0, size);
  std::vector<uint8_t> buffer(kStreamBufferSize);
  // Positions are kept separately so that source and destination may be one stream.
  int64_t sourcePos = source->GetPosition();
  int64_t destPos = dest->GetPosition();
  int64_t done = 0;
  while (done < size) {
    source->SetPosition(sourcePos);
    const auto want = static_cast<int32_t>(std::min<int64_t>(size - done, kStreamBufferSize));
    const int32_t got = source->Read(buffer.data(), want);
    if (got <= 0) break;
    sourcePos = source->GetPosition();
    CodeBuf(buffer.data(), got, action);
    if (action != paCalc) {
      dest->SetPosition(destPos);
      dest->WriteBuffer(buffer.data(), got);
      destPos = dest->GetPosition();
    }
    done += got;
    DoProgress(this, done, size);
  }
  DoProgress(this, 0, 0);
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  CodeDone(action);
}

void TProtection::CodeFile(const std::string& source, const std::string& dest, TPAction action) {
  if (action == paCalc) {
    TFileStream s(source, fmOpenRead | fmShareDenyNone);
    CodeStream(&s, &s, -1, action);
    return;
  }
  // A destination that reaches the source file (any spelling, a link) means coding in place:
  // opening it for writing first would truncate the source.
  if (!IsBlank(dest) && !SameFile(source, dest)) {
    TFileStream s(source, fmOpenRead | fmShareDenyNone);
    TFileStream d(dest, fmCreate);
    CodeStream(&s, &d, -1, action);
    d.SetSize(d.GetPosition());
    return;
  }
  TFileStream s(source, fmOpenReadWrite);
  CodeStream(&s, nullptr, -1, action);
}

std::string TProtection::CodeString(const std::string& text, TPAction action, int32_t format) {
  if (text.empty()) return {};
  const std::string input = action == paDecode ? FormatToStr(text, format) : text;
  TMemoryStream m;
  if (!input.empty()) m.WriteBuffer(input.data(), static_cast<int32_t>(input.size()));
  CodeStream(&m, &m, -1, action);
  std::string coded(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.GetSize()));
  if (action == paDecode) return coded;
  return StrToFormat(coded, format);
}

uint16_t TProtection::Identity(std::string_view className) {
  return static_cast<uint16_t>(
      ~CRC16(IdentityBase, className.data(), static_cast<int32_t>(className.size())));
}
