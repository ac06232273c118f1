// SPDX-License-Identifier: MIT
#include "cli/read_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../convert/test_util.h"

namespace brevoly {
namespace {

using namespace testing_util;

// Runs `fn` on a thread of its own and waits for it.
template <typename Fn>
void OnOtherThread(Fn fn) {
  std::thread t(fn);
  t.join();
}

class ReadAheadPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      const std::string name = std::string("m").append(std::to_string(i)).append(".eml");
      paths_.push_back(CopyFixture(dir_.path(), "plain.eml", name));
    }
  }
  ScratchDir dir_;
  std::vector<std::string> paths_;
};

// Work read ahead on one thread and converted on another stays until its reader takes its
// next step; work converted by its own reader goes at once.
TEST_F(ReadAheadPoolTest, ReaderLetsGoOfItsWorkAtItsNextStep) {
  ReadAheadPool pool(paths_.size());
  OnOtherThread([&] { pool.Prepare(0, paths_[0], PageOptions()); });
  ASSERT_TRUE(pool.Holds(0));
  ASSERT_TRUE(pool.For(0)->Ready);

  pool.Converted(0);  // on this thread: not the reader
  EXPECT_TRUE(pool.Holds(0));

  pool.Prepare(1, paths_[1], PageOptions());  // this thread's share is empty
  EXPECT_TRUE(pool.Holds(0));
  pool.Converted(1);  // this thread read file 1: it goes now
  EXPECT_FALSE(pool.Holds(1));
  EXPECT_TRUE(pool.Holds(0));
}

// A reader that stopped taking steps has its share let go of by others once it grows past
// the limit.
TEST_F(ReadAheadPoolTest, ShareOfAStoppedReaderIsLetGoOfPastTheLimit) {
  ReadAheadPool pool(paths_.size(), /*shareLimit=*/2);
  OnOtherThread([&] {
    for (std::size_t i = 0; i < 3; ++i) pool.Prepare(i, paths_[i], PageOptions());
  });
  pool.Converted(0);
  pool.Converted(1);
  EXPECT_TRUE(pool.Holds(0) && pool.Holds(1));
  pool.Converted(2);  // a share of three is past the limit
  EXPECT_FALSE(pool.Holds(0) || pool.Holds(1) || pool.Holds(2));
}

// A file that could not be read ahead holds nothing, and its conversion is left to read it.
TEST_F(ReadAheadPoolTest, FileThatCannotBeReadAheadHoldsNothing) {
  ReadAheadPool pool(1);
  pool.Prepare(0, dir_ / "missing.eml", PageOptions());
  EXPECT_FALSE(pool.Holds(0));
  EXPECT_FALSE(pool.For(0)->Ready);
  pool.Converted(0);
  EXPECT_FALSE(pool.Holds(0));
}

}  // namespace
}  // namespace brevoly
