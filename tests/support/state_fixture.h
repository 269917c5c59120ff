// Test fixture: every test starts from the program's start-up state.
#pragma once
#include <gtest/gtest.h>

#include "core/state.h"

class StateTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetState(); }
};
