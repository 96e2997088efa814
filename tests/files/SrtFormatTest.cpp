// The "*.srt" reader and writer against exact bytes: the hand-written fixture,
// every length form, 8-bit strings, check bytes and counts, and the malformed
// files that must be refused before anything of their claimed size is allocated.
#include <gtest/gtest.h>

#include <QFile>
#include <string>

#include "servers/SrtFormat.h"

namespace {

QByteArray bytesOf(std::initializer_list<int> list) {
    QByteArray out;
    for (int b : list) out.append(static_cast<char>(b));
    return out;
}

QByteArray concat(std::initializer_list<QByteArray> parts) {
    QByteArray out;
    for (const auto& p : parts) out += p;
    return out;
}

QByteArray readFixture(const char* name) {
    QFile file(QStringLiteral(TOLVANE_TEST_DATA "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

const QByteArray kCountOne = bytesOf({1, 0, 0, 0});
const QByteArray kEmptyUnicode = bytesOf({0xFF, 0xFE, 0xFF, 0x00});
const QByteArray kThreeEmpty = kEmptyUnicode + kEmptyUnicode + kEmptyUnicode;

// One record whose name string is given and whose other three strings are empty.
QByteArray oneRecordNamed(const QByteArray& nameString, int check = 0) {
    return concat({kCountOne, bytesOf({check}), nameString, kThreeEmpty});
}

QByteArray utf16(const QString& text) {
    QByteArray out;
    for (QChar c : text) out += bytesOf({c.unicode() & 0xFF, c.unicode() >> 8});
    return out;
}

}  // namespace

TEST(SrtFormat, HandWrittenFixtureReadsAndIsWrittenBackByteForByte) {
    const QByteArray bytes = readFixture("handwritten.srt");
    const std::vector<CTCPService> expected = {
        {true, "localhost", "127.0.0.1", "http", "80"},
        {false, "a", "", "", ""},
    };
    EXPECT_EQ(srt::parse(bytes), expected);
    EXPECT_EQ(srt::serialize(expected), bytes);
}

TEST(SrtFormat, WriterEmitsTheDocumentedBytes) {
    struct Case {
        const char* what;
        std::vector<CTCPService> services;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"no rows", {}, bytesOf({0, 0, 0, 0})},
        {"one unchecked row named a",
         {{false, "a", "", "", ""}},
         concat({kCountOne, bytesOf({0, 0xFF, 0xFE, 0xFF, 0x01, 0x61, 0x00}), kThreeEmpty})},
        {"a checked row is written as 1",
         {{true, "", "", "", "80"}},
         concat({kCountOne, bytesOf({1}), kThreeEmpty, bytesOf({0xFF, 0xFE, 0xFF, 0x02, 0x38, 0x00, 0x30, 0x00})})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(srt::serialize(c.services), c.bytes) << c.what;
        EXPECT_EQ(srt::parse(c.bytes), c.services) << c.what;
    }
}

TEST(SrtFormat, EveryLengthFormRoundTrips) {
    struct Case {
        qsizetype length;
        QByteArray lengthBytes;  // what follows the FF FE FF marker
    };
    const Case cases[] = {
        {0, bytesOf({0x00})},
        {254, bytesOf({0xFE})},
        {255, bytesOf({0xFF, 0xFF, 0x00})},
        {0xFFFD, bytesOf({0xFF, 0xFD, 0xFF})},
        {0xFFFE, bytesOf({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
        {0x10000, bytesOf({0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00})},
    };
    for (const auto& c : cases) {
        const QString name(c.length, QChar(u'\u00e9'));
        QByteArray expected;
        srt::appendString(expected, name);
        EXPECT_EQ(expected, concat({bytesOf({0xFF, 0xFE, 0xFF}), c.lengthBytes, utf16(name)})) << c.length;
        const auto back = srt::parse(srt::serialize({{false, name, "", "", ""}}));
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].m_strName, name) << c.length;
    }
}

TEST(SrtFormat, ReaderAcceptsEveryStringFormItMayMeet) {
    struct Case {
        const char* what;
        QByteArray nameString;
        QString name;
    };
    const Case cases[] = {
        {"8-bit, one-byte length", bytesOf({0x02, 'h', 'i'}), "hi"},
        {"8-bit, Windows-1252 upper half", bytesOf({0x03, 0x80, 0xE9, 0x9F}), QString::fromUtf16(u"\u20ac\u00e9\u0178")},
        {"8-bit, undefined 1252 byte kept as its C1 control", bytesOf({0x01, 0x81}), QString(QChar(0x81))},
        {"8-bit, 16-bit length", bytesOf({0xFF, 0x02, 0x00, 'h', 'i'}), "hi"},
        {"8-bit, 32-bit length", bytesOf({0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 'h', 'i'}), "hi"},
        {"8-bit, 64-bit length",
         bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 'h', 'i'}), "hi"},
        {"Unicode, short 16-bit length", bytesOf({0xFF, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 'h', 0}), "h"},
        {"Unicode, 32-bit length", bytesOf({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 'h', 0}), "h"},
        {"Unicode, 64-bit length",
         bytesOf({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 'h', 0}), "h"},
        {"Unicode, a surrogate pair stays two code units",
         bytesOf({0xFF, 0xFE, 0xFF, 0x02, 0x3D, 0xD8, 0x00, 0xDE}), QString::fromUtf16(u"\U0001F600")},
    };
    for (const auto& c : cases) {
        const auto services = srt::parse(oneRecordNamed(c.nameString));
        ASSERT_EQ(services.size(), 1u) << c.what;
        EXPECT_EQ(services[0].m_strName, c.name) << c.what;
    }
}

TEST(SrtFormat, OldEightBitFileLoadsAndIsSavedInTheUnicodeForm) {
    const auto services = srt::parse(readFixture("eightbit.srt"));
    const std::vector<CTCPService> expected = {
        // A check byte of 2 counts as checked.
        {true, QString::fromUtf16(u"caf\u00e9\u20acx"), "198.18.0.1", "ssh", "22"},
    };
    ASSERT_EQ(services, expected);
    const QByteArray saved = srt::serialize(services);
    EXPECT_EQ(saved.mid(4, 1), bytesOf({1}));
    EXPECT_EQ(saved.mid(5, 4), bytesOf({0xFF, 0xFE, 0xFF, 0x06}));
    EXPECT_EQ(srt::parse(saved), expected);
}

TEST(SrtFormat, CountsOfZeroOrLessGiveNoEntries) {
    const QByteArray cases[] = {
        bytesOf({0, 0, 0, 0}),
        bytesOf({0xFF, 0xFF, 0xFF, 0xFF}),  // -1
        bytesOf({0, 0, 0, 0x80}),           // INT32_MIN
    };
    for (const auto& bytes : cases) EXPECT_TRUE(srt::parse(bytes).empty()) << bytes.toHex().constData();
}

// Bytes after the last entry mean some other file whose first bytes happen to
// read as a count (a text file, a negative count followed by anything).
TEST(SrtFormat, BytesAfterTheLastEntryAreNoList) {
    const QByteArray cases[] = {
        bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02}),
        bytesOf({0, 0, 0, 0, 0}),
        oneRecordNamed(bytesOf({0})) + "junk",
        QByteArray("\xfe\xff\xff\xffnotes about the servers\n"),
    };
    for (const auto& bytes : cases) {
        try {
            srt::parse(bytes);
            ADD_FAILURE() << "accepted " << bytes.toHex().constData();
        } catch (const srt::FormatError& e) {
            EXPECT_EQ(e.kind(), srt::FormatError::Kind::Trailing) << bytes.toHex().constData();
        }
    }
}

TEST(SrtFormat, MalformedFilesAreRefusedWithTheirKind) {
    using Kind = srt::FormatError::Kind;
    struct Case {
        const char* what;
        QByteArray bytes;
        Kind kind;
    };
    const QByteArray marker = bytesOf({0xFF, 0xFE, 0xFF});
    const Case cases[] = {
        {"empty file", {}, Kind::Truncated},
        {"count cut short", bytesOf({1, 0, 0}), Kind::Truncated},
        {"count without records", kCountOne, Kind::Truncated},
        {"record without strings", concat({kCountOne, bytesOf({1})}), Kind::Truncated},
        {"marker cut short", concat({kCountOne, bytesOf({0, 0xFF, 0xFE})}), Kind::Truncated},
        {"text shorter than its length", concat({kCountOne, bytesOf({0}), marker, bytesOf({3, 'a', 0})}), Kind::Truncated},
        {"odd half of a code unit", concat({kCountOne, bytesOf({0}), marker, bytesOf({1, 'a'})}), Kind::Truncated},
        {"fewer records than counted", concat({bytesOf({2, 0, 0, 0}), bytesOf({0}), kEmptyUnicode, kThreeEmpty}),
         Kind::Truncated},
        {"huge count, one record", concat({bytesOf({0xFF, 0xFF, 0xFF, 0x7F, 0}), kEmptyUnicode, kThreeEmpty}),
         Kind::Truncated},
        // 2^31 - 1 code units claimed by a file of twenty bytes: refused, not allocated.
        {"2^31-1 Unicode length in a tiny file",
         concat({kCountOne, bytesOf({0}), marker, bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0})}),
         Kind::Truncated},
        {"2^32-2 8-bit length",
         concat({kCountOne, bytesOf({0, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 'a'})}), Kind::Truncated},
        {"64-bit length of 2^31 - 1 with no text",
         concat({kCountOne, bytesOf({0}), marker,
                 bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0})}),
         Kind::Truncated},
        {"64-bit length cut short",
         concat({kCountOne, bytesOf({0}), marker, bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0})}),
         Kind::Truncated},
        {"64-bit length of 2^31",
         concat({kCountOne, bytesOf({0}), marker,
                 bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0, 0, 0, 0})}),
         Kind::Malformed},
        {"64-bit length of 2^64 - 1",
         concat({kCountOne, bytesOf({0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF})}),
         Kind::Malformed},
    };
    for (const auto& c : cases) {
        try {
            srt::parse(c.bytes);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const srt::FormatError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
            EXPECT_GT(std::string(e.what()).size(), 0u);
        }
    }
}
