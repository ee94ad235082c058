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

  // The calling thread hands each worker its next item, and only after its own turn (the
  // pump) once the first items are under way: a stop asked for at a turn begins nothing
  // more, so what a stop leaves does not hang on how fast the workers were.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const std::size_t threads =
      std::min<std::size_t>(static_cast<std::size_t>(work.workers), work.count);
  std::mutex mutex;
  std::condition_variable toWorkers, toCaller;
  std::vector<std::size_t> slot(threads, kNone);  // each worker's item, kNone when idle
  std::vector<char> done(work.count, 0);
  std::size_t idle = threads;
  bool quit = false;

  auto worker = [&](std::size_t t) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      toWorkers.wait(lock, [&] { return quit || slot[t] != kNone; });
      if (slot[t] == kNone) return;
      const std::size_t i = slot[t];
      lock.unlock();
      work.work(i);
      lock.lock();
      done[i] = 1;
      slot[t] = kNone;
      ++idle;
      toCaller.notify_one();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker, t);

  std::size_t next = 0;      // the next item to hand out
  std::size_t reported = 0;  // items finished so far, in order
  bool stopping = false;
  auto handOut = [&] {  // with the lock held
    for (std::size_t t = 0; t < threads && next < work.count && !stopping; ++t) {
      if (slot[t] != kNone) continue;
      slot[t] = next++;
      --idle;
    }
    toWorkers.notify_all();
  };
  // An exception from the caller's own callbacks (a window closed under the run) ends
  // the run: the workers finish what they hold and are joined before it goes on.
  auto stopAndJoin = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = quit = true;
    }
    toWorkers.notify_all();
    for (std::thread& t : pool) t.join();
  };
  try {
    {
      std::lock_guard<std::mutex> lock(mutex);
      handOut();
    }
    for (;;) {
      std::size_t ready = reported;
      {
        std::unique_lock<std::mutex> lock(mutex);
        toCaller.wait_for(lock, std::chrono::milliseconds(50), [&] {
          return (reported < next && done[reported]) ||
                 (idle > 0 && next < work.count && !stopping);
        });
        while (ready < next && done[ready]) ++ready;
      }
      for (; reported < ready; ++reported) work.finished(reported);
      if (reported == next && (stopping || next == work.count)) break;
      if (!stopping && work.pump()) stopping = true;
      std::lock_guard<std::mutex> lock(mutex);
      handOut();
    }
  } catch (...) {
    stopAndJoin();
    throw;
  }
  stopAndJoin();
  return next;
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
