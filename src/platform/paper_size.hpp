#pragma once
// The paper the user prints on, from the locale: PDF exports are laid out for
// it. A4 unless the user's locale says Letter.
#include <string_view>

namespace velmora::platform {

enum class PaperSize { A4, Letter };

// The paper of a locale name ("en_US.UTF-8", "es_MX@euro", Windows' "en-US"):
// Letter for the territories that print on it (the United States, Canada,
// Mexico, the Philippines and most of Central and South America's north),
// A4 for every other territory and for a name without one ("C", "POSIX", "").
PaperSize paper_size_for_locale(std::string_view locale_name);

// The user's paper. Linux: the paper dimensions of the LC_PAPER locale
// (LC_ALL, else LC_PAPER, else LANG), read through nl_langinfo; when that
// locale is not installed, its name. Windows: LOCALE_IPAPERSIZE of the user's
// default locale. Anything that fails gives A4.
PaperSize user_paper_size();

}  // namespace velmora::platform
