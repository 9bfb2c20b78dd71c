// What a long transfer reports while it runs. The HTTP layer calls it with
// byte counts; whoever shows progress to the operator implements it, so
// the transfer knows nothing of terminals.
#ifndef TOVRENNA_BASE_PROGRESS_H_
#define TOVRENNA_BASE_PROGRESS_H_

#include <chrono>
#include <cstdint>

namespace tovrenna {

class TransferProgress {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~TransferProgress() = default;
  /// A transfer (one request and its reply) starts now.
  virtual void Begin(Clock::time_point now) = 0;
  /// `received`: body bytes so far, as they came over the wire; `total`:
  /// what Content-Length announced, 0 when nothing was. Called on every
  /// round of the transfer loop; returns how many milliseconds the loop
  /// may wait before it calls again.
  virtual long Update(uint64_t received, uint64_t total, Clock::time_point now) = 0;
  /// The transfer has ended, whichever way: whatever was shown is gone
  /// when this returns.
  virtual void End() = 0;
};

}  // namespace tovrenna

#endif  // TOVRENNA_BASE_PROGRESS_H_
