// The one way the JSON module's speed-ups start and join a helper thread.
//
// POSIX threads rather than std::thread: this code is built without
// exceptions, and a thread that cannot be started (a limit on threads, no
// memory for a stack) must leave its work to the caller, not end the
// process. Only the files built with helper threads (kThreads) include this.
#ifndef TOVRENNA_JSON_HELPER_THREAD_H_
#define TOVRENNA_JSON_HELPER_THREAD_H_

#include <pthread.h>

namespace tovrenna {

class HelperThread {
 public:
  HelperThread() = default;
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;
  ~HelperThread() { Join(); }

  /// Runs (object->*Method)() on a new thread; `object` must stay valid
  /// until Join. False, and nothing runs, when no thread can be started.
  /// REQUIRES: no thread of this object runs.
  template <auto Method, typename T>
  bool Start(T* object) {
    run_ = [](void* o) { (static_cast<T*>(o)->*Method)(); };
    object_ = object;
    running_ = pthread_create(&thread_, nullptr, &HelperThread::Main, this) == 0;
    return running_;
  }

  /// Waits for the thread to end; does nothing when none runs.
  void Join() {
    if (!running_) return;
    pthread_join(thread_, nullptr);
    running_ = false;
  }

  bool running() const { return running_; }

 private:
  static void* Main(void* self) {
    auto* t = static_cast<HelperThread*>(self);
    t->run_(t->object_);
    return nullptr;
  }

  pthread_t thread_{};
  void (*run_)(void*) = nullptr;
  void* object_ = nullptr;
  bool running_ = false;
};

}  // namespace tovrenna

#endif  // TOVRENNA_JSON_HELPER_THREAD_H_
