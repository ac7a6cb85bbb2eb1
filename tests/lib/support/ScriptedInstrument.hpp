#pragma once

#include <korvan/sim/ScpiServer.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>

// An instrument on loopback that answers each command with the reply set for it, so tests can
// feed the drivers any text; commands without a reply get none. It records what it receives.
class ScriptedInstrument : public korvan::sim::ScpiServer {
public:
    ScriptedInstrument()
    {
        set_recording(true);
        start();
    }
    ~ScriptedInstrument() override { stop(); }

    void reply(const std::string& command, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_[command] = text;
    }

private:
    std::optional<std::string> answer(const std::string& command) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = replies_.find(command);
        if (found == replies_.end())
            return std::nullopt;
        return found->second;
    }

    std::mutex mutex_;
    std::map<std::string, std::string> replies_;
};
