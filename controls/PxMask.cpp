/*
 * Checks text against a pattern mask and rewrites it to fit. PxMaskSyntaxFault scans the mask once
 * for bracket, escape and repeat faults. PxMaskMatch checks the syntax first, then runs TMatcher,
 * which walks the mask recursively (Alternatives, Sequence, Element, Group, Repeat). TMatcher
 * changes input characters in place (case, literals) and logs each change, so a failed alternative
 * can be rolled back. With AutoFill, an incomplete match gets the mask's next literals appended
 * and is matched again. The internal results 5 and 6 are folded into complete and incomplete
 * before any caller sees them.
 */
#include "controls/PxMask.h"

#include <cstddef>
#include <string>
#include <vector>

#include "platform/Text1252.h"

namespace {

// The characters with a meaning in a mask. Every other character, and the one after the escape
// ';', is a literal.
bool IsMaskChar(char c) {
  switch (c) {
    case '!':
    case '#':
    case '&':
    case '*':
    case ',':
    case '?':
    case '@':
    case '[':
    case ']':
    case '{':
    case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Replaces only the first "%s" with the single character arg; text without "%s" comes back
// unchanged.
std::string WithArg(const char* text, char arg) {
  std::string s(text);
  const size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, 1, arg);
  return s;
}

// Sets ErrPos to the 1-based pos and builds the message only when one is wanted. Returning id lets
// a caller report the fault in one return.
int Fault(int id, int pos, char arg, int& ErrPos, std::string* message) {
  ErrPos = pos;
  if (message != nullptr) {
    *message = std::string(kPxSyntaxError) + "\r\n" + WithArg(PxMaskMessage(id).c_str(), arg);
  }
  return id;
}

// The matcher over one mask and one input. Positions are 0-based inside; ErrPos is 1-based.
class TMatcher {
 public:
  TMatcher(std::string_view mask, std::string& input) : FMask(mask), FInput(input) {}

  // Each run restarts at the mask's beginning, so the second Run after AutoFill matches the whole,
  // longer input. Input left over once the mask is used up makes the result not conforming.
  int Run() {
    FWrites.clear();
    FIp = 0;
    FMp = 0;
    FErrPos = 1;
    int r = Alternatives(FMask.size());
    if (r != kPxNotConform && r != kPxBadMask && FIp < FInput.size()) r = kPxNotConform;
    return r;
  }

  // Appends the literals at the matcher's mask position; true when anything was appended.
  bool AutoFill() {
    // Stops at the first mask character, so only the literals before the next input element are
    // appended. Example: "##/##" after "12" stops with the mask position at 2 and appends "/",
    // giving "12/". A trailing lone ';' stops the fill.
    bool appended = false;
    while (FMp < FMask.size() && !IsMaskChar(FMask[FMp])) {
      if (FMask[FMp] == ';') {
        if (FMp + 1 >= FMask.size()) break;
        FInput += FMask[FMp + 1];
        FMp += 2;
      } else {
        FInput += FMask[FMp];
        ++FMp;
      }
      appended = true;
    }
    return appended;
  }

  int ErrPos() const { return FErrPos; }

 private:
  // The position after the element at `pos` (bounded by `end`).
  size_t ElementEnd(size_t pos, size_t end) const {
    // An escape spans two characters and a repeat spans its digits plus the element it repeats. A
    // group runs past its matching closer, everything else is one character; all results are
    // clipped to end.
    if (pos >= end) return end;
    const char c = FMask[pos];
    if (c == ';') return pos + 2 <= end ? pos + 2 : end;
    if (c == '*') {
      size_t p = pos + 1;
      while (p < end && IsDigit(FMask[p])) ++p;
      return ElementEnd(p, end);
    }
    if (c == '{' || c == '[') {
      const size_t closer = GroupEnd(pos + 1, end);
      return closer < end ? closer + 1 : end;
    }
    return pos + 1;
  }

  // The position of the closer of the group whose inside starts at `pos`, or `end`.
  size_t GroupEnd(size_t pos, size_t end) const {
    // Escaped characters are skipped, so they neither open nor close a group; depth makes only the
    // closer of this level count.
    int depth = 0;
    for (size_t p = pos; p < end; ++p) {
      const char c = FMask[p];
      if (c == ';') {
        ++p;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return p;
        --depth;
      }
    }
    return end;
  }

  // The end of the alternative starting at `pos`: the next ',' at its level, or `end`.
  size_t AlternativeEnd(size_t pos, size_t end) const {
    // Steps over whole elements, so a ',' inside a nested group or after ';' does not split this
    // level.
    size_t p = pos;
    while (p < end && FMask[p] != ',') p = ElementEnd(p, end);
    return p < end ? p : end;
  }

  // True when every element from `pos` to `end` is optional (an uncounted repeat or [...]).
  bool AllOptional(size_t pos, size_t end) const {
    // Asked when the input runs out. A counted repeat such as "*3#" or any plain element makes the
    // rest required.
    size_t p = pos;
    while (p < end) {
      const char c = FMask[p];
      if (c == '*') {
        if (p + 1 < end && IsDigit(FMask[p + 1])) return false;
      } else if (c != '[') {
        return false;
      }
      p = ElementEnd(p, end);
    }
    return true;
  }

  int Alternatives(size_t end) {
    // The first complete alternative wins. The first incomplete one is remembered with its
    // positions and rewrites, and restored if nothing better follows. A complete match after it
    // counts only if it consumed at least as much input, and then returns 5. Example: "##,#" with
    // "1": the first alternative is incomplete at 1, the second completes at 1, so 5 is returned.
    // When every alternative fails, the input position goes back to its start.
    const size_t ip0 = FIp;
    const size_t mark = FWrites.size();
    size_t altStart = FMp;
    bool haveIncomplete = false;
    size_t incIp = 0;
    size_t incMp = 0;
    std::vector<TWrite> incWrites;
    int r = kPxNotConform;
    for (;;) {
      const size_t altEnd = AlternativeEnd(altStart, end);
      FIp = ip0;
      FMp = altStart;
      r = Sequence(altEnd);
      if ((r == kPxComplete || r == 5) && haveIncomplete && incIp > FIp) r = kPxIncomplete;
      if (r == kPxIncomplete || r == kPxNotConform) {
        if (r == kPxIncomplete && !haveIncomplete) {
          haveIncomplete = true;
          incIp = FIp;
          incMp = FMp;
          incWrites.assign(FWrites.begin() + static_cast<ptrdiff_t>(mark), FWrites.end());
        }
        RollBack(mark);
        if (altEnd >= end) break;
        altStart = altEnd + 1;
        continue;
      }
      if (r == kPxComplete && haveIncomplete) r = 5;
      return r;
    }
    if (haveIncomplete) {
      FIp = incIp;
      FMp = incMp;
      for (const TWrite& w : incWrites) Write(w.Pos, w.New);
      return kPxIncomplete;
    }
    FIp = ip0;
    FMp = altStart;
    return r;
  }

  int Sequence(size_t end) {
    // State becomes incomplete after a plain match and 6 after a soft one. Input running out
    // mid-mask returns that state, or 5 when the rest is optional. Mask running out returns
    // complete, or 5 if the last element matched softly.
    int state = kPxEmpty;
    while (FMp < end) {
      if (FIp >= FInput.size()) {
        if ((state == kPxIncomplete || state == 6) && AllOptional(FMp, end)) return 5;
        return state;
      }
      const int r = Element(end);
      if (r == kPxNotConform || r == kPxIncomplete || r == 6 || r == kPxBadMask || r == kPxEmpty) {
        return r;
      }
      state = r == 5 ? 6 : kPxIncomplete;
    }
    return state == 6 ? 5 : kPxComplete;
  }

  // One element at FMp, before `end`. Returns 0 or 5 when it matched (5: softly, or an optional
  // group skipped), with FMp past it; otherwise the result that ends the sequence.
  int Element(size_t end) {
    // Repeats and groups come before the input check because they can match without consuming
    // input.
    const char c = FMask[FMp];
    if (c == '*') return Repeat(end);
    if (c == '{' || c == '[') return Group(end);
    if (FIp >= FInput.size()) return kPxEmpty;
    const char in = FInput[FIp];
    char stored = in;
    size_t next = FMp + 1;
    switch (c) {
      case '#':
        if (!IsDigit(in)) return kPxNotConform;
        break;
      case '?':
        if (!IsCharAlpha(in)) return kPxNotConform;
        break;
      case '&':
        if (!IsCharAlpha(in)) return kPxNotConform;
        stored = AnsiUpperChar(in);
        break;
      case '~':
        if (!IsCharAlpha(in)) return kPxNotConform;
        stored = AnsiLowerChar(in);
        break;
      case '!':
        stored = AnsiUpperChar(in);
        break;
      case '@':
        break;
      // A space is accepted for any literal and replaced by it. Otherwise the comparison is
      // case-blind and the mask's spelling is stored: "ab" with "A " becomes "ab".
      default: {
        char literal = c;
        if (c == ';') {
          if (FMp + 1 >= end) return kPxBadMask;
          literal = FMask[FMp + 1];
          next = FMp + 2;
        }
        if (in != ' ' && AnsiUpperChar(in) != AnsiUpperChar(literal)) return kPxNotConform;
        stored = literal;
      }
    }
    // Write logs only characters that actually change, so RollBack restores exactly those. FErrPos
    // rises once per consumed character and RollBack does not lower it.
    Write(FIp, stored);
    ++FIp;
    FMp = next;
    ++FErrPos;
    return kPxComplete;
  }

  int Group(size_t end) {
    // An incomplete inside ends the enclosing sequence. An optional group whose inside fails is
    // skipped without consuming input and reports 5.
    const bool optional = FMask[FMp] == '[';
    const size_t closer = GroupEnd(FMp + 1, end);
    ++FMp;
    const int r = Alternatives(closer);
    if (r == kPxIncomplete || r == 6) return r;
    if (optional && r == kPxNotConform) {
      FMp = closer < end ? closer + 1 : end;
      return 5;
    }
    if (r != kPxComplete && r != 5) return r;
    FMp = closer < end ? closer + 1 : end;
    return r;
  }

  int Repeat(size_t end) {
    // Digits give an exact count, capped at kPxMaxCount; if the digits reach end, the mask is
    // rejected.
    size_t p = FMp + 1;
    bool counted = false;
    int count = 0;
    while (p < end && IsDigit(FMask[p])) {
      counted = true;
      count = count * 10 + (FMask[p] - '0');
      if (count > kPxMaxCount) count = kPxMaxCount;
      ++p;
    }
    if (p >= end) return kPxBadMask;
    const size_t elemStart = p;
    const size_t elemEnd = ElementEnd(elemStart, end);
    int result = kPxComplete;
    // Every counted round must match, and input running out mid-count gives incomplete.
    if (counted) {
      for (int i = 0; i < count; ++i) {
        const size_t ip = FIp;
        FMp = elemStart;
        const int r = Element(elemEnd);
        if (r == kPxEmpty) return kPxIncomplete;
        if (r != kPxComplete && r != 5) return r;
        result = r;
        if (FIp == ip) break;  // nothing consumed: every further round gives the same
      }
    } else {
      // Uncounted rounds repeat until one fails or finds no input. That round's input position is
      // undone, and the repeat counts as a soft match. Example: "*#" with "12a" matches "12" and
      // stops before "a". A round consuming nothing also stops, so the loop always ends.
      for (;;) {
        const size_t ip = FIp;
        FMp = elemStart;
        const int r = Element(elemEnd);
        if (r == 5) {
          result = kPxComplete;
          break;
        }
        if (r == kPxNotConform || r == kPxEmpty) {
          FIp = ip;
          result = 5;
          break;
        }
        if (r != kPxComplete) return r;
        if (FIp == ip) {
          result = 5;
          break;
        }
      }
    }
    FMp = elemEnd;
    return result;
  }

  // The input's characters as the matcher rewrites them, undone when an alternative fails.
  struct TWrite {
    size_t Pos;
    char Old;
    char New;
  };
  void Write(size_t pos, char c) {
    if (FInput[pos] == c) return;
    FWrites.push_back({pos, FInput[pos], c});
    FInput[pos] = c;
  }
  void RollBack(size_t mark) {
    while (FWrites.size() > mark) {
      FInput[FWrites.back().Pos] = FWrites.back().Old;
      FWrites.pop_back();
    }
  }

  std::string_view FMask;
  std::string& FInput;
  std::vector<TWrite> FWrites;
  size_t FIp = 0;
  size_t FMp = 0;
  int FErrPos = 1;
};

}  // namespace

// Maps the syntax check's message ids to their text; any other id gives an empty string.
std::string PxMaskMessage(int id) {
  switch (id) {
    case 26208:
      return kPxSyntaxError;
    case 26209:
      return kPxExpectingIterChar;
    case 26210:
      return kPxUnexpectedEndAfterEscape;
    case 26211:
      return kPxBracketError;
    case 26212:
      return kPxCloseWithoutOpen;
    case 26213:
      return kPxUnexpectedEnd;
    case 26214:
      return kPxTooMuchBrackets;
    case 26215:
      return kPxEmptyBrackets;
    case 26216:
      return kPxInputNotConform;
    case 26217:
      return kPxCharNotConform;
    default:
      return {};
  }
}

int PxMaskSyntaxFault(std::string_view mask, int& ErrPos, std::string* message) {
  // Keeps a stack of the closers the open brackets expect, at most kPxMaxBrackets deep, and
  // reports the first fault at its 1-based position. Faults are: a closer with nothing open, a
  // closer of the wrong kind (the expected one is the argument), an empty group, or a '*' whose
  // digits are followed by nothing, '*', a closer or ','. Returns 0 without a fault.
  ErrPos = 0;
  const size_t n = mask.size();
  std::string expected;    // the stack of expected closers
  bool afterOpen = false;  // the previous element was an unescaped opening bracket
  bool loneEscape = false;
  size_t i = 0;
  while (i < n) {
    const char c = mask[i];
    const int pos = static_cast<int>(i) + 1;
    if (c == ';') {
      if (i + 1 >= n) {
        loneEscape = true;
        break;
      }
      afterOpen = false;
      i += 2;
      continue;
    }
    if (c == '{' || c == '[') {
      if (expected.size() >= static_cast<size_t>(kPxMaxBrackets)) {
        return Fault(26214, pos, 0, ErrPos, message);
      }
      expected += c == '{' ? '}' : ']';
      afterOpen = true;
      ++i;
      continue;
    }
    if (c == '}' || c == ']') {
      if (expected.empty()) return Fault(26212, pos, c, ErrPos, message);
      const char want = expected.back();
      expected.pop_back();
      if (want != c) return Fault(26211, pos, want, ErrPos, message);
      if (afterOpen) return Fault(26215, pos, 0, ErrPos, message);
      afterOpen = false;
      ++i;
      continue;
    }
    afterOpen = false;
    if (c == '*') {
      size_t j = i + 1;
      while (j < n && IsDigit(mask[j])) ++j;
      if (j >= n || mask[j] == '*' || mask[j] == ']' || mask[j] == '}' || mask[j] == ',') {
        return Fault(26209, static_cast<int>(j) + 1, 0, ErrPos, message);
      }
      i = j;
      continue;
    }
    ++i;
  }
  // An unclosed bracket is reported one past the mask's end and takes precedence over a trailing
  // lone ';'. That escape is reported at its own position n.
  if (!expected.empty()) {
    return Fault(26213, static_cast<int>(n) + 1, expected.back(), ErrPos, message);
  }
  if (loneEscape) return Fault(26210, static_cast<int>(n), 0, ErrPos, message);
  return 0;
}

void PxMaskCheckSyntax(std::string_view mask, int& ErrPos) {
  std::string message;
  if (PxMaskSyntaxFault(mask, ErrPos, &message) != 0) throw EPxMaskError(message);
}

int PxMaskMatch(std::string_view mask, std::string& input, bool AutoFill, int& ErrPos) {
  // An empty mask accepts anything. A faulty mask returns kPxBadMask with ErrPos at the fault.
  // Empty input returns kPxEmpty without matching.
  ErrPos = 1;
  if (mask.empty()) return kPxComplete;
  if (PxMaskSyntaxFault(mask, ErrPos) != 0) return kPxBadMask;
  ErrPos = 1;
  if (input.empty()) return kPxEmpty;
  TMatcher matcher(mask, input);
  int r = matcher.Run();
  // AutoFill reruns only when the match was incomplete and a literal was actually appended.
  if (AutoFill && r == kPxIncomplete && matcher.AutoFill()) r = matcher.Run();
  ErrPos = matcher.ErrPos();
  if (r == 5) r = kPxComplete;
  if (r == 6) r = kPxIncomplete;
  return r;
}

int PxMaskCheckInput(std::string_view mask, std::string& input, bool AutoFill) {
  // Gives the 1-based error position only for non-conforming input or a bad mask, else 0; input
  // may have been rewritten in place.
  int errPos = 0;
  const int r = PxMaskMatch(mask, input, AutoFill, errPos);
  return r == kPxNotConform || r == kPxBadMask ? errPos : 0;
}

int PxMaskValidate(std::string_view mask, std::string_view text) {
  // Matches a copy, so text never changes. Only a complete match or an empty text passes; an
  // incomplete one returns its error position.
  std::string copy(text);
  int errPos = 0;
  const int r = PxMaskMatch(mask, copy, false, errPos);
  return r == kPxComplete || r == kPxEmpty ? 0 : errPos;
}
