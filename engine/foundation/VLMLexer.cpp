/*
 * The lexer walks its text one command at a time. GetNextCommand either copies a command that a
 * TVLMScannedCommands holds for the same text, looking its parameter values up again, or scans it
 * with ScanCommand. When the store is keeping, it records that scan without values. Two token
 * lists swap roles, so each command's list reuses the capacity of the list before it, and
 * AdoptTokenRoom and ReleaseTokenRoom carry that capacity between lexers. Token access goes
 * through a current index checked against the list.
 */
#include "engine/foundation/VLMLexer.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/foundation/VLMLexerScanner.h"
#include "engine/foundation/VLMException.h"
#include "platform/CheckedMath.h"

namespace {

// The tokens a command's list has room for before its first token (enough for the usual
// statement; a longer command grows the list as it goes).
constexpr size_t kTokensReserved = 64;

}  // namespace

bool IsReservedWord(const TToken& Token, TReservedWord Word) {
  return Token.TokenType == tktReservedWord && (Word == rwNone || Token.ReservedWord == Word);
}

// CheckedNarrow raises for a text past the int32 range, which lets later casts of positions to
// int32_t hold.
TVLMLexer::TVLMLexer(std::string SQLText, const TVLMSQLParams* Params)
    : FSQLText(std::move(SQLText)),
      FParams(Params),
      FTextLength(CheckedNarrow<int32_t>(FSQLText.size())) {}

void TVLMScannedCommands::Clear() {
  FText.clear();
  FKeep = false;
  FCommands.clear();
}

// On the first run of a text the store is emptied and FKeep stays false, so nothing is copied; the
// second run finds its text equal and turns keeping on.
void TVLMLexer::SetScannedCommands(TVLMScannedCommands* Scanned) {
  FScanned = Scanned;
  if (Scanned == nullptr || FNamesOnly) return;
  if (Scanned->FText == FSQLText) {
    Scanned->FKeep = true;
    return;
  }
  Scanned->Clear();
  Scanned->FText = FSQLText;
}

bool TVLMLexer::ReadScanned(size_t Index, std::vector<TToken>& Tokens, size_t& EndIndex,
                            int32_t& EndLine, int32_t& EndColumn) const {
  if (FScanned == nullptr || FNamesOnly) return false;
  // The search is linear over the kept commands, matched by start index.
  const auto kept = std::find_if(FScanned->FCommands.begin(), FScanned->FCommands.end(),
                                 [&](const auto& c) { return c.Start == Index; });
  if (kept == FScanned->FCommands.end()) return false;
  Tokens.assign(kept->Tokens.begin(), kept->Tokens.end());
  for (TToken& t : Tokens) {
    if (t.TokenType != tktParameter) continue;
    const TVLMSQLParam* param = FParams != nullptr ? FParams->GetParamByName(t.Text) : nullptr;
    // The list is emptied and false returned, so the caller scans the command itself and
    // ScanCommand raises 30358 there.
    if (param == nullptr) {
      Tokens.clear();
      return false;
    }
    // Each token gets a fresh variant, so values from one run are never shared with another.
    auto value = std::make_shared<TVLMVariant>();
    value->Assign(*param, true);
    t.ParamValue = std::move(value);
  }
  EndIndex = kept->EndIndex;
  EndLine = kept->EndLine;
  EndColumn = kept->EndColumn;
  return true;
}

void TVLMLexer::FreeCurrentCommand() {
  for (TToken& t : FTokens) t.ParamValue.reset();
}

// Empty commands (no tokens) are skipped: only the end of the text answers false.
bool TVLMLexer::GetNextCommand() {
  // FCommandNo is -1 before the first call, so there is nothing to free yet.
  if (FCommandNo >= 0) FreeCurrentCommand();
  FTokens.clear();
  FCurrentTokenNo = 0;
  ++FCommandNo;
  ++FCommandCount;
  // Resumes where the last command ended. A scan that raises never reaches the stores further
  // down, so the next call starts at the same command again.
  TVLMTextPosition position{static_cast<size_t>(FNextPosition), FNextLine, FNextColumn};
  while (position.Index < FSQLText.size()) {
    // Dropped with its parameter values (and its room) when the scan raises.
    std::vector<TToken> tokens = std::move(FSpareTokens);
    FSpareTokens.clear();
    if (!ReadScanned(position.Index, tokens, position.Index, position.Line, position.Column)) {
      const size_t start = position.Index;
      // Room for the tokens of a short command at once (a token takes a character or more).
      if (tokens.capacity() == 0)
        tokens.reserve(std::min<size_t>(FSQLText.size() - position.Index, kTokensReserved));
      position = ScanCommand(FSQLText, position, FParams, tokens, FNamesOnly);
      // A start already kept is not added again, so rescanning a command whose parameter was
      // missing adds no duplicate.
      if (FScanned != nullptr && FScanned->FKeep && !FNamesOnly &&
          std::none_of(FScanned->FCommands.begin(), FScanned->FCommands.end(),
                       [&](const auto& c) { return c.Start == start; })) {
        TVLMScannedCommands::TCommand& kept = FScanned->FCommands.emplace_back();
        kept.Start = start;
        kept.EndIndex = position.Index;
        kept.EndLine = position.Line;
        kept.EndColumn = position.Column;
        kept.Tokens = tokens;
        for (TToken& t : kept.Tokens) t.ParamValue.reset();
      }
    }
    FNextPosition = static_cast<int32_t>(position.Index);
    FNextLine = position.Line;
    FNextColumn = position.Column;
    // A command without tokens loops on to the next one, so false comes only at the end of the
    // text.
    if (!tokens.empty()) {
      std::swap(FTokens, tokens);
      // FTokens was cleared on entry, so the spare list is empty but keeps its capacity.
      FSpareTokens = std::move(tokens);  // the cleared list of the command before
      return true;
    }
    FSpareTokens = std::move(tokens);
  }
  return false;
}

// Only capacity matters: the larger of the two lists is kept as the spare.
void TVLMLexer::AdoptTokenRoom(std::vector<TToken> Room) {
  Room.clear();
  if (Room.capacity() > FSpareTokens.capacity()) FSpareTokens = std::move(Room);
}

std::vector<TToken> TVLMLexer::ReleaseTokenRoom() {
  FreeCurrentCommand();
  // The larger list goes to the caller; both members are left empty.
  std::vector<TToken> room =
      FTokens.capacity() >= FSpareTokens.capacity() ? std::move(FTokens) : std::move(FSpareTokens);
  FTokens.clear();
  FSpareTokens.clear();
  room.clear();
  return room;
}

// A 64-bit index keeps FCurrentTokenNo + 1 from overflowing at the int32 maximum.
bool TVLMLexer::TokenAt(int64_t no, TToken& token) const {
  if (no < 0 || no >= static_cast<int64_t>(FTokens.size())) {
    token = TToken();
    return false;
  }
  token = FTokens[static_cast<size_t>(no)];
  return true;
}

bool TVLMLexer::GetCurrentToken(TToken& Token) const {
  return TokenAt(FCurrentTokenNo, Token);
}

bool TVLMLexer::LookNextToken(TToken& Token) const {
  return TokenAt(int64_t{FCurrentTokenNo} + 1, Token);
}

bool TVLMLexer::GetNextToken(TToken& Token) {
  const bool found = LookNextToken(Token);
  // The count saturates at the int32 maximum instead of wrapping.
  if (FCurrentTokenNo < std::numeric_limits<int32_t>::max()) ++FCurrentTokenNo;
  return found;
}

// No is stored unchecked; a number past either end just makes GetCurrentToken answer false.
bool TVLMLexer::SetCurrentTokenNo(int32_t No, TToken& Token) {
  FCurrentTokenNo = No;
  return GetCurrentToken(Token);
}

std::vector<std::string> VLMScanParamNames(const std::string& SQLText) {
  std::vector<std::string> names;
  TVLMLexer lexer(SQLText, nullptr);
  lexer.SetNamesOnly(true);
  // Names are pushed only after a command tokenizes, so the failing command adds none.
  try {
    while (lexer.GetNextCommand()) {
      for (const TToken& token : lexer.Tokens()) {
        if (token.TokenType == tktParameter) names.push_back(token.Text);
      }
    }
  } catch (const EVLMException&) {
    // A text that does not tokenize is reported when it runs.
  }
  return names;
}
