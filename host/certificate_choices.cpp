/*
 * Reads and writes the user's kept certificate choices and the administrator's preset file, both
 * of which map a server's origin to the PKCS#11 URI of a certificate. Both readers check each line
 * with the same helpers: Storable keeps a field fit for one line of a file, and IsPkcs11Uri and
 * OriginProblem check the URI and the origin. The kept file drops lines that fail; the preset
 * lists them in skipped with a translated reason. ChosenCertificate looks in the preset before the
 * kept choices, and PrivateKeyUri derives the key's URI from a certificate's.
 */
#include "host/certificate_choices.h"

#include <algorithm>

#include "host/address_parts.h"
#include "host/link_policy.h"
#include "host/translation.h"

namespace host {

namespace {

// An origin or URI as it may stand in one of our files: no tab, space or line end, which
// would break the file's lines, and not empty.
bool Storable(std::string_view text) {
    // An empty field would leave nothing before or after the tab of a kept line.
    if (text.empty()) return false;
    // The space, every control byte below it and DEL are refused; bytes from 0x80 up, as in UTF-8,
    // pass.
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    return true;
}

bool IsPkcs11Uri(std::string_view uri) {
    // More than seven bytes, so "pkcs11:" alone, with no attribute at all, is refused.
    return uri.size() > 7 && uri.substr(0, 7) == "pkcs11:" && Storable(uri);
}

// Why an address is no web server's, or empty when it is one.
std::string AddressProblem(std::string_view address) {
    // The scheme must be exactly http or https and be followed at once by "://"; "http:/x" fails
    // on the three bytes compared.
    const std::string scheme = SchemeOf(address);
    if ((scheme != "http" && scheme != "https") || address.substr(scheme.size(), 3) != "://")
        return _("it needs to begin with http:// or https://");
    std::string_view rest = address.substr(scheme.size() + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (!ParseAuthority(rest)) return _("it names no server, or its port is not a number up to 65535");
    return {};
}

// Why a word is no origin, or empty when it is one.
std::string OriginProblem(std::string_view origin) {
    // An origin is first an address, so scheme and server are checked; then nothing may follow the
    // authority, not even a lone "/".
    if (std::string problem = AddressProblem(origin); !problem.empty()) return problem;
    const std::string_view rest = origin.substr(SchemeOf(origin).size() + 3);
    if (rest.find_first_of("/?#") != std::string_view::npos)
        return _("a site is its server and port alone, without a path");
    return {};
}

// Returns the text up to the next line end and moves text past it; the last line may lack its
// "\n", and a final "\n" leaves text empty, so no empty line follows it.
std::string_view NextLine(std::string_view& text) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

}  // namespace

CertificateChoices ParseCertificateChoices(std::string_view content) {
    CertificateChoices choices;
    while (!content.empty()) {
        const std::string_view line = NextLine(content);
        // The first tab splits the line, so a URI holding a further tab fails Storable and the
        // line is skipped.
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        const std::string_view origin = line.substr(0, tab);
        const std::string_view uri = line.substr(tab + 1);
        if (!Storable(origin) || !IsPkcs11Uri(uri) || !OriginProblem(origin).empty()) continue;
        // A later line for the same origin replaces an earlier one.
        choices[std::string(origin)] = std::string(uri);
    }
    return choices;
}

std::string FormatCertificateChoices(const CertificateChoices& choices) {
    std::string content;
    // Each entry is checked as ParseCertificateChoices checks it, so nothing is written that
    // reading the file back would drop; the map writes the lines sorted by origin.
    for (const auto& [origin, uri] : choices)
        if (Storable(origin) && IsPkcs11Uri(uri) && OriginProblem(origin).empty())
            content.append(origin).append("\t").append(uri).append("\n");
    return content;
}

CertificatePreset ParseCertificatePreset(std::string_view text, const OriginSpelling& originOf) {
    CertificatePreset preset;
    // Every line read is counted, comments and blank lines too, so a reported number is the line's
    // number in the file.
    unsigned number = 0;
    while (!text.empty()) {
        std::string_view line = NextLine(text);
        ++number;
        line = TrimAddressEnds(line);
        if (line.empty() || line.front() == '#') continue;
        // The address ends at the first space or tab; the URI is the rest with its leading blanks
        // removed, or stays empty when the line holds the address alone.
        const auto gap = line.find_first_of(" \t");
        const std::string_view address = line.substr(0, gap);
        std::string_view uri;
        if (gap != std::string_view::npos) {
            uri = line.substr(gap);
            // The min keeps remove_prefix in range when the rest is all blanks and
            // find_first_not_of returns npos.
            uri.remove_prefix(std::min(uri.find_first_not_of(" \t"), uri.size()));
        }
        std::string problem = AddressProblem(address);
        std::string origin;
        if (problem.empty()) {
            // An empty spelling, "null" or one that is more than a bare origin is reported as
            // naming no server.
            origin = originOf(address);
            if (origin.empty() || origin == "null" || !OriginProblem(origin).empty())
                problem = _("it names no server, or its port is not a number up to 65535");
        }
        // The URI is checked only once the address passed, so each skipped line carries one
        // reason.
        if (problem.empty() && !IsPkcs11Uri(uri))
            problem = _("the site needs to be followed by the certificate's pkcs11: address");
        if (!problem.empty()) {
            // TRANSLATORS: {1} is a line number, {2} the line, {3} why it cannot be used.
            preset.skipped.push_back(
                Fill(_("line {1}, \"{2}\", is left out: {3}"), {std::to_string(number), line, problem}));
            continue;
        }
        // Spellings that originOf turns into the same origin share one entry, and the last such
        // line wins.
        preset.choices[origin] = std::string(uri);
    }
    return preset;
}

std::optional<std::string> ChosenCertificate(const CertificateChoices& preset, const CertificateChoices& kept,
                                             const std::string& origin) {
    // The preset is looked up first, so an administrator's choice hides the user's kept one for
    // the same origin.
    if (auto found = preset.find(origin); found != preset.end()) return found->second;
    if (auto found = kept.find(origin); found != kept.end()) return found->second;
    return std::nullopt;
}

std::string PrivateKeyUri(std::string_view certificateUri) {
    // Attributes of the path come before any "?" and are separated by ";".
    const auto query = certificateUri.find('?');
    // The first seven bytes are skipped unread as the scheme, so the URI needs to begin with
    // "pkcs11:".
    std::string_view attributes = certificateUri.substr(0, query).substr(7);  // after "pkcs11:"
    const std::string_view rest =
        query == std::string_view::npos ? std::string_view() : certificateUri.substr(query);
    std::string result = "pkcs11:";
    // Whether a type attribute was met and rewritten, so that none is added at the end.
    bool typed = false;
    while (!attributes.empty()) {
        const auto end = attributes.find(';');
        std::string_view attribute = attributes.substr(0, end);
        attributes.remove_prefix(end == std::string_view::npos ? attributes.size() : end + 1);
        // Empty attributes, as from ";;" or a trailing ";", are dropped.
        if (attribute.empty()) continue;
        if (attribute.substr(0, 5) == "type=") {
            // Any type is replaced in place, keeping the attribute order:
            // "pkcs11:token=A;object=B;type=cert" gives "pkcs11:token=A;object=B;type=private".
            attribute = "type=private";
            typed = true;
        }
        // A size above seven means an attribute already follows "pkcs11:", so a separator is
        // needed first.
        if (result.size() > 7) result += ';';
        result += attribute;
    }
    // With no type attribute one is appended: "pkcs11:object=B" gives
    // "pkcs11:object=B;type=private", and "pkcs11:" alone gives "pkcs11:type=private".
    if (!typed) result += result.size() > 7 ? ";type=private" : "type=private";
    // The query part, with its "?", is kept unchanged.
    return result + std::string(rest);
}

}  // namespace host
