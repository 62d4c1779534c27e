/*
 * Stream and file drivers for the coders: CodeStreamChunks moves data through a coding callback
 * chunk by chunk, and CodeFileStreams opens the fitting pair of file streams and hands them to a
 * callback.
 */
#include "crypto/CodingRuns.h"

#include <algorithm>
#include <vector>

#include "crypto/Buffers.h"
#include "crypto/Progress.h"
#include "crypto/TextBlocks.h"
#include "platform/Classes.h"
#include "platform/FileIO.h"

namespace {

constexpr int32_t kChunkSize = 4096;

}  // namespace

void CodeStreamChunks(const void* sender, TStream& source, TStream* dest, int64_t size,
                      const std::function<void(uint8_t* chunk, int32_t count)>& code) {
  if (size < 0) {
    size = source.GetSize();
    source.SetPosition(0);
  }
  DoProgress(sender, 0, size);
  std::vector<uint8_t> buffer(kChunkSize);
  int64_t sourcePos = source.GetPosition();
  int64_t destPos = dest != nullptr ? dest->GetPosition() : 0;
  int64_t done = 0;
  while (done < size) {
    // Source and dest may be one stream, so both positions are restored before each read and
    // write; without dest, the source position is left alone.
    if (dest != nullptr) source.SetPosition(sourcePos);
    const auto want = static_cast<int32_t>(std::min<int64_t>(size - done, kChunkSize));
    const int32_t got = source.Read(buffer.data(), want);
    // An empty read ends the loop with done below size; the wipe and final progress call still
    // run.
    if (got <= 0) break;
    sourcePos = source.GetPosition();
    code(buffer.data(), got);
    if (dest != nullptr) {
      dest->SetPosition(destPos);
      dest->WriteBuffer(buffer.data(), got);
      destPos = dest->GetPosition();
    }
    done += got;
    DoProgress(sender, done, size);
  }
  WipeMemory(buffer.data(), buffer.size());
  DoProgress(sender, 0, 0);
}

void CodeFileStreams(const std::string& source, const std::string& dest, bool readOnly,
                     const std::function<void(TStream* source, TStream* dest)>& code) {
  if (readOnly) {
    TFileStream input(source, fmOpenRead | fmShareDenyNone);
    code(&input, &input);
    return;
  }
  if (IsBlank(dest) || dest == source || SameFile(source, dest)) {
    TFileStream file(source, fmOpenReadWrite);
    code(&file, nullptr);
    return;
  }
  TFileStream input(source, fmOpenRead | fmShareDenyNone);
  TFileStream output(dest, fmCreate);
  code(&input, &output);
  // Cuts at output's position, so anything past where the code stopped writing is dropped.
  output.SetSize(output.GetPosition());
}
