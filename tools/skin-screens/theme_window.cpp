/*
 * Reads the unpacked resource archive into memory, then the launcher configuration and the chosen
 * theme's configuration from it, unpacks and registers the theme's fonts, and builds a CDialog
 * from the theme XML. The dialog's context resolves images through archive_ and strings through
 * strings_. Create must return true before Dialog, PageIds, Show or SizeVariantCount are called,
 * since each of them dereferences dialog_. FillSamples runs as the last step of Create, so every
 * page captured afterwards already shows filled lists, set progress bars, language and speed
 * choices, and a folder path. The destructor tears the dialog down before it releases the fonts.
 */
#include "tools/skin-screens/theme_window.h"

#include <fstream>
#include <iterator>

#include "launcher/core/client/client_command.h"
#include "platform/text/text.h"
#include "skin/control_ids.h"
#include "skin/skin_combo_box.h"
#include "skin/skin_factory.h"
#include "skin/skin_list_box.h"
#include "skin/skin_progress.h"
#include "skin/theme_attributes.h"
#include "window_system/message.h"

namespace {

// Appended one after another at the end of the list named "terms" by FillSamples, so the terms
// page is captured with many rows.
const char* const kTermsSample[] = {
    "1. The game and its launcher are licensed, not sold, for your personal use.",
    "2. You may install the game on the computers you own or control.",
    "3. Updates are downloaded and installed automatically while the launcher runs.",
    "4. Portable installations keep every file inside the folder you choose.",
    "5. You may uninstall the game at any time; your saved games stay in your home folder.",
    "6. Online play needs an account and follows the rules published on the game's site.",
    "7. The game is provided as it is, without warranty of any kind.",
    "8. These terms are governed by the law of the country you live in.",
    "9. Cheating, exploiting faults of the game and selling accounts are not allowed.",
    "10. We may change these terms; you will see the new terms before the next update.",
    "11. Your settings and saved games are yours; we keep only what online play needs.",
    "12. Questions about these terms go to the support address on the game's site.",
    "13. If one of these terms is void, the others stay in force.",
    "14. By choosing \"I agree\" you accept these terms.",
};

// The archive name of a file below the folder: relative, with backslashes.
std::string ArchiveName(const std::filesystem::path& relative) {
    // generic_string already separates with '/', and the loop turns each one into '\', so
    // "theme/img/bg.png" is stored as "theme\img\bg.png"; Create builds its keys the same way (the
    // theme path, then "\config.xml").
    std::string name = relative.generic_string();
    for (char& c : name) {
        if (c == '/')
            c = '\\';
    }
    return name;
}

// Walks a slash-separated path of element names, taking the first child element with each name:
// "themes/theme" gives the first theme element under themes. A null or non-element node, or a
// missing step, gives nullptr; an empty path gives the node's own element.
const tinyxml2::XMLElement* Child(const tinyxml2::XMLNode* node, const char* path) {
    const tinyxml2::XMLElement* element = node ? node->ToElement() : nullptr;
    std::string rest = path;
    while (element && !rest.empty()) {
        const size_t slash = rest.find('/');
        element = element->FirstChildElement(rest.substr(0, slash).c_str());
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    }
    return element;
}

}  // namespace

// dialog_ is null when Create failed before making it or reset it after a failed dialog Create.
// The window is destroyed and the dialog freed before the fonts are uninitialised and their
// unpacked folder deleted.
CThemeWindow::~CThemeWindow() {
    if (dialog_)
        dialog_->Destroy();
    dialog_.reset();
    UninitFonts(fonts_);
    DeleteFontsFolder(fonts_);
}

// Walks the folder recursively and puts each regular file into archive_ under its relative,
// backslash-separated name. An iteration error stops the loop through ec and is reported after it,
// together with the empty-archive case.
bool CThemeWindow::LoadArchive(const std::filesystem::path& folder, std::string* error) {
    std::error_code ec;
    uintmax_t total = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        // A folder named by mistake (the home folder, "/") is not read into memory whole.
        std::error_code sizeError;
        // The size is added before the file is read, so the file that would push the total past
        // kMaxArchiveBytes is never read.
        total += it->file_size(sizeError);
        if (sizeError) {
            *error = "cannot read " + it->path().string() + ": " + sizeError.message();
            return false;
        }
        if (total > kMaxArchiveBytes) {
            *error = folder.string() + " holds more than " +
                     std::to_string(kMaxArchiveBytes >> 20) +
                     " MB of files: not a resource archive";
            return false;
        }
        std::ifstream in(it->path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        // istreambuf_iterator stops at end of file and sets eofbit, so only a failure without eof
        // counts as a read error, for example a file that could not be opened.
        if (!in.good() && !in.eof()) {
            *error = "cannot read " + it->path().string();
            return false;
        }
        archive_.Put(ArchiveName(std::filesystem::relative(it->path(), folder)), std::move(bytes));
    }
    // A folder holding no regular files fails here too, not only a folder that could not be
    // walked.
    if (ec || archive_.Files().empty()) {
        *error = "no resource files below " + folder.string() +
                 (ec ? ": " + ec.message() : std::string());
        return false;
    }
    return true;
}

// BuildLanguageList fills both languages_ and strings_ from the launcher element and the archive;
// this wrapper only adds the message.
bool CThemeWindow::LoadLanguages(const tinyxml2::XMLElement& launcher, std::string* error) {
    if (!BuildLanguageList(&launcher, archive_, languages_, strings_)) {
        *error = "the launcher configuration's languages or their string tables cannot be read";
        return false;
    }
    return true;
}

// Order matters: every later read comes from archive_, the theme folder comes from the launcher
// configuration, and the dialog needs the context, fonts and strings before it is built.
bool CThemeWindow::Create(const std::filesystem::path& archiveFolder, ISkinFormNotify* notify,
                          std::string* error, const std::string& themeName) {
    if (!LoadArchive(archiveFolder, error))
        return false;
    std::string text;
    tinyxml2::XMLDocument launcher;
    if (!archive_.GetFile("config.xml", text) ||
        launcher.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) {
        *error = "the archive has no readable config.xml";
        return false;
    }
    // Without a name this is the first theme element, which is the default.
    const tinyxml2::XMLElement* theme = Child(launcher.RootElement(), "themes/theme");
    if (!themeName.empty()) {
        // Theme elements without a name attribute are skipped; the comparison is exact.
        while (theme && !(theme->Attribute("name") && themeName == theme->Attribute("name")))
            theme = theme->NextSiblingElement("theme");
        if (!theme) {
            *error = "the launcher configuration has no theme named " + themeName;
            return false;
        }
    }
    const char* themePath = theme ? theme->Attribute("path") : nullptr;
    // LoadLanguages is called only when a theme path exists. If it fails, its own message is
    // already in error and is kept; otherwise the missing path is reported, which relies on error
    // being empty on entry.
    if (!themePath || !LoadLanguages(*launcher.RootElement(), error)) {
        if (error->empty())
            *error = "the launcher configuration names no theme";
        return false;
    }
    // Archive names use backslashes, so the theme's files are looked up as path + "\" + name.
    const std::string themeFolder = std::string(themePath) + "\\";
    if (!archive_.GetFile(themeFolder + "config.xml", text) ||
        theme_.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) {
        *error = "the theme " + themeFolder + "config.xml is missing or not XML";
        return false;
    }
    const tinyxml2::XMLElement* singlePage = Child(theme_.RootElement(), "common/singlePageMode");
    // tinyxml2's Attribute(name, value) returns non-null only when the attribute equals the given
    // value, so only an exact "1" turns on single-page mode.
    singlePage_ = singlePage && singlePage->Attribute("value", "1");
    // A theme whose fonts cannot be unpacked is still built, and the result of InitFonts is
    // ignored.
    if (UnpackFonts(fonts_, archive_, themeFolder))
        (void)InitFonts(fonts_);

    context_.archive = &archive_;
    context_.images.themeFolder = themeFolder;
    // The lambda captures this: strings_ is declared before dialog_, so it is destroyed after the
    // dialog that calls the lambda.
    context_.languageString = [this](int32_t id) { return strings_.GetString(id); };
    dialog_ = std::make_unique<CDialog>(context_, CreateSkinControl);
    dialog_->SetNotify(notify);
    const tinyxml2::XMLElement* fullName = Child(launcher.RootElement(), "common/fullName");
    const std::string product = fullName && fullName->GetText() ? fullName->GetText() : "";
    dialog_->SetTitle(plat::FromUtf8(product));
    dialog_->SetProductName(product);
    dialog_->SetVersionText(L"Version 1.0.0");
    dialog_->SetIconImage(OwnIconImage());
    plat::WindowOptions options;
    options.className = L"ThemeWindow";
    options.topLevel = false;
    // After a failure dialog_ is null, so the caller must stop on false: every other member
    // function dereferences it.
    if (!dialog_->Create(*theme_.RootElement(), options, error)) {
        dialog_.reset();
        return false;
    }
    // The step numbers of a first installation with every page.
    const int32_t numbered[] = {1, 2, 8, 9, 3, 4};
    // Page ids map to steps by position: pages 1, 2, 8, 9, 3 and 4 become steps 1 to 6, and the
    // total is 6.
    for (size_t i = 0; i < std::size(numbered); ++i)
        dialog_->SetStepNumber(numbered[i], int32_t(i + 1));
    dialog_->SetStepTotal(int32_t(std::size(numbered)));
    FillSamples();
    return true;
}

void CThemeWindow::FillSamples() {
    // Each control is looked up by name and cast to the expected type; a control the theme lacks,
    // or one of another type, is skipped.
    auto list = [this](const char* name) {
        return dynamic_cast<CSkinListBox*>(dialog_->FindControl(ControlIdFromName(name)));
    };
    if (CSkinListBox* terms = list("terms")) {
        for (const char* line : kTermsSample)
            terms->InsertRow(terms->RowCount(), plat::FromUtf8(line));
    }
    if (CSkinListBox* box = list("mblistbox"))
        box->InsertRow(0, L"A newer version of the game is available. Update now?");
    if (CSkinListBox* box = list("mblistbox_error")) {
        box->InsertRow(0, L"Cannot connect to 127.0.0.1:8080 while fetching the update list.");
        box->InsertRow(1, L"Check your connection and try again.");
    }
    if (CSkinListBox* errors = list("errors")) {
        errors->InsertRow(0, L"The game was removed from /home/player/Games/Demo Quest.");
        errors->InsertRow(1, L"Shortcuts removed: 3.");
    }
    for (const char* name : {"download_progress", "progress_progress", "single_install_progress"}) {
        if (auto* bar = dynamic_cast<CSkinProgress*>(dialog_->FindControl(ControlIdFromName(name))))
            bar->SetPosition(50);
    }
    if (auto* combo =
            dynamic_cast<CSkinComboBox*>(dialog_->FindControl(ControlIdFromName("language")))) {
        // Each configured language becomes one item showing its long name, icon and font.
        for (const LanguageEntry& language : languages_.entries) {
            const std::wstring name = plat::FromUtf8(language.longName);
            combo->AddItem(name, ComboItemLook{name, language.icon, language.font});
        }
        (void)plat::SendMessage(*combo->GetWindowHandle(), CB_SETCURSEL, 0, 0);
    }
    if (auto* limit =
            dynamic_cast<CSkinComboBox*>(dialog_->FindControl(ControlIdFromName("speed_limit")))) {
        for (const wchar_t* choice : {L"No limit", L"10 MB/s", L"5 MB/s", L"1 MB/s"})
            limit->AddItem(choice, ComboItemLook{choice, -1, 0});
        (void)plat::SendMessage(*limit->GetWindowHandle(), CB_SETCURSEL, 0, 0);
    }
    // Both folder fields, the multi-page one and the single-page one, get the same sample path
    // through WM_SETTEXT.
    for (const char* name : {"folder", "single_install_text_folder"}) {
        if (ISkinable* folder = dialog_->FindControl(ControlIdFromName(name)))
            (void)plat::SendMessage(*folder->GetWindowHandle(), plat::WM_SETTEXT, 0,
                                    reinterpret_cast<intptr_t>(L"/home/player/Games/Demo Quest"));
    }
}

// Ids come in the dialog's form order, which main uses for the order of the captures.
std::vector<int32_t> CThemeWindow::PageIds() {
    std::vector<int32_t> ids;
    for (size_t i = 0; i < dialog_->FormCount(); ++i)
        ids.push_back(dialog_->Form(i)->GetId());
    return ids;
}

bool CThemeWindow::Show(int32_t pageId, int32_t sizeIndex) {
    // The window is shown only after the page switch succeeded; a false result leaves the window
    // as it was.
    if (!dialog_->ShowForm(pageId, sizeIndex))
        return false;
    return plat::ShowWindow(dialog_->Window(), true);
}

// Finds the form with this id that has a background, then the first step element under forms whose
// num equals the id, and counts the variants read for the background's width and height. It
// returns 0 when there is no such form, no background, no forms element or no matching step.
size_t CThemeWindow::SizeVariantCount(int32_t pageId) {
    const tinyxml2::XMLElement* forms = Child(theme_.RootElement(), "forms");
    for (size_t i = 0; i < dialog_->FormCount(); ++i) {
        ISkinForm* form = dialog_->Form(i);
        const CBitmap* background = form->GetBackground();
        if (form->GetId() != pageId || !background || !forms)
            continue;
        for (const tinyxml2::XMLElement* step = forms->FirstChildElement("step"); step;
             step = step->NextSiblingElement("step")) {
            // The default of -1 means a step without num never matches a page id of 0 or more.
            if (step->IntAttribute("num", -1) == pageId)
                return ReadSizeVariants(*step, background->Width(), background->Height()).size();
        }
    }
    return 0;
}
