// Failing system calls under the file layer: a disk that fills up, reads
// that break off, a close that reports a late write error. Installed for the
// lifetime of a SystemFaults object; only descriptors opened on a path that
// contains the given part are touched.
#pragma once

#include <cstddef>
#include <string>

namespace zbx::test {

struct FaultPlan {
    std::string writePath = {};  // writes to files opened on a path containing this
    long long writeRoom = -1;    // bytes those writes may still place (-1: no limit), then ENOSPC
    int writeFailAt = -1;        // from the n-th such write (from 0) on: writeError
    int writeError = 0;
    std::string readPath = {};   // reads of files opened on a path containing this
    int readFailAt = -1;         // from the n-th such read on: EIO
    long long readRoom = -1;     // bytes those reads may still return, then EIO
    std::string closePath = {};  // closes of such files report closeError (the file is closed)
    int closeError = 0;
    int renameError = 0;  // every rename fails with it
};

class SystemFaults {
  public:
    explicit SystemFaults(const FaultPlan& plan);
    ~SystemFaults();
    SystemFaults(const SystemFaults&) = delete;
    SystemFaults& operator=(const SystemFaults&) = delete;
    // How many faults were handed out (a case that met none proves nothing).
    int faults() const;
};

}  // namespace zbx::test
