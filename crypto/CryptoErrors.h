// The crypto library's own exception classes and message texts.
//
// The library raises these (and the class library's stream and file errors); only the engine's
// encryption glue turns failures into EVLMException.
#pragma once

#include "platform/SysUtils.h"

// A coder chain or coder object is misused.
class EProtection : public Exception {
 public:
  using Exception::Exception;
};

// A text format is unknown, or text is not valid input for its format.
class EStringFormat : public Exception {
 public:
  using Exception::Exception;
};

// Messages of the coder base and the text formats.
inline constexpr const char* sProtectionCircular =
    "Circular Protection detected, Protection Object is invalid.";
inline constexpr const char* sStringFormatExists = "String Format \"%d\" not exists.";
inline constexpr const char* sInvalidStringFormat = "Input is not an valid %s Format.";
inline constexpr const char* sInvalidFormatString = "Input can not be convert to %s Format.";

// Names of the text formats.
inline constexpr const char* sFMT_COPY = "copy Input to Output";
inline constexpr const char* sFMT_HEX = "Hexadecimal";
inline constexpr const char* sFMT_HEXL = "Hexadecimal lowercase";
inline constexpr const char* sFMT_MIME64 = "MIME Base 64";
inline constexpr const char* sFMT_UU = "UU Coding";
inline constexpr const char* sFMT_XX = "XX Coding";
