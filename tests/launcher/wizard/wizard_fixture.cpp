/*
 * Builds a wizard test bed: it copies a shipped theme folder and the text forms of the English and
 * German string tables into an in-memory archive, loads the language list from the launcher's
 * config.xml, creates the themed dialog, and attaches a CWizard whose work goes to a
 * RecordedActions recorder. The steps run in order because each one uses the one before it: the
 * dialog's string lookup reads `strings_`, the wizard drives the dialog, and the dialog reports to
 * the wizard. Any load failure is reported through ADD_FAILURE and leaves `wizard_` null, so
 * Ready() is false. The destructor undoes the wiring in reverse order.
 */
#include "tests/launcher/wizard/wizard_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/text/text.h"
#include "skin/skin_combo_box.h"
#include "skin/skin_factory.h"
#include "skin/skin_list_box.h"
#include "tests/support/test_env.h"
#include "window_system/message.h"

namespace testenv {

namespace {

// A file that cannot be opened yields an empty vector.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A string table in the launcher's binary form: count, reserved 0, then length + UTF-8 bytes.
std::vector<uint8_t> TableBytes(const std::vector<std::string>& entries) {
    // Values are written little-endian, so 5 becomes 05 00 00 00.
    std::vector<uint8_t> out;
    auto put32 = [&out](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(value >> (8 * i)));
    };
    put32(uint32_t(entries.size()));
    put32(0);
    for (const std::string& entry : entries) {
        // The length is the entry's byte count in UTF-8, not its character count.
        put32(uint32_t(entry.size()));
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return out;
}

// The entries of a table's text form ("<id>\t<text>" lines, "\n" for a line feed).
std::vector<std::string> TextTable(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> entries;
    std::string line;
    while (std::getline(in, line)) {
        // Lines that do not start with a digit, such as blank lines and headings, are skipped.
        if (line.empty() || line[0] < '0' || line[0] > '9')
            continue;
        const size_t tab = line.find('\t');
        // With no tab, the whole line is parsed as the id and the text is empty.
        const size_t id = std::stoul(line.substr(0, tab));
        std::string text = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        // The search resumes one past the replacement, so a two-character "\n" escape becomes one
        // line feed, and the character put in its place is not searched again.
        for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1))
            text.replace(at, 2, "\n");
        // Ids may skip numbers. Ids 0 and 3 give four entries, and entries 1 and 2 are empty.
        if (entries.size() <= id)
            entries.resize(id + 1);
        entries[id] = text;
    }
    return entries;
}

}  // namespace

bool RecordedActions::Called(const std::string& call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Matches a substring of any log line, not a whole line.
bool RecordedActions::Logged(const std::string& part) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

WizardOnTheme::WizardOnTheme(const WizardSetup& setup) {
    const auto resources = SourceDir() / "resources";
    const auto themeRoot = resources / "archive" / setup.theme;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(themeRoot)) {
        if (!entry.is_regular_file())
            continue;
        // Archive names are the theme name plus the relative path with backslashes, for example
        // "theme_plumo\images\a.png".
        std::string name =
            setup.theme + "/" + std::filesystem::relative(entry.path(), themeRoot).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        archive_.Put(name, ReadBytes(entry.path()));
    }
    std::vector<std::string> german =
        TextTable(resources / "lang" / "stringtable_launcher_de_german.txt");
    // at() throws std::out_of_range, so an override must name an id the German table already has.
    for (const auto& [id, text] : setup.germanOverrides)
        german.at(size_t(id)) = text;
    archive_.Put("stringtable_launcher_en_english.lso",
                 TableBytes(TextTable(resources / "lang" / "stringtable_launcher_en_english.txt")));
    archive_.Put("stringtable_launcher_de_german.lso", TableBytes(german));

    tinyxml2::XMLDocument launcher;
    const std::vector<uint8_t> config = ReadBytes(resources / "archive" / "config.xml");
    // A parse error and a false result from BuildLanguageList both end construction here, with
    // `wizard_` still null.
    if (launcher.Parse(reinterpret_cast<const char*>(config.data()), config.size()) !=
            tinyxml2::XML_SUCCESS ||
        !BuildLanguageList(launcher.RootElement(), archive_, languages_, strings_)) {
        ADD_FAILURE() << "the shipped languages do not load";
        return;
    }
    languages_.currentCode = languages_.defaultCode;
    strings_.SetCurrent(0);

    const std::vector<uint8_t> text = ReadBytes(themeRoot / "config.xml");
    if (theme_.Parse(reinterpret_cast<const char*>(text.data()), text.size()) !=
        tinyxml2::XML_SUCCESS) {
        ADD_FAILURE() << setup.theme << "/config.xml is not XML";
        return;
    }
    context_.archive = &archive_;
    context_.images.themeFolder = setup.theme + "\\";
    // The lambda captures `this`, so `strings_` has to stay alive as long as `context_` is used.
    context_.languageString = [this](int32_t id) { return strings_.GetString(id); };
    dialog_ = std::make_unique<CDialog>(context_, CreateSkinControl);
    plat::WindowOptions options;
    options.className = L"WizardTest";
    options.topLevel = false;
    std::string error;
    if (!dialog_->Create(*theme_.RootElement(), options, &error)) {
        ADD_FAILURE() << setup.theme << ": " << error;
        return;
    }
    // Single-page mode is on only when common/singlePageMode has value="1". A missing element
    // leaves it off.
    const tinyxml2::XMLElement* single = theme_.RootElement()->FirstChildElement("common");
    single = single ? single->FirstChildElement("singlePageMode") : nullptr;
    WizardSettings settings;
    settings.runMode = setup.runMode;
    settings.singlePage = single && single->IntAttribute("value") == 1;
    settings.skipIconsPage = setup.skipIconsPage;
    settings.backNextArrowsInText = setup.backNextArrowsInText;
    settings.defaultFolderName = L"Demo Quest";
    wizard_ =
        std::make_unique<CWizard>(*dialog_, context_, languages_, strings_, settings, actions_);
    dialog_->SetNotify(wizard_.get());
    std::string failure;
    // Resetting `wizard_` makes Ready() false, so tests can detect the missing control.
    if (!wizard_->CheckSkinControls(failure)) {
        ADD_FAILURE() << setup.theme << " misses a control: " << failure;
        wizard_.reset();
        return;
    }
    wizard_->SetInstallFolder(L"/opt/Demo Quest");
    wizard_->StartUp(true, false, true);
}

WizardOnTheme::~WizardOnTheme() {
    if (dialog_) {
        // Notifications are detached, and the wizard is deleted before the dialog is destroyed, so
        // nothing raised during Destroy reaches a deleted wizard.
        dialog_->SetNotify(nullptr);
        wizard_.reset();
        dialog_->Destroy();
    }
}

void WizardOnTheme::ChooseLanguage(int32_t index) {
    ISkinable* combo = dialog_->FindControl(wiz::kLanguage);
    ASSERT_NE(combo, nullptr);
    // Only the selection is set here. The fixture then calls the wizard's handler itself, packing
    // the control id into the low 16 bits and CBN_SELCHANGE into the high 16 bits.
    plat::SendMessage(*combo->GetWindowHandle(), CB_SETCURSEL, uintptr_t(index), 0);
    wizard_->OnCBNSelChange(uintptr_t(wiz::kLanguage) | (uintptr_t(CBN_SELCHANGE) << 16));
}

std::vector<std::wstring> WizardOnTheme::Rows(int32_t id) {
    // Returns no rows when the control is missing or is not a list box.
    auto* list = dynamic_cast<CSkinListBox*>(dialog_->FindControl(id));
    return list ? list->Rows() : std::vector<std::wstring>();
}

std::wstring WizardOnTheme::StepLabel() {
    ISkinable* step = dialog_->StepLabel();
    std::wstring text;
    // The text is copied into `text` through the pointer passed as the last argument. It stays
    // empty when the theme has no step label.
    if (step)
        plat::SendMessage(*step->GetWindowHandle(), plat::WM_GETTEXT, 0,
                          reinterpret_cast<intptr_t>(&text));
    return text;
}

std::wstring WizardOnTheme::TableString(int32_t language, int32_t id) const {
    // A language index without a table gives an empty string.
    const CLauncherLang* table = strings_.GetLanguage(language);
    return table ? table->GetString(id) : std::wstring();
}

}  // namespace testenv
