#include "http/body_buffer.h"

#include <algorithm>
#include <utility>

#include "base/fast_paths.h"
#include "base/large_buffer.h"
#include "http/client.h"

namespace tovrenna {

BodyBuffer::BodyBuffer() : max_bytes_(SharedHttpLimits().max_body_bytes) {}

void BodyBuffer::Expect(size_t length) {
  prefault_.Stop();
  Grow(std::min(length, kMaxBodyReserve));
  prefault_.Start(bytes_.data(), bytes_.capacity());
}

void BodyBuffer::Grow(size_t more) {
  if (bytes_.capacity() - bytes_.size() >= more) return;
  // Growing moves the bytes: the helper must not work on the old place.
  prefault_.Stop();
  bytes_.reserve(std::max(2 * bytes_.capacity(), bytes_.size() + more));
  // Before the new pages are first written.
  AdviseLargeBuffer(bytes_.data(), bytes_.capacity());
}

std::vector<char> BodyBuffer::Release() {
  prefault_.Stop();
  return std::exchange(bytes_, {});
}

}  // namespace tovrenna
