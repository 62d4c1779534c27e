/*
 * Starts a child process with fork() and links it to the parent by a Unix stream socket pair. It
 * also moves raw and length-framed bytes over that pair and reaps the child to learn how it ended.
 * The constructor is the only place that forks. The child runs the body and leaves through _exit.
 * The parent keeps the pid and its own end of the channel. TryReap is the single place that calls
 * waitpid, and Wait, Kill, Running and the destructor all go through it, so the exit code is read
 * exactly once and cached.
 */
#include "platform/ChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include "platform/ByteOrder.h"
#include "platform/FileIO.h"
#include "platform/PosixFile.h"
#include "platform/SysUtils.h"

namespace {

[[noreturn]] void Fail(const std::string& what, int error) {
  throw EOSError("child process: " + what + ": " + SysErrorMessage(error), error);
}

using TClock = std::chrono::steady_clock;

// Milliseconds left until the deadline (-1: no deadline; 0 when it has passed).
int RemainingMs(bool limited, TClock::time_point deadline) {
  // -1 makes poll wait without limit; a deadline already passed gives 0, so poll only checks once
  // and returns at once.
  if (!limited) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// In the child: closes every inherited descriptor but 0, 1, 2 and the channel, which becomes
// descriptor 3. Returns the channel's descriptor.
int KeepOnlyChannel(int channel) {
  constexpr int kChannel = 3;
  // Skipped when the channel already is descriptor 3, because closing it after a dup2 onto itself
  // would close the channel.
  if (channel != kChannel) {
    ::dup2(channel, kChannel);
    ::close(channel);
  }
  ::close_range(kChannel + 1, ~0U, 0);
  return kChannel;
}

}  // namespace

void TChildChannel::Send(const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a peer that has gone into an EPIPE error raised through Fail, instead of
    // a SIGPIPE that would end the process.
    const ssize_t n = ::send(FDescriptor, p, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("send", errno);
    }
    // send may take only part of the buffer, so the loop goes on with the rest until every byte is
    // out.
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void TChildChannel::Receive(void* data, size_t size, int32_t timeoutMs) {
  const bool limited = timeoutMs >= 0;
  // The deadline is fixed once, so timeoutMs bounds the whole transfer rather than each poll; with
  // a negative timeoutMs it is computed but never used.
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    pollfd pfd{FDescriptor, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, RemainingMs(limited, deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      Fail("poll", errno);
    }
    // poll returning 0 means the remaining time ran out with nothing to read.
    if (ready == 0) throw EOSError("child process: no answer in time", ETIMEDOUT);
    const ssize_t n = ::recv(FDescriptor, p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("recv", errno);
    }
    // recv returning 0 means the peer closed its end, which happens when the child exits, since no
    // other copy of that end remains.
    if (n == 0) throw EOSError("child process: the other side closed the channel", EPIPE);
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void TChildChannel::SendMessage(const std::string& message) {
  uint8_t length[4];
  // The size is cast to 32 bits; ReceiveMessage reads this prefix back to size its buffer.
  StoreLE32(length, static_cast<uint32_t>(message.size()));
  Send(length, sizeof length);
  Send(message.data(), message.size());
}

std::string TChildChannel::ReceiveMessage(int32_t timeoutMs) {
  uint8_t length[4];
  Receive(length, sizeof length, timeoutMs);
  std::string message(LoadLE32(length), '\0');
  // Each Receive gets the full timeoutMs, so a whole message may take up to twice that.
  Receive(message.data(), message.size(), timeoutMs);
  return message;
}

TChildProcess::TChildProcess(const TBody& body) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) Fail("socketpair", errno);
  std::fflush(nullptr);  // buffered output would otherwise be written by both processes
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    Fail("fork", error);
  }
  if (pid == 0) {
    ::close(ends[0]);
    // From here on, the child holds only descriptors 0, 1, 2 and the channel on 3.
    TChildChannel channel(KeepOnlyChannel(ends[1]));
    ResetPosixFilesAfterFork();
    int code = kExceptionExitCode;
    try {
      // Only the low byte of the result survives _exit: a result of 256 exits as 0, and -1 exits
      // as 255.
      code = body(channel);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child process: the function raised: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "child process: the function raised\n");
    }
    std::fflush(nullptr);
    ::_exit(code & 0xFF);
  }
  ::close(ends[1]);
  // The parent closed the child's end just above, so the child alone holds it, and its exit is
  // seen as a closed channel.
  FPid = pid;
  FChannel.FDescriptor = ends[0];
}

TChildProcess::~TChildProcess() {
  try {
    // Kill raises through TryReap when waitpid fails; the destructor swallows that.
    Kill();
  } catch (...) {
    // Nothing to report from a destructor: the child is gone or cannot be reached.
  }
  if (FChannel.FDescriptor >= 0) ::close(FChannel.FDescriptor);
}

bool TChildProcess::TryReap() {
  // Once reaped, the pid can no longer be waited for, so the cached result must answer every later
  // call.
  if (FEnded) return true;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(FPid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done < 0) Fail("waitpid", errno);
  if (done == 0) return false;
  FEnded = true;
  // Without WUNTRACED, waitpid reports only ended children, so the other case is a signal: SIGKILL
  // gives -9.
  FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return true;
}

int TChildProcess::Wait(int32_t timeoutMs) {
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  while (!TryReap()) {
    if (timeoutMs >= 0 && TClock::now() >= deadline)
      throw EOSError("child process: it did not end in time", ETIMEDOUT);
    // Wait polls every 200 microseconds, because waitpid with WNOHANG never blocks.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return FExitCode;
}

void TChildProcess::Kill() {
  if (FPid < 0 || TryReap()) return;
  ::kill(FPid, SIGKILL);
  // SIGKILL cannot be caught, so waiting without a limit ends once the system has removed the
  // child.
  Wait();
}

bool TChildProcess::Running() {
  // Running reaps the child as a side effect, and the exit code is kept for Wait.
  return !TryReap();
}
