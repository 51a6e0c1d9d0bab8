// The themes the launcher ships, loaded from the repository the way the launcher builds its
// window: every control the wizard drives is on the page it drives it on, in either page layout;
// the default buttons are marked; in every state the wizard puts a page in (each message-box
// button matrix, the single page's folded and unfolded settings, an update) no two controls that
// take the mouse overlap; and a message laid out at a list's line length fits the list's width.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "gfx/text.h"
#include "platform/text/text.h"
#include "skin/archive_helper.h"
#include "skin/control_ids.h"
#include "skin/rich_text_layout.h"
#include "skin/skin_dialog.h"
#include "skin/skin_factory.h"
#include "skin/skin_list_box.h"
#include "skin/skin_scroll_bar.h"
#include "tests/support/test_env.h"
#include "window_system/message.h"
#include "window_system/offscreen/offscreen_backend.h"

namespace {

using Names = std::vector<const char*>;

// Every named control of the message box; the wizard drives them all, though each state shows only
// some of them.
const Names kMessageBox = {"mblistbox",
                           "mblistbox_error",
                           "mblistbox_sprite_error",
                           "mbox_yes",
                           "mbox_no",
                           "mbox_ok",
                           "mbox_retry",
                           "mbox_cancel",
                           "mbox_edit",
                           "mbox_link",
                           "mbox_text_edit_caption"};
// The uninstall confirmation page.
const Names kUninstallQuestion = {"text_wantuninstall", "text_wantuninstall_path", "uninstall",
                                  "cancelUninstall"};
// The list of uninstall results and its close button.
const Names kResultList = {"errors", "close_uninstall"};
// Settings on the single page that stay hidden until the page is unfolded to its tallest size.
const Names kSinglePageSettings = {
    "single_install_checkbox_icon_desktop",  "single_install_checkbox_icon_startmenu",
    "single_install_checkbox_icon_programs", "single_install_text_create_shortcuts",
    "single_install_text_client_parametrs",  "single_install_checkbox_guest",
    "single_install_button_guest",           "single_install_sprite_hide"};
// What an update hides of the single page, and what it shows.
const Names kSinglePageInstallControls = {
    "single_install_button_browse",  "single_install_button_terms",
    "single_install_checkbox_terms", "single_install_checkbox_details",
    "single_install_button_cancel",  "single_install_button_install",
    "single_install_text_folder"};

// A state of a page: controls shown and hidden beyond the theme's own flags.
struct Scene {
    // Points into the static deque that MessageScenes fills, or at a string literal.
    const char* name;
    // Page id, as used in ShippedTheme::required.
    int32_t page;
    Names show;
    Names hide;
};

// The message box in each button matrix, with the extras a box of that matrix may have.
std::vector<Scene> MessageScenes(int32_t page) {
    // Every matrix button; those not in a matrix are hidden in that matrix's scenes.
    const Names all = {"mbox_ok", "mbox_yes", "mbox_no", "mbox_retry", "mbox_cancel"};
    const struct {
        const char* name;
        Names buttons;
    } kMatrices[] = {{"OK", {"mbox_ok"}},
                     {"Yes/No", {"mbox_yes", "mbox_no"}},
                     {"Retry/Cancel", {"mbox_retry", "mbox_cancel"}}};
    // Which list variant and extras a box shows, and which it hides; the name suffix is appended
    // to the matrix name.
    const struct {
        const char* name;
        Names show;
        Names hide;
    } kLooks[] = {
        {"", {"mblistbox"}, {"mblistbox_error", "mblistbox_sprite_error"}},
        {" error", {"mblistbox_error", "mblistbox_sprite_error"}, {"mblistbox"}},
        {" input", {"mblistbox", "mbox_text_edit_caption", "mbox_edit"}, {"mblistbox_error"}},
        {" link", {"mblistbox", "mbox_link"}, {"mblistbox_error"}},
    };
    // The scenes keep pointers to their names: a deque never moves what it holds.
    static std::deque<std::string> names;
    std::vector<Scene> scenes;
    for (const auto& matrix : kMatrices) {
        for (const auto& look : kLooks) {
            // Shows the matrix's buttons plus the look's controls and hides the look's hidden
            // ones; e.g. "Yes/No error" shows mbox_yes, mbox_no, mblistbox_error and
            // mblistbox_sprite_error, and hides mblistbox, mbox_ok, mbox_retry and mbox_cancel.
            Scene scene{nullptr, page, matrix.buttons, look.hide};
            scene.show.insert(scene.show.end(), look.show.begin(), look.show.end());
            for (const char* button : all) {
                if (std::find(matrix.buttons.begin(), matrix.buttons.end(),
                              std::string_view(button)) == matrix.buttons.end())
                    scene.hide.push_back(button);
            }
            // The deque is static, so the names outlive this call and stay valid wherever the
            // returned scenes are used; each call adds 12 more.
            names.push_back(std::string(matrix.name) + look.name);
            scene.name = names.back().c_str();
            scenes.push_back(std::move(scene));
        }
    }
    // Three matrices times four looks: 12 scenes for the given page.
    return scenes;
}

// The expectations for one shipped theme folder, checked against the loaded dialog and its
// config.xml.
struct ShippedTheme {
    const char* folder;
    // Must agree with the value attribute of common/singlePageMode in config.xml.
    bool singlePage;
    // Page id and the controls the wizard drives there.
    std::vector<std::pair<int32_t, Names>> required;
    // Page id and its default button(s): one per button matrix on the message box.
    std::vector<std::pair<int32_t, Names>> defaults;
    // States beyond each page as the theme shows it.
    std::vector<Scene> scenes;
    // The page of the message box.
    int32_t messagePage;
};

// Two themes: the multi-page theme_plumo with its message box on page 5, and the single-page
// theme_sola whose page 4 holds the whole installer and whose message box is page 1.
std::vector<ShippedTheme> ShippedThemes() {
    std::vector<ShippedTheme> themes;
    themes.push_back({
        "theme_plumo",
        false,
        {
            {1, {"terms", "agree", "disagree", "language"}},
            {2,
             {"folder", "change_folder", "checkbox_guest", "portable_help", "back", "next",
              "cancel_destfolder"}},
            {3,
             {"download_info", "download_progress", "cancel_download", "download_speed_info",
              "speed_limit"}},
            {4, {"launch", "text_clicklaunch", "text_downloadcompleted"}},
            {5, kMessageBox},
            {6, kUninstallQuestion},
            {7, kResultList},
            {8,
             {"checkbox_icon_desktop", "checkbox_icon_programs", "checkbox_icon_startmenu",
              "back_icons", "next_icons", "cancel_icons"}},
            {9, {"progress_info", "progress_progress", "cancel_progress"}},
            {10,
             {"checkbox_extapp_1", "checkbox_extapp_2", "checkbox_extapp_3", "button_extapp_help_1",
              "button_extapp_help_2", "button_extapp_help_3", "back_extapp", "next_extapp",
              "cancel_extapp"}},
            {11, {"firstpage_info", "cancel_firstpage"}},
        },
        {{1, {"agree"}},
         {2, {"next"}},
         {4, {"launch"}},
         {5, {"mbox_ok", "mbox_yes", "mbox_retry"}},
         {6, {"uninstall"}},
         {7, {"close_uninstall"}},
         {8, {"next_icons"}},
         {10, {"next_extapp"}}},
        MessageScenes(5),
        5,
    });
    // Page 4 of the single-page theme: every installer control, those that only an update or the
    // unfolded settings show included.
    Names installer = {"language", "download_speed_info", "speed_limit"};
    for (std::string_view name :
         {"single_install_button_cancel_update", "single_install_button_cancel",
          "single_install_button_browse", "single_install_button_install",
          "single_install_checkbox_terms", "single_install_checkbox_details",
          "single_install_checkbox_guest", "single_install_checkbox_icon_desktop",
          "single_install_checkbox_icon_programs", "single_install_checkbox_icon_startmenu",
          "single_install_button_guest", "single_install_button_terms", "single_install_progress",
          "single_install_text_progress_info", "single_install_text_folder",
          "single_install_sprite_hide", "single_install_spriterange_wait",
          "single_install_text_create_shortcuts", "single_install_text_client_parametrs"})
        installer.push_back(name.data());
    // Besides the 12 message-box scenes, the single page is checked unfolded and in an update,
    // where the install controls give way to single_install_spriterange_wait and the update's
    // cancel button.
    std::vector<Scene> scenes = MessageScenes(1);
    scenes.push_back({"settings shown", 4, kSinglePageSettings, {}});
    Names updateShows = {"single_install_spriterange_wait", "single_install_button_cancel_update"};
    scenes.push_back({"update", 4, updateShows, kSinglePageInstallControls});
    themes.push_back({
        "theme_sola",
        true,
        {{1, kMessageBox}, {2, kUninstallQuestion}, {3, kResultList}, {4, installer}},
        {{1, {"mbox_ok", "mbox_yes", "mbox_retry"}},
         {2, {"uninstall"}},
         {3, {"close_uninstall"}},
         {4, {"single_install_button_install"}}},
        scenes,
        1,
    });
    return themes;
}

// The whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A shipped theme built into a dialog on the offscreen backend, from the repository's files.
class LoadedTheme {
public:
    // Builds an in-memory archive from the theme's folder in the source tree, naming each file as
    // folder\relative\path, then parses config.xml and creates the dialog on the offscreen
    // backend. Any failure is recorded with ADD_FAILURE and leaves Dialog() null, which every test
    // asserts against before going on.
    explicit LoadedTheme(const std::string& folder) {
        const auto root = testenv::SourceDir() / "resources" / "archive" / folder;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file())
                continue;
            std::string name =
                folder + "/" + std::filesystem::relative(entry.path(), root).generic_string();
            // Archive names use backslashes, matching the themeFolder prefix set below.
            std::replace(name.begin(), name.end(), '/', '\\');
            archive_.Put(name, ReadBytes(entry.path()));
        }
        context_.archive = &archive_;
        context_.images.themeFolder = folder + "\\";
        const std::vector<uint8_t> text = ReadBytes(root / "config.xml");
        if (document_.Parse(reinterpret_cast<const char*>(text.data()), text.size()) !=
            tinyxml2::XML_SUCCESS) {
            ADD_FAILURE() << folder << "/config.xml is not XML";
            return;
        }
        // The dialog is built from the parsed root element with CreateSkinControl passed as its
        // control factory.
        dialog_ = std::make_unique<CDialog>(context_, CreateSkinControl);
        plat::WindowOptions options;
        options.className = L"ShippedTheme";
        options.topLevel = false;
        std::string error;
        if (!dialog_->Create(*document_.RootElement(), options, &error)) {
            ADD_FAILURE() << folder << ": " << error;
            dialog_.reset();
        }
    }

    CDialog* Dialog() { return dialog_.get(); }
    const tinyxml2::XMLElement* Root() const { return document_.RootElement(); }

    // Looks a page up by its id, not its index; null when no form has that id.
    ISkinForm* Page(int32_t id) {
        for (size_t i = 0; i < dialog_->FormCount(); ++i) {
            if (dialog_->Form(i)->GetId() == id)
                return dialog_->Form(i);
        }
        return nullptr;
    }
    // The page's element in the theme.
    const tinyxml2::XMLElement* PageElement(int32_t id) const {
        // Walks the forms/step elements for the one whose num matches; a step without num reads as
        // -1, which no page id here uses.
        for (const tinyxml2::XMLElement* step =
                 Root()->FirstChildElement("forms")->FirstChildElement("step");
             step; step = step->NextSiblingElement("step")) {
            if (step->IntAttribute("num", -1) == id)
                return step;
        }
        return nullptr;
    }

private:
    // Declared first, so it is constructed before the other members and destroyed after dialog_.
    plat::COffscreenBackend backend_;
    CArchiveHelperRar archive_;
    SkinContext context_;
    tinyxml2::XMLDocument document_;
    // Declared last, so the dialog is destroyed before the archive, context and document it was
    // built from.
    std::unique_ptr<CDialog> dialog_;
};

// True only if the very control object is one of the page's controls, compared by pointer.
bool PageHolds(ISkinForm& page, const ISkinable* control) {
    for (uint32_t i = 0; i < page.GetControlCount(); ++i) {
        if (page.GetControl(i) == control)
            return true;
    }
    return false;
}

// For each theme: the single-page flag matches the config, every required page exists with a
// background picture, each driven control is found by id and sits on that page, and each page's
// default-marked controls are exactly the listed ones.
TEST(ShippedThemes, EveryControlTheWizardDrivesIsOnItsPage) {
    for (const ShippedTheme& theme : ShippedThemes()) {
        SCOPED_TRACE(theme.folder);
        LoadedTheme loaded(theme.folder);
        ASSERT_NE(loaded.Dialog(), nullptr);
        const tinyxml2::XMLElement* mode =
            loaded.Root()->FirstChildElement("common")->FirstChildElement("singlePageMode");
        EXPECT_EQ(mode && mode->IntAttribute("value") == 1, theme.singlePage);
        for (const auto& [pageId, names] : theme.required) {
            ISkinForm* page = loaded.Page(pageId);
            ASSERT_NE(page, nullptr) << "no page " << pageId;
            EXPECT_NE(page->GetBackground(), nullptr) << "page " << pageId << " has no picture";
            for (const char* name : names) {
                // Found in the whole dialog by id, so a control that ended up on another page
                // still fails PageHolds.
                const ISkinable* control = loaded.Dialog()->FindControl(ControlIdFromName(name));
                EXPECT_TRUE(control && PageHolds(*page, control))
                    << name << " is missing from page " << pageId << " (dropped at load?)";
            }
        }
        for (const auto& [pageId, names] : theme.defaults) {
            std::set<std::string> marked;
            const tinyxml2::XMLElement* step = loaded.PageElement(pageId);
            ASSERT_NE(step, nullptr);
            for (const tinyxml2::XMLElement* child = step->FirstChildElement(); child;
                 child = child->NextSiblingElement()) {
                // A child counts only with default set and a func name; the set compares names
                // without order or repeats.
                if (child->BoolAttribute("default") && child->Attribute("func"))
                    marked.insert(child->Attribute("func"));
            }
            EXPECT_EQ(marked, std::set<std::string>(names.begin(), names.end()))
                << "default buttons of page " << pageId;
        }
    }
}

// The single page unfolds its settings by its size variants: folded for install, update and
// uninstall, taller with the settings, and every setting lies inside the taller size only.
TEST(ShippedThemes, TheSinglePageUnfoldsItsSettingsByItsSize) {
    LoadedTheme loaded("theme_sola");
    ASSERT_NE(loaded.Dialog(), nullptr);
    int32_t folded = 0;
    // Sizes 0 to 2 must all have size 0's height and size 3 must be taller; the loop ends on size
    // 3, so the page stays unfolded for the checks below.
    for (int32_t size = 0; size < 4; ++size) {
        ASSERT_TRUE(loaded.Dialog()->ShowForm(4, size));
        const ThemePair shown = loaded.Page(4)->GetSize();
        if (size == 0)
            folded = shown.y;
        if (size < 3)
            EXPECT_EQ(shown.y, folded) << "size " << size;
        else
            EXPECT_GT(shown.y, folded);
    }
    const int32_t unfolded = loaded.Page(4)->GetSize().y;
    for (const char* name : kSinglePageSettings) {
        const ISkinable* control = loaded.Dialog()->FindControl(ControlIdFromName(name));
        ASSERT_NE(control, nullptr) << name;
        // Showing the taller size alone must not make the settings visible.
        EXPECT_FALSE(control->IsVisible()) << name << " shows before the settings are unfolded";
        // Each setting starts at or below the folded height and ends within the unfolded one.
        EXPECT_GE(control->GetRect().top, folded) << name << " shows in the folded page";
        EXPECT_LE(control->GetRect().bottom, unfolded) << name << " is cut off";
    }
}

// The parts of a control that take the mouse, in the dialog's coordinates: a button's opaque
// shape, a list box and its scroll bar, the whole rectangle of anything else (static controls
// take the mouse too, so one above a button would swallow its clicks).
std::vector<RegionRect> MouseArea(ISkinable& control) {
    const ThemeRect r = control.GetRect();
    std::vector<RegionRect> area;
    // A button's region parts are offset by the control's left and top; a button without a region
    // gives no area and so overlaps nothing.
    if (control.GetType() == SkinKind::kButton) {
        if (const CRegion* region = control.GetRegion()) {
            for (const RegionRect& part : region->Rects())
                area.push_back({r.left + part.left, r.top + part.top, r.left + part.right,
                                r.top + part.bottom});
        }
        return area;
    }
    area.push_back({r.left, r.top, r.right, r.bottom});
    // Only a list box adds a second rectangle, its scroll bar's, which is taken as it stands
    // without offsetting.
    if (auto* list = dynamic_cast<CSkinListBox*>(&control); list && list->ScrollBar()) {
        const ThemeRect bar = list->ScrollBar()->GetRect();
        area.push_back({bar.left, bar.top, bar.right, bar.bottom});
    }
    return area;
}

// The kinds a user clicks; a pair is checked only when at least one of the two is one of these.
bool TakesClicks(const ISkinable& control) {
    switch (control.GetType()) {
        case SkinKind::kButton:
        case SkinKind::kEdit:
        case SkinKind::kListBox:
        case SkinKind::kComboBox:
            return true;
        default:
            return false;
    }
}

// Half-open rectangles: two that only share an edge, such as right 10 and left 10, do not overlap.
bool Overlap(const std::vector<RegionRect>& a, const std::vector<RegionRect>& b) {
    for (const RegionRect& x : a) {
        for (const RegionRect& y : b) {
            if (x.left < y.right && y.left < x.right && x.top < y.bottom && y.top < x.bottom)
                return true;
        }
    }
    return false;
}

// A check box grows with its label up to its size: every label is made long enough to reach it,
// whatever the language.
void LengthenCheckBoxLabels(ISkinForm& page) {
    // 120 W characters, so each check box grows as far as its size allows before overlaps are
    // measured.
    const std::wstring longest(120, L'W');
    for (uint32_t i = 0; i < page.GetControlCount(); ++i) {
        ISkinable* control = page.GetControl(i);
        const std::string& name = control->GetName();
        // Check boxes are told apart from other buttons only by their name prefix.
        const bool checkBox =
            name.starts_with("checkbox") || name.starts_with("single_install_checkbox");
        if (control->GetType() == SkinKind::kButton && checkBox)
            (void)plat::SendMessage(*control->GetWindowHandle(), plat::WM_SETTEXT, 0,
                                    reinterpret_cast<intptr_t>(longest.c_str()));
    }
}

// Checks every pair of visible controls once (j > i), skips pairs where neither takes clicks, and
// names both controls and the scene in each failure.
void ExpectNoControlsOverlap(ISkinForm& page, const std::string& scene) {
    std::vector<ISkinable*> shown;
    for (uint32_t i = 0; i < page.GetControlCount(); ++i) {
        if (page.GetControl(i)->IsVisible())
            shown.push_back(page.GetControl(i));
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        for (size_t j = i + 1; j < shown.size(); ++j) {
            if (!TakesClicks(*shown[i]) && !TakesClicks(*shown[j]))
                continue;
            auto label = [](ISkinable* c) {
                return c->GetName().empty() ? std::string("(unnamed)") : c->GetName();
            };
            EXPECT_FALSE(Overlap(MouseArea(*shown[i]), MouseArea(*shown[j])))
                << scene << ": " << label(shown[i]) << " and " << label(shown[j]) << " overlap";
        }
    }
}

TEST(ShippedThemes, NoTwoControlsThatTakeTheMouseOverlapInAnyStateOfAPage) {
    for (const ShippedTheme& theme : ShippedThemes()) {
        SCOPED_TRACE(theme.folder);
        LoadedTheme loaded(theme.folder);
        ASSERT_NE(loaded.Dialog(), nullptr);
        CDialog& dialog = *loaded.Dialog();
        for (size_t i = 0; i < dialog.FormCount(); ++i) {
            // Labels are lengthened once per page and stay long for the scenes checked afterwards.
            LengthenCheckBoxLabels(*dialog.Form(i));
            ExpectNoControlsOverlap(
                *dialog.Form(i),
                "page " + std::to_string(dialog.Form(i)->GetId()) + " as the theme shows it");
        }
        for (const Scene& scene : theme.scenes) {
            ISkinForm* page = loaded.Page(scene.page);
            ASSERT_NE(page, nullptr) << scene.name;
            // Remembers each control's visibility before the scene changes it.
            std::vector<std::pair<ISkinable*, bool>> changed;
            auto set = [&](const char* name, bool visible) {
                ISkinable* control = dialog.FindControl(ControlIdFromName(name));
                // A failed ASSERT only leaves the lambda, so a missing control is skipped instead
                // of dereferenced and the scene still runs.
                ASSERT_TRUE(control && PageHolds(*page, control)) << name;
                changed.emplace_back(control, control->IsVisible());
                control->SetVisible(visible);
            };
            // Hides first, then shows, so a control named in both lists ends up shown.
            for (const char* name : scene.hide)
                set(name, false);
            for (const char* name : scene.show)
                set(name, true);
            ExpectNoControlsOverlap(*page, scene.name);
            // Restored in reverse, so a control changed twice gets back its visibility from before
            // the scene and the next scene starts from the theme's own state.
            for (auto it = changed.rbegin(); it != changed.rend(); ++it)
                it->first->SetVisible(it->second);
        }
    }
}

// The launcher's English texts, by id: every message box shows one of them (or a text built
// from one).
std::vector<std::string> EnglishTexts() {
    // Each line is an id, a tab, then the text; lines that are empty, start with #, or have no tab
    // are skipped, and a backslash followed by n becomes a line break.
    std::ifstream in(testenv::SourceDir() / "resources" / "lang" /
                     "stringtable_launcher_en_english.txt");
    std::vector<std::string> texts;
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos)
            continue;
        std::string text;
        for (size_t i = tab + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
                text += '\n';
                ++i;
            } else {
                text += line[i];
            }
        }
        texts.push_back(text);
    }
    return texts;
}

// Keeps rows only; the index is not checked here.
struct MeasuredRows : IRichTextRowSink {
    void InsertRow(int32_t, const std::wstring& text) override { rows.push_back(text); }
    std::vector<std::wstring> rows;
};

// The message lists wrap at their maxCharsInLine: a row of that many characters less one (the
// most a row holds) must fit the list in the list's font.
TEST(ShippedThemes, MessageRowsFitTheirListsWidth) {
    const std::vector<std::string> texts = EnglishTexts();
    // More than 100 texts shows the string table was found and read, so the loop below has
    // something to measure.
    ASSERT_GT(texts.size(), 100u);
    for (const ShippedTheme& theme : ShippedThemes()) {
        LoadedTheme loaded(theme.folder);
        ASSERT_NE(loaded.Dialog(), nullptr);
        const tinyxml2::XMLElement* profiles = loaded.Root()->FirstChildElement("profiles");
        const tinyxml2::XMLElement* step = loaded.PageElement(theme.messagePage);
        ASSERT_NE(step, nullptr);
        for (const char* name : {"mblistbox", "mblistbox_error"}) {
            SCOPED_TRACE(std::string(theme.folder) + " " + name);
            auto* list =
                dynamic_cast<CSkinListBox*>(loaded.Dialog()->FindControl(ControlIdFromName(name)));
            ASSERT_NE(list, nullptr);
            // A list without maxCharsInLine reads as 0 or less and fails here.
            ASSERT_GT(list->MaxCharsInLine(), 0) << "no maxCharsInLine";
            // The theme's listbox element for this func, from which the font is read, either
            // directly or through its profile.
            const tinyxml2::XMLElement* element = step->FirstChildElement("listbox");
            while (element &&
                   std::string_view(
                       (element->Attribute("func") ? element->Attribute("func") : "")) != name)
                element = element->NextSiblingElement("listbox");
            ASSERT_NE(element, nullptr);
            // profile names a child element of profiles; without one the attributes come from the
            // listbox element alone.
            const tinyxml2::XMLElement* profile =
                element->Attribute("profile")
                    ? profiles->FirstChildElement(element->Attribute("profile"))
                    : nullptr;
            auto attribute = [&](const char* key) {
                const char* value = element->Attribute(key);
                // The element's own attribute wins, then the profile's; null when neither has it.
                return value ? value : profile ? profile->Attribute(key) : nullptr;
            };
            ASSERT_TRUE(attribute("fontName") && attribute("fontSize"));
            gfx::FontPtr font =
                gfx::CFont::Create({attribute("fontName"), std::stoi(attribute("fontSize")), 400});
            ASSERT_TRUE(font);
            // The list's full width, which no measured row may exceed.
            const int32_t width = list->GetRect().right - list->GetRect().left;
            for (const std::string& text : texts) {
                MeasuredRows rows;
                // Every English text is laid out at the list's line length, and each row it yields
                // is measured in the list's font.
                LayoutRichText(rows, text, list->MaxCharsInLine());
                for (const std::wstring& row : rows.rows) {
                    EXPECT_LE(gfx::MeasureText(*font, row, true).width, width)
                        << "row \"" << plat::ToUtf8(row) << "\" is cut off";
                }
            }
        }
    }
}

}  // namespace
