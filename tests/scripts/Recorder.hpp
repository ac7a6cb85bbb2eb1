#pragma once

#include "scripts/engine/ScriptEngine.hpp"
#include "scripts/engine/ScriptHost.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Everything a script engine tells its host and its owner, in one journal in the order it
// came: "started", "print <text>", "plot <series> <x> <y>", "plot_clear", "flush",
// "ended <outcome> <message>" (the exit status of the last run is kept beside it).
class Recorder : public korvan::script::ScriptHost {
public:
    static constexpr std::chrono::seconds GENEROUS{10};

    void print(const std::string& text) override { add("print " + text); }
    void plot(const std::string& series, double x, double y) override
    {
        std::ostringstream entry;
        entry << "plot " << series << ' ' << x << ' ' << y;
        add(entry.str());
    }
    void plot_clear() override { add("plot_clear"); }
    void flush() override { add("flush"); }
    void problem(const std::string& text) override { add("problem " + text); }

    korvan::script::ScriptEngine::Events events()
    {
        return {[this] { add("started"); },
                [this](korvan::script::RunOutcome outcome, const std::string& message,
                       int exit_status) {
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        last_outcome_ = outcome;
                        last_message_ = message;
                        last_exit_status_ = exit_status;
                        ++ended_;
                    }
                    add("ended " + name(outcome) + " " + message);
                }};
    }

    static std::string name(korvan::script::RunOutcome outcome)
    {
        switch (outcome) {
        case korvan::script::RunOutcome::finished:
            return "finished";
        case korvan::script::RunOutcome::failed:
            return "failed";
        case korvan::script::RunOutcome::stopped:
            return "stopped";
        case korvan::script::RunOutcome::exited:
            return "exited";
        }
        return "?";
    }

    std::vector<std::string> journal() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return journal_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        journal_.clear();
    }
    // The printed texts in the journal, in order.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> texts;
        for (const std::string& entry : journal())
            if (entry.rfind("print ", 0) == 0)
                texts.push_back(entry.substr(6));
        return texts;
    }
    std::size_t runs_ended() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_;
    }
    korvan::script::RunOutcome last_outcome() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_outcome_;
    }
    std::string last_message() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_message_;
    }
    int last_exit_status() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_exit_status_;
    }

    bool wait_for_entry(const std::string& entry)
    {
        return wait_until([&] { return has(entry); });
    }
    bool wait_for_runs_ended(std::size_t count)
    {
        return wait_until([&] { return ended_ >= count; });
    }

private:
    void add(const std::string& entry)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            journal_.push_back(entry);
        }
        changed_.notify_all();
    }
    bool has(const std::string& entry) const
    {
        for (const std::string& seen : journal_)
            if (seen == entry)
                return true;
        return false;
    }
    template <class Condition> bool wait_until(Condition condition)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, GENEROUS, condition);
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> journal_;
    std::size_t ended_ = 0;
    korvan::script::RunOutcome last_outcome_ = korvan::script::RunOutcome::failed;
    std::string last_message_;
    int last_exit_status_ = 0;
};
