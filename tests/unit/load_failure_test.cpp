/*
 * Tests the GTK host's translation of GLib and libsoup errors into a FailureReason, the
 * description record built for a failed page load, and the wording of certificate problems.
 * ReasonOf decides from an error's domain and code, except for the engine's redirect limit, which
 * is recognised by its message. DescribeLoadError keeps the address, sets the reason, and passes
 * on the library's own message as detail only when the reason is Other. DescribeCertificateProblem
 * joins one phrase per certificate flag. Each test makes its GError with g_error_new_literal and
 * frees it with g_error_free.
 */
#include "host/gtk/load_failure.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <string>

using host::FailureReason;
using host::gtk::DescribeCertificateProblem;
using host::gtk::DescribeLoadError;
using host::gtk::ReasonOf;

namespace {

// One row: the domain and code given to a new GError, and the reason expected. The message is the
// same in every row, so only the domain and code can decide.
struct ErrorCase {
    const char* name;
    GQuark domain;
    int code;
    FailureReason reason;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ReasonOfError : public testing::TestWithParam<ErrorCase> {};

TEST_P(ReasonOfError, TellsTheUserWhatTheyCanActOn) {
    const ErrorCase& row = GetParam();
    // g_error_new_literal copies the message as given, without format expansion, and the test owns
    // the error it returns.
    GError* error = g_error_new_literal(row.domain, row.code, "the library's own words");
    EXPECT_EQ(ReasonOf(error), row.reason);
    // Freed after the comparison, because the error is created anew for every row.
    g_error_free(error);
}

// Several codes fold into one reason. Both resolver codes and G_IO_ERROR_HOST_NOT_FOUND become
// NameNotFound, and a closed connection and partial input both become ConnectionLost. Any code not
// listed, such as G_IO_ERROR_FAILED, falls through to Other.
INSTANTIATE_TEST_SUITE_P(
    Table, ReasonOfError,
    testing::Values(
        ErrorCase{"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, FailureReason::ConnectionRefused},
        ErrorCase{"name_not_found", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND,
                  FailureReason::NameNotFound},
        ErrorCase{"resolver_down", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE,
                  FailureReason::NameNotFound},
        ErrorCase{"host_not_found", G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, FailureReason::NameNotFound},
        ErrorCase{"no_route", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, FailureReason::Unreachable},
        ErrorCase{"network_down", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, FailureReason::Unreachable},
        ErrorCase{"timed_out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, FailureReason::NoAnswer},
        ErrorCase{"reset", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, FailureReason::ConnectionLost},
        ErrorCase{"cut_short", G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, FailureReason::ConnectionLost},
        ErrorCase{"redirect_loop", SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS,
                  FailureReason::RedirectLoop},
        ErrorCase{"bad_certificate", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE,
                  FailureReason::CertificateNotTrusted},
        ErrorCase{"anything_else", G_IO_ERROR, G_IO_ERROR_FAILED, FailureReason::Other}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(DescribeLoadError, KeepsTheAddressAndGivesTheLibrarysWordsOnlyWhereNoReasonFits) {
    GError* refused = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "Connection refused");
    const auto told = DescribeLoadError("http://tovel/app", refused);
    EXPECT_EQ(told.address, "http://tovel/app");
    EXPECT_EQ(told.reason, FailureReason::ConnectionRefused);
    // With a known reason, the detail is empty, so the library's "Connection refused" is not shown
    // next to the reason.
    EXPECT_EQ(told.detail, "");
    g_error_free(refused);

    GError* odd = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "Something odd");
    // Only an Other failure carries the library's message as its detail.
    EXPECT_EQ(DescribeLoadError("http://tovel/", odd).detail, "Something odd");
    g_error_free(odd);
}

TEST(DescribeCertificateProblem, NamesEveryProblemOfTheCertificate) {
    EXPECT_EQ(DescribeCertificateProblem(G_TLS_CERTIFICATE_UNKNOWN_CA),
              "issued by an authority this computer does not trust");
    // Two flags give two phrases joined by a comma and a space, in the order the expected string
    // shows: the identity problem first, then the expiry.
    EXPECT_EQ(DescribeCertificateProblem(static_cast<GTlsCertificateFlags>(G_TLS_CERTIFICATE_BAD_IDENTITY |
                                                                           G_TLS_CERTIFICATE_EXPIRED)),
              "made out for another server name, expired");
    // With no flag set there is no phrase to join, so a general sentence stands in.
    EXPECT_EQ(DescribeCertificateProblem(static_cast<GTlsCertificateFlags>(0)), "it could not be verified");
}

}  // namespace

// The engine's own limit on redirects comes with an empty domain, code 0 and its sentence alone;
// other errors of that shape stay unknown.
TEST(ReasonOfEngineError, TheEnginesRedirectLimitIsALoop) {
    // An error domain quark made from the empty string. Together with code 0 below, it matches the
    // shape the comment above describes.
    const GQuark empty = g_quark_from_static_string("");
    struct Row {
        const char* message;
        FailureReason reason;
    };
    // Both rows share the domain and the code, so only the message separates the redirect limit
    // (RedirectLoop) from any other error (Other).
    for (const Row& row : {Row{"Load cannot follow more than 20 redirections", FailureReason::RedirectLoop},
                           Row{"Something else went wrong", FailureReason::Other}}) {
        GError* error = g_error_new_literal(empty, 0, row.message);
        // The loop has no parameter name, so the message is streamed to show which row failed.
        EXPECT_EQ(ReasonOf(error), row.reason) << row.message;
        g_error_free(error);
    }
}
