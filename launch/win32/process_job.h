// The job object that holds the started program and whatever it starts, so
// the wait can include the processes that setup leaves running.
#pragma once

#include <windows.h>

namespace zbx {

// Before the start: creates the job and puts this process in it, so the
// program and its children belong to it from their first instruction.
void prepareRunJob();
// After the start: adds the process when this process could not join.
void adoptIntoRunJob(HANDLE process);
// 1 when no process of the job but this one runs, or there is no job
// (Windows 9x and NT 4, or a job that could not be joined).
int runJobFinished();

}  // namespace zbx
