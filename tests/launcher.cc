// Starts a program for the end-to-end tests where the test process itself
// cannot: on a given set of processors, and with its peak resident memory
// measured alone.
//
//   cli_launcher RSS_FD CPUS PROGRAM [ARGS...]
//
// RSS_FD: a descriptor that gets the program's peak resident set size in
// KiB, in decimal, once it has ended (-1: none). CPUS: processor numbers
// separated by commas that the program runs on ("": as the launcher does).
// The launcher ends as the program did: with its exit status, or by the
// same signal. SIGINT and SIGTERM sent to the launcher go to the program.
//
// Why a process between the two: the peak a parent learns of a child
// (ru_maxrss) also counts the memory the child had before exec, which is
// a copy of the parent. Forked from this small launcher, that copy stays
// far below the program's own peak; forked from a test process that has
// just served a large reply, it does not.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

pid_t child = -1;

void Forward(int sig) {
  if (child > 0) ::kill(child, sig);
}

bool SetProcessors(const char* list) {
  if (*list == '\0') return true;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const char* p = list; *p != '\0';) {
    char* end;
    long cpu = std::strtol(p, &end, 10);
    if (end == p || cpu < 0 || cpu >= CPU_SETSIZE) return false;
    CPU_SET(static_cast<int>(cpu), &set);
    p = *end == ',' ? end + 1 : end;
    if (*end != ',' && *end != '\0') return false;
  }
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: cli_launcher RSS_FD CPUS PROGRAM [ARGS...]\n");
    return 127;
  }
  const int rss_fd = std::atoi(argv[1]);
  if (rss_fd >= 0) ::fcntl(rss_fd, F_SETFD, FD_CLOEXEC);
  if (!SetProcessors(argv[2])) {
    std::fprintf(stderr, "cli_launcher: cannot run on processors %s\n", argv[2]);
    return 127;
  }
  struct sigaction forward = {};
  forward.sa_handler = Forward;
  sigaction(SIGINT, &forward, nullptr);
  sigaction(SIGTERM, &forward, nullptr);
  child = ::fork();
  if (child < 0) return 127;
  if (child == 0) {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGINT, &dfl, nullptr);
    sigaction(SIGTERM, &dfl, nullptr);
    ::execv(argv[3], argv + 3);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 127;
  }
  if (rss_fd >= 0) {
    const std::string text = std::to_string(usage.ru_maxrss) + "\n";
    (void)!::write(rss_fd, text.data(), text.size());
    ::close(rss_fd);
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    ::kill(::getpid(), WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
