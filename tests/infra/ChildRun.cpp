/*
 * Runs test code in a forked child so that limits the code sets, such as a file size cap or giving
 * up root, stay out of the test process. The child's standard error goes through a pipe that the
 * parent reads. RunInChild sends the child's standard error into the pipe, runs body and exits
 * with its return value. The parent reads the pipe to end of file, then reaps the child.
 * LimitFileSize and WithoutRoot change the calling process, so they belong inside body.
 */
#include "ChildRun.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace lumocal::test {

namespace {

constexpr unsigned kChildSeconds = 60;
constexpr uid_t kNobody = 65534;

std::string ReadAll(int fd)
{
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (got > 0)
            text.append(chunk, size_t(got));
        else if (errno != EINTR)
            break;
    }
    return text;
}

} // namespace

TChildRun RunInChild(const std::function<int()>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    // Flushing before fork keeps text still buffered for standard error from being written by both
    // processes.
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return {};
    }
    if (pid == 0) {
        ::alarm(kChildSeconds);
        ::close(pipeFds[0]);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[1]);
        const int code = body();
        std::fflush(stderr);
        ::_exit(code);
    }
    ::close(pipeFds[1]);
    TChildRun run;
    run.Err = ReadAll(pipeFds[0]); // ends when the child does
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid)
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

void LimitFileSize(long bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

bool WithoutRoot()
{
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

} // namespace lumocal::test
