// The class library's exception family, as the rest of the system raises and catches it.
//
// Every exception of the system derives from Exception, which owns its message text (8-bit,
// Windows-1252). Subclasses exist so that callers can catch by kind; most carry nothing else.
// The default constructors use the class library's standard English texts.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  ~Exception() override = default;

  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// Declares `Name : Base` with the base's constructors and, when given, a default message.
#define SOWBROOK_EXCEPTION(Name, Base, DefaultText)          \
  class Name : public Base {                                \
   public:                                                  \
    using Base::Base;                                       \
    Name() : Base(DefaultText) {}                           \
  }

SOWBROOK_EXCEPTION(EAbort, Exception, "Operation aborted");
SOWBROOK_EXCEPTION(EConvertError, Exception, "Invalid conversion");
SOWBROOK_EXCEPTION(EAbstractError, Exception, "Abstract Error");
SOWBROOK_EXCEPTION(EOutOfMemory, Exception, "Out of memory");
SOWBROOK_EXCEPTION(EInvalidPointer, Exception, "Invalid pointer operation");
SOWBROOK_EXCEPTION(EInvalidCast, Exception, "Invalid class typecast");
SOWBROOK_EXCEPTION(EInvalidOperation, Exception, "Invalid operation");
SOWBROOK_EXCEPTION(ENotSupportedException, Exception, "Operation not supported");

// Integer arithmetic traps.
SOWBROOK_EXCEPTION(EIntError, Exception, "Integer error");
SOWBROOK_EXCEPTION(EDivByZero, EIntError, "Division by zero");
SOWBROOK_EXCEPTION(ERangeError, EIntError, "Range check error");
SOWBROOK_EXCEPTION(EIntOverflow, EIntError, "Integer overflow");

// Floating-point traps.
SOWBROOK_EXCEPTION(EMathError, Exception, "Floating point error");
SOWBROOK_EXCEPTION(EInvalidOp, EMathError, "Invalid floating point operation");
SOWBROOK_EXCEPTION(EZeroDivide, EMathError, "Floating point division by zero");
SOWBROOK_EXCEPTION(EOverflow, EMathError, "Floating point overflow");
SOWBROOK_EXCEPTION(EUnderflow, EMathError, "Floating point underflow");

// Streams and files.
SOWBROOK_EXCEPTION(EStreamError, Exception, "Stream error");
SOWBROOK_EXCEPTION(EFilerError, EStreamError, "Filer error");
SOWBROOK_EXCEPTION(EReadError, EFilerError, "Stream read error");
SOWBROOK_EXCEPTION(EWriteError, EFilerError, "Stream write error");
SOWBROOK_EXCEPTION(EFileStreamError, EStreamError, "File stream error");
SOWBROOK_EXCEPTION(EFOpenError, EFileStreamError, "Cannot open file");
SOWBROOK_EXCEPTION(EFCreateError, EFileStreamError, "Cannot create file");

// Lists and variants.
SOWBROOK_EXCEPTION(EListError, Exception, "List error");
SOWBROOK_EXCEPTION(EStringListError, Exception, "String list error");
SOWBROOK_EXCEPTION(EVariantError, Exception, "Variant error");
SOWBROOK_EXCEPTION(EVariantTypeCastError, EVariantError, "Invalid variant type conversion");

#undef SOWBROOK_EXCEPTION

// An operating-system call failed. ErrorCode is the errno value of the failing call.
class EOSError : public Exception {
 public:
  EOSError(std::string message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode;
};

// Raises EAbstractError: the body of every operation that a base class leaves abstract.
[[noreturn]] void AbstractErrorProc();
