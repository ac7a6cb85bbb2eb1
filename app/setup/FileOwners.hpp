#pragma once

#include <functional>
#include <optional>
#include <string>

namespace korvan::controller {

// How the trust checks see files and the user running the program; tests replace both to be
// someone else, which a test run as root cannot be on real files.
struct FileOwners {
    struct Status {
        unsigned owner = 0; // user id
        unsigned mode = 0;  // permission bits, with set-id and sticky: st_mode & 07777
    };

    // The file or folder path leads to, links followed; nullopt when there is none to read.
    std::function<std::optional<Status>(const std::string& path)> status;
    // The owner of the symbolic link at path itself, not of what it leads to.
    std::function<std::optional<unsigned>(const std::string& path)> link_owner;
    // The user whose files, besides root's, are trusted: the effective user id.
    std::function<unsigned()> user;

    // stat(), lstat() and geteuid().
    static FileOwners system();
};

} // namespace korvan::controller
