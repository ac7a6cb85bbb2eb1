#pragma once

#include "setup/FileOwners.hpp"

#include <string>

namespace korvan::controller {

// Why a file the program found by itself must not be used, or empty when it may: the file (the
// one a link leads to) or the folder holding it is owned by a user other than the one running
// the program and root, or its group or other users can write to it. A sticky folder such as
// /tmp counts as writable: others cannot replace a file there, but anyone could have put it
// there. Each symbolic link met on the way to the file, at the path's end or in its middle, is
// judged too: owned by another user, or in a folder that fails the same rule, it could have
// been planted to lead anywhere. The reason reads after the file's name: "it is writable by
// other users (mode 0666)".
std::string why_untrusted(const std::string& path, const FileOwners& owners);

// Why a file the user named deserves a warning, or empty: its group or other users can write
// to it.
std::string why_exposed(const std::string& path, const FileOwners& owners);

} // namespace korvan::controller
