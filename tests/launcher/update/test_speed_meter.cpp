// The sliding-window download speed and the time left, on an injected clock.
#include <gtest/gtest.h>

#include <vector>

#include "launcher/update/speed_meter.h"

namespace {

struct Report {
    int64_t atMs;
    uint64_t bytes;
};

struct SpeedCase {
    const char* name;
    std::vector<Report> reports;
    int64_t readAtMs;
    double speed;  // bytes per second
    uint64_t queued;
    int64_t timeLeft;
};

// `count` reports of `bytes` each, every `stepMs`, starting at `fromMs`.
std::vector<Report> Steady(int64_t fromMs, int64_t stepMs, int count, uint64_t bytes) {
    std::vector<Report> out;
    for (int i = 0; i < count; ++i)
        out.push_back({fromMs + i * stepMs, bytes});
    return out;
}

std::vector<Report> Join(std::vector<Report> a, const std::vector<Report>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SpeedMeter, SpeedOverTheWindowAndTimeLeftForTheQueue) {
    const SpeedCase cases[] = {
        {"nothing reported", {}, 1000, 0.0, 5000, -1},
        {"one report gives no rate yet", {{0, 4000}}, 500, 0.0, 5000, -1},
        {"steady 100 bytes per 100 ms", Steady(0, 100, 51, 100), 5000, 1000.0, 5000, 5},
        {"time left rounds up", Steady(0, 100, 51, 100), 5000, 1000.0, 1, 1},
        {"nothing queued takes no time", Steady(0, 100, 51, 100), 5000, 1000.0, 0, 0},
        // Only the last three seconds count: the fast start has left the window.
        {"old bursts leave the window",
         Join(Steady(0, 100, 10, 100000), Steady(1000, 100, 41, 100)), 5000, 1000.0, 2000, 2},
        {"a silence longer than the window means unknown", Steady(0, 100, 11, 100), 4500, 0.0, 100,
         -1},
        // A stall inside the window lowers the rate: 1000 bytes over the last 2 s.
        {"a stall lowers the rate", Steady(0, 100, 11, 100), 2000, 500.0, 1000, 2},
        // Reports of one millisecond add up; the first millisecond's only mark the start.
        {"reports in one millisecond add up",
         {{0, 500}, {0, 500}, {1000, 200}, {1000, 200}},
         2000,
         200.0,
         1000,
         5},
        {"after a silence the rate starts afresh",
         Join(Steady(0, 100, 11, 100), Steady(5000, 100, 11, 100)), 6000, 1000.0, 3000, 3},
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t now = 0;
        CSpeedMeter meter(3000);
        meter.SetClock([&now] { return now; });
        for (const Report& r : c.reports) {
            now = r.atMs;
            meter.Add(r.bytes);
        }
        now = c.readAtMs;
        EXPECT_NEAR(meter.GetSpeed(), c.speed, c.speed * 0.001 + 1e-9);
        EXPECT_EQ(meter.GetTimeLeft(c.queued), c.timeLeft);
    }
}

TEST(SpeedMeter, ResetForgetsTheRate) {
    int64_t now = 0;
    CSpeedMeter meter(3000);
    meter.SetClock([&now] { return now; });
    for (; now <= 1000; now += 100)
        meter.Add(1000);
    EXPECT_GT(meter.GetSpeed(), 0.0);
    meter.Reset();
    EXPECT_EQ(meter.GetSpeed(), 0.0);
    EXPECT_EQ(meter.GetTimeLeft(10), -1);
}

}  // namespace
