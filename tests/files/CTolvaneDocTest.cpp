// The document on real files: load, save through the view's rows, the modified
// flag, failures that change nothing, and saves that replace the file whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include "servers/CTolvaneDoc.h"
#include "servers/ListLock.h"
#include "servers/SrtFormat.h"

namespace {

const std::vector<CTCPService> kTwo = {
    {true, "localhost", "127.0.0.1", "http", "80"},
    {false, "a", "", "", ""},
};

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

class CTolvaneDocTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(CTolvaneDocTest, NewDocumentIsEmptyAndUnmodified) {
    CTolvaneDoc doc;
    EXPECT_TRUE(doc.OnNewDocument());
    EXPECT_TRUE(doc.Services().empty());
    EXPECT_FALSE(doc.IsModified());
    EXPECT_TRUE(doc.GetPathName().isEmpty());
}

TEST_F(CTolvaneDocTest, LoadsTheHandWrittenFixture) {
    CTolvaneDoc doc;
    QString error;
    ASSERT_TRUE(doc.Load(QStringLiteral(TOLVANE_TEST_DATA "/handwritten.srt"), &error)) << error.toStdString();
    EXPECT_EQ(doc.Services(), kTwo);
    EXPECT_EQ(doc.GetTitle(), "handwritten.srt");
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(CTolvaneDocTest, SaveWritesTheViewRowsAndKeepsWhatTheFileHeld) {
    writeFile(path("list.srt"), srt::serialize(kTwo));
    CTolvaneDoc doc;
    ASSERT_TRUE(doc.Load(path("list.srt")));

    // The view's list after an edit: one row added, the first unchecked.
    std::vector<CTCPService> rows = kTwo;
    rows[0].m_bEnabled = false;
    rows.push_back({true, "198.18.0.2", "198.18.0.2", "ssh", "22"});
    doc.SetRowSource([&rows] { return rows; });
    doc.SetModifiedFlag(true);

    QString error;
    ASSERT_TRUE(doc.Save(path("saved.srt"), &error)) << error.toStdString();
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetTitle(), "saved.srt");
    EXPECT_EQ(QFileInfo(doc.GetPathName()), QFileInfo(path("saved.srt")));
    EXPECT_EQ(doc.Services(), kTwo);

    CTolvaneDoc reopened;
    ASSERT_TRUE(reopened.Load(path("saved.srt")));
    EXPECT_EQ(reopened.Services(), rows);
}

TEST_F(CTolvaneDocTest, WithoutARowSourceSaveWritesTheEntries) {
    CTolvaneDoc doc;
    doc.MutableServices() = kTwo;
    ASSERT_TRUE(doc.Save(path("cli.srt")));
    EXPECT_EQ(readFile(path("cli.srt")), readFile(QStringLiteral(TOLVANE_TEST_DATA "/handwritten.srt")));
}

TEST_F(CTolvaneDocTest, ModifiedFlagSignalsOnlyChanges) {
    CTolvaneDoc doc;
    QSignalSpy spy(&doc, &CTolvaneDoc::modifiedChanged);
    doc.SetModifiedFlag(true);
    doc.SetModifiedFlag(true);
    doc.SetModifiedFlag(false);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(spy.at(1).at(0).toBool());
}

// A new order must name every entry once; anything else changes nothing.
TEST_F(CTolvaneDocTest, ReorderTakesEveryEntryOnceWithItsKey) {
    const std::vector<CTCPService> three = {kTwo[0], kTwo[1], {true, "b", "", "", "22"}};
    struct Case {
        const char* name;
        std::vector<int> order;  // indexes of the entries' keys; 9: a key no entry has
        bool taken;
    };
    const Case cases[] = {
        {"reversed", {2, 1, 0}, true},
        {"the order it has", {0, 1, 2}, true},
        {"one left out", {2, 1}, false},
        {"one twice", {2, 2, 0}, false},
        {"an unknown key", {2, 9, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTolvaneDoc doc;
        for (const CTCPService& s : three) doc.InsertService(doc.ServiceCount(), s);
        const std::vector<CTolvaneDoc::EntryKey> keys = doc.Keys();
        std::vector<CTolvaneDoc::EntryKey> order;
        for (int i : c.order) order.push_back(i == 9 ? keys.back() + 100 : keys[static_cast<std::size_t>(i)]);
        QSignalSpy spy(&doc, &CTolvaneDoc::servicesReordered);
        EXPECT_EQ(doc.ReorderServices(order), c.taken);
        const bool moved = c.taken && order != keys;
        EXPECT_EQ(spy.count(), moved ? 1 : 0);
        EXPECT_EQ(doc.Keys(), moved ? order : keys);
        for (int i = 0; i < doc.ServiceCount(); ++i) {
            const int from = moved ? c.order[static_cast<std::size_t>(i)] : i;
            EXPECT_EQ(doc.Services()[static_cast<std::size_t>(i)], three[static_cast<std::size_t>(from)]) << i;
        }
        EXPECT_FALSE(doc.IsModified()) << "the undo stack marks it, not the document";
    }
}

TEST_F(CTolvaneDocTest, FailedLoadChangesNothingAndSaysWhy) {
    writeFile(path("good.srt"), srt::serialize(kTwo));
    writeFile(path("empty.srt"), {});
    writeFile(path("cut.srt"), srt::serialize(kTwo).left(40));
    // Twenty bytes whose one string claims 2^31 - 1 code units.
    const QByteArray hostile = QByteArray::fromHex("0100000000fffeffffffffffffff7f6100620063");
    ASSERT_EQ(hostile.size(), 20);
    writeFile(path("hostile.srt"), hostile);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.srt"));

    for (const char* name : {"empty.srt", "cut.srt", "hostile.srt", "missing.srt", "folder.srt"}) {
        CTolvaneDoc doc;
        ASSERT_TRUE(doc.Load(path("good.srt")));
        doc.SetModifiedFlag(true);
        QString error;
        EXPECT_FALSE(doc.Load(path(name), &error)) << name;
        EXPECT_TRUE(error.contains(path(name))) << error.toStdString();
        EXPECT_EQ(doc.Services(), kTwo) << name;
        EXPECT_EQ(doc.GetTitle(), "good.srt") << name;
        EXPECT_TRUE(doc.IsModified()) << name;
    }
}

TEST_F(CTolvaneDocTest, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    const QString target = path("list.srt");
    writeFile(target, QByteArray(1000, 'x'));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &before), 0);

    CTolvaneDoc doc;
    doc.MutableServices() = kTwo;
    ASSERT_TRUE(doc.Save(target));

    // A new inode: the old file was replaced by a rename, never rewritten in place,
    // so a crash mid-save could not have left it half-written.
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(readFile(target), srt::serialize(kTwo));
    // Beside it only the writers' lock file, which is kept for the next writer.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{".list.srt.lock", "list.srt"}));
}

TEST_F(CTolvaneDocTest, FailedSaveKeepsTheDocumentAndTheFileSystemAsTheyWere) {
    CTolvaneDoc doc;
    doc.MutableServices() = kTwo;
    doc.SetModifiedFlag(true);
    QString error;
    EXPECT_FALSE(doc.Save(path("no-such-folder/list.srt"), &error));
    EXPECT_TRUE(error.contains("no-such-folder")) << error.toStdString();
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.GetPathName().isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(CTolvaneDocTest, SaveThroughALinkKeepsTheLinkAndTheFilesMode) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString target = elsewhere.filePath("real.srt");
    writeFile(target, srt::serialize(kTwo));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    const QString link = path("link.srt");
    ASSERT_TRUE(QFile::link(target, link));

    CTolvaneDoc doc;
    ASSERT_TRUE(doc.Load(link));
    doc.MutableServices().pop_back();
    QString error;
    ASSERT_TRUE(doc.Save(link, &error)) << error.toStdString();

    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
    EXPECT_EQ(readFile(target), srt::serialize({kTwo.front()}));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A second writer waits for the first, then gives up naming it; the file stays.
TEST_F(CTolvaneDocTest, SaveWhileAnotherWriterHoldsTheListNamesItAndWritesNothing) {
    const QString list = path("held.srt");
    writeFile(list, srt::serialize(kTwo));
    ListLock other;
    ASSERT_FALSE(other.acquire(list.toStdString(), std::chrono::milliseconds(0)));

    CTolvaneDoc doc;
    ASSERT_TRUE(doc.Load(list));
    doc.MutableServices().clear();
    doc.SetModifiedFlag(true);
    QString error;
    EXPECT_FALSE(doc.Save(list, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("(pid %1)").arg(::getpid()))) << error.toStdString();
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(readFile(list), srt::serialize(kTwo));

    other.release();
    EXPECT_TRUE(doc.Save(list, &error)) << error.toStdString();
    EXPECT_EQ(readFile(list), srt::serialize({}));
}
