// Stands in for one media tool while the bench cuts: runs the real tool, then
// appends one line to the trace: start, end, exit status, the tool's peak
// resident size (kB) and bytes read/written (io_counters.h order), and its
// command. Built once per tool with TOOL_NAME, REAL_TOOL and TRACE_LOG.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "io_counters.h"

static pid_t tool;

// bramwelder stops a child by signalling the pid it started: this one.
static void pass_on(int sig) {
  if (tool > 0) kill(tool, sig);
}

static void relay_signals(void) {
  const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
  struct sigaction action = {0};
  action.sa_handler = pass_on;
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < sizeof signals / sizeof signals[0]; i++) sigaction(signals[i], &action, NULL);
}

// Shell-like quoting, so that every argument stays one field of the line.
static size_t quoted(char* out, size_t room, const char* arg) {
  size_t n = 0;
  for (const char* c = arg; *c && n + 3 < room; c++) {
    if (*c == '\n') { out[n++] = '\\'; out[n++] = 'n'; continue; }
    if (!strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:=+-@%^", *c)) out[n++] = '\\';
    out[n++] = *c;
  }
  return n;
}

int main(int argc, char** argv) {
  (void)argc;
  struct timespec start, end;
  clock_gettime(CLOCK_REALTIME, &start);
  long long before[IO_COUNTERS], after[IO_COUNTERS];
  read_io("/proc/self/io", before);
  relay_signals();
  const pid_t self = getpid();
  tool = fork();
  if (tool < 0) return 126;
  if (tool == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // a meter killed outright takes its tool along
    if (getppid() != self) _exit(127);
    argv[0] = (char*)REAL_TOOL;
    execv(REAL_TOOL, argv);
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {0};
  while (wait4(tool, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  clock_gettime(CLOCK_REALTIME, &end);
  read_io("/proc/self/io", after);

  static char line[1 << 16];
  const size_t room = sizeof line - 2;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  size_t n = (size_t)snprintf(line, room, "%lld.%09ld %lld.%09ld %s %d %ld", (long long)start.tv_sec, start.tv_nsec,
                              (long long)end.tv_sec, end.tv_nsec, TOOL_NAME, code, usage.ru_maxrss);
  for (int i = 0; i < IO_COUNTERS; i++)
    n += (size_t)snprintf(line + n, room - n, " %lld", before[i] < 0 || after[i] < 0 ? -1 : after[i] - before[i]);
  for (char** arg = argv + 1; *arg && n + 8 < room; arg++) {
    line[n++] = ' ';
    n += quoted(line + n, room - n, *arg);
  }
  line[n++] = '\n';
  const int log = open(TRACE_LOG, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log >= 0) {
    if (write(log, line, n) < 0) {
    }
    close(log);
  }
  if (WIFSIGNALED(status)) {  // ends as its tool ended, for the cut to see
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return code;
}
