// The engine's explicit start-up and shut-down. Hooks stay registered for the life of the
// process, so every test registers names of its own and reads only its own log.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMCryptoCipher.h"
#include "engine/foundation/VLMEngine.h"
#include "test_crypto_glue_support.h"

namespace {

using Log = std::vector<std::string>;

// Registers hooks that append "<name>+" and "<name>-" to `log`.
void RegisterLogged(const std::string& name, const std::shared_ptr<Log>& log) {
  // ASSERT_TRUE in a void helper only returns from the helper, so a failed registration is
  // reported but the test runs on. Each hook holds its own copy of the shared_ptr, keeping the log
  // alive after the test ends, since hooks stay registered for the process.
  ASSERT_TRUE(VLMRegisterEngineHooks(
      name, [log, name] { log->push_back(name + "+"); },
      [log, name] { log->push_back(name + "-"); }));
}

class EngineStartup : public ::testing::Test {
 protected:
  // Stopping in both SetUp and TearDown gives every test a stopped engine whatever an earlier test
  // left running. Hooks from earlier tests still take part in later start-ups, which is why each
  // test checks only its own log.
  void SetUp() override { VLMEngineShutdown(); }
  void TearDown() override { VLMEngineShutdown(); }
};

TEST_F(EngineStartup, HooksStartInOrderStopInReverseAndEachCallIsIdempotent) {
  auto log = std::make_shared<Log>();
  RegisterLogged("order.core", log);
  RegisterLogged("order.disk", log);
  EXPECT_FALSE(VLMEngineStarted());
  VLMEngineStartup();
  // The second start and the second stop change nothing, so each hook logs exactly once per
  // direction.
  VLMEngineStartup();
  EXPECT_TRUE(VLMEngineStarted());
  EXPECT_EQ(*log, (Log{"order.core+", "order.disk+"}));
  VLMEngineShutdown();
  VLMEngineShutdown();
  EXPECT_FALSE(VLMEngineStarted());
  EXPECT_EQ(*log, (Log{"order.core+", "order.disk+", "order.disk-", "order.core-"}));
  log->clear();
  VLMEngineStartup();  // a restart runs every start hook again
  EXPECT_EQ(*log, (Log{"order.core+", "order.disk+"}));
  // A name already registered is refused with false, whatever hooks are passed.
  EXPECT_FALSE(VLMRegisterEngineHooks("order.core", nullptr, nullptr));
}

TEST_F(EngineStartup, AFailingStartStopsWhatStartedAndLeavesTheEngineStopped) {
  auto log = std::make_shared<Log>();
  // The flag is shared so the test can stop the failure after registering; the hook reads the
  // change through its captured copy.
  auto failing = std::make_shared<bool>(true);
  RegisterLogged("fail.first", log);
  ASSERT_TRUE(VLMRegisterEngineHooks(
      "fail.second",
      [failing] {
        if (*failing) throw std::runtime_error("cannot start");
      },
      [log] { log->push_back("fail.second-"); }));
  RegisterLogged("fail.third", log);
  // The exception reaches the caller, only the hooks that had started are stopped, and
  // "fail.third" never starts. "fail.second" logs no stop because its start did not finish.
  EXPECT_THROW(VLMEngineStartup(), std::runtime_error);
  EXPECT_FALSE(VLMEngineStarted());
  EXPECT_EQ(*log, (Log{"fail.first+", "fail.first-"}));
  *failing = false;
  log->clear();
  VLMEngineStartup();
  // The retry starts every hook again, including "fail.second", which now succeeds silently.
  EXPECT_EQ(*log, (Log{"fail.first+", "fail.third+"}));
}

TEST_F(EngineStartup, HooksMayRegisterAndCallTheEngineFromInside) {
  auto log = std::make_shared<Log>();
  ASSERT_TRUE(VLMRegisterEngineHooks(
      "nested.outer",
      [log] {
        log->push_back("nested.outer+");
        // A start-up call made during start-up does nothing. A hook registered during start-up
        // runs in the same pass, right after the hook that registered it.
        VLMEngineStartup();  // already starting: nothing
        VLMRegisterEngineHooks(
            "nested.inner", [log] { log->push_back("nested.inner+"); },
            [log] { log->push_back("nested.inner-"); });
      },
      [log] {
        log->push_back("nested.outer-");
        VLMEngineShutdown();  // already stopping: nothing
      }));
  VLMEngineStartup();
  EXPECT_EQ(*log, (Log{"nested.outer+", "nested.inner+"}));
  // Registering while the engine runs starts the hook at once. The later shutdown stops all three
  // in reverse order of starting.
  RegisterLogged("nested.late", log);  // the engine runs: starts at once
  EXPECT_EQ(log->back(), "nested.late+");
  VLMEngineShutdown();
  EXPECT_EQ(*log, (Log{"nested.outer+", "nested.inner+", "nested.late+", "nested.late-",
                       "nested.inner-", "nested.outer-"}));
}

TEST_F(EngineStartup, AStopHookThatRaisesDoesNotKeepTheOthersFromStopping) {
  auto log = std::make_shared<Log>();
  RegisterLogged("raise.first", log);
  // A null start hook is accepted. The throwing stop hook does not stop the shutdown: it
  // completes, and "raise.first" is still stopped.
  ASSERT_TRUE(VLMRegisterEngineHooks("raise.second", nullptr,
                                     [] { throw std::runtime_error("stop failed"); }));
  VLMEngineStartup();
  VLMEngineShutdown();
  EXPECT_FALSE(VLMEngineStarted());
  EXPECT_EQ(*log, (Log{"raise.first+", "raise.first-"}));
}

TEST_F(EngineStartup, AScopeStopsOnlyWhatItStarted) {
  {
    // A scope starts the engine only if it was stopped. The inner scope found it running, so its
    // destructor leaves it running.
    TVLMEngineScope outer;
    EXPECT_TRUE(VLMEngineStarted());
    { TVLMEngineScope inner; }
    EXPECT_TRUE(VLMEngineStarted());
  }
  EXPECT_FALSE(VLMEngineStarted());
}

TEST_F(EngineStartup, ShutDownWipesTheCryptoCache) {
  VLMEngineStartup();
  std::vector<uint8_t> data(16, 0x5A);
  // Encrypting with password settings leaves at least one cipher in the store, which shutdown must
  // empty.
  VLMEncryptBuffer(gluetest::PasswordSettings(craBlowfish, acmCTS, "pw"), data.data(),
                   static_cast<int32_t>(data.size()));
  EXPECT_GE(VLMCipherStoreCount(), 1u);
  VLMEngineShutdown();
  EXPECT_EQ(VLMCipherStoreCount(), 0u);
}

}  // namespace
