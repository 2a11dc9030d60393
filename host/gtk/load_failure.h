#pragma once

#include <gio/gio.h>

#include <string>

#include "host/navigation.h"

namespace host::gtk {

// Why a load or a probe failed, from the error the engine or the network library gave.
FailureReason ReasonOf(const GError* error);

// The failure of a view's navigation: its reason and, where the user needs more, a detail.
NavigationFailure DescribeLoadError(const std::string& address, const GError* error);

// What is wrong with a certificate, in words: "issued by an unknown authority", ...
std::string DescribeCertificateProblem(GTlsCertificateFlags problems);

}  // namespace host::gtk
