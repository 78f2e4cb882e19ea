#include "IDebugLog.h"

#include <gtest/gtest.h>

TEST(IDebugLogTest, Placeholder) { EXPECT_FALSE(IDebugLog::IsOpen()); }
