// Test fixture: every test starts from the program's start-up state.
#pragma once
#include <gtest/gtest.h>

#include "core/state.h"
#include "core/state_lock.h"

class StateTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetState(); }
};

// For tests that call what the optimizer thread calls under StateLock (the passes, the mutations, the rules, the
// searches): the test holds the lock from SetUp to TearDown, as the optimizer holds it across an iteration.
class LockedStateTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    StateLock.lock();
  }
  void TearDown() override { StateLock.unlock(); }
};
