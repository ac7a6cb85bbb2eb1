#include "support/TempFolder.hpp"

#include "common/SettingsStore.hpp"
#include "common/UnusableStore.hpp"

#include <QDir>
#include <QFile>

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using korvan::gui::set_aside_unusable_store;
using korvan::gui::SettingsStore;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fs = std::filesystem;

namespace {

// The store at a file of a folder of its own while it lives.
class StoreInFolder {
public:
    StoreInFolder() : previous_(SettingsStore::file())
    {
        SettingsStore::use_file(QString::fromStdString(store()));
    }
    ~StoreInFolder() { SettingsStore::use_file(previous_); }

    std::string store() const { return folder.path("korvan.conf"); }
    // Where the store was set aside, or empty.
    std::string aside() const
    {
        for (const std::string& name : beside())
            if (name.rfind("korvan.conf.bad-", 0) == 0)
                return folder.path(name);
        return {};
    }
    // What lies beside the store besides it, by name.
    std::vector<std::string> beside() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path("")))
            if (entry.path().filename() != "korvan.conf")
                names.push_back(entry.path().filename().string());
        return names;
    }

    TempFolder folder;

private:
    QString previous_;
};

std::string random_bytes()
{
    std::mt19937 generator(1);
    std::string bytes(4096, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

} // namespace

// At start-up a store that is no regular file, or holds no settings, is moved aside by its
// name alone and named with why; the session starts from the defaults and saves a new store.
TEST(SettingsStore, AnUnusableStoreIsSetAsideAndTheSessionStartsFromDefaults)
{
    const std::string noise = random_bytes();
    struct Case {
        const char* what;
        std::function<void(const StoreInFolder&)> make;
        std::string why; // empty: the store is used as it is
    };
    const Case cases[] = {
        {"no store yet", [](const StoreInFolder&) {}, ""},
        {"a store of settings",
         [](const StoreInFolder& at) {
             at.folder.write("korvan.conf", "; notes\n[Tab]\nkept=1\n\n[Other]\nlist=a, b\n");
         },
         ""},
        {"own link to a store of settings",
         [](const StoreInFolder& at) {
             fs::create_symlink(at.folder.write("kept.conf", "[Tab]\nkept=1\n"), at.store());
         },
         ""},
        {"a named pipe",
         [](const StoreInFolder& at) { ASSERT_EQ(::mkfifo(at.store().c_str(), 0600), 0); },
         "it is a named pipe (FIFO), not a regular file"},
        {"a link to a named pipe",
         [](const StoreInFolder& at) {
             ASSERT_EQ(::mkfifo(at.folder.path("pipe").c_str(), 0600), 0);
             fs::create_symlink("pipe", at.store());
         },
         "it leads to "},
        {"random bytes", [&](const StoreInFolder& at) { at.folder.write("korvan.conf", noise); },
         "it holds bytes that are not text"},
        {"text with a NUL",
         [](const StoreInFolder& at) {
             at.folder.write("korvan.conf", std::string("[Tab]\nkept=1\0\n", 14));
         },
         "it holds bytes that are not text"},
        {"text that is no settings",
         [](const StoreInFolder& at) { at.folder.write("korvan.conf", "[Tab]\nkept=1\nhello\n"); },
         "line 3 is neither a [section] nor a key=value line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StoreInFolder at;
        c.make(at);
        const std::vector<std::string> before = at.beside();
        const QString told = set_aside_unusable_store();
        if (c.why.empty()) {
            EXPECT_EQ(told, "");
            EXPECT_EQ(at.beside(), before);
            EXPECT_EQ(SettingsStore().value("Tab/kept", 1).toInt(), 1);
            continue;
        }
        EXPECT_THAT(told.toStdString(),
                    StartsWith("The settings in " + at.store() + " were not used: " + c.why));
        EXPECT_EQ(at.beside().size(), before.size() + 1) << told.toStdString();
        const std::string aside = at.aside();
        ASSERT_FALSE(aside.empty()) << told.toStdString();
        EXPECT_THAT(told.toStdString(), HasSubstr("moved to " + aside));
        EXPECT_FALSE(fs::exists(fs::symlink_status(at.store())));
        {
            SettingsStore settings;
            EXPECT_FALSE(settings.contains("Tab/kept"));
            settings.setValue("Tab/new", 2);
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at.store())));
        EXPECT_EQ(TempFolder::read(at.store()), "[Tab]\nnew=2\n");
        if (c.what == std::string("random bytes")) {
            EXPECT_EQ(TempFolder::read(aside), noise);
        }
        if (c.what == std::string("a link to a named pipe")) {
            EXPECT_EQ(fs::read_symlink(aside), "pipe");
            EXPECT_TRUE(fs::is_fifo(at.folder.path("pipe")));
        }
    }
}

// A store that cannot be moved aside is refused for the session: neither read nor written,
// and said at start-up. The descriptor links of /proc take no rename, even
// from root; this one leads to a pipe of the test's.
TEST(SettingsStore, AStoreThatCannotBeMovedIsLeftAloneForTheSession)
{
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const std::string store = "/proc/self/fd/" + std::to_string(pipe_ends[0]);
    const QString previous = SettingsStore::file();
    SettingsStore::use_file(QString::fromStdString(store));

    const QString told = set_aside_unusable_store();
    EXPECT_THAT(told.toStdString(), StartsWith("The settings in " + store + " were not used: "));
    EXPECT_THAT(told.toStdString(), HasSubstr("could not be moved aside"));
    {
        SettingsStore settings;
        EXPECT_FALSE(settings.why_refused().isEmpty());
        settings.setValue("Tab/kept", 3);
        EXPECT_EQ(settings.value("Tab/kept").toInt(), 3);
    }
    EXPECT_EQ(SettingsStore::file().toStdString(), store);

    SettingsStore::use_file(previous);
    EXPECT_TRUE(SettingsStore().why_refused().isEmpty());
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

// A save cut short at its rename leaves its temporary, <store>.XXXXXX in random letters of
// both cases as Qt names it, beside the store; the next save removes it, and nothing else beside
// the store: not a user's korvan.conf.backup, nor a link.
TEST(SettingsStore, TheNextSaveRemovesTemporariesOfSavesCutShort)
{
    const StoreInFolder at;
    const std::string temporary = at.folder.path("korvan.conf.qWzRtk");
    at.folder.write("korvan.conf.qWzRtk", "[Tab]\nhalf=");
    const std::vector<std::string> kept{"korvan.conf.bad-20240101-120000", "korvan.conf.1a2b3c",
                                        "korvan.conf.abcdefg", "korvan.conf.backup",
                                        "other.conf.AbCdEf"};
    for (const std::string& name : kept)
        at.folder.write(name, "kept");
    fs::create_symlink(at.folder.path("other.conf.AbCdEf"), at.folder.path("korvan.conf.LnKxYz"));

    SettingsStore().setValue("Tab/saved", 1);

    EXPECT_FALSE(fs::exists(temporary));
    for (const std::string& name : kept)
        EXPECT_EQ(TempFolder::read(at.folder.path(name)), "kept") << name;
    EXPECT_TRUE(fs::is_symlink(at.folder.path("korvan.conf.LnKxYz")));
    EXPECT_EQ(TempFolder::read(at.store()), "[Tab]\nsaved=1\n");
}
