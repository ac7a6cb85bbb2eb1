#pragma once

#include "setup/FileOwners.hpp"

#include <string>

namespace korvan::controller {

// Why the programs must not write a file of the user's at path in place, or empty when they
// may: a name that does not exist yet, or a regular file. A symbolic link is followed only when
// it, and every link after it, is the user's own and it ends at a regular file of the user's:
// such a link is one the user made (a settings file kept with the user's other files, say),
// and the file it leads to is saved where it lies, the link kept. Anything else is refused: a
// named pipe would block the program, a device or a folder is no file to replace, a link that
// leads nowhere would create the file where it points, and another user's link could point
// anywhere. The reason reads after the file's name: "it is a named pipe (FIFO), not a regular
// file".
std::string why_not_writable(const std::string& path,
                             const FileOwners& owners = FileOwners::system());

} // namespace korvan::controller
