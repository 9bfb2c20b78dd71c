// The hand-off of a tail read on a thread of its own while the parser that
// meets it reads the part before it. Internal to the JSON module, and built
// only with helper threads: the concurrent driver's tails use it.
#ifndef TOVRENNA_JSON_TAIL_THREAD_H_
#define TOVRENNA_JSON_TAIL_THREAD_H_

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "json/tail_reader.h"

namespace tovrenna::json_internal {

class ThreadTailHandOff final : public TailHandOff {
 public:
  ThreadTailHandOff() = default;
  ThreadTailHandOff(const ThreadTailHandOff&) = delete;
  ThreadTailHandOff& operator=(const ThreadTailHandOff&) = delete;

  void TellStart(const char* start) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (decided_) return;
      start_ = start;
      decided_ = true;
    }
    cv_.notify_all();
  }
  const char* AwaitStart() override {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return decided_; });
    return start_;
  }
  void TellFinished() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      finished_ = true;
    }
    cv_.notify_all();
  }
  void AwaitFinished() override {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return finished_; });
  }
  // Only a hint to stop early: what the tail found is handed over through
  // the lock, so the flag orders nothing.
  void Cancel() override { cancel_.store(true, std::memory_order_relaxed); }
  bool cancelled() const override { return cancel_.load(std::memory_order_relaxed); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  const char* start_ = nullptr;  // guarded by mu_: where the tail started
  bool decided_ = false;         // guarded by mu_: start_ is final (null: no tail)
  bool finished_ = false;        // guarded by mu_: the levels are final
  std::atomic<bool> cancel_{false};
};

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_TAIL_THREAD_H_
