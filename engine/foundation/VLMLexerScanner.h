// The lexer's scanner of one command (internal to the folder; TVLMLexer is the public face).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/foundation/VLMLexer.h"

// A text position: 0-based index and its line and column (from 1).
struct TVLMTextPosition {
  size_t Index = 0;
  int32_t Line = 1;
  int32_t Column = 1;
};

// Scans the command that starts at start: fills tokens (which must be empty) and returns the
// position after its ";" (or the end of the text). Raises 30059..30062 and 30358 as described
// in VLMLexer.h; `tokens` is then left partly filled. With namesOnly, parameter references
// become tktParameter tokens without a value and are never looked up (no 30358).
TVLMTextPosition ScanCommand(std::string_view text, TVLMTextPosition start,
                             const TVLMSQLParams* params, std::vector<TToken>& tokens,
                             bool namesOnly = false);
