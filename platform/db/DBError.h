// The dataset model's error: EDatabaseError, raised by DatabaseError and DatabaseErrorFmt.
//
// Component-state errors of the access components (names, open or closed state, read-only,
// events that block a change) are database errors. The message is the text as given (or as
// formatted), exactly: no component name is put in front of it. The source component is kept
// beside the message:
//   - Component(): its address, for identity only. It is not owned, and the component may be
//     gone by the time the error is caught (a component that raised while being freed, or
//     whose owner freed it during unwinding): compare it, never call through it.
//   - ComponentName(): a copy of the component's Name when raised ("" without a component).
// A database error carries no code; the engine's own errors are EVLMException with theirs.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/Component.h"
#include "platform/Format.h"
#include "platform/SysUtils.h"

class EDatabaseError : public Exception {
 public:
  explicit EDatabaseError(std::string Message, const TComponent* Component = nullptr);

  const TComponent* Component() const { return FComponent; }
  const std::string& ComponentName() const { return FComponentName; }

 private:
  const TComponent* FComponent;
  std::string FComponentName;
};

// Raises EDatabaseError with Message and Component.
[[noreturn]] void DatabaseError(std::string_view Message, const TComponent* Component = nullptr);
// Raises EDatabaseError with Format(Fmt, Args) and Component. Arguments that do not fit Fmt
// raise Format's EConvertError instead (a fault of the calling code, not of the data).
[[noreturn]] void DatabaseErrorFmt(std::string_view Fmt, std::initializer_list<FormatArg> Args,
                                   const TComponent* Component = nullptr);
