#include "writer/ordered_work.h"

namespace zbx {

unsigned workerThreads(unsigned asked) {
#if ZBX_WRITER_THREADS
    if (asked == 0) {
        unsigned cores = std::thread::hardware_concurrency();
        return cores ? cores : 1;
    }
    return asked;
#else
    (void)asked;
    return 1;
#endif
}

}  // namespace zbx
