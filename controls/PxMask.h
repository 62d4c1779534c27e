// The picture-mask language: a mask describes what a single-line input may hold; a syntax check
// judges masks, and a matcher checks a (possibly partial) input against a mask, normalising the
// input in place. Plain C++ over the platform's fixed Windows-1252 tables: no Qt, no locale.
//
// A mask is 8-bit text read left to right; positions are 1-based. Elements:
//   #        a digit 0-9                                  stored as typed
//   ?        a letter (IsCharAlpha)                       stored as typed
//   &        a letter                                     stored upper-cased (AnsiUpperChar)
//   ~        a letter                                     stored lower-cased (AnsiLowerChar)
//   !        any character                                stored upper-cased
//   @        any character                                stored as typed
//   ;c       the literal c, whatever c is (the escape)    stored as c
//   c        any other character: the literal c, compared without case, or a typed space;
//            stored as the mask writes it
//   *n e     the element e exactly n times (n decimal digits)
//   *e       the element e zero or more times
//   [a,b]    optional: one of the alternatives, or nothing
//   {a,b}    required: one of the alternatives
//   ,        separates alternatives (at the outermost level, of the whole mask)
// Mask characters: ! # & * , ? @ [ ] { } ~ (and ; as the escape).
//
// Syntax (PxMaskCheckSyntax): brackets balanced and nested at most kPxMaxBrackets deep, no empty
// brackets, every ';' followed by its literal, every '*' (after its count) followed by an element:
// not the end, nor '*', ']', '}' or ','. A ';' escapes exactly the next character, tracked as the
// pass goes (";;;" is an escaped ';' and then a lone one: refused). An empty mask is well formed.
//
// Matcher results (PxMaskMatch): 0 complete, 1 incomplete (a valid beginning), 2 empty input,
// 3 non-conforming (a character does not fit, or input is left over), 4 bad mask. ErrPos starts at
// 1 and grows by one with every accepted input character in every alternative tried (it is not
// set back when an alternative is abandoned), so after a 3 it points at the first character no
// alternative took.
//
// Decisions of this implementation:
//   - When the input runs out inside an alternative, its remaining elements are judged up to the
//     alternative's own end (the next ',' at its level), not the group's end: "{1[a],b}" takes
//     "1" as complete.
//   - An uncounted repeat stops when its element matched without consuming input (no endless
//     loop); a counted one stops repeating then too, as every further round would give the same.
//     A count saturates at kPxMaxCount.
//   - An alternative that fails leaves the input as it found it (its case conversions and
//     literals are undone); an incomplete alternative chosen in the end leaves its own.
//   - The matcher checks the mask's syntax first: a malformed mask gives 4 with ErrPos at the
//     fault, so no read goes beyond the mask and nesting stays bounded.
//   - Auto-fill's second run starts ErrPos at 1 again, as it starts the positions.
#pragma once

#include <string>
#include <string_view>

#include "platform/SysUtils.h"

// A malformed mask. The message is kPxSyntaxError, CR LF and the particular message.
class EPxMaskError : public Exception {
 public:
  using Exception::Exception;
};

// The class library's edit error: raised by the picture-mask edit for refused input.
class EDBEditError : public Exception {
 public:
  using Exception::Exception;
};

// The messages (string resources 26208 to 26217). %s stands for one character.
inline constexpr int kPxSyntaxErrorId = 26208;
inline constexpr const char* kPxSyntaxError = "Syntax error in picture mask:";
inline constexpr const char* kPxExpectingIterChar = "Expecting char to iterate";
inline constexpr const char* kPxUnexpectedEndAfterEscape =
    "Unexpected end after ';' : expecting literal char";
inline constexpr const char* kPxBracketError = "Bracket error : expecting '%s'";
inline constexpr const char* kPxCloseWithoutOpen = "Bracket CLOSE without bracket OPEN : '%s'";
inline constexpr const char* kPxUnexpectedEnd = "Unexpected end : '%s' expected";
inline constexpr const char* kPxTooMuchBrackets = "Too much brackets";
inline constexpr const char* kPxEmptyBrackets = "Brackets may not be empty";
inline constexpr const char* kPxInputNotConform = "Input does not conform to picture:";
inline constexpr const char* kPxCharNotConform = "Char does not conform to picture mask:";
// The message of a string resource id (26208 to 26217); empty for any other id.
std::string PxMaskMessage(int id);

inline constexpr int kPxMaxBrackets = 32;
inline constexpr int kPxMaxCount = 1000000;

// Matcher results.
inline constexpr int kPxComplete = 0;
inline constexpr int kPxIncomplete = 1;
inline constexpr int kPxEmpty = 2;
inline constexpr int kPxNotConform = 3;
inline constexpr int kPxBadMask = 4;

// Returns normally with ErrPos = 0 when `mask` is well formed; otherwise sets ErrPos (the position
// of the fault; the mask's length + 1 for an unclosed bracket, its length for a trailing lone ';')
// and raises EPxMaskError.
void PxMaskCheckSyntax(std::string_view mask, int& ErrPos);

// The syntax check without raising: 0, or the id of the particular message (26209 to 26215) with
// ErrPos and the full message text (when `message` is not null).
int PxMaskSyntaxFault(std::string_view mask, int& ErrPos, std::string* message = nullptr);

// Runs the matcher on `input`, rewriting it in place (case conversions, the mask's literals, and
// with AutoFill the literals that follow an incomplete input). Returns the result (0 to 4) and sets
// ErrPos. An empty mask gives 0 (and takes any input); an empty input gives 2.
int PxMaskMatch(std::string_view mask, std::string& input, bool AutoFill, int& ErrPos);

// For typing: the error position when the result is 3 or 4, else 0 (complete, incomplete and
// empty inputs pass). `input` is rewritten in place.
int PxMaskCheckInput(std::string_view mask, std::string& input, bool AutoFill);

// For the finished text: matches a copy of `text` without auto-fill and returns the error position
// unless the result is 0 or 2 (an incomplete text is an error here).
int PxMaskValidate(std::string_view mask, std::string_view text);
