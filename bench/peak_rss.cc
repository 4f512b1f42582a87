// peak_rss: runs a command and reports the peak resident set of the program
// it runs, read from /proc at the moment the program exits.
//
//   peak_rss COMMAND [ARG]...
//
// Prints one line to stderr, after the command's own output:
//   peak_rss: vm_hwm_kb=N rusage_maxrss_kb=N status=N
// vm_hwm_kb is VmHWM of the process after its exec, so it counts the
// program alone; rusage_maxrss_kb is what wait4 (and GNU time's %M) reports,
// which also counts the forked copy of this wrapper before the exec.
// The command's exit status is passed on.
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long status_field_kb(pid_t pid, const char* field) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      kb = std::strtol(line + n + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: peak_rss COMMAND [ARG]...\n", stderr);
    return 2;
  }
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("peak_rss: fork");
    return 2;
  }
  if (pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "peak_rss: %s: %s\n", argv[1], std::strerror(errno));
    _exit(127);
  }
  int st = 0;
  // The first stop is the SIGTRAP of the exec.
  if (waitpid(pid, &st, 0) != pid) {
    std::perror("peak_rss: waitpid");
    return 2;
  }
  if (WIFSTOPPED(st)) {
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  }
  long hwm = -1;
  struct rusage ru;
  std::memset(&ru, 0, sizeof ru);
  for (;;) {
    pid_t w = wait4(pid, &st, 0, &ru);
    if (w < 0) {
      if (errno == EINTR) continue;
      std::perror("peak_rss: wait4");
      return 2;
    }
    if (WIFEXITED(st) || WIFSIGNALED(st)) break;
    if (!WIFSTOPPED(st)) continue;
    long sig = 0;
    if ((st >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      // Exiting, with its memory still mapped.
      hwm = status_field_kb(pid, "VmHWM");
    } else if (WSTOPSIG(st) != SIGTRAP) {
      sig = WSTOPSIG(st);  // pass the signal on
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(sig));
  }
  int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  std::fprintf(stderr, "peak_rss: vm_hwm_kb=%ld rusage_maxrss_kb=%ld status=%d\n", hwm, ru.ru_maxrss, status);
  return status;
}
