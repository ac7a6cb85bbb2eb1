#include "FakeOwners.hpp"
#include "support/Replaced.hpp"
#include "support/TempFolder.hpp"

#include "setup/FileTrust.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

using korvan::controller::FileOwners;
using korvan::controller::why_exposed;
using korvan::controller::why_untrusted;

namespace fs = std::filesystem;

// Who owns a file and its folder, and who may write to them, on real files with real modes;
// owners through the seam. {home} is the folder holding the file, {entry} where a link to it
// lies.
TEST(FileTrust, OwnersAndModesOfTheFileAndItsFolder)
{
    constexpr unsigned ROOT = 0;
    constexpr unsigned USER = FakeOwners::USER;
    constexpr unsigned OTHER = FakeOwners::OTHER;
    enum class Judged { file, link, dangling_link };
    struct Case {
        const char* what;
        unsigned file_mode;
        unsigned home_mode;
        unsigned file_owner;
        unsigned home_owner;
        Judged judged;
        unsigned entry_mode; // the link's folder
        std::string untrusted;
        std::string exposed;
    };
    const Case cases[] = {
        {"own file", 0644, 0755, USER, USER, Judged::file, 0755, "", ""},
        {"root's file", 0644, 0755, ROOT, ROOT, Judged::file, 0755, "", ""},
        {"read-only own file in an own folder", 0400, 0700, USER, USER, Judged::file, 0755, "", ""},
        {"another user's file", 0644, 0755, OTHER, USER, Judged::file, 0755,
         "it is owned by user 1234, not by you or root", ""},
        {"another user's folder", 0644, 0755, USER, OTHER, Judged::file, 0755,
         "its folder {home} is owned by user 1234, not by you or root", ""},
        {"group-writable file", 0664, 0755, USER, USER, Judged::file, 0755,
         "it is writable by its group (mode 0664)", "it is writable by its group (mode 0664)"},
        {"world-writable file", 0666, 0755, USER, USER, Judged::file, 0755,
         "it is writable by other users (mode 0666)", "it is writable by other users (mode 0666)"},
        {"world-writable root's file", 0666, 0755, ROOT, ROOT, Judged::file, 0755,
         "it is writable by other users (mode 0666)", "it is writable by other users (mode 0666)"},
        {"group-writable folder", 0644, 0775, USER, USER, Judged::file, 0755,
         "its folder {home} is writable by its group (mode 0775)", ""},
        {"world-writable folder", 0644, 0777, USER, USER, Judged::file, 0755,
         "its folder {home} is writable by other users (mode 0777)", ""},
        // Others cannot replace the file there, but anyone could have put it there.
        {"sticky world-writable folder like /tmp", 0644, 01777, ROOT, ROOT, Judged::file, 0755,
         "its folder {home} is writable by other users (mode 1777)", ""},
        {"link to a good file in a bad folder", 0644, 0777, USER, USER, Judged::link, 0755,
         "its folder {home} is writable by other users (mode 0777)", ""},
        {"link in a bad folder to a good file", 0644, 0755, USER, USER, Judged::link, 0777,
         "the folder {entry} of the link {entry}/Stand.xml is writable by other users (mode 0777)",
         ""},
        {"link to a world-writable file", 0666, 0755, USER, USER, Judged::link, 0755,
         "its target {home}/Stand.xml is writable by other users (mode 0666)",
         "its target {home}/Stand.xml is writable by other users (mode 0666)"},
        {"link that leads nowhere", 0644, 0755, USER, USER, Judged::dangling_link, 0755,
         "it cannot be examined: No such file or directory", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string home = folder.path("home");
        const std::string entry = folder.path("entry");
        fs::create_directories(home);
        fs::create_directories(entry);
        const std::string file = folder.write("home/Stand.xml", "<stand/>");
        std::string judged = file;
        if (c.judged != Judged::file) {
            judged = entry + "/Stand.xml";
            fs::create_symlink(c.judged == Judged::link ? file : home + "/missing.xml", judged);
        }
        fs::permissions(file, static_cast<fs::perms>(c.file_mode));
        fs::permissions(home, static_cast<fs::perms>(c.home_mode));
        fs::permissions(entry, static_cast<fs::perms>(c.entry_mode));
        FakeOwners owners;
        owners.own(file, c.file_owner);
        owners.own(home, c.home_owner);

        EXPECT_EQ(why_untrusted(judged, owners.seam()),
                  replaced(replaced(c.untrusted, "{home}", home), "{entry}", entry));
        EXPECT_EQ(why_exposed(judged, owners.seam()), replaced(c.exposed, "{home}", home));
    }
}

// Every link met on the way to the file, at the end of the path or in its middle, is judged by
// its owner and its folder: a link planted in /tmp/config can lead to a root-owned file of
// another bench. Each case is a tree under {root}, always with root's {root}/etc/lab2.xml in
// root's {root}/etc.
TEST(FileTrust, EveryLinkOnTheWayIsJudged)
{
    constexpr unsigned ROOT = 0;
    constexpr unsigned USER = FakeOwners::USER;
    constexpr unsigned OTHER = FakeOwners::OTHER;
    struct Folder {
        const char* path;
        unsigned mode;
        unsigned owner;
    };
    struct Link {
        const char* path;
        const char* leads_to;
        unsigned owner;
    };
    struct Case {
        const char* what;
        std::vector<Folder> folders;
        std::vector<Link> links;
        const char* judged;
        std::string untrusted;
    };
    const std::string lab2 = "{root}/etc/lab2.xml";
    const Case cases[] = {
        {"another user's link in their folder in /tmp, to root's file",
         {{"tmp", 01777, ROOT}, {"tmp/config", 0755, OTHER}},
         {{"tmp/config/Stand.xml", lab2.c_str(), OTHER}},
         "tmp/config/Stand.xml",
         "the link {root}/tmp/config/Stand.xml is owned by user 1234, not by you or root"},
        {"own link in another user's folder",
         {{"tmp", 01777, ROOT}, {"tmp/config", 0755, OTHER}},
         {{"tmp/config/Stand.xml", lab2.c_str(), USER}},
         "tmp/config/Stand.xml",
         "the folder {root}/tmp/config of the link {root}/tmp/config/Stand.xml is owned by user "
         "1234, not by you or root"},
        {"own link in a sticky shared folder",
         {{"tmp", 01777, ROOT}},
         {{"tmp/Stand.xml", lab2.c_str(), USER}},
         "tmp/Stand.xml",
         "the folder {root}/tmp of the link {root}/tmp/Stand.xml is writable by other users (mode "
         "1777)"},
        {"a folder on the way is another user's link",
         {{"home", 0755, USER}},
         {{"home/config", "../etc", OTHER}},
         "home/config/lab2.xml",
         "the link {root}/home/config is owned by user 1234, not by you or root"},
        {"a folder on the way is a link in a group-writable folder",
         {{"shared", 0775, USER}},
         {{"shared/config", "{root}/etc", USER}},
         "shared/config/lab2.xml",
         "the folder {root}/shared of the link {root}/shared/config is writable by its group "
         "(mode 0775)"},
        {"the second link of a chain lies in a world-writable folder",
         {{"home", 0755, USER}, {"drop", 0777, USER}},
         {{"home/Stand.xml", "../drop/Stand.xml", USER},
          {"drop/Stand.xml", "../etc/lab2.xml", USER}},
         "home/Stand.xml",
         "the folder {root}/drop of the link {root}/drop/Stand.xml is writable by other users "
         "(mode 0777)"},
        {"\"..\" after a link leaves the folder the link leads to",
         {{"home", 0755, USER}, {"etc/deep", 0755, ROOT}},
         {{"home/up", "{root}/etc/deep", USER}},
         "home/up/../lab2.xml",
         ""},
        {"own and root's links in trusted folders",
         {{"home", 0755, USER}},
         {{"home/config", "{root}/etc", ROOT}, {"home/Stand.xml", "config/lab2.xml", USER}},
         "home/Stand.xml",
         ""},
        {"links in a loop",
         {{"home", 0755, USER}},
         {{"home/a", "b", USER}, {"home/b", "a", USER}},
         "home/a",
         "it cannot be examined: Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string root = fs::path(folder.path("")).parent_path().string();
        const auto at = [&](const std::string& text) { return replaced(text, "{root}", root); };
        FakeOwners owners;
        fs::create_directories(folder.path("etc"));
        const std::string file = folder.write("etc/lab2.xml", "<stand/>");
        fs::permissions(file, static_cast<fs::perms>(0644));
        fs::permissions(folder.path("etc"), static_cast<fs::perms>(0755));
        owners.own(file, ROOT);
        owners.own(folder.path("etc"), ROOT);
        for (const Folder& f : c.folders) {
            fs::create_directories(folder.path(f.path));
            fs::permissions(folder.path(f.path), static_cast<fs::perms>(f.mode));
            owners.own(folder.path(f.path), f.owner);
        }
        for (const Link& l : c.links) {
            fs::create_symlink(at(l.leads_to), folder.path(l.path));
            owners.own_link(folder.path(l.path), l.owner);
        }

        EXPECT_EQ(why_untrusted(folder.path(c.judged), owners.seam()), at(c.untrusted));
    }
}

// The seam itself reads the file a link leads to, or the link, and the user is the effective one.
TEST(FileTrust, SystemOwnersFollowLinks)
{
    TempFolder folder;
    const std::string file = folder.write("Stand.xml", "<stand/>");
    const std::string link = folder.path("link.xml");
    fs::create_symlink(file, link);
    fs::permissions(file, static_cast<fs::perms>(0640));

    const FileOwners owners = FileOwners::system();
    EXPECT_EQ(owners.user(), static_cast<unsigned>(::geteuid()));
    for (const std::string& path : {file, link}) {
        SCOPED_TRACE(path);
        const auto status = owners.status(path);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->owner, static_cast<unsigned>(::geteuid()));
        EXPECT_EQ(status->mode, 0640u);
    }
    EXPECT_EQ(owners.link_owner(link), static_cast<unsigned>(::geteuid()));
    EXPECT_FALSE(owners.status(folder.path("missing.xml")).has_value());
    EXPECT_FALSE(owners.link_owner(folder.path("missing.xml")).has_value());
}
