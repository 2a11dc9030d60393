#include "host/dropped_navigation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using host::DroppedNavigationRetry;

namespace {

enum class Event { Ask, Start, Question, Commit, Finish, StartOverdue, StoppedByEngine, End, ProcessEnded };

// One event, and what the rule answers to it: for Ask whether to watch the start ("watch" or
// ""), for Finish, StartOverdue and StoppedByEngine the address to ask for again ("" for none).
struct Step {
    Event event;
    std::string address;
    std::string answer;
};

struct RetryCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class DroppedNavigationTest : public testing::TestWithParam<RetryCase> {};

std::string orNothing(const std::optional<std::string>& address) { return address.value_or(""); }

TEST_P(DroppedNavigationTest, AsksOnceMoreForWhatTheEngineDropped) {
    DroppedNavigationRetry retry;
    int count = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(testing::Message() << "step " << ++count);
        switch (step.event) {
            case Event::Ask:
                EXPECT_EQ(retry.asked(step.address) ? "watch" : "", step.answer);
                break;
            case Event::Start:
                retry.started();
                break;
            case Event::Question:
                retry.questionAsked();
                break;
            case Event::Commit:
                retry.committed(step.address);
                break;
            case Event::StoppedByEngine:
                EXPECT_EQ(orNothing(retry.stoppedByTheEngine()), step.answer);
                break;
            case Event::Finish:
                EXPECT_EQ(orNothing(retry.finished()), step.answer);
                break;
            case Event::StartOverdue:
                EXPECT_EQ(orNothing(retry.startOverdue()), step.answer);
                break;
            case Event::End:
                retry.ended();
                break;
            case Event::ProcessEnded:
                retry.processEnded();
                break;
        }
    }
}

constexpr auto kServer = "http://127.0.0.1:8080/orders";
constexpr auto kBlank = "about:blank";

INSTANTIATE_TEST_SUITE_P(
    Table, DroppedNavigationTest,
    testing::Values(RetryCase{"PageShownNothingAgain",
                              {{Event::Ask, kServer, "watch"},
                               {Event::Start, "", ""},
                               {Event::Commit, kServer, ""},
                               {Event::Finish, "", ""},
                               {Event::StartOverdue, "", ""}}},
                    RetryCase{"NeverStartedAskedAgainEachTimeTheWaitEnds",
                              {{Event::Ask, kServer, "watch"},
                               {Event::StartOverdue, "", kServer},
                               {Event::StartOverdue, "", kServer}}},
                    RetryCase{"StartedOverAsABlankPageAskedAgainOnce",
                              {{Event::Ask, kServer, "watch"},
                               {Event::Start, "", ""},
                               {Event::Commit, kBlank, ""},
                               {Event::Finish, "", kServer},
                               {Event::Start, "", ""},
                               {Event::Commit, kBlank, ""},
                               {Event::Finish, "", ""}}},
                    RetryCase{"EmptyCommittedAddressIsBlank",
                              {{Event::Ask, kServer, "watch"},
                               {Event::Start, "", ""},
                               {Event::Commit, "", ""},
                               {Event::Finish, "", kServer}}},
                    RetryCase{"BlankPageAskedForIsNotWatched",
                              {{Event::Ask, kBlank, ""},
                               {Event::Start, "", ""},
                               {Event::Commit, kBlank, ""},
                               {Event::Finish, "", ""},
                               {Event::StartOverdue, "", ""}}},
                    RetryCase{"OwnBlankPageFinishingWhileWaitingForAnother",
                              {{Event::Ask, kBlank, ""},
                               {Event::Ask, kServer, "watch"},
                               {Event::Start, "", ""},
                               {Event::Commit, kBlank, ""},
                               {Event::Finish, "", ""},
                               {Event::Start, "", ""},
                               {Event::Commit, kBlank, ""},
                               {Event::Finish, "", kServer}}},
                    RetryCase{"ProcessEndTakesTheBlankPagesAskedFor",
                              {{Event::Ask, kBlank, ""},
                               {Event::Ask, kServer, "watch"},
                               {Event::ProcessEnded, "", ""},
                               {Event::Start, "", ""},
                               {Event::Commit, kBlank, ""},
                               {Event::Finish, "", kServer}}},
                    RetryCase{"StoppedOrFailedIsNotAskedAgain",
                              {{Event::Ask, kServer, "watch"},
                               {Event::End, "", ""},
                               {Event::StartOverdue, "", ""},
                               {Event::Start, "", ""},
                               {Event::Commit, kBlank, ""},
                               {Event::Finish, "", ""}}},
                    RetryCase{
                        "StoppedOnABlankPageWithoutCommitIsNoDrop",
                        {{Event::Ask, kServer, "watch"}, {Event::Start, "", ""}, {Event::Finish, "", ""}}},
                    RetryCase{"QuestionBeforeTheStartEndsWithItAndIsAskedAgain",
                              {{Event::Ask, kServer, "watch"},
                               {Event::Question, "", ""},
                               {Event::Start, "", ""},
                               {Event::StoppedByEngine, "", kServer},
                               {Event::Start, "", ""},
                               {Event::Question, "", ""},
                               {Event::StoppedByEngine, "", ""}}},
                    RetryCase{"QuestionAfterTheStartIsNotAskedAgainNorTheNextNavigation",
                              {{Event::Ask, kServer, "watch"},
                               {Event::Start, "", ""},
                               {Event::Question, "", ""},
                               {Event::StoppedByEngine, "", ""},
                               {Event::Start, "", ""},
                               {Event::StoppedByEngine, "", ""}}},
                    RetryCase{"EarlyQuestionsAskedAgainThreeTimesInARowAtMost",
                              {{Event::Ask, kServer, "watch"},
                               {Event::Question, "", ""},
                               {Event::Start, "", ""},
                               {Event::StoppedByEngine, "", kServer},
                               {Event::Question, "", ""},
                               {Event::Start, "", ""},
                               {Event::StoppedByEngine, "", kServer},
                               {Event::Question, "", ""},
                               {Event::Start, "", ""},
                               {Event::StoppedByEngine, "", kServer},
                               {Event::Question, "", ""},
                               {Event::Start, "", ""},
                               {Event::StoppedByEngine, "", ""}}},
                    RetryCase{"EarlyQuestionOfANavigationTheProgramStoppedIsNotAskedAgain",
                              {{Event::Ask, kServer, "watch"},
                               {Event::Question, "", ""},
                               {Event::End, "", ""},
                               {Event::Start, "", ""},
                               {Event::StoppedByEngine, "", ""}}},
                    RetryCase{"EarlyQuestionForgottenOnceAPageCommits",
                              {{Event::Ask, kServer, "watch"},
                               {Event::Question, "", ""},
                               {Event::Start, "", ""},
                               {Event::Commit, kServer, ""},
                               {Event::StoppedByEngine, "", ""}}},
                    RetryCase{"LaterAskReplacesTheEarlier",
                              {{Event::Ask, kServer, "watch"},
                               {Event::Ask, "http://127.0.0.1:8080/other", "watch"},
                               {Event::StartOverdue, "", "http://127.0.0.1:8080/other"}}}));

TEST(DroppedNavigation, TellsWhatItWaitsFor) {
    DroppedNavigationRetry retry;
    EXPECT_FALSE(retry.waitingFor());
    retry.asked(kServer);
    EXPECT_EQ(retry.waitingFor(), kServer);
    retry.committed(kServer);
    EXPECT_FALSE(retry.waitingFor());
}

}  // namespace
