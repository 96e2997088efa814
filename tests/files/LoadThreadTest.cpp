// Reads while the LoadThread fills the catalogue, and exits while it still loads.
// Runs under ThreadSanitizer too: a reader must never see half an entry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "catalogue/LoadThread.h"

namespace {

namespace fs = std::filesystem;

// A well-known list of `lines` entries, service-N at port N, plus a suggestion list.
class BigLists : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tolvane-load-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        std::ofstream wk(dir / "wellknownports.txt", std::ios::binary);
        for (int i = 1; i <= kLines; ++i) wk << "service-" << i << "\t" << i << "/tcp\tdescription\n";
        std::ofstream win(dir / "windowsports.txt", std::ios::binary);
        for (int i = 1; i <= 100; ++i) win << "service-" << i << "   [ " << i << " ]\r\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const char* name) const { return (dir / name).string(); }

    static constexpr int kLines = 60000;
    fs::path dir;
};

bool waitUntilStopped(const thread::Thread& t) {
    for (int i = 0; i < 5000 && t.isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return !t.isRunning();
}

}  // namespace

TEST_F(BigLists, ReadersDuringTheLoadSeeNothingOrWholeEntries) {
    PortCatalogue cat;
    LoadThread loader(cat, path("windowsports.txt"), path("wellknownports.txt"));
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<long> hits{0};

    auto reader = [&](int seed) {
        int i = seed;
        while (!done.load(std::memory_order_acquire)) {
            i = i % kLines + 1;
            std::u16string port;
            for (char c : std::to_string(i)) port.push_back(static_cast<char16_t>(c));
            std::u16string name;
            if (cat.portToName.lookup(port, name)) {
                std::u16string expected = u"service-" + port;
                if (name != expected) wrong.fetch_add(1);
                hits.fetch_add(1, std::memory_order_relaxed);
            }
            std::u16string back;
            if (cat.nameToPort.lookup(u"service-" + port, back) && back != port) wrong.fetch_add(1);
            const std::size_t n = cat.portSuggestions.count();
            if (n != 0 && n != 100) wrong.fetch_add(1);
            if (n == 100 && cat.portSuggestions.at(99) != u"service-100   [ 100 ]") wrong.fetch_add(1);
        }
    };

    std::thread a(reader, 1), b(reader, 30000);
    ASSERT_TRUE(loader.start());
    ASSERT_TRUE(waitUntilStopped(loader));
    // A few more rounds against the complete tables.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done.store(true, std::memory_order_release);
    a.join();
    b.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(hits.load(), 0);
    EXPECT_EQ(cat.portToName.size(), static_cast<std::size_t>(kLines));
    EXPECT_EQ(cat.portSuggestions.count(), 100u);
}

TEST_F(BigLists, ExitWhileLoadingEndsCleanly) {
    // The catalogue and thread die right after stopAndWait, as at program exit;
    // under the sanitizers any late write by the loader would be caught.
    for (int round = 0; round < 5; ++round) {
        auto cat = std::make_unique<PortCatalogue>();
        auto loader = std::make_unique<LoadThread>(*cat, path("windowsports.txt"), path("wellknownports.txt"));
        ASSERT_TRUE(loader->start());
        std::this_thread::sleep_for(std::chrono::milliseconds(round));
        ASSERT_TRUE(loader->stopAndWait());
        EXPECT_FALSE(loader->isRunning());
        // Whatever was published is whole: either nothing or the complete table.
        const std::size_t n = cat->portToName.size();
        EXPECT_TRUE(n == 0 || n == static_cast<std::size_t>(kLines)) << n;
        loader.reset();
        cat.reset();
    }
}

TEST_F(BigLists, StopAndWaitOnAThreadThatNeverRanReturnsAtOnce) {
    PortCatalogue cat;
    LoadThread loader(cat, path("windowsports.txt"), path("wellknownports.txt"));
    EXPECT_TRUE(loader.stopAndWait(0));
}
