// The memory a response body is received into.
//
// A reply of many megabytes is the program's hot path, and where its bytes
// land decides its speed more than the copy does: the buffer is reserved in
// one piece from the announced Content-Length, given the huge-page advice
// before its pages are first written, and populated ahead of the bytes by a
// helper thread (Prefaulter) while they arrive. All of that stays behind
// this interface.
#ifndef TOVRENNA_HTTP_BODY_BUFFER_H_
#define TOVRENNA_HTTP_BODY_BUFFER_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "http/prefault.h"

namespace tovrenna {

class BodyBuffer {
 public:
  /// A buffer that takes at most `max_bytes` (by default the shared limit,
  /// HttpLimits::max_body_bytes).
  BodyBuffer();
  explicit BodyBuffer(size_t max_bytes) : max_bytes_(max_bytes) {}
  BodyBuffer(const BodyBuffer&) = delete;
  BodyBuffer& operator=(const BodyBuffer&) = delete;

  /// Prepares for a body of `length` bytes as announced (0: not announced),
  /// reserving at most kMaxBodyReserve: a peer may lie, and reserving takes
  /// address space, not memory.
  void Expect(size_t length);

  /// Appends `bytes`. False, with nothing appended, when the body would
  /// pass max_bytes().
  bool Append(std::string_view bytes) {
    if (bytes.size() > max_bytes_ - bytes_.size()) return false;
    if (bytes_.capacity() - bytes_.size() < bytes.size()) Grow(bytes.size());
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    prefault_.Filled(bytes_.size());
    return true;
  }

  std::string_view view() const { return std::string_view(bytes_.data(), bytes_.size()); }
  size_t size() const { return bytes_.size(); }
  size_t max_bytes() const { return max_bytes_; }

  /// Hands the bytes over; the buffer is empty afterwards.
  std::vector<char> Release();

 private:
  // Makes room for `more` bytes, doubling as a vector would.
  void Grow(size_t more);

  size_t max_bytes_;
  std::vector<char> bytes_;
  Prefaulter prefault_;  // of the reserved pages, while the body arrives
};

}  // namespace tovrenna

#endif  // TOVRENNA_HTTP_BODY_BUFFER_H_
