// Text layout routines of the coder library.
#pragma once

#include <string>
#include <string_view>

// When 1 <= lineLength < text length: CR LF after every full line of lineLength characters
// (also after the last one when it ends the text); otherwise the text unchanged.
std::string InsertCR(std::string_view text, int lineLength);
// The text without any CR (13) or LF (10).
std::string DeleteCR(std::string_view text);
// When 1 <= blockLength < text length: every block of blockLength characters, and a last shorter
// one, as before + block + after; otherwise the text unchanged.
std::string InsertBlocks(std::string_view text, std::string_view before, std::string_view after,
                         int blockLength);
// The reverse of InsertBlocks: repeatedly skips past the next `before` (stopping when there is
// none; skipped when before is empty), copies up to the next `after` (or the end), skips it.
std::string RemoveBlocks(std::string_view text, std::string_view before, std::string_view after);
// The class name without everything up to and including its first "_" ("THash_MD5" -> "MD5").
std::string GetShortClassName(std::string_view className);
// The name a class goes by when it was given none: the class name less a leading "T", then
// shortened as GetShortClassName ("TCipher_Blowfish" -> "Blowfish", "TRandom" -> "Random").
std::string GetPlainClassName(std::string_view className);
// The text without the characters up to ' ' (blanks and control characters) at either end.
std::string TrimControls(std::string_view text);
// True when the text holds nothing but characters up to ' ' (or nothing).
bool IsBlank(std::string_view text);
