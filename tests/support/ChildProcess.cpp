#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::string& folder)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return;
    }
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec: the test process has threads.
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(nothing);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (pid_ < 0)
        ADD_FAILURE() << "fork failed";
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        ::close(out_);
    if (err_ >= 0)
        ::close(err_);
}

bool ChildProcess::pump(std::chrono::steady_clock::time_point deadline)
{
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* sinks[2] = {&result_.out, &result_.err};
    int* ends[2] = {&out_, &err_};
    if (out_ < 0 && err_ < 0)
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return true;
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR)
        return false;
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            ::close(*ends[i]);
            *ends[i] = -1;
        }
    }
    return out_ >= 0 || err_ >= 0;
}

bool ChildProcess::has_line(const std::string& output, const std::string& line)
{
    return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

template <typename Seen> bool ChildProcess::wait_for(Seen seen)
{
    const auto deadline = std::chrono::steady_clock::now() + GENEROUS;
    while (!seen()) {
        if (std::chrono::steady_clock::now() >= deadline || !pump(deadline))
            return seen();
    }
    return true;
}

bool ChildProcess::wait_for_line(const std::string& line)
{
    return wait_for([&] { return has_line(result_.out, line); });
}

std::optional<std::string> ChildProcess::wait_for_line_starting(const std::string& prefix)
{
    std::optional<std::string> rest;
    wait_for([&] {
        const std::string output = "\n" + result_.out;
        const std::size_t start = output.find("\n" + prefix);
        const std::size_t end =
            start == std::string::npos ? start : output.find('\n', start + 1 + prefix.size());
        if (end != std::string::npos)
            rest = output.substr(start + 1 + prefix.size(), end - start - 1 - prefix.size());
        return rest.has_value();
    });
    return rest;
}

bool ChildProcess::wait_for_error(const std::string& text)
{
    return wait_for([&] { return result_.err.find(text) != std::string::npos; });
}

void ChildProcess::send(int signal)
{
    if (pid_ > 0)
        ::kill(pid_, signal);
}

void ChildProcess::close_output()
{
    if (out_ >= 0)
        ::close(out_);
    out_ = -1;
}

ChildProcess::Result ChildProcess::finish()
{
    const auto deadline = std::chrono::steady_clock::now() + GENEROUS;
    while (std::chrono::steady_clock::now() < deadline && pump(deadline)) {
    }
    if (pid_ <= 0)
        return result_;
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 1);
    if (reaped != pid_)
        return result_; // the destructor kills it
    pid_ = -1;
    result_.ended = true;
    result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result_;
}
