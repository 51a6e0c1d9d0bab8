#pragma once
// The launcher's theme as a window of its own, without the launcher: the resource archive read
// from its folder, the theme its configuration selects (or one named), the theme's fonts, the
// configured languages with the first one's strings, and the dialog built from all of that on the
// calling thread's display, with sample contents in its lists, progress bars and language choice
// (every configured language, with its icon).
#include <tinyxml2.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/config/language_list.h"
#include "launcher/config/language_table.h"
#include "skin/archive_helper.h"
#include "skin/fonts.h"
#include "skin/skin_context.h"
#include "skin/skin_dialog.h"

class CThemeWindow {
public:
    // The most a resource archive may hold; far more than any theme needs.
    static constexpr uintmax_t kMaxArchiveBytes = uintmax_t(256) << 20;

    CThemeWindow() = default;
    ~CThemeWindow();
    CThemeWindow(const CThemeWindow&) = delete;
    CThemeWindow& operator=(const CThemeWindow&) = delete;

    // Reads every file below `archiveFolder` (the launcher's resource archive, unpacked) and
    // builds the hidden dialog from the configuration's default theme, or from the theme named
    // `themeName` when it is not empty; false with the reason in `error`.
    [[nodiscard]] bool Create(const std::filesystem::path& archiveFolder, ISkinFormNotify* notify,
                              std::string* error, const std::string& themeName = "");
    CDialog& Dialog() { return *dialog_; }
    // The page ids in theme order.
    std::vector<int32_t> PageIds();
    // Shows the page at the size variant and the window.
    bool Show(int32_t pageId, int32_t sizeIndex = 0);
    // How many size variants the page has (0: it is always shown at its background's size).
    size_t SizeVariantCount(int32_t pageId);
    // The theme's common key singlePageMode.
    bool SinglePage() const { return singlePage_; }

private:
    bool LoadArchive(const std::filesystem::path& folder, std::string* error);
    bool LoadLanguages(const tinyxml2::XMLElement& launcher, std::string* error);
    void FillSamples();

    CArchiveHelperRar archive_;
    SkinContext context_;
    CThemeFonts fonts_;
    CLanguageList languages_;
    CLauncherLangTable strings_;
    tinyxml2::XMLDocument theme_;
    bool singlePage_ = false;
    std::unique_ptr<CDialog> dialog_;
};
