#include "run/ordered_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vg {
namespace {

// Items finish in list order whatever order the workers end them in: here each item
// waits until every later one has ended, the worst order there is.
TEST(OrderedWorkers, ItemsAreFinishedInListOrderWhateverOrderTheyEnd) {
  for (int workers : {1, 2, 4}) {
    const std::size_t count = 4;
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<bool> done(count, false);
    std::vector<std::size_t> finished;
    std::thread::id caller = std::this_thread::get_id();
    bool finishedOnCaller = true;
    OrderedWork work;
    work.count = count;
    work.workers = workers;
    work.work = [&](std::size_t i) {
      std::unique_lock<std::mutex> lock(mutex);
      // With fewer workers than items, later items may not have begun: wait only for
      // those that are running beside this one.
      const std::size_t last = std::min(count, i / workers * workers + workers);
      ended.wait(lock, [&] {
        for (std::size_t k = i + 1; k < last; ++k)
          if (!done[k]) return false;
        return true;
      });
      done[i] = true;
      ended.notify_all();
    };
    work.finished = [&](std::size_t i) {
      finished.push_back(i);
      finishedOnCaller = finishedOnCaller && std::this_thread::get_id() == caller;
    };
    work.pump = [] { return false; };
    EXPECT_EQ(RunOrderedWork(work), count) << workers;
    EXPECT_EQ(finished, (std::vector<std::size_t>{0, 1, 2, 3})) << workers;
    EXPECT_TRUE(finishedOnCaller) << workers;
  }
}

// A stop asked for while items are under way lets them end and be finished, and begins
// no other.
TEST(OrderedWorkers, AStopEndsTheItemsUnderWayAndBeginsNoMore) {
  std::atomic<int> running{0};
  std::atomic<bool> release{false};
  std::vector<std::size_t> finished;
  OrderedWork work;
  work.count = 10;
  work.workers = 2;
  work.work = [&](std::size_t) {
    ++running;
    while (!release) std::this_thread::yield();
  };
  work.finished = [&](std::size_t i) { finished.push_back(i); };
  // Stop once both workers hold an item; they are let go only after that.
  work.pump = [&] {
    if (running < 2) return false;
    release = true;
    return true;
  };
  EXPECT_EQ(RunOrderedWork(work), 2u);
  EXPECT_EQ(finished, (std::vector<std::size_t>{0, 1}));
}

// The caller's own callbacks may throw (a window going away): the workers are joined
// first, and the exception comes out.
TEST(OrderedWorkers, AnExceptionFromTheCallerEndsTheRunAfterJoiningTheWorkers) {
  OrderedWork work;
  work.count = 6;
  work.workers = 3;
  std::atomic<int> ended{0};
  work.work = [&](std::size_t) { ++ended; };
  work.finished = [](std::size_t i) {
    if (i == 1) throw std::runtime_error("gone");
  };
  work.pump = [] { return false; };
  EXPECT_THROW(RunOrderedWork(work), std::runtime_error);
  EXPECT_GE(ended.load(), 2);
}

TEST(MemoryGate, AWorkerWaitsUntilTheOthersGiveBackAndOversizedRequestsGoAlone) {
  CMemoryGate gate(100);
  EXPECT_EQ(gate.Take(70), 70u);
  std::atomic<bool> taken{false};
  std::thread second([&] {
    CMemoryTicket ticket(&gate, 500);  // cut to the capacity: waits for all of it
    taken = true;
  });
  // The second worker cannot have its memory while the first holds 70 of 100.
  for (int i = 0; i < 100; ++i) std::this_thread::yield();
  EXPECT_FALSE(taken.load());
  gate.GiveBack(70);
  second.join();
  EXPECT_TRUE(taken.load());
  EXPECT_EQ(gate.Take(100), 100u);  // everything given back
}

}  // namespace
}  // namespace vg
