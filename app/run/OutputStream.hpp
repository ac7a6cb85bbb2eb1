#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string_view>

namespace korvan::run {

// Lines into a stdio stream from any thread, with its first failure kept: the write or flush
// that fails is told once with its errno and everything after it is dropped, so a full disk
// or a reader gone costs one failed call, not one a line. To a terminal each line is flushed at
// once, for the person watching; elsewhere lines wait in the stream's buffer until flush().
class OutputStream {
public:
    // Told on the thread whose call failed, with its errno, while the stream is held: it must
    // not use the stream.
    using Failed = std::function<void(int error)>;

    // file is null when opening it failed: the stream has then failed with errno's reason.
    // close() closes it; until then it stays open.
    OutputStream(std::FILE* file, Failed failed);

    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    void write_line(std::string_view text);
    // Writes out what the buffer holds; false once anything has failed.
    bool flush();
    // Flushes and closes the file; false when that or anything before failed. Lines after it
    // are dropped.
    bool close();
    // The errno of the first failure; 0 while there is none.
    int error() const;

private:
    // Flushes the file, and fails when that or another writer's write into it has failed; held.
    void write_out(std::FILE* file);
    // Keeps the failure of the call that has just failed, for its errno; held.
    void fail(int error);

    mutable std::mutex mutex_;
    std::FILE* file_;
    const bool per_line_;
    Failed failed_;
    int error_ = 0;
};

} // namespace korvan::run
