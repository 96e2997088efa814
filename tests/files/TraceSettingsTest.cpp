// The trace settings store in a private settings location: defaults, persistence
// and stored values taken as they stand. Never touches the user's own settings.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "settings/TraceSettings.h"

namespace {

class TraceSettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Both the native user location and XDG_CONFIG_HOME point into the temporary folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    }

    QString storeFile() const { return dir.filePath("Marrowby/Tolvane.conf"); }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(TraceSettingsStore, EmptyStoreGivesTheDefaults) {
    const TraceRequest r = traceSettings::load();
    EXPECT_EQ(r.hopCount, 30u);
    EXPECT_EQ(r.probesPerHop, 3u);
    EXPECT_EQ(r.referenceTimeMs, 250u);
    EXPECT_FALSE(QFile::exists(storeFile()));
}

TEST_F(TraceSettingsStore, SavedValuesSurviveARestartUnderTheirNames) {
    TraceRequest current = traceSettings::defaults();
    current.hopCount = 12;
    current.probesPerHop = 7;
    current.referenceTimeMs = 900;
    ASSERT_TRUE(traceSettings::save(current));

    const TraceRequest back = traceSettings::load();
    EXPECT_EQ(back.hopCount, 12u);
    EXPECT_EQ(back.probesPerHop, 7u);
    EXPECT_EQ(back.referenceTimeMs, 900u);

    QSettings raw(storeFile(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("TraceSettings/MaxHops").toInt(), 12);
    EXPECT_EQ(raw.value("TraceSettings/PingsPerHop").toInt(), 7);
    EXPECT_EQ(raw.value("TraceSettings/SlowResponseTime").toInt(), 900);
}

TEST_F(TraceSettingsStore, ProbeOptionsSurviveARestart) {
    EXPECT_EQ(traceSettings::load().firstTtl, 1u);
    EXPECT_EQ(traceSettings::load().timeoutMs, 1000u);
    EXPECT_EQ(traceSettings::load().serversAtOnce, 1u);
    EXPECT_FALSE(traceSettings::load().quickTest) << "the three-probe test is the default";
    EXPECT_FALSE(traceSettings::load().middleboxes) << "the bare SYN is the default";
    TraceRequest current = traceSettings::defaults();
    current.serversAtOnce = 16;
    current.quickTest = true;
    current.middleboxes = true;
    EXPECT_FALSE(traceSettings::load().keepOneFlow) << "a port of its own for each probe is the default";
    current.keepOneFlow = true;
    current.firstTtl = 4;
    current.timeoutMs = 250;
    current.numericHops = true;
    current.family = net::FamilyChoice::PreferIpv6;
    traceSettings::setSource(current, "t0");
    ASSERT_TRUE(traceSettings::save(current));
    const TraceRequest back = traceSettings::load();
    EXPECT_EQ(back.family, net::FamilyChoice::PreferIpv6);
    EXPECT_EQ(back.firstTtl, 4u);
    EXPECT_EQ(back.timeoutMs, 250u);
    EXPECT_TRUE(back.numericHops);
    EXPECT_EQ(back.interfaceName, "t0");
    EXPECT_TRUE(back.sourceAddress.empty());
    QSettings raw(storeFile(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("TraceSettings/Source").toString(), "t0");
    EXPECT_EQ(raw.value("TraceSettings/ProbeWaitMs").toInt(), 250);
    EXPECT_EQ(back.serversAtOnce, 16u);
    EXPECT_EQ(raw.value("TraceSettings/ParallelServers").toInt(), 16);
    EXPECT_TRUE(back.quickTest);
    EXPECT_TRUE(raw.value("TraceSettings/QuickTest").toBool());
    EXPECT_TRUE(back.middleboxes);
    EXPECT_TRUE(raw.value("TraceSettings/Middleboxes").toBool());
    EXPECT_TRUE(back.keepOneFlow);
    EXPECT_TRUE(raw.value("TraceSettings/KeepOneFlow").toBool());
    EXPECT_EQ(raw.value("TraceSettings/AddressFamily").toInt(), 1);
}

// Only the two preferences are stored; a stored "only" choice or anything else
// reads as the default, so no stored value can make names fail to resolve.
TEST_F(TraceSettingsStore, AddressFamilyKeepsOnlyThePreferences) {
    for (const auto& [stored, family] : {std::pair{"0", net::FamilyChoice::PreferIpv4},
                                         std::pair{"1", net::FamilyChoice::PreferIpv6},
                                         std::pair{"3", net::FamilyChoice::PreferIpv4},
                                         std::pair{"ipv6", net::FamilyChoice::PreferIpv4}}) {
        {
            QSettings raw(storeFile(), QSettings::IniFormat);
            raw.clear();
            raw.setValue("TraceSettings/AddressFamily", QString::fromLatin1(stored));
        }
        EXPECT_EQ(traceSettings::load().family, family) << stored;
    }
}

TEST_F(TraceSettingsStore, StoredValuesAreUsedUnchangedAndBadOnesFallBack) {
    struct Case {
        const char* stored;   // as the store file holds it
        std::uint32_t value;  // what the record gets
    };
    const Case cases[] = {
        {"0", 0},                 // out of range, kept: rating code must not divide by it
        {"256", 256},
        {"100000", 100000},
        {"-1", 0xFFFFFFFFu},      // same 32-bit pattern, written back as -1
        {"not a number", 250},    // no integer: the default
        {"", 250},
    };
    for (const auto& c : cases) {
        {
            QSettings raw(storeFile(), QSettings::IniFormat);
            raw.clear();
            raw.setValue("TraceSettings/SlowResponseTime", QString::fromLatin1(c.stored));
        }
        const TraceRequest r = traceSettings::load();
        EXPECT_EQ(r.referenceTimeMs, c.value) << c.stored;
        EXPECT_EQ(r.hopCount, 30u) << c.stored;
        ASSERT_TRUE(traceSettings::save(r));
        EXPECT_EQ(traceSettings::load().referenceTimeMs, c.value) << c.stored;
    }
    QSettings raw(storeFile(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("TraceSettings/SlowResponseTime").toInt(), 250);
}

TEST_F(TraceSettingsStore, ExplicitStoreAndFallbackAreHonoured) {
    QSettings store(dir.filePath("other.conf"), QSettings::IniFormat);
    TraceRequest fallback;
    fallback.hopCount = 5;
    fallback.probesPerHop = 6;
    fallback.referenceTimeMs = 70;
    const TraceRequest r = traceSettings::load(store, fallback);
    EXPECT_EQ(r.hopCount, 5u);
    EXPECT_EQ(r.probesPerHop, 6u);
    EXPECT_EQ(r.referenceTimeMs, 70u);
}

TEST(TraceSettingsRanges, BoundsAreInclusiveAndApplyCopiesOnlyTheSettings) {
    struct Case {
        traceSettings::Setting setting;
        long long lowest, highest;
    };
    const Case cases[] = {{traceSettings::kProbesPerHop, 1, 10},
                          {traceSettings::kMaxHops, 1, 255},
                          {traceSettings::kReferenceTimeMs, 10, 5000}};
    for (const auto& c : cases) {
        EXPECT_TRUE(c.setting.contains(c.lowest) && c.setting.contains(c.highest));
        EXPECT_FALSE(c.setting.contains(c.lowest - 1) || c.setting.contains(c.highest + 1));
        EXPECT_TRUE(c.setting.contains(c.setting.defaultValue));
    }

    TraceRequest request = portTestRequest("198.18.0.1", 80);
    traceSettings::applyTo(traceSettings::defaults(), request);
    EXPECT_EQ(request.hopCount, 30u);
    EXPECT_EQ(request.probesPerHop, 3u);
    EXPECT_EQ(request.referenceTimeMs, 250u);
    EXPECT_EQ(request.firstTtl, 128u);
    EXPECT_EQ(request.firstPort, 80u);
}
