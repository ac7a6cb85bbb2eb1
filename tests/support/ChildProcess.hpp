#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A program run as a child process, its standard output and error read through pipes and its
// standard input empty. Every wait is bounded; a child still running at the end is killed.
class ChildProcess {
public:
    static constexpr std::chrono::seconds GENEROUS{20};

    struct Result {
        bool ended = false; // false: it did not end within the bound and was killed
        int status = -1;    // the exit status, or 128 + the signal that ended it
        std::string out;
        std::string err;
    };

    // arguments[0] is the program; folder, when not empty, is its working directory.
    explicit ChildProcess(const std::vector<std::string>& arguments,
                          const std::string& folder = "");
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads until standard output holds this line; false when the child ended or the bound
    // passed first.
    bool wait_for_line(const std::string& line);
    // Reads until standard output holds a line starting with prefix; the rest of that line,
    // or nothing when the child ended or the bound passed first.
    std::optional<std::string> wait_for_line_starting(const std::string& prefix);
    // The same for standard error holding text, such as a log line's after its stamp. Not a
    // whole line: another thread's output can come between a log line and its line feed.
    bool wait_for_error(const std::string& text);
    void send(int signal);
    pid_t pid() const { return pid_; }
    // Closes the reading end of standard output, as a reader that has had enough does: the
    // child's next write into it fails.
    void close_output();
    // Reads both outputs to their end and waits for the child.
    Result finish();

private:
    // Reads what is there, waiting at most until deadline; false once both pipes are closed.
    bool pump(std::chrono::steady_clock::time_point deadline);
    // Reads until seen() holds, within the bound; whether it held.
    template <typename Seen> bool wait_for(Seen seen);
    static bool has_line(const std::string& output, const std::string& line);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    Result result_;
};
