// runner.cpp — the bench's program runner: a program run whole in a forked child, so that its
// module globals start fresh, with the shared machine left for the parent to inspect.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/testbench/testbench.h"

int SimRunForked(const std::function<void()>& fn) {
    fflush(nullptr);  // or the child would write the parent's buffered output a second time
    pid_t child = fork();
    if (child < 0) {
        perror("test bench: fork");
        return -1;
    }
    if (child == 0) {
        int code = SimRun(fn);
        fflush(nullptr);
        _exit(code);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            perror("test bench: waitpid");
            return -1;
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    fprintf(stderr, "test bench: the program in the child process died of signal %d (%s)\n", sig, strsignal(sig));
    return -sig;
}
