// Runs a command (the cut) and watches its process tree every 10 ms: the
// largest sum of resident sizes over the tree and when it was reached, the
// command's own peak resident size, and at its end its byte counters, which
// include every child it waited for (io_counters.h). Writes them as
// "name value" lines to the file named first.
//
//   tree_meter OUT COMMAND [ARG ...]
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "io_counters.h"

static long page_kb;

static long resident_kb(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/statm", pid);
  FILE* file = fopen(path, "r");
  if (!file) return 0;
  long size = 0, resident = 0;
  if (fscanf(file, "%ld %ld", &size, &resident) != 2) resident = 0;
  fclose(file);
  return resident * page_kb;
}

// A process's children are listed per thread.
static long tree_kb(pid_t pid) {
  long sum = resident_kb(pid);
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/task", pid);
  DIR* tasks = opendir(path);
  if (!tasks) return sum;
  for (struct dirent* task; (task = readdir(tasks));) {
    if (task->d_name[0] == '.') continue;
    char list[320];
    snprintf(list, sizeof list, "/proc/%d/task/%s/children", pid, task->d_name);
    FILE* file = fopen(list, "r");
    if (!file) continue;
    for (int child; fscanf(file, "%d", &child) == 1;) sum += tree_kb(child);
    fclose(file);
  }
  closedir(tasks);
  return sum;
}

static long own_hwm_kb(pid_t pid) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", pid);
  FILE* file = fopen(path, "r");
  if (!file) return 0;
  long kb = 0;
  while (fgets(line, sizeof line, file))
    if (sscanf(line, "VmHWM: %ld", &kb) == 1) break;
  fclose(file);
  return kb;
}

static double seconds_since(const struct timespec* start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - start->tv_sec) + (double)(now.tv_nsec - start->tv_nsec) / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "tree_meter OUT COMMAND [ARG ...]\n");
    return 2;
  }
  page_kb = sysconf(_SC_PAGESIZE) / 1024;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t cut = fork();
  if (cut < 0) return 126;
  if (cut == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  signal(SIGINT, SIG_IGN);  // the cut gets it from the terminal and ends itself
  char io_path[64];
  snprintf(io_path, sizeof io_path, "/proc/%d/io", cut);
  long peak = 0, own = 0;
  double peak_at = 0;
  long long io[IO_COUNTERS];
  read_io(io_path, io);
  const struct timespec tick = {0, 10 * 1000 * 1000};
  for (;;) {
    siginfo_t info = {0};
    // WNOWAIT: the ended cut stays a zombie until its counters are read.
    if (waitid(P_PID, cut, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno != EINTR) break;
    if (info.si_pid == cut) break;
    const long sum = tree_kb(cut);
    if (sum > peak) peak = sum, peak_at = seconds_since(&start);
    const long hwm = own_hwm_kb(cut);
    if (hwm > own) own = hwm;
    long long now[IO_COUNTERS];
    if (read_io(io_path, now) == 0) memcpy(io, now, sizeof io);
    nanosleep(&tick, NULL);
  }
  long long final_io[IO_COUNTERS];
  if (read_io(io_path, final_io) == 0) memcpy(io, final_io, sizeof io);
  int status = 0;
  waitpid(cut, &status, 0);

  FILE* out = fopen(argv[1], "w");
  if (!out) return 126;
  fprintf(out, "tree_peak_kb %ld\ntree_peak_at %.2f\nown_hwm_kb %ld\n", peak, peak_at, own);
  for (int i = 0; i < IO_COUNTERS; i++) fprintf(out, "%s %lld\n", io_names[i], io[i]);
  fclose(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
