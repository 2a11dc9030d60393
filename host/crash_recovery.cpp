/*
 * Chooses a view's answer to its web process ending; memory losses never reload by themselves, yet
 * their time still counts toward a repeat within kCrashWindow.
 */
#include "host/crash_recovery.h"

namespace host {

CrashResponse CrashRecovery::processEnded(PageLoss loss, Clock::time_point now) {
    const bool again = lastEnd_ && now - *lastEnd_ < kCrashWindow;
    lastEnd_ = now;
    if (loss == PageLoss::TooMuchMemory) return CrashResponse::OfferReloadForMemory;
    return again ? CrashResponse::OfferReloadAfterRepeat : CrashResponse::ReloadByItself;
}

}  // namespace host
