#include "platform/BackgroundClose.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

void CloseQuietly(std::unique_ptr<TFile> file) noexcept {
  try {
    file->Close();
  } catch (...) {
    // Nothing to report to: see the contract.
  }
  file.reset();
}

// The helper thread and its queue. Made once, never destroyed (Stop runs at exit), so that a
// call made after the exit sequence passed it still finds a valid object.
class TBackgroundCloser {
 public:
  TBackgroundCloser() : FOwner(::getpid()), FThread([this] { Run(); }) {}

  void Add(std::unique_ptr<TFile> file) {
    if (::getpid() != FOwner) {  // a forked child: the helper thread is not there
      CloseQuietly(std::move(file));
      return;
    }
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (!FStopped) {
        FQueue.push_back(std::move(file));
        ++FGiven;
        FWake.notify_all();
        return;
      }
    }
    CloseQuietly(std::move(file));
  }

  void Wait() {
    if (::getpid() != FOwner) return;
    std::unique_lock<std::mutex> lock(FLock);
    const uint64_t target = FGiven;
    FWake.wait(lock, [&] { return FClosed >= target; });
  }

  // Closes what waits, then ends the thread.
  void Stop() {
    if (::getpid() != FOwner) return;
    {
      std::lock_guard<std::mutex> lock(FLock);
      FStopped = true;
      FWake.notify_all();
    }
    if (FThread.joinable()) FThread.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
      FWake.wait(lock, [&] { return FStopped || !FQueue.empty(); });
      if (FQueue.empty()) return;  // stopped, nothing left
      std::unique_ptr<TFile> file = std::move(FQueue.front());
      FQueue.pop_front();
      lock.unlock();
      CloseQuietly(std::move(file));
      lock.lock();
      ++FClosed;
      FWake.notify_all();
    }
  }

  const pid_t FOwner;
  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::unique_ptr<TFile>> FQueue;
  uint64_t FGiven = 0;
  uint64_t FClosed = 0;
  bool FStopped = false;
  std::thread FThread;  // last: starts once the members above are made
};

// The closer once made (WaitForBackgroundCloses makes none).
std::atomic<TBackgroundCloser*> gCloser{nullptr};

void StopCloser() {
  gCloser.load(std::memory_order_acquire)->Stop();
}

TBackgroundCloser& Closer() {
  // Never freed (see the class); its thread is stopped by the exit sequence.
  static TBackgroundCloser* closer = [] {
    auto* made = new TBackgroundCloser();
    gCloser.store(made, std::memory_order_release);
    std::atexit(StopCloser);
    return made;
  }();
  return *closer;
}

}  // namespace

void CloseInBackground(std::unique_ptr<TFile> file) {
  if (file == nullptr) return;
  Closer().Add(std::move(file));
}

void WaitForBackgroundCloses() {
  if (TBackgroundCloser* closer = gCloser.load(std::memory_order_acquire)) closer->Wait();
}
