#include "FakeOwners.hpp"
#include "support/Replaced.hpp"
#include "support/TempFolder.hpp"

#include "setup/WritableFile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

using korvan::controller::why_not_writable;

namespace fs = std::filesystem;

// What the programs may write in place, on real files, links and a named pipe, link owners
// through the seam; nothing here is written. {dir} is the folder holding them all.
TEST(WritableFile, NewNamesRegularFilesAndOnlyTheUsersOwnLinks)
{
    TempFolder folder;
    const std::string dir = fs::path(folder.path("")).parent_path().string();
    folder.write("file.txt", "kept");
    folder.write("others.txt", "theirs");
    ASSERT_EQ(::mkfifo(folder.path("pipe").c_str(), 0600), 0);
    fs::create_directories(folder.path("sub"));
    const auto link = [&](const std::string& name, const std::string& to) {
        fs::create_symlink(to, folder.path(name));
    };
    link("own-link", "file.txt");
    link("link-to-pipe", "pipe");
    link("link-to-null", "/dev/null");
    link("dangling", "missing.txt");
    link("others-link", "file.txt");
    link("link-to-others", "others.txt");
    link("chain", "others-link");
    link("linked-folder", "sub");
    FakeOwners owners;
    owners.own_link(folder.path("others-link"), FakeOwners::OTHER);
    owners.own_link(folder.path("linked-folder"), FakeOwners::OTHER);
    owners.own(folder.path("others.txt"), FakeOwners::OTHER);

    const struct {
        const char* what;
        const char* judged;
        std::string refused;
    } cases[] = {
        {"a new name", "new.txt", ""},
        {"a regular file", "file.txt", ""},
        // Only the links of the file's own name decide what is replaced.
        {"a new name in a folder reached through another user's link", "linked-folder/new.txt", ""},
        {"own link to an own file", "own-link", ""},
        {"a named pipe", "pipe", "it is a named pipe (FIFO), not a regular file"},
        {"a folder", "sub", "it is a folder, not a regular file"},
        {"a link to a named pipe", "link-to-pipe",
         "it leads to {dir}/pipe, a named pipe (FIFO), not to a regular file"},
        {"a link to a device", "link-to-null",
         "it leads to /dev/null, a character device, not to a regular file"},
        {"a link that leads nowhere", "dangling",
         "it is a link that leads nowhere: No such file or directory"},
        {"another user's link", "others-link",
         "the link {dir}/others-link is owned by user 1234, not by you"},
        {"own link to another user's file", "link-to-others",
         "it leads to {dir}/others.txt, owned by user 1234, not by you"},
        {"own link through another user's link", "chain",
         "the link {dir}/others-link is owned by user 1234, not by you"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(why_not_writable(folder.path(c.judged), owners.seam()),
                  replaced(c.refused, "{dir}", dir));
    }
    EXPECT_TRUE(fs::is_fifo(folder.path("pipe")));
}
