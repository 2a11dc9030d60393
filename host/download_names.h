#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The longest file name most Linux file systems take (NAME_MAX), in bytes.
constexpr std::size_t kMostFileNameBytes = 255;

// A file name cut to at most maxBytes, keeping its extension (".csv", ".tar.gz" counts as ".gz")
// and never cutting a UTF-8 character in two. A name without a usable stem is cut at its end.
std::string FitFileName(std::string_view name, std::size_t maxBytes = kMostFileNameBytes);

// "report.csv" as the copy numbered n: "report (2).csv"; n of 1 or less is the name itself.
// The result fits in maxBytes, the stem giving way first.
std::string NumberedFileName(std::string_view name, int copy, std::size_t maxBytes = kMostFileNameBytes);

// The first of name, "name (2)", "name (3)" and so on that is not taken, within maxBytes.
std::string UniqueFileName(std::string_view name, const std::function<bool(const std::string&)>& taken,
                           std::size_t maxBytes = kMostFileNameBytes);

// The hidden name a download is written under beside its final name until it is complete:
// ".<name>.<tag>.part", with the stem cut as needed so that the engine's own suffix for its
// temporary file (engineSuffix) still fits in the file system's limit.
std::string PartialFileName(std::string_view finalName, std::string_view tag, std::string_view engineSuffix,
                            std::size_t maxBytes = kMostFileNameBytes);

// A file name as a server sent it: UTF-8 when it is valid UTF-8, else read as ISO-8859-1, which
// older servers send ("M\xe4rz"); either way the result is UTF-8.
std::string DecodeServerFileName(std::string_view bytes);

// The file name of a raw response head (status line and headers, as bytes off the wire): the
// plain filename parameter of its Content-Disposition, unquoted, as sent. None when the answer is
// not a success, has no such header or parameter, or names the file in the extended form
// (filename*), which the engine reads well itself.
std::optional<std::string> FileNameInResponseHead(std::string_view head);

// A server's file name made safe to offer: no folder separators or control characters, not "."
// or "..", not hidden (no leading dot), and fitted to the limit; "download" when nothing is left.
std::string SafeFileName(std::string_view name, std::size_t maxBytes = kMostFileNameBytes);

}  // namespace host
