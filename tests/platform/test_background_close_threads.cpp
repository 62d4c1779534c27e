// Closing handles on the helper thread: later, in order, off the caller's thread, each once,
// failures swallowed, and a real file's descriptor gone once the wait returns.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/BackgroundClose.h"
#include "platform/FileSystem.h"
#include "platform/FileWrapper.h"
#include "platform/MemoryFile.h"
#include "platform/SysUtils.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// What the closing of the watched handles did.
struct CloseLog {
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<int> Closed;      // ids, in the order closed
  std::vector<int> Destroyed;   // ids, in the order destroyed
  std::vector<std::thread::id> Threads;
  bool GateOpen = true;         // a gated handle's Close waits for this

  void Open() {
    std::lock_guard<std::mutex> lock(Lock);
    GateOpen = true;
    Changed.notify_all();
  }
};

// A memory file that logs its Close (after waiting at the gate when gated) and its destruction,
// and may fail its Close.
class WatchedFile : public TFileWrapper {
 public:
  WatchedFile(std::unique_ptr<TFile> inner, CloseLog& log, int id, bool gated, bool fails)
      : TFileWrapper(std::move(inner)), FLog(log), FId(id), FGated(gated), FFails(fails) {}
  ~WatchedFile() override {
    std::lock_guard<std::mutex> lock(FLog.Lock);
    FLog.Destroyed.push_back(FId);
  }
  void Close() override {
    {
      std::unique_lock<std::mutex> lock(FLog.Lock);
      if (FGated)
        FLog.Changed.wait_for(lock, std::chrono::seconds(20), [&] { return FLog.GateOpen; });
      FLog.Closed.push_back(FId);
      FLog.Threads.push_back(std::this_thread::get_id());
    }
    TFileWrapper::Close();
    if (FFails) throw EOSError("close failed for a watched file", 5);
  }

 private:
  CloseLog& FLog;
  int FId;
  bool FGated;
  bool FFails;
};

// The descriptors of this process that reach `path` (the system adds " (deleted)" once the
// name is gone).
int DescriptorsOf(const std::string& path) {
  int found = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(path, 0) == 0) ++found;
  }
  return found;
}

}  // namespace

// A handle whose Close is held at a gate does not hold up the caller; the handles given after
// it are closed after it, in order, each once, on one thread that is not the caller's, and a
// failing Close is swallowed.
TEST(BackgroundCloseThreads, ClosesLaterInOrderOffTheCallersThread) {
  TMemoryFileSystem files;
  CloseLog log;
  log.GateOpen = false;
  struct Handle {
    bool Gated;
    bool Fails;
  };
  const std::vector<Handle> handles = {{true, false}, {false, true}, {false, false}};
  for (size_t i = 0; i < handles.size(); ++i) {
    CloseInBackground(std::make_unique<WatchedFile>(files.Create("f" + std::to_string(i)), log,
                                                    static_cast<int>(i), handles[i].Gated,
                                                    handles[i].Fails));
  }
  {
    std::lock_guard<std::mutex> lock(log.Lock);
    EXPECT_TRUE(log.Closed.empty()) << "a handle was closed before the gate opened";
  }
  log.Open();
  CloseInBackground(nullptr);  // ignored
  WaitForBackgroundCloses();
  std::lock_guard<std::mutex> lock(log.Lock);
  EXPECT_EQ(log.Closed, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(log.Destroyed, (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(log.Threads.size(), 3u);
  for (const std::thread::id& id : log.Threads) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, log.Threads.front());
  }
}

// A file of the system whose name is gone: once the wait returns, no descriptor of the process
// reaches it any more (its blocks can go), and the waits of several threads all return.
TEST(BackgroundCloseThreads, RealFileIsClosedWhenTheWaitReturns) {
  test_support::ScratchFolder folder("sowbrook-background-close");
  const std::string name = folder.File("replaced.dat");
  TFileSystem& files = PosixFileSystem();
  std::unique_ptr<TFile> file = files.Create(name);
  const std::vector<uint8_t> bytes(1 << 20, 0x5A);
  file->WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
  ASSERT_TRUE(files.Delete(name));
  EXPECT_EQ(DescriptorsOf(name), 1);
  CloseInBackground(std::move(file));
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) waiters.emplace_back([] { WaitForBackgroundCloses(); });
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(DescriptorsOf(name), 0);
}
