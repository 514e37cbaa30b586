/*
 * Runs two servers side by side to show that they share neither port nor state, then restarts one
 * and finds its user still there.
 */
#include "sync_server.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

TEST(SyncServer, StartsOnAFreePortAndKeepsItsStateAcrossARestart) {
  auto first = SyncServer::start();
  auto second = SyncServer::start();
  EXPECT_NE(first->port(), second->port());
  EXPECT_NE(first->state_dir(), second->state_dir());

  const Json created = first->control("POST", "/users", {{"username", "alice"}, {"password", "password-1"}});
  EXPECT_EQ(created["user"]["username"], "alice");
  // Copied first, because restart assigns the port anew from what the server reports.
  const int port = first->port();
  first->restart();
  EXPECT_EQ(first->port(), port);
  EXPECT_EQ(first->control("GET", "/users")["users"][0]["username"], "alice");
  EXPECT_TRUE(second->control("GET", "/users")["users"].empty());
  // An answer outside 2xx reaches the caller as an exception.
  EXPECT_THROW(first->control("GET", "/sms/000"), std::runtime_error);
}

}  // namespace
}  // namespace e2e
