// A peer process for multi-process tests: a forked child (platform/ChildProcess.h) that answers
// text commands with a handler running in the child, until the parent says "quit" or kills it.
//
// The handler is copied into the child with everything it captures; state it changes (a file
// handle it opened, a page manager) lives in the child only. Handlers open their own files: the
// parent's handles are closed in the child. A handler that raises answers "E:" and the
// exception's message, and the child goes on.
//
// Usage:
//   test_support::ChildPeer peer([&](const std::string& command) { ...; return "1"; });
//   EXPECT_EQ(peer.Ask("lock 296"), "1");
//   peer.Kill();  // to test what a dying process leaves behind
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/ChildProcess.h"

namespace test_support {

class ChildPeer {
 public:
  using Handler = std::function<std::string(const std::string& command)>;

  // The command that ends the child with exit code 0.
  static constexpr char kQuit[] = "quit";

  // Starts the child. Every Ask waits at most timeoutMs for the answer.
  explicit ChildPeer(Handler handler, int32_t timeoutMs = 30000)
      : FTimeoutMs(timeoutMs),
        FProcess(std::make_unique<TChildProcess>([handler](TChildChannel& channel) {
          for (;;) {
            const std::string command = channel.ReceiveMessage(-1);
            if (command == kQuit) {
              channel.SendMessage("1");
              return 0;
            }
            std::string answer;
            try {
              answer = handler(command);
            } catch (const std::exception& e) {
              answer = std::string("E:") + e.what();
            } catch (...) {
              answer = "E:";
            }
            channel.SendMessage(answer);
          }
        })) {}

  // Ends the child with "quit" (when it was not killed) and checks that it exited cleanly.
  ~ChildPeer() {
    if (!FProcess->Running()) return;
    try {
      Ask(kQuit);
      EXPECT_EQ(FProcess->Wait(FTimeoutMs), 0) << "the peer process failed";
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the peer process did not end: " << e.what();
    }
  }
  ChildPeer(const ChildPeer&) = delete;
  ChildPeer& operator=(const ChildPeer&) = delete;

  // Sends a command and returns the child's answer. A child that does not answer in time (or
  // has died) is a test failure, answered as "E:no answer".
  std::string Ask(const std::string& command) {
    try {
      FProcess->Channel().SendMessage(command);
      return FProcess->Channel().ReceiveMessage(FTimeoutMs);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the peer process did not answer \"" << command << "\": " << e.what();
      return "E:no answer";
    }
  }

  // Ends the child at once, as a crash would: its files close and its locks go.
  void Kill() { FProcess->Kill(); }
  TChildProcess& Process() { return *FProcess; }

 private:
  int32_t FTimeoutMs;
  std::unique_ptr<TChildProcess> FProcess;
};

}  // namespace test_support
