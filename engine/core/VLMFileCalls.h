// Small helpers of the engines that keep a table's data in files and streams (the temporary
// engine's record, BLOB and page files, the in-memory engine's page stream): a 64-bit position
// clamped for a message's 32-bit argument, a file-seam call whose failure becomes an engine
// error, and the bytes left in a stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/foundation/VLMException.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"

// v clamped to the int32_t range (a message argument).
inline int32_t VLMClamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Runs a call of the file seam; its failure becomes EVLMException(Code, Message) with the
// seam's own message appended. An EVLMException passes unchanged.
template <class TOp>
void VLMFileCall(int32_t Code, const std::string& Message, TOp Op) {
  try {
    Op();
  } catch (const EVLMException&) {
    throw;
  } catch (const Exception& e) {
    throw EVLMException(Code, Message + ": " + e.Message());
  }
}

// The bytes from Stream's position to its end; 0 when the position is past the end.
inline int64_t VLMRemainingBytes(TStream& Stream) {
  return std::max<int64_t>(Stream.GetSize() - Stream.GetPosition(), 0);
}
