// Test helpers for the VekExceptBaseArg family: the arguments of a caught exception as a vector, and
// a check that an operation throws a given code with given arguments from a given source file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/VekExcept.h"

namespace vekTest {

inline std::vector<std::string> Args(const VekExceptBaseArg& e) {
    return {e.GetArgs().begin(), e.GetArgs().end()};
}

template <typename Op>
void ExpectVekError(const char* sourceFile, Op op, int code, const std::vector<std::string>& args) {
    try {
        op();
        ADD_FAILURE() << "no exception";
    } catch (const VekExceptBaseArg& e) {
        EXPECT_EQ(e.GetCode(), code);
        EXPECT_EQ(Args(e), args);
        EXPECT_EQ(e.GetLocation().file, sourceFile);
    }
}

}  // namespace vekTest
