// Server lists on a real, small tmpfs (root: each case mounts its own and
// unmounts it after): saves that cannot complete (a full or read-only file
// system) change nothing and say why in the system's words; files that are not
// lists (a FIFO, a link to /dev/zero, a directory, a file over the size limit)
// are refused at once with their kind named; adds at once keep every row.
// Both front ends are driven: tolvane-cli as a user runs it, and the document
// the window saves and opens through.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <algorithm>
#include <functional>
#include <numeric>
#include <sstream>

#include "ProcessRun.h"
#include "servers/CTolvaneDoc.h"
#include "servers/WholeFile.h"

namespace {

const std::vector<CTCPService> kSeven = {
    {true, "web1", "10.0.0.5", "http", "80"},        {true, "web2", "10.0.0.6", "https", "443"},
    {true, "mail", "10.0.0.7", "smtp", "25"},        {false, "db", "10.0.0.8", "postgresql", "5432"},
    {true, "dns", "10.0.0.9", "domain", "53"},       {true, "ssh", "10.0.0.10", "ssh", "22"},
    {true, "proxy", "10.0.0.11", "http-alt", "8080"},
};

std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// A 64 KiB tmpfs of the test's own, in a temporary folder.
class SmallFileSystem : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
        ASSERT_TRUE(m_dir.isValid());
        m_mount = m_dir.path().toStdString() + "/fs";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_mount)));
    }
    void TearDown() override { Unmount(); }

    void Mount() {
        ASSERT_EQ(::mount("tmpfs", m_mount.c_str(), "tmpfs", 0, "size=64k,mode=0755"), 0) << std::strerror(errno);
        m_mounted = true;
    }
    void Unmount() {
        if (m_mounted) {
            EXPECT_EQ(::umount2(m_mount.c_str(), MNT_DETACH), 0) << std::strerror(errno);
        }
        m_mounted = false;
    }
    std::string path(const std::string& name) const { return m_mount + "/" + name; }

    // tolvane-cli in the mounted folder, with a settings store outside it.
    cli_test::ProcessResult cli(const std::vector<std::string>& args) {
        std::string command = "cd '" + m_mount + "' && exec env HOME='" + m_dir.path().toStdString() +
                              "' XDG_CONFIG_HOME='" + m_dir.path().toStdString() + "' '" TOLVANE_CLI_PATH "'";
        for (const std::string& a : args) command += " '" + a + "'";
        // The deadline only ends a program that hangs; the checks say what happened.
        return cli_test::runProcess({"/bin/sh", "-c", command}, 60000);
    }

    // What the folder holds, for "nothing else was left behind".
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const QString& n : QDir(QString::fromStdString(m_mount))
                                    .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                               QDir::Name))
            names.push_back(n.toStdString());
        return names;
    }

    QTemporaryDir m_dir;
    std::string m_mount;
    bool m_mounted = false;
};

void fillUp(const std::string& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(512, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
}

void writeSeven(const std::string& file) {
    QString error;
    ASSERT_TRUE(CTolvaneDoc::SaveRows(QString::fromStdString(file), kSeven, &error)) << error.toStdString();
}

TEST_F(SmallFileSystem, WhatCannotBeSavedOrReadChangesNothingAndSaysWhy) {
    struct Case {
        const char* name;
        // Makes "list.srt" (and whatever else) in the mounted folder.
        std::function<void(const std::string& folder)> prepare;
        bool saving;         // a save fails (add, the window's Save); else every read refuses
        const char* reason;  // in the message
    };
    const Case cases[] = {
        {"full file system", [](const std::string& folder) {
             writeSeven(folder + "/list.srt");
             fillUp(folder + "/filler");
         }, true, "No space left on device"},
        {"read-only file system", [](const std::string& folder) {
             writeSeven(folder + "/list.srt");
             ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0)
                 << std::strerror(errno);
         }, true, "Read-only file system"},
        {"FIFO without a writer", [](const std::string& folder) {
             ASSERT_EQ(::mkfifo((folder + "/list.srt").c_str(), 0644), 0);
         }, false, "a FIFO"},
        {"link to /dev/zero", [](const std::string& folder) {
             ASSERT_EQ(::symlink("/dev/zero", (folder + "/list.srt").c_str()), 0);
         }, false, "a character device"},
        {"directory", [](const std::string& folder) {
             ASSERT_EQ(::mkdir((folder + "/list.srt").c_str(), 0755), 0);
         }, false, "a directory"},
        {"over the size limit", [](const std::string& folder) {
             // Sparse: it takes no room on the small file system.
             const int fd = ::open((folder + "/list.srt").c_str(), O_WRONLY | O_CREAT, 0644);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::ftruncate(fd, off_t(wholeFile::kListByteLimit) + 1), 0);
             ::close(fd);
         }, false, "larger than any server list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mount();
        c.prepare(m_mount);
        const std::string list = path("list.srt");
        struct stat before {};
        ASSERT_EQ(::lstat(list.c_str(), &before), 0);
        const std::string bytes = S_ISREG(before.st_mode) && before.st_size < 1 << 20 ? contents(list) : "";
        const std::vector<std::string> held = entries();

        std::vector<std::vector<std::string>> commands = {{"add", "list.srt", "10.0.0.12:443"}};
        if (!c.saving) commands.push_back({"list", "list.srt"});
        for (const auto& args : commands) {
            SCOPED_TRACE(args[0]);
            const cli_test::ProcessResult r = cli(args);
            ASSERT_FALSE(r.timedOut) << "it hung";
            EXPECT_EQ(r.exitStatus, c.saving ? 6 : 2) << r.out << r.err;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("Unknown error"), std::string::npos) << r.err;
        }

        // The window: Save of an edited list, or File > Open.
        CTolvaneDoc doc;
        QString error;
        if (c.saving) {
            ASSERT_TRUE(doc.Load(QString::fromStdString(list), &error)) << error.toStdString();
            doc.MutableServices().push_back({true, "new", "10.0.0.12", "https", "443"});
            doc.SetModifiedFlag(true);
            EXPECT_FALSE(doc.Save(QString::fromStdString(list), &error));
            EXPECT_TRUE(doc.IsModified()) << "the edits still wait to be saved";
        } else {
            EXPECT_FALSE(doc.Load(QString::fromStdString(list), &error));
        }
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason))) << error.toStdString();

        // As it was: the same kind of file, the same bytes, nothing left beside it
        // but the writers' lock file.
        struct stat after {};
        ASSERT_EQ(::lstat(list.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        if (!bytes.empty()) {
            EXPECT_EQ(contents(list), bytes);
        }
        // A save that failed may leave the lock file for the next writer; a file
        // that is no list gets nothing beside it, nor where a link points.
        std::vector<std::string> now = entries();
        if (c.saving) std::erase(now, ".list.srt.lock");
        EXPECT_EQ(now, held);
        EXPECT_FALSE(QFileInfo::exists("/dev/.zero.lock"));
        Unmount();
    }
}

TEST_F(SmallFileSystem, TwentyAddsAtOnceKeepEveryRow) {
    Mount();
    ASSERT_EQ(cli({"add", "c.srt", "10.0.0.1:1"}).exitStatus, 0);
    // A starting line: every add waits for a line on a FIFO, and all lines are
    // written at once, so the twenty reads and writes of the list overlap.
    const std::string go = m_dir.path().toStdString() + "/go";
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    const int gate = ::open(go.c_str(), O_RDWR);  // a writer from the start: no reader's open waits
    ASSERT_GE(gate, 0);
    constexpr int kAdds = 20;
    std::vector<std::unique_ptr<QProcess>> adds;
    for (int i = 0; i < kAdds; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(QString::fromStdString(m_mount));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_dir.path());
        env.insert("XDG_CONFIG_HOME", m_dir.path());
        p->setProcessEnvironment(env);
        const QString command = QStringLiteral("read _ < '%1' && exec '%2' add c.srt 10.0.0.1:%3")
                                    .arg(QString::fromStdString(go), TOLVANE_CLI_PATH)
                                    .arg(i + 2);
        p->start("/bin/sh", {"-c", command});
        ASSERT_TRUE(p->waitForStarted());
        adds.push_back(std::move(p));
    }
    const std::string lines(kAdds, '\n');
    ASSERT_EQ(::write(gate, lines.data(), lines.size()), ssize_t(lines.size()));
    for (auto& p : adds) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    ::close(gate);
    CTolvaneDoc doc;
    QString error;
    ASSERT_TRUE(doc.Load(QString::fromStdString(path("c.srt")), &error)) << error.toStdString();
    std::vector<int> ports;
    for (const CTCPService& s : doc.Services()) ports.push_back(s.m_strPort.toInt());
    std::sort(ports.begin(), ports.end());
    std::vector<int> expected(kAdds + 1);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(ports, expected);
}

}  // namespace
