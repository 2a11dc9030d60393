#include "host/crash_recovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using host::CrashRecovery;
using host::CrashResponse;
using host::PageLoss;
using namespace std::chrono_literals;

namespace {

struct End {
    std::chrono::milliseconds after;  // since the previous end, or since the view was made
    PageLoss loss;
    CrashResponse response;
};

struct CrashCase {
    const char* name;
    std::vector<End> ends;
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

class CrashRecoveryTest : public testing::TestWithParam<CrashCase> {};

TEST_P(CrashRecoveryTest, ReloadsByItselfOnlyOnceWithinTheWindow) {
    CrashRecovery recovery;
    auto now = CrashRecovery::Clock::time_point{} + 1h;
    int count = 0;
    for (const End& end : GetParam().ends) {
        now += end.after;
        EXPECT_EQ(recovery.processEnded(end.loss, now), end.response) << "end " << ++count;
    }
}

constexpr auto kWindow = std::chrono::duration_cast<std::chrono::milliseconds>(CrashRecovery::kCrashWindow);
constexpr auto kCrash = PageLoss::Crashed;
constexpr auto kMemory = PageLoss::TooMuchMemory;

INSTANTIATE_TEST_SUITE_P(
    Table, CrashRecoveryTest,
    testing::Values(CrashCase{"FirstCrashReloads", {{0ms, kCrash, CrashResponse::ReloadByItself}}},
                    CrashCase{"SecondWithinTheWindowOffersReload",
                              {{0ms, kCrash, CrashResponse::ReloadByItself},
                               {kWindow - 1ms, kCrash, CrashResponse::OfferReloadAfterRepeat}}},
                    CrashCase{"SecondAfterTheWindowReloadsAgain",
                              {{0ms, kCrash, CrashResponse::ReloadByItself},
                               {kWindow, kCrash, CrashResponse::ReloadByItself}}},
                    CrashCase{"RepeatsCountFromTheLastEnd",
                              {{0ms, kCrash, CrashResponse::ReloadByItself},
                               {kWindow - 1ms, kCrash, CrashResponse::OfferReloadAfterRepeat},
                               {kWindow - 1ms, kCrash, CrashResponse::OfferReloadAfterRepeat},
                               {kWindow, kCrash, CrashResponse::ReloadByItself}}},
                    CrashCase{"MemoryNeverReloadsByItself",
                              {{0ms, kMemory, CrashResponse::OfferReloadForMemory}}},
                    CrashCase{"MemoryAfterACrashStillMemory",
                              {{0ms, kCrash, CrashResponse::ReloadByItself},
                               {1s, kMemory, CrashResponse::OfferReloadForMemory}}},
                    CrashCase{"CrashSoonAfterMemoryCountsAsRepeat",
                              {{0ms, kMemory, CrashResponse::OfferReloadForMemory},
                               {1s, kCrash, CrashResponse::OfferReloadAfterRepeat}}}));

}  // namespace
