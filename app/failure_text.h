#pragma once

#include <string>

#include "host/native.h"
#include "host/navigation.h"

namespace app {

// The sentences of the main window's message bar: what went wrong, for which address.

// "Cannot reach http://tovel: the server refused the connection."
std::string DescribeFailure(const host::NavigationFailure& failure);
// A gateway or proxy answered for a server that is not there yet.
std::string DescribeNotReady(const std::string& address, int status);
std::string DescribeStalled(const std::string& address);
std::string DescribeAnsweringAgain(const std::string& address);
// The page's process ended, unexpectedly or for the memory it took: what was typed is gone.
std::string DescribePageLost(host::PageLoss loss);
// A navigation past kNoAnswerTimeout whose server still answers: it is waited for.
std::string DescribeSlow(const std::string& address);
// The server is back after a form's submission failed: the form is shown as it was, unsent.
std::string DescribeFormNotSent(const std::string& address);

// What happens next: "Trying again in 8 s." (whole seconds, rounded up).
std::string DescribeRetryIn(host::Milliseconds delay);
inline constexpr const char* kRetryingNow = "Trying again now\u2026";
inline constexpr const char* kCorrectTheAddress = "Correct the address in the Set Server window.";
inline constexpr const char* kTryNow = "Try Now";
inline constexpr const char* kReload = "Reload";
inline constexpr const char* kOpenPage = "Open Page";
inline constexpr const char* kDismiss = "OK";
inline constexpr const char* kStop = "Stop";

// Website data that cannot be kept: "Sign-ins will not be kept: /home/u/.local/share/rozidarude:
// Read-only file system."
std::string DescribeWebsiteDataProblem(const std::string& problem);
inline constexpr const char* kWebsiteDataInMemory = "Website data is kept in memory until the program ends.";

// An address handed to the desktop that no program there opens: "No program on this computer
// opens tel:+4930123."
std::string DescribeNoProgramFor(const std::string& address);
// A page asked for more pop-up windows than are let open: "The page tried to open more windows
// than allowed; the others were blocked." and the limits.
std::string DescribePopupsRefused();
std::string DescribePopupLimits();

}  // namespace app
