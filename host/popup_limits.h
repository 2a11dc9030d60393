#pragma once

#include <chrono>

namespace host {

// One click must not bury the desktop in windows: a page opens at most this many pop-ups for one
// thing the user does, and at most this many are open at once.
constexpr int kMostPopupsPerGesture = 5;
constexpr int kMostPopupsOpen = 20;
// Pop-ups asked for further apart than this belong to different things the user did, also when
// the program saw no input of its own (a click through the accessibility interface).
constexpr std::chrono::milliseconds kGestureSpan{1000};

enum class PopupVerdict { Open, TooManyForOneGesture, TooManyOpen };

struct PopupDecision {
    PopupVerdict verdict;
    // The first refusal since the user last did something: the one to tell them about.
    bool tell;
};

// Counts the pop-ups pages ask for against the limits above.
class PopupGate {
public:
    // The user pressed a key or a mouse button in a page: what follows is a new gesture.
    void UserInput() { gestureEnded_ = true; }
    // A page asks for a pop-up at the time now while open pop-ups are open.
    PopupDecision Ask(std::chrono::milliseconds now, int open);

private:
    bool gestureEnded_ = true;
    std::chrono::milliseconds lastAsked_{0};
    int openedInGesture_ = 0;
    bool toldInGesture_ = false;
};

}  // namespace host
