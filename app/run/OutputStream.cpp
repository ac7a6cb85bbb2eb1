#include "run/OutputStream.hpp"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace korvan::run {

OutputStream::OutputStream(std::FILE* file, Failed failed)
    : file_(file), per_line_(file && ::isatty(::fileno(file)) == 1), failed_(std::move(failed)),
      error_(file ? 0 : errno)
{
}

void OutputStream::write_line(std::string_view text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_ || error_ != 0)
        return;
    // The stream's own lock once for the whole line: the script's io.write takes it too.
    ::flockfile(file_);
    const bool written = ::fwrite_unlocked(text.data(), 1, text.size(), file_) == text.size() &&
                         ::fputc_unlocked('\n', file_) != EOF &&
                         // Whatever buffering a script has set for its standard output.
                         (!per_line_ || ::fflush_unlocked(file_) == 0);
    ::funlockfile(file_);
    if (!written)
        fail(errno);
}

bool OutputStream::flush()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_)
        write_out(file_);
    return error_ == 0;
}

bool OutputStream::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_)
        return error_ == 0;
    std::FILE* const file = std::exchange(file_, nullptr);
    write_out(file);
    // Some file systems tell a failed write only at the close.
    if (std::fclose(file) != 0 && error_ == 0)
        fail(errno);
    return error_ == 0;
}

int OutputStream::error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void OutputStream::write_out(std::FILE* file)
{
    if (error_ != 0)
        return;
    if (std::fflush(file) != 0)
        fail(errno);
    else if (std::ferror(file))
        // Another writer of the stream, the script's io.write, met the failure: its reason
        // went to that writer.
        fail(EIO);
}

void OutputStream::fail(int error)
{
    // A short write with errno unset leaves no reason; EIO says as much as there is.
    error_ = error != 0 ? error : EIO;
    if (failed_)
        failed_(error_);
}

} // namespace korvan::run
