#include "json/prefault.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "json/tuning.h"

namespace tovrenna {
namespace {

// Resident bytes of [p, p + n), by mincore.
size_t Resident(char* p, size_t n) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> v((n + page - 1) / page);
  if (mincore(p, n, v.data()) != 0) return 0;
  size_t r = 0;
  for (unsigned char c : v) r += (c & 1) ? page : 0;
  return r;
}

// Waits up to 10 s for `done`; the helper's pace is not what is tested.
template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return done();
}

class Mapping {
 public:
  explicit Mapping(size_t n) : n_(n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    p_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    // Small pages, so that residency shows exactly how far the helper got.
    if (p_ != nullptr) madvise(p_, n_, MADV_NOHUGEPAGE);
  }
  ~Mapping() {
    if (p_ != nullptr) munmap(p_, n_);
  }
  char* data() const { return p_; }

 private:
  char* p_;
  size_t n_;
};

constexpr size_t kAhead = size_t{32} << 20;

TEST(Prefaulter, StaysABoundedDistanceAheadAndKeepsTheContents) {
  const size_t size = size_t{96} << 20;
  Mapping m(size);
  ASSERT_NE(m.data(), nullptr);
  std::memcpy(m.data(), "filled", 6);
  {
    Prefaulter p;
    p.Start(m.data(), size, kAhead);
    p.Filled(6);
    // Populated up to the bound and then no further, while nothing is filled.
    ASSERT_TRUE(Eventually([&] { return Resident(m.data(), size) >= kAhead; }));
    timespec settle{0, 100 * 1000 * 1000};
    nanosleep(&settle, nullptr);
    EXPECT_LE(Resident(m.data(), size), kAhead + (size_t{4} << 20));
    // Once the filler is past it, the rest follows.
    p.Filled(size);
    EXPECT_TRUE(Eventually([&] { return Resident(m.data(), size) >= size - (size_t{4} << 20); }));
    p.Stop();
    p.Stop();  // twice is harmless
  }
  EXPECT_EQ(std::memcmp(m.data(), "filled", 6), 0);
  EXPECT_EQ(m.data()[size / 2], 0);
}

}  // namespace
}  // namespace tovrenna
