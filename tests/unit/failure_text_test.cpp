#include "app/failure_text.h"

#include <gtest/gtest.h>

using host::FailureReason;
using host::NavigationFailure;

struct SentenceCase {
    NavigationFailure failure;
    const char* sentence;
};

void PrintTo(const SentenceCase& c, std::ostream* os) { *os << c.sentence; }

class DescribeFailureTest : public testing::TestWithParam<SentenceCase> {};

TEST_P(DescribeFailureTest, NamesTheAddressAndWhatWentWrong) {
    EXPECT_EQ(app::DescribeFailure(GetParam().failure), GetParam().sentence);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DescribeFailureTest,
    testing::Values(
        SentenceCase{{"http://tovel", FailureReason::NameNotFound},
                     "Cannot reach http://tovel: the server name was not found."},
        SentenceCase{{"http://tovel", FailureReason::ConnectionRefused},
                     "Cannot reach http://tovel: the server refused the connection."},
        SentenceCase{{"http://tovel", FailureReason::Unreachable},
                     "Cannot reach http://tovel: the network or the server is unreachable."},
        SentenceCase{{"http://tovel", FailureReason::ConnectionLost},
                     "Cannot reach http://tovel: the connection was interrupted."},
        SentenceCase{{"http://tovel/loop", FailureReason::RedirectLoop},
                     "Cannot reach http://tovel/loop: the server redirects in a loop."},
        SentenceCase{{"http://tovel", FailureReason::NoAnswer},
                     "Cannot reach http://tovel: the server did not answer within 20 seconds."},
        SentenceCase{{"https://tovel", FailureReason::CertificateNotTrusted, "it has expired"},
                     "Cannot open https://tovel safely: its certificate is not trusted (it has expired)."},
        SentenceCase{{"https://tovel", FailureReason::CertificateNotTrusted},
                     "Cannot open https://tovel safely: its certificate is not trusted."},
        SentenceCase{
            {"https://tovel", FailureReason::ClientCertificateMissing},
            "Cannot open https://tovel: the server asks for a client certificate and none was found."},
        SentenceCase{{"https://tovel", FailureReason::ClientCertificateRefused},
                     "Cannot open https://tovel: the server did not accept your client certificate."},
        SentenceCase{
            {"https://tovel", FailureReason::ClientCertificatePinNotGiven},
            "Cannot open https://tovel: the server asks for your certificate, and its smart card's PIN "
            "was not given."},
        SentenceCase{{"tovel", FailureReason::AddressNotUsable, "it does not begin with http:// or https://"},
                     "Cannot open tovel: it does not begin with http:// or https://."},
        SentenceCase{{"http://tovel:6000", FailureReason::AddressNotUsable},
                     "Cannot open http://tovel:6000: the address is not usable."},
        SentenceCase{{"http://tovel", FailureReason::Other, "Message corrupt"},
                     "Cannot open http://tovel: Message corrupt."},
        SentenceCase{{"http://tovel", FailureReason::Other},
                     "Cannot open http://tovel: the page could not be loaded."},
        SentenceCase{{"   ", FailureReason::AddressNotUsable},
                     "Cannot open the empty address: the address is not usable."}),
    [](const testing::TestParamInfo<SentenceCase>& info) { return "case_" + std::to_string(info.index); });
