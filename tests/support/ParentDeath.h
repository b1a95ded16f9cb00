// For a test's child process, right after fork(): it gets SIGTERM when the test process ends,
// also when the test crashes before its destructors could stop the child. `parent` is the
// test's pid, read before the fork, so that a parent already gone is seen too.
#pragma once

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace quiven::test {

inline void dieWithParent(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(1);
}

}  // namespace quiven::test
