#pragma once

#include "setup/FileOwners.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

// The trust checks' view of real files as a user other than the one running the tests, who may
// be root and so own everything the tests create: modes as the files have them, owner USER
// unless set, and both overridden where a test says so. A link's own owner is set apart from
// that of what it leads to.
class FakeOwners {
public:
    static constexpr unsigned USER = 1000;
    static constexpr unsigned OTHER = 1234;

    void own(const std::string& path, unsigned owner) { owners_[key(path)] = owner; }
    void set_mode(const std::string& path, unsigned mode) { modes_[key(path)] = mode; }
    void own_link(const std::string& path, unsigned owner) { link_owners_[link_key(path)] = owner; }

    korvan::controller::FileOwners seam() const
    {
        const korvan::controller::FileOwners real = korvan::controller::FileOwners::system();
        return {
            [real, owners = owners_, modes = modes_](
                const std::string& path) -> std::optional<korvan::controller::FileOwners::Status> {
                auto status = real.status(path);
                if (!status)
                    return status;
                const std::string file = key(path);
                const auto owner = owners.find(file);
                status->owner = owner == owners.end() ? USER : owner->second;
                if (const auto mode = modes.find(file); mode != modes.end())
                    status->mode = mode->second;
                return status;
            },
            [real, link_owners = link_owners_](const std::string& path) -> std::optional<unsigned> {
                if (!real.link_owner(path))
                    return std::nullopt;
                const auto owner = link_owners.find(link_key(path));
                return owner == link_owners.end() ? USER : owner->second;
            },
            [] { return USER; }};
    }

private:
    static std::string key(const std::string& path)
    {
        return std::filesystem::weakly_canonical(path).string();
    }
    // A link by where it lies, not by where it leads.
    static std::string link_key(const std::string& path)
    {
        const std::filesystem::path link(path);
        return (std::filesystem::weakly_canonical(link.parent_path()) / link.filename()).string();
    }

    std::map<std::string, unsigned> owners_;
    std::map<std::string, unsigned> modes_;
    std::map<std::string, unsigned> link_owners_;
};
