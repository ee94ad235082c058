#include "run/ordered_workers.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace vg {

std::size_t RunOrderedWork(const OrderedWork& work) {
  if (work.workers <= 1 || work.count <= 1) {
    // One at a time on this thread, the pump between items: the run as it always was.
    std::size_t i = 0;
    for (; i < work.count; ++i) {
      work.work(i);
      work.finished(i);
      if (work.pump() && i + 1 < work.count) return i + 1;
    }
    return i;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> done(work.count, 0);
  std::size_t next = 0;  // the next item a worker takes
  bool stopping = false;

  auto worker = [&] {
    for (;;) {
      std::size_t i;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping || next >= work.count) return;
        i = next++;
      }
      work.work(i);
      {
        std::lock_guard<std::mutex> lock(mutex);
        done[i] = 1;
      }
      changed.notify_all();
    }
  };
  const int threads =
      static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(work.workers), work.count));
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) pool.emplace_back(worker);

  // An exception from the caller's own callbacks (a window closed under the run) ends
  // the run: the workers finish what they hold and are joined before it goes on.
  auto stopAndJoin = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    for (std::thread& t : pool) t.join();
  };
  std::size_t reported = 0;  // items finished so far, in order
  std::size_t begun = 0;
  try {
    for (;;) {
      std::size_t ready = reported;
      bool stop;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(50),
                         [&] { return reported < next && done[reported]; });
        while (ready < next && done[ready]) ++ready;
        begun = next;
        stop = stopping;
      }
      for (; reported < ready; ++reported) work.finished(reported);
      if (reported == begun && (stop || begun == work.count)) break;
      if (!stop && work.pump()) {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
      }
    }
  } catch (...) {
    stopAndJoin();
    throw;
  }
  for (std::thread& t : pool) t.join();
  return begun;
}

std::uint64_t CMemoryGate::Take(std::uint64_t bytes) {
  bytes = std::min(bytes, m_capacity);
  std::unique_lock<std::mutex> lock(m_mutex);
  m_freed.wait(lock, [&] { return m_used + bytes <= m_capacity; });
  m_used += bytes;
  return bytes;
}

void CMemoryGate::GiveBack(std::uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_used -= std::min(bytes, m_used);
  }
  m_freed.notify_all();
}

}  // namespace vg
