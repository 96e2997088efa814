#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/Queue.h"
#include "trace/GUITraceEvent.h"

using EventQueue = quarn::Queue<GUITraceEvent>;

TEST(Queue, FreshQueueIsEmptyAndPopRaises) {
    EventQueue q;
    EXPECT_TRUE(q.empty());
    EXPECT_THROW(q.pop(), EventQueue::EmptyQueueRead);
    EXPECT_TRUE(q.empty());
}

TEST(Queue, EventsComeOutInOrderAcrossThreads) {
    EventQueue q;
    constexpr int kCount = 20000;
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i) {
            GUITraceEvent e;
            e.probeIndex = i;
            e.text = std::to_string(i);
            q.push(e);
        }
    });
    int next = 0;
    while (next < kCount) {
        while (!q.empty()) {
            GUITraceEvent e = q.pop();
            ASSERT_EQ(e.probeIndex, next);
            ASSERT_EQ(e.text, std::to_string(next));
            ++next;
        }
        std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(q.empty());
}
