/*
 * Both classes save a piece of process-wide state, change it in the constructor and put it back in
 * the destructor, so nested objects undo their changes in reverse order.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

// An environment variable set, or unset, for a test's duration; child processes started
// meanwhile inherit it.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name))
    {
        // getenv gives null for an unset variable; old_ then stays without a value, and the
        // destructor unsets the variable instead of leaving it as an empty string.
        if (const char* old = std::getenv(name_.c_str()))
            old_ = old;
        assign(value);
    }
    ~ScopedVariable() { assign(old_); }

    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void assign(const std::optional<std::string>& value) const
    {
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

    std::string name_;
    std::optional<std::string> old_;
};

// The process's working folder changed for a test's duration.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::filesystem::path& folder)
        : old_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~ScopedWorkingFolder()
    {
        // Passing an error code keeps a failed change back from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }

    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::filesystem::path old_;
};
