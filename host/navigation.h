#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace host {

using Milliseconds = std::chrono::milliseconds;
using Seconds = std::chrono::seconds;

// A main-frame navigation that has had no answer this long is stopped and counts as failed: the
// engine itself would wait for good.
inline constexpr Seconds kNoAnswerTimeout{20};
// A page whose body has stopped arriving this long is stopped where it is.
inline constexpr Seconds kStalledBodyTimeout{60};
// A background probe of a server gives up after this long without an answer.
inline constexpr Seconds kProbeTimeout{10};
// While a navigation outlasts kNoAnswerTimeout, its server is asked this often whether it still
// answers at all: a slow page of a live server is waited for, a hung server is given up.
inline constexpr Seconds kSlowServerProbeInterval{10};
// A page asked to close that has neither closed nor asked the user by then is not waited for
// again: the next close request closes without it.
inline constexpr Seconds kPageCloseWait{3};

// Why a navigation failed, as far as the user can act on it.
enum class FailureReason {
    NameNotFound,           // the host name does not resolve
    ConnectionRefused,      // nothing listens on that port
    Unreachable,            // no route to the host, or the network is down
    ConnectionLost,         // the connection was reset or closed before the answer
    NoAnswer,               // accepted, but no answer within kNoAnswerTimeout
    CertificateNotTrusted,  // https with a certificate the system does not vouch for
    // The server asked for the user's certificate (a smart card, a certificate store) and got
    // none; told apart by the engine's question, never by the TLS error alone.
    ClientCertificateMissing,
    // The user's certificate was given, and the handshake failed after it.
    ClientCertificateRefused,
    // The user declined to give the smart card's PIN.
    ClientCertificatePinNotGiven,
    AddressNotUsable,  // empty, no http:// or https://, a blocked port, another scheme
    RedirectLoop,      // the server sends redirects that never end in a page
    Other,             // anything else the engine reports; the detail says what
};

// How the failed navigation came about: a form's submission must not be repeated by itself.
enum class NavigationKind { Other, FormSubmission };

struct NavigationFailure {
    std::string address;  // what failed, as the engine had it
    FailureReason reason = FailureReason::Other;
    // The certificate's problem, why the address is not usable, or the engine's own message.
    std::string detail{};
    NavigationKind kind = NavigationKind::Other;
};

// The start of a main-frame answer.
struct HttpResponse {
    std::string address;
    int status = 200;
    std::optional<Seconds> retryAfter{};  // the Retry-After header, in seconds, when given
    NavigationKind kind = NavigationKind::Other;
};

// What a background request for an address found: an HTTP answer, or why there was none.
// A probe follows the server's redirects to its own pages at most this many times; a server
// still redirecting then is in a loop, not back. A redirect to another site is the server's answer.
inline constexpr int kMostProbeRedirects = 10;

struct ProbeResult {
    std::optional<int> status{};  // set when the server answered
    std::optional<Seconds> retryAfter{};
    FailureReason reason = FailureReason::Other;  // when it did not
    std::string detail{};
};

// Gateways and proxies answer these while the application behind them is not (yet) there.
inline bool IsServerNotReadyStatus(int status) { return status == 502 || status == 503 || status == 504; }

}  // namespace host
