// A process's byte counters from /proc/<pid>/io. For a process they include
// every child it has waited for, as the kernel adds a reaped child's counters
// to its parent's. A counter the kernel does not give stays -1.
#pragma once
#include <stdio.h>
#include <string.h>

enum { RCHAR, WCHAR, READ_BYTES, WRITE_BYTES, CANCELLED_WRITE_BYTES, IO_COUNTERS };
static const char* const io_names[IO_COUNTERS] = {"rchar", "wchar", "read_bytes", "write_bytes",
                                                   "cancelled_write_bytes"};

// 0 when read.
static int read_io(const char* path, long long counters[IO_COUNTERS]) {
  for (int i = 0; i < IO_COUNTERS; i++) counters[i] = -1;
  FILE* file = fopen(path, "r");
  if (!file) return -1;
  char name[64];
  long long value;
  while (fscanf(file, "%63[^:]: %lld ", name, &value) == 2)
    for (int i = 0; i < IO_COUNTERS; i++)
      if (strcmp(name, io_names[i]) == 0) counters[i] = value;
  fclose(file);
  return counters[RCHAR] < 0 ? -1 : 0;
}
