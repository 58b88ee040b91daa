#pragma once
// Child processes, one header for their users: starting and reading them
// (process/child_process.h), their bounds (process/work_bounds.h), several
// side by side (process/child_set.h), one-call runs (process/run_and_wait.h)
// and the stop by signal (process/stop_signal.h).
#include "frame/process/child_process.h"
#include "frame/process/child_set.h"
#include "frame/process/run_and_wait.h"
#include "frame/process/stop_signal.h"
#include "frame/process/work_bounds.h"
#include "frame/text.h"
