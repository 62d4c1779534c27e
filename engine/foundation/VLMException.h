// The engine's one exception type.
//
// Every engine failure raises EVLMException with the five-digit code of its raise site
// (NativeError) and a text from the message table (VLMConst.h). The message is the text followed
// by " - Native error: " and the code:
//   - the plain constructor takes the text as it is and writes the code with "%.5d"
//     (at least five digits, zero-padded);
//   - the formatting constructor formats the text with its arguments and writes the code with
//     "%5d" (right-aligned in five places). When the arguments do not fit the format, the text
//     is the format followed by " Arguments are invalid!" (the constructor never fails).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/Format.h"
#include "platform/SysUtils.h"

class EVLMException : public Exception {
 public:
  // Plain constructor.
  EVLMException(int32_t nativeError, const std::string& message);
  EVLMException(int32_t nativeError, const char* message) : EVLMException(nativeError, std::string(message)) {}

  // Formatting constructor with an explicit (possibly empty) argument list.
  EVLMException(int32_t nativeError, std::string_view format, std::span<const FormatArg> args);

  // Formatting constructor: EVLMException(30050, ErrorGFieldNotFound, fieldName).
  template <class A0, class... A>
    requires(std::is_constructible_v<FormatArg, const A0&> && (std::is_constructible_v<FormatArg, const A&> && ...))
  EVLMException(int32_t nativeError, std::string_view format, const A0& a0, const A&... rest)
      : EVLMException(nativeError, format,
                      std::span<const FormatArg>(
                          std::array<FormatArg, 1 + sizeof...(A)>{FormatArg(a0), FormatArg(rest)...})) {}

  int32_t NativeError;
};
