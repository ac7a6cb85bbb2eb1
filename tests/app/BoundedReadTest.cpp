#include "support/TempFolder.hpp"

#include "common/BoundedRead.hpp"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <string>

using korvan::gui::BoundedRead;
using korvan::gui::read_bounded;

namespace {

BoundedRead read(const std::string& path, qint64 limit)
{
    QFile file(QString::fromStdString(path));
    return read_bounded(file, limit);
}

TEST(BoundedRead, AFileIsReadWholeUpToTheLimitAndRefusedPastIt)
{
    TempFolder folder;
    constexpr qint64 LIMIT = 16;
    struct Case {
        const char* what;
        std::string path;
        bool accepted;
        QString problem; // when refused
    };
    const Case cases[] = {
        {"empty", folder.write("empty", ""), true, {}},
        {"below the limit", folder.write("below", std::string(15, 'b')), true, {}},
        {"at the limit", folder.write("at", std::string(16, 'a')), true, {}},
        {"one byte over", folder.write("over", std::string(17, 'o')), false,
         "it is larger than 16 bytes (17 bytes)"},
        // No size reported, and no end: only what is read can tell.
        {"endless device", "/dev/zero", false, "it is larger than 16 bytes"},
        {"missing", folder.path("missing"), false, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(QString::fromStdString(c.path));
        const BoundedRead result = read_bounded(file, LIMIT);
        EXPECT_EQ(result.ok, c.accepted) << result.problem.toStdString();
        // Left open once read, for whoever keeps the file it loaded.
        EXPECT_EQ(file.isOpen(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(result.content.toStdString(), TempFolder::read(c.path));
            EXPECT_TRUE(result.problem.isEmpty());
        } else {
            EXPECT_TRUE(result.content.isEmpty());
            EXPECT_TRUE(result.problem.contains(c.problem)) << result.problem.toStdString();
        }
    }
}

// /proc reports its files empty whatever they hold: the size says nothing, reading does.
TEST(BoundedRead, AFileWhoseSizeIsNotReportedIsReadToItsEnd)
{
    const BoundedRead status = read("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status.ok) << status.problem.toStdString();
    EXPECT_TRUE(status.content.startsWith("Name:"));
    EXPECT_TRUE(status.content.contains("\nPid:"));

    const BoundedRead small = read("/proc/self/status", 16);
    EXPECT_FALSE(small.ok);
    EXPECT_EQ(small.problem, "it is larger than 16 bytes");
}

} // namespace
