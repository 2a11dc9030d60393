/*
 * Meters pop-ups: Ask starts a new gesture after UserInput or a gap over kGestureSpan, refuses
 * once either limit is reached, and sets tell only on the first refusal of a gesture.
 */
#include "host/popup_limits.h"

namespace host {

PopupDecision PopupGate::Ask(std::chrono::milliseconds now, int open) {
    if (gestureEnded_ || now - lastAsked_ > kGestureSpan) {
        openedInGesture_ = 0;
        toldInGesture_ = false;
    }
    gestureEnded_ = false;
    lastAsked_ = now;
    // The open-at-once limit is checked first, so it names the refusal when both limits are
    // reached.
    PopupVerdict verdict = PopupVerdict::Open;
    if (open >= kMostPopupsOpen)
        verdict = PopupVerdict::TooManyOpen;
    else if (openedInGesture_ >= kMostPopupsPerGesture)
        verdict = PopupVerdict::TooManyForOneGesture;
    if (verdict == PopupVerdict::Open) {
        ++openedInGesture_;
        return {verdict, false};
    }
    const bool tell = !toldInGesture_;
    toldInGesture_ = true;
    return {verdict, tell};
}

}  // namespace host
