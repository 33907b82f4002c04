// Test support: one libnolixc client object for a test's scope. The constructor gets a handle (a
// failure is a test failure), the destructor releases it, which also drops its connection.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "nolixc/nolixc.h"

namespace test_support {

class NolixClientObject {
  public:
    NolixClientObject() { EXPECT_EQ(NolixGetObject(&handle_), 0); }
    ~NolixClientObject() { NolixReleaseObject(handle_); }
    NolixClientObject(const NolixClientObject&) = delete;
    NolixClientObject& operator=(const NolixClientObject&) = delete;
    int32_t handle() const { return handle_; }

  private:
    int32_t handle_ = 0;
};

}  // namespace test_support
