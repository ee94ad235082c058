// Working on several images at once while their results come out in list order.
//
// A run hands whole images to a few worker threads; everything the user is told about an
// image (its messages, its warnings, its place in the closing report) is handed back on
// the calling thread, image after image in list order, so that what a run says and
// writes never depends on how many workers it had. The calling thread waits in between,
// and is called back often enough to keep a window's event loop live.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vg {

struct OrderedWork {
  std::size_t count = 0;  // items 0 .. count - 1
  int workers = 1;        // threads working at once; 1 runs each item on the calling thread
  // Does item i, on a worker thread (or the calling one). Must not throw.
  std::function<void(std::size_t)> work;
  // Called on the calling thread for every item whose work has ended, in item order.
  std::function<void(std::size_t)> finished;
  // Called on the calling thread between waits (at least every 50 ms while work is under
  // way) and after each item with one worker. True asks to stop: items not yet begun are
  // never begun; those under way end and are still finished in order.
  std::function<bool()> pump;
};

// Runs `work` over the items; returns how many were begun (all of them unless stopped).
// Every begun item has been finished when it returns.
std::size_t RunOrderedWork(const OrderedWork& work);

// Lets a worker take memory only while the workers together stay within a capacity: a
// large picture waits until others have given back theirs. A request larger than the
// capacity is cut to it, so one item always goes through alone.
class CMemoryGate {
 public:
  explicit CMemoryGate(std::uint64_t capacity) : m_capacity(capacity) {}
  CMemoryGate(const CMemoryGate&) = delete;
  CMemoryGate& operator=(const CMemoryGate&) = delete;

  // Blocks until `bytes` (at most the capacity) are free, takes them and returns how many
  // it took: the amount to give back.
  std::uint64_t Take(std::uint64_t bytes);
  void GiveBack(std::uint64_t bytes);

 private:
  std::mutex m_mutex;
  std::condition_variable m_freed;
  const std::uint64_t m_capacity;
  std::uint64_t m_used = 0;
};

// Memory taken from a gate for as long as the object lives (nothing with no gate).
class CMemoryTicket {
 public:
  CMemoryTicket(CMemoryGate* gate, std::uint64_t bytes)
      : m_gate(gate), m_bytes(gate ? gate->Take(bytes) : 0) {}
  ~CMemoryTicket() {
    if (m_gate) m_gate->GiveBack(m_bytes);
  }
  CMemoryTicket(const CMemoryTicket&) = delete;
  CMemoryTicket& operator=(const CMemoryTicket&) = delete;

 private:
  CMemoryGate* m_gate;
  std::uint64_t m_bytes;
};

}  // namespace vg
