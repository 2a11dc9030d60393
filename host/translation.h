#pragma once

#include <libintl.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace host {

// Everything the program adds for its user to read is translated through gettext, in the
// program's own text domain; the engine and GTK translate their own texts. The names the program
// is known by ("Tovel (Lokal)", "Set Server", the dialog's "OK" and "Cancel") are never
// translated: users and their administrators' instructions know them as they are.
inline constexpr const char* kTextDomain = "rozidarude";

// Binds the text domain: the catalogues beside the program in the build tree (<folder>/locale)
// when there are any, so that the program runs translated without being installed, else the
// installed ones.
void BindTranslations(const std::string& programFolder);

// A pattern with numbered places, "{1}", "{2}", filled in; translators may reorder the places.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values);

// A size for people: "512 bytes", "1.5 MB", with the locale's decimal point ("1,5 MB").
std::string FormatSize(std::uint64_t bytes, std::string_view decimalPoint);
// The same with the decimal point of the current locale.
std::string FormatSize(std::uint64_t bytes);

// The find bar's count: "No matches", "1 match", "3 matches", "At least 1000 matches" once the
// count reaches the most the engine is asked to count.
std::string DescribeMatchCount(unsigned matches, unsigned most);

}  // namespace host

// The keywords xgettext looks for (po/CMakeLists.txt): _ translates, N_ marks a text translated
// where it is used, P_ picks the plural form for a number.
#define _(text) ::dgettext(::host::kTextDomain, text)
#define N_(text) text
#define P_(singular, plural, number) ::dngettext(::host::kTextDomain, singular, plural, number)
