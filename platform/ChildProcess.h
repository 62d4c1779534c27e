// Child processes for multi-process tests: a function run in a forked child, with a two-way
// byte channel between parent and child, its exit code, and a way to kill it at any point.
//
// The child is a fork() of the calling process: it starts with a copy of the parent's memory
// (the function's captures included) and runs the function, then ends with _exit and the
// function's result as its exit code, running no destructors and no exit handlers of the
// parent's objects. Before the function runs, the child closes every descriptor it inherited
// except standard input, output, error and its end of the channel, and forgets the parent's
// file handles (ResetPosixFilesAfterFork), so that the parent's open files, byte-range locks and
// share modes stay the parent's alone: a lock the parent drops is gone at once, not kept alive by
// the child's copy of the descriptor. The function therefore must not use the parent's file
// handles; it opens its own.
//
// Requires: no other thread of the calling process runs while it forks (a child of a
// multi-threaded process may find a lock held forever). Test assertions inside the function are
// recorded in the child's copy of the test framework and lost: the child reports through the
// channel and its exit code.
//
// Exit codes: the function's result (0 to 255 as the system keeps them); 125 when an exception
// escaped the function (its message goes to standard error); Wait returns the negative signal
// number for a child ended by a signal (Kill: -9).
//
// Failures raise EOSError: the system refused the fork or the channel, a Receive or Wait ran out
// of time, the other side closed the channel before all bytes came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// One side of the channel between a parent and its child. Bytes arrive in the order they were
// sent; Send never blocks for long (the system buffers a few kilobytes), Receive waits.
class TChildChannel {
 public:
  explicit TChildChannel(int descriptor) : FDescriptor(descriptor) {}
  TChildChannel(const TChildChannel&) = delete;
  TChildChannel& operator=(const TChildChannel&) = delete;

  // Sends every byte; raises EOSError when the other side is gone.
  void Send(const void* data, size_t size);
  void Send(const std::string& text) { Send(text.data(), text.size()); }
  // Receives exactly `size` bytes, waiting at most timeoutMs milliseconds in all (negative:
  // without limit); raises EOSError on time-out or when the other side closed the channel first.
  void Receive(void* data, size_t size, int32_t timeoutMs);
  // A length-framed message: a 4-byte little-endian length, then the bytes.
  void SendMessage(const std::string& message);
  std::string ReceiveMessage(int32_t timeoutMs);

  int Descriptor() const { return FDescriptor; }

 private:
  friend class TChildProcess;
  int FDescriptor;
};

class TChildProcess {
 public:
  using TBody = std::function<int(TChildChannel& channel)>;

  // The exit code of a child whose function raised.
  static constexpr int kExceptionExitCode = 125;

  // Forks the child, which runs body(its channel end). Raises EOSError when the system refuses.
  explicit TChildProcess(const TBody& body);
  // Kills a child that still runs and reaps it; never throws.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // The parent's end of the channel.
  TChildChannel& Channel() { return FChannel; }
  // Waits for the child's end (at most timeoutMs milliseconds; negative: without limit) and
  // returns its exit code (see above); raises EOSError on time-out. Later calls return the same.
  int Wait(int32_t timeoutMs = -1);
  // Ends the child at once (SIGKILL) and reaps it; nothing when it has ended already.
  void Kill();
  // True while the child has not ended (reaps it when it has).
  bool Running();
  int32_t ProcessID() const { return FPid; }

 private:
  // Reaps the child without waiting; true when it has ended.
  bool TryReap();

  int32_t FPid = -1;
  TChildChannel FChannel{-1};
  bool FEnded = false;
  int FExitCode = 0;
};
