// The child-process seam: exit codes, bytes both ways, killing, time-outs, and a child that
// keeps none of the parent's files, locks or share modes.
#include <gtest/gtest.h>

#include <string>

#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/ScratchFolder.h"

namespace {

TEST(ChildProcess, TheFunctionsResultIsTheExitCode) {
  struct Case {
    int Result;
    int Expected;
  };
  for (const Case c : {Case{0, 0}, Case{7, 7}, Case{255, 255}, Case{256 + 3, 3}}) {
    TChildProcess child([&](TChildChannel&) { return c.Result; });
    EXPECT_EQ(child.Wait(10000), c.Expected) << c.Result;
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(child.Wait(), c.Expected) << "a second Wait answers the same";
  }
}

TEST(ChildProcess, AnExceptionInTheFunctionEndsTheChildWithItsOwnCode) {
  TChildProcess child([](TChildChannel&) -> int { throw Exception("planned"); });
  EXPECT_EQ(child.Wait(10000), TChildProcess::kExceptionExitCode);
}

TEST(ChildProcess, BytesTravelBothWaysInOrder) {
  TChildProcess child([](TChildChannel& channel) {
    const std::string first = channel.ReceiveMessage(10000);
    const std::string second = channel.ReceiveMessage(10000);
    channel.SendMessage(second + first);
    char raw[3];
    channel.Receive(raw, sizeof raw, 10000);
    channel.Send(raw, sizeof raw);
    return 0;
  });
  child.Channel().SendMessage("abc");
  child.Channel().SendMessage(std::string(100000, 'x'));  // more than the system buffers at once
  EXPECT_EQ(child.Channel().ReceiveMessage(10000), std::string(100000, 'x') + "abc");
  child.Channel().Send("\x01\x00\x02", 3);
  char back[3] = {};
  child.Channel().Receive(back, sizeof back, 10000);
  EXPECT_EQ(std::string(back, 3), std::string("\x01\x00\x02", 3));
  EXPECT_EQ(child.Wait(10000), 0);
}

TEST(ChildProcess, KillEndsAChildAtAnyPoint) {
  TChildProcess child([](TChildChannel& channel) {
    channel.SendMessage("ready");
    channel.ReceiveMessage(-1);  // waits for ever
    return 0;
  });
  EXPECT_EQ(child.Channel().ReceiveMessage(10000), "ready");
  EXPECT_TRUE(child.Running());
  child.Kill();
  EXPECT_FALSE(child.Running());
  EXPECT_EQ(child.Wait(), -9);
  child.Kill();  // nothing more to do
}

TEST(ChildProcess, ReceivingRaisesOnTimeOutAndWhenTheChildIsGone) {
  TChildProcess child([](TChildChannel& channel) {
    channel.ReceiveMessage(-1);
    return 0;
  });
  char byte = 0;
  EXPECT_THROW(child.Channel().Receive(&byte, 1, 20), EOSError);
  EXPECT_THROW(child.Wait(20), EOSError);
  child.Kill();
  EXPECT_THROW(child.Channel().Receive(&byte, 1, 1000), EOSError);
}

// The child closed its copies of the parent's descriptors: a range the parent unlocks by
// closing its handle is free at once, and the parent's exclusive share mode goes with it.
TEST(ChildProcess, TheChildKeepsNoneOfTheParentsLocksAlive) {
  test_support::ScratchFolder dir("sowbrook-child");
  const std::string name = dir.File("f.db");
  std::unique_ptr<TFile> parent = PosixFileSystem().Create(name, TFileShare::Exclusive);
  ASSERT_TRUE(parent->LockRange(0, 4));
  test_support::ChildPeer holder([](const std::string&) { return "idle"; });
  EXPECT_EQ(holder.Ask("anything"), "idle");  // the child exists while the parent closes
  parent->Close();
  test_support::ChildPeer other([&](const std::string& command) {
    if (command == "open") {
      auto file = PosixFileSystem().Open(name, false, TFileShare::Exclusive);
      return std::string(file->LockRange(0, 4) ? "1" : "0");
    }
    return std::string("?");
  });
  EXPECT_EQ(other.Ask("open"), "1");
}

}  // namespace
