/*
 * Runs the instance lock with both takers in one process, which works because a flock belongs to
 * the open file and not to the process. The fixture moves the runtime folder to a temporary one
 * and gathers the messages that the holder's thread delivers, guarded by a mutex.
 */
#include "platform/instance_lock.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "test_support/temp_dir.h"

namespace shell::platform {
namespace {

using namespace std::chrono_literals;

// A private runtime folder for the test's locks and sockets.
class InstanceLockTest : public testing::Test {
 protected:
  // The final 1 overwrites the session's own value, so the test stays out of the real runtime
  // folder.
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1); }

  // Messages the lock holder received, in order.
  LaunchMessageHandler record() {
    // Called on the holder's thread. It captures the fixture, which outlives the locks held as
    // locals in a test body.
    return [this](std::string message) {
      std::lock_guard guard(mutex_);
      received_.push_back(std::move(message));
      arrived_.notify_all();
    };
  }

  std::vector<std::string> wait_for_messages(std::size_t count) {
    std::unique_lock guard(mutex_);
    // The predicate also covers messages that came before the wait. After five seconds the list is
    // returned as it is, so a lost message fails the comparison instead of hanging the test.
    arrived_.wait_for(guard, 5s, [&] { return received_.size() >= count; });
    return received_;
  }

  test_support::TempDir runtime_;
  test_support::TempDir fallback_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> received_;
};

TEST_F(InstanceLockTest, ASecondTakerFindsTheLockHeldAndReachesTheHolder) {
  auto first = take_instance_lock("com.example.app", fallback_.path(), record());
  ASSERT_TRUE(first);
  ASSERT_NE(*first, nullptr);

  auto second = take_instance_lock("com.example.app", fallback_.path(), nullptr);
  // A lock held elsewhere is a successful result with a null pointer, not an error.
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, nullptr);
  EXPECT_TRUE(send_to_lock_holder("com.example.app", fallback_.path(), R"({"args":["--show"]})"));
  EXPECT_EQ(wait_for_messages(1), std::vector<std::string>{R"({"args":["--show"]})"});

  // Another program's lock is its own.
  auto other = take_instance_lock("com.example.other", fallback_.path(), nullptr);
  ASSERT_TRUE(other);
  EXPECT_NE(*other, nullptr);
}

TEST_F(InstanceLockTest, AReleasedLockCanBeTakenAgainAndNobodyAnswersMeanwhile) {
  {
    // Leaving this block destroys the holder, which removes the socket file and frees the lock.
    auto first = take_instance_lock("com.example.app", fallback_.path(), nullptr);
    ASSERT_TRUE(first && *first);
  }
  EXPECT_FALSE(std::filesystem::exists(runtime_.path() / "com.example.app.sock"));
  // This goes through all the connection attempts, so it takes about a second.
  EXPECT_FALSE(send_to_lock_holder("com.example.app", fallback_.path(), "{}"));
  auto again = take_instance_lock("com.example.app", fallback_.path(), nullptr);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, nullptr);
}

}  // namespace
}  // namespace shell::platform
