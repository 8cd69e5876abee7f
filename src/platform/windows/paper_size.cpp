#include "platform/paper_size.hpp"

#include <windows.h>

namespace velmora::platform {

PaperSize user_paper_size() {
    // 1 is Letter; 5 Legal, 8 A3, 9 A4 and the rest print as A4.
    DWORD paper = 0;
    const int got = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_IPAPERSIZE | LOCALE_RETURN_NUMBER,
                                    reinterpret_cast<LPWSTR>(&paper), sizeof(paper) / sizeof(wchar_t));
    if (got == 0) return PaperSize::A4;
    return paper == 1 ? PaperSize::Letter : PaperSize::A4;
}

}  // namespace velmora::platform
