#include "cli/addressing.h"

#include <gtest/gtest.h>

TEST(Placeholder, Builds) { SUCCEED(); }
