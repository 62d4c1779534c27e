// The text an access operation writes into its log or message for an error it caught: the
// exception's message, or "Unknown error" for an exception that is not one of ours or has no
// text. Never raises.
#pragma once

#include <exception>
#include <string>

#include "platform/SysUtils.h"

inline std::string VLMErrorMessageOf(const std::exception_ptr& Error) noexcept {
  try {
    try {
      std::rethrow_exception(Error);
    } catch (const Exception& e) {
      return e.Message().empty() ? std::string("Unknown error") : e.Message();
    } catch (const std::exception& e) {
      return *e.what() == '\0' ? std::string("Unknown error") : std::string(e.what());
    } catch (...) {
      return "Unknown error";
    }
  } catch (...) {
    return std::string();  // no memory for the text
  }
}
