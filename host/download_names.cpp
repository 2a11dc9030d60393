/*
 * Builds the file names a download uses: names cut to a byte limit on UTF-8 boundaries with their
 * extension kept, numbered copies, the hidden partial name, and a server's name decoded, read out
 * of a raw response head and made safe to offer. FitFileName and NumberedFileName share
 * extensionStart and fitted, which make the stem give way first. UniqueFileName asks the caller's
 * taken predicate about copy 1, 2, 3 and so on until one is free. FileNameInResponseHead checks
 * the status line, reads headers up to the blank line, and hands the first Content-Disposition
 * value to fileNameParameter.
 */
#include "host/download_names.h"

#include <algorithm>

namespace host {

namespace {

// An extension longer than this is more likely part of the name than a type.
constexpr std::size_t kLongestExtension = 16;

// UTF-8 continuation bytes have the form 10xxxxxx.
bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The longest prefix of text of at most maxBytes that ends on a character boundary.
std::string_view prefixOf(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    while (end > 0 && isContinuation(static_cast<unsigned char>(text[end]))) --end;
    return text.substr(0, end);
}

// Where the extension begins, or the end of the name when it has none.
std::size_t extensionStart(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A dot at the start is no extension, nor is a last part longer than 16 bytes counting its
    // dot: "report.csv" gives ".csv", at position 6.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kLongestExtension)
        return name.size();
    return dot;
}

std::string fitted(std::string_view stem, std::string_view tail, std::size_t maxBytes) {
    // When the tail alone fills the limit, the whole name is cut from its start and the extension
    // loses its end; otherwise the stem gets what the tail leaves. A 300-byte stem with ".csv" and
    // a limit of 255 keeps at most 251 stem bytes.
    if (tail.size() >= maxBytes) return std::string(prefixOf(std::string(stem).append(tail), maxBytes));
    return std::string(prefixOf(stem, maxBytes - tail.size())).append(tail);
}

bool validUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, least = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        // 0x7F shifted right by the length keeps the lead's payload bits: 5 for two bytes, 4 for
        // three, 3 for four.
        char32_t code = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if (!isContinuation(byte)) return false;
            code = (code << 6) | (byte & 0x3F);
        }
        // Overlong forms (below least), values past U+10FFFF and surrogates are refused, so "C0
        // 80" is not valid.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace

// A name within the limit comes back as it is, extension or not.
std::string FitFileName(std::string_view name, std::size_t maxBytes) {
    if (name.size() <= maxBytes) return std::string(name);
    const std::size_t dot = extensionStart(name);
    return fitted(name.substr(0, dot), name.substr(dot), maxBytes);
}

std::string NumberedFileName(std::string_view name, int copy, std::size_t maxBytes) {
    if (copy <= 1) return FitFileName(name, maxBytes);
    const std::size_t dot = extensionStart(name);
    const std::string tail = " (" + std::to_string(copy) + ")" + std::string(name.substr(dot));
    return fitted(name.substr(0, dot), tail, maxBytes);
}

std::string UniqueFileName(std::string_view name, const std::function<bool(const std::string&)>& taken,
                           std::size_t maxBytes) {
    // Copy 1 is the name itself, so a free name comes back unchanged; the loop ends only when
    // taken answers false.
    for (int copy = 1;; ++copy) {
        std::string candidate = NumberedFileName(name, copy, maxBytes);
        if (!taken(candidate)) return candidate;
    }
}

std::string PartialFileName(std::string_view finalName, std::string_view tag, std::string_view engineSuffix,
                            std::size_t maxBytes) {
    const std::string suffix = "." + std::string(tag) + ".part";
    // room is what the name may take beside the leading dot, the suffix and the engine's suffix;
    // the min keeps it from going below zero, leaving no name part when these alone pass the
    // limit. With tag "ab" (suffix ".ab.part", 8 bytes) and a 7-byte engine suffix, room is 255 -
    // 16 = 239.
    const std::size_t room = maxBytes - std::min(maxBytes, 1 + suffix.size() + engineSuffix.size());
    // The name is cut from its end here, extension included, unlike FitFileName.
    return "." + std::string(prefixOf(finalName, room)) + suffix;
}

std::string DecodeServerFileName(std::string_view bytes) {
    if (validUtf8(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() * 2);
    // Each byte from 0x80 up is the code point of the same number, written as two UTF-8 bytes: E4
    // becomes C3 A4.
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text.push_back(c);
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

namespace {

std::string lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The first position from i on that is not a space or a tab.
std::size_t skipBlanks(std::string_view value, std::size_t i) {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    return i;
}

// The value of a parameter that starts at i: a quoted string with its escapes undone, or a token
// up to the next ';' without its trailing blanks.
std::string parameterValue(std::string_view value, std::size_t i) {
    std::string name;
    if (i < value.size() && value[i] == '"') {
        for (++i; i < value.size() && value[i] != '"'; ++i) {
            // A backslash makes the next byte literal; a quote that is never closed takes the rest
            // of the value.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            name.push_back(value[i]);
        }
        return name;
    }
    // A token runs to the next ";", and only tokens lose their trailing blanks.
    for (; i < value.size() && value[i] != ';'; ++i) name.push_back(value[i]);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    return name;
}

// The filename parameter of a Content-Disposition value.
std::optional<std::string> fileNameParameter(std::string_view value) {
    // The lowered copy has the same byte positions as value, so positions found in lower index
    // value directly.
    const std::string lower = lowered(value);
    // A "filename*" anywhere leaves the name to the engine, even when a plain filename is also
    // present.
    if (lower.find("filename*") != std::string::npos) return std::nullopt;
    std::size_t at = 0;
    while ((at = lower.find("filename", at)) != std::string::npos) {
        const bool startsParameter =
            at == 0 || value[at - 1] == ';' || value[at - 1] == ' ' || value[at - 1] == '\t';
        at += 8;
        const std::size_t i = skipBlanks(value, at);
        if (!startsParameter || i >= value.size() || value[i] != '=') continue;
        std::string name = parameterValue(value, skipBlanks(value, i + 1));
        // An empty value counts as no name.
        if (name.empty()) return std::nullopt;
        return name;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> FileNameInResponseHead(std::string_view head) {
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view status = head.substr(0, lineEnd);
    // "HTTP/1.1 200 OK": a success only.
    const std::size_t space = status.find(' ');
    // Only a 2xx status counts: the byte after the first space must be '2'.
    if (!status.starts_with("HTTP/") || space == std::string_view::npos || space + 1 >= status.size() ||
        status[space + 1] != '2')
        return std::nullopt;
    while (lineEnd != std::string_view::npos) {
        // start skips the "\r\n" that ended the previous line.
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line =
            head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
        // An empty line ends the headers; anything after it is not read.
        if (line.empty()) break;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || lowered(line.substr(0, colon)) != "content-disposition")
            continue;
        // Only the first Content-Disposition header is used, even when it has no filename.
        return fileNameParameter(line.substr(colon + 1));
    }
    return std::nullopt;
}

std::string SafeFileName(std::string_view name, std::size_t maxBytes) {
    std::string safe;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Folder separators, control bytes and DEL each become "_", so the name keeps its length.
        safe.push_back(c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F ? '_' : c);
    }
    // Leading dots and spaces go, so ".profile" becomes "profile" and "..", like "...", becomes
    // empty and so "download".
    const auto first = safe.find_first_not_of(". ");
    safe.erase(0, first == std::string::npos ? safe.size() : first);
    while (!safe.empty() && safe.back() == ' ') safe.pop_back();
    if (safe.empty()) return "download";
    return FitFileName(safe, maxBytes);
}

}  // namespace host
