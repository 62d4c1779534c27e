/*
 * Builds EVLMException messages from the text, optionally formatted with arguments, followed by
 * the native error code.
 */
#include "engine/foundation/VLMException.h"

EVLMException::EVLMException(int32_t nativeError, const std::string& message)
    : Exception(message + " - Native error: " + Format("%.5d", nativeError)), NativeError(nativeError) {}

namespace {

std::string FormatOrFallback(std::string_view format, std::span<const FormatArg> args) {
  try {
    return FormatV(format, args);
  } catch (...) {
    return std::string(format) + " Arguments are invalid!";
  }
}

}  // namespace

EVLMException::EVLMException(int32_t nativeError, std::string_view format, std::span<const FormatArg> args)
    : Exception(FormatOrFallback(format, args) + " - Native error: " + Format("%5d", nativeError)),
      NativeError(nativeError) {}
