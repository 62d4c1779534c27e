// The stream and file loops shared by the coders: TProtection::CodeStream / CodeFile, the
// ciphers' Encode/DecodeStream and Encode/DecodeFile, and THashClassInfo::CalcStream.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TStream;

// Passes `size` bytes of `source`, from its position, through `code` in chunks of up to 4096
// bytes (size < 0: the whole stream from its start). With a `dest` every coded chunk is written
// at dest's own position, kept apart from source's, so that dest may be source itself (coding
// in place); without one the bytes are only read. Progress goes to DoProgress as (sender, 0,
// size), (sender, bytes done, size) after each chunk and (sender, 0, 0) at the end. A read that
// delivers nothing ends the run early. The chunk buffer is wiped at the end.
// Failure: the streams' errors propagate (dest's WriteBuffer raises on a short write).
void CodeStreamChunks(const void* sender, TStream& source, TStream* dest, int64_t size,
                      const std::function<void(uint8_t* chunk, int32_t count)>& code);

// Opens the files of a file coding and calls `code(source, dest)` with them:
//   - readOnly: the source file, opened for reading, as both streams;
//   - `dest` blank (nothing but characters up to ' ') or reaching the source file (the same
//     name, or the same device and inode: another spelling, a link): the source opened for
//     reading and writing and a null dest, i.e. coding in place (opening the destination for
//     writing first would truncate the source);
//   - otherwise the source opened for reading and `dest` created; afterwards dest is cut to
//     the bytes written.
// Failure: the class library's file errors (EFOpenError, EFCreateError) and code's errors.
void CodeFileStreams(const std::string& source, const std::string& dest, bool readOnly,
                     const std::function<void(TStream* source, TStream* dest)>& code);
