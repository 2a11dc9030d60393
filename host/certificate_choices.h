#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/link_policy.h"

namespace host {

// The user's certificate chosen for a server that asks for one, by the server's origin
// ("https://tovel:8443" as the engine spells it): origin -> the certificate's PKCS#11 URI.
using CertificateChoices = std::map<std::string, std::string>;

// The file in the website data folder that keeps the user's choices until one fails.
inline constexpr const char* kCertificateChoicesFile = "client-certificates";
// The administrator's file beside the address file; its choices win over the user's.
inline constexpr std::string_view kCertificatePresetFileName = "client-certificates";

// The kept choices: one "origin TAB pkcs11-uri" per line. Lines that do not read so are
// skipped, whatever bytes they hold.
CertificateChoices ParseCertificateChoices(std::string_view content);
std::string FormatCertificateChoices(const CertificateChoices& choices);

struct CertificatePreset {
    // Origin, as the given spelling spells it -> certificate URI.
    CertificateChoices choices;
    // One sentence per line that was left out: "line 3, ... is left out: (why)".
    std::vector<std::string> skipped;
};

// The administrator's file: one "address URI" per line, separated by spaces or tabs; the address
// is any http:// or https:// address of the server (its origin alone, or the address the
// program opens, as the package writes it), the URI a PKCS#11 URI of the certificate. The
// address counts by its origin as originOf spells it, so that it matches the engine's however
// it is written. Blank lines and lines starting with "#" are comments.
CertificatePreset ParseCertificatePreset(std::string_view text, const OriginSpelling& originOf);

// The certificate for an origin: the administrator's when one is set, else the user's kept one.
std::optional<std::string> ChosenCertificate(const CertificateChoices& preset, const CertificateChoices& kept,
                                             const std::string& origin);

// The URI of the private key that goes with a certificate's URI on the same token: the same
// object attributes with the type "private" (the usual way tokens pair them).
std::string PrivateKeyUri(std::string_view certificateUri);

}  // namespace host
