// Reporting bytes read from a file or a stream that fail a bound check.
//
// Every count, length, offset, page number and chain step read from storage is checked before
// it is used to allocate, seek, copy or loop. When a check fails, the raise site calls
// VLMRaiseDamaged (or one of the checks below) with its own code and a short name of what was
// read, and the place where it was read: the page number and the byte offset within the page
// (or within the stream when there is no page; -1 when not known). The message is
//   "Damaged data: <what> = <value> is out of range (page <n>, offset <o>)"
// so that a log names the structure, the value found and its place on disk.
//
// Raise sites whose own message names the failure (a wrong magic, a size that does not match
// the chain) keep that message and code; this helper is for the bound checks that have none.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr char ErrorLDamagedData[] =
    "Damaged data: %s = %d is out of range (page %d, offset %d)";

// Where a stored value was read: page and byte offset in it (-1 when not known).
struct TVLMStoredPlace {
  int64_t PageNo = -1;
  int64_t Offset = -1;
};

// Raises EVLMException(code) with ErrorLDamagedData.
[[noreturn]] void VLMRaiseDamaged(int32_t code, std::string_view what, int64_t value,
                                  TVLMStoredPlace place);

// Returns value when low <= value <= high, else raises as VLMRaiseDamaged.
inline int64_t VLMCheckStored(int64_t value, int64_t low, int64_t high, int32_t code,
                              std::string_view what, TVLMStoredPlace place) {
  if (value < low || value > high) VLMRaiseDamaged(code, what, value, place);
  return value;
}
