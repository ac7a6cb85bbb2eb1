#include "setup/FileOwners.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace korvan::controller {

FileOwners FileOwners::system()
{
    return {[](const std::string& path) -> std::optional<Status> {
                struct stat info {};
                if (::stat(path.c_str(), &info) != 0)
                    return std::nullopt;
                return Status{static_cast<unsigned>(info.st_uid),
                              static_cast<unsigned>(info.st_mode & 07777)};
            },
            [](const std::string& path) -> std::optional<unsigned> {
                struct stat info {};
                if (::lstat(path.c_str(), &info) != 0)
                    return std::nullopt;
                return static_cast<unsigned>(info.st_uid);
            },
            [] { return static_cast<unsigned>(::geteuid()); }};
}

} // namespace korvan::controller
