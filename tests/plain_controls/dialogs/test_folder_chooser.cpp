// The folder chooser on the offscreen backend over a temporary tree: where it starts, the list
// and the path field driven by keys, mouse and typing, new folders, its answers, and the
// blocking call.
#include "plain_controls/dialogs/folder_chooser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"
#include "window_system/message.h"
#include "window_system/offscreen/offscreen_backend.h"
#include "window_system/window_focus.h"
#include "window_system/window_tree.h"

namespace {

// The call happens during static initialization, before any test runs; the pointer is kept only so
// it has somewhere to happen.
[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

namespace fs = std::filesystem;
using plat::CFolderChooser;

// Without this font file, SetUp skips every test in the fixture.
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// root/ games/{Alpha, beta, Gamma}, home/docs; the chooser starts at games/NewGame, which does
// not exist yet.
class FolderChooser : public testing::Test {
public:  // the case tables act through a reference to the fixture
    // The work area spans 100..1300 by 50..850; the centring test measures the window's margins
    // against it.
    void SetUp() override {
        if (!fs::exists(kDejaVu))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        for (const char* folder : {"games/Alpha", "games/beta", "games/Gamma", "home/docs"})
            fs::create_directories(dir_ / folder);
        backend_ = std::make_unique<plat::COffscreenBackend>();
        backend_->SetWorkArea({100, 50, 1300, 850});
    }
    // The chooser goes before the backend its windows were made on.
    void TearDown() override {
        chooser_.reset();
        backend_.reset();
    }
    // The start folder games/NewGame does not exist, so every test begins in games, the nearest
    // existing folder, with home set for "~".
    plat::FolderChooserRequest Request() const {
        plat::FolderChooserRequest request;
        request.title = L"Select installation folder";
        request.prompt = L"NewGame";
        request.start = Path("games/NewGame");
        request.home = Path("home");
        return request;
    }
    // Each call replaces chooser_, destroying any earlier one, and caches its window in top_ for
    // the key and mouse helpers.
    void Open(const plat::FolderChooserRequest& request) {
        chooser_ = CFolderChooser::Open(request);
        ASSERT_TRUE(chooser_);
        top_ = chooser_->Window();
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::wstring WidePath(const std::string& name) const { return (dir_ / name).wstring(); }

    void Key(uint32_t key, intptr_t modifiers = 0) { backend_->Key(top_, key, modifiers); }
    // Presses and releases at the rectangle's centre, making one complete click in the top window.
    void ClickAt(const RegionRect& rect) {
        const int32_t x = (rect.left + rect.right) / 2, y = (rect.top + rect.bottom) / 2;
        backend_->MouseDown(top_, x, y);
        backend_->MouseUp(top_, x, y);
    }
    void ClickButton(int32_t id) { ClickAt(*plat::GetWindowRect(chooser_->ButtonWindow(id))); }
    void ClickRow(int32_t index) {
        // Row rectangles are relative to the list, so the list's left and top from the layout
        // shift them into the window.
        RegionRect row = chooser_->List().RowRect(index);
        const RegionRect list = chooser_->Layout().list;
        ClickAt({list.left + row.left, list.top + row.top, list.left + row.right,
                 list.top + row.bottom});
    }
    // Replaces the field's text as a user does: click into it, select all, type.
    void TypePath(const std::string& utf8) {
        ClickAt(chooser_->Layout().path);
        // Control+A selects the whole field so the typed text replaces it; Text reports whether
        // the text was taken.
        Key('A', plat::kKeyControl);
        ASSERT_TRUE(backend_->Text(top_, utf8));
    }

    testenv::TempDir dir_;
    std::unique_ptr<plat::COffscreenBackend> backend_;
    std::unique_ptr<CFolderChooser> chooser_;
    plat::WindowHandle top_ = plat::kNoWindow;
};

// Both margins to the work area match on each axis, so the window is centred. The start falls back
// to games with its three folders and the list focused. An empty start opens at home.
TEST_F(FolderChooser, OpensCentredAtTheNearestExistingFolder) {
    Open(Request());
    EXPECT_EQ(chooser_->Model().Current(), Path("games"));
    EXPECT_EQ(chooser_->PathText(), WidePath("games"));
    EXPECT_EQ(chooser_->List().RowCount(), 3);
    EXPECT_EQ(plat::GetFocus(), chooser_->ListWindow());
    EXPECT_TRUE(backend_->IsShown(top_));
    EXPECT_FALSE(backend_->IsPopup(top_));
    const RegionRect bounds = *plat::GetWindowRect(top_);
    EXPECT_EQ(bounds.left - 100, 1300 - bounds.right);
    EXPECT_EQ(bounds.top - 50, 850 - bounds.bottom);

    plat::FolderChooserRequest fromHome = Request();
    fromHome.start.clear();
    Open(fromHome);
    EXPECT_EQ(chooser_->Model().Current(), Path("home"));
}

TEST_F(FolderChooser, KeysHighlightAndOpenAFolderAndUpComesBack) {
    Open(Request());
    // Alpha, beta and Gamma sort naturally; the first Down highlights row 0 and the second
    // highlights beta.
    Key(plat::VK_DOWN);
    Key(plat::VK_DOWN);
    EXPECT_EQ(chooser_->PathText(), WidePath("games/beta")) << "the field shows the highlight";
    // Enter opens the highlight rather than choosing it; beta is empty, so the list has no rows.
    Key(plat::VK_RETURN);
    EXPECT_EQ(chooser_->Model().Current(), Path("games/beta"));
    EXPECT_EQ(chooser_->PathText(), WidePath("games/beta"));
    EXPECT_EQ(chooser_->List().RowCount(), 0);
    EXPECT_FALSE(chooser_->Ended());

    // Coming back up leaves nothing highlighted.
    ClickButton(CFolderChooser::kIdUp);
    EXPECT_EQ(chooser_->Model().Current(), Path("games"));
    EXPECT_EQ(chooser_->List().Highlighted(), -1);
}

TEST_F(FolderChooser, DoubleClickOnARowOpensIt) {
    Open(Request());
    // The first click only highlights Gamma; the second, 100 clock units later, counts as a double
    // click and opens it.
    ClickRow(2);
    EXPECT_EQ(chooser_->PathText(), WidePath("games/Gamma"));
    ASSERT_TRUE(backend_->AdvanceClock(100));
    ClickRow(2);
    EXPECT_EQ(chooser_->Model().Current(), Path("games/Gamma"));
}

TEST_F(FolderChooser, EnterInThePathGoesThereThenChoosesIt) {
    Open(Request());
    // Typed text is resolved from the current folder, games. The dots fold, and Enter moves to
    // home/docs without ending.
    TypePath("../home/./docs");
    Key(plat::VK_RETURN);
    EXPECT_EQ(chooser_->Model().Current(), Path("home/docs"));
    EXPECT_EQ(chooser_->PathText(), WidePath("home/docs"));
    EXPECT_FALSE(chooser_->Ended());

    // A folder that does not exist reports "No such folder", stays put and keeps the typed text.
    TypePath("~/nothing");
    Key(plat::VK_RETURN);
    EXPECT_NE(chooser_->StatusText().find(L"No such folder"), std::wstring::npos);
    EXPECT_EQ(chooser_->Model().Current(), Path("home/docs"));
    EXPECT_EQ(chooser_->PathText(), L"~/nothing") << "the typed text stays";
    EXPECT_FALSE(chooser_->Ended());

    // Once the field again shows the current folder, a second Enter chooses that folder and hides
    // the window.
    TypePath("~");
    Key(plat::VK_RETURN);
    EXPECT_EQ(chooser_->Model().Current(), Path("home"));
    Key(plat::VK_RETURN);  // the folder shown: chosen
    EXPECT_TRUE(chooser_->Ended());
    EXPECT_EQ(chooser_->Result(), Path("home"));
    EXPECT_FALSE(backend_->IsShown(top_));
}

// OK and Enter choose the highlighted subfolder, or else the current folder; OK chooses a typed
// folder without visiting it first. Cancel, Escape and closing choose nothing. Each case opens a
// new chooser, replacing the last.
TEST_F(FolderChooser, AnswersOfTheButtonsAndKeys) {
    struct Case {
        const char* name;
        std::function<void(FolderChooser& t)> act;
        std::optional<std::string> result;  // relative to the tree; nullopt: nothing chosen
    } const cases[] = {
        {"OK with a highlighted subfolder",
         [](FolderChooser& t) {
             // Row 1 is beta.
             t.ClickRow(1);
             t.ClickButton(CFolderChooser::kIdOk);
         },
         "games/beta"},
        {"OK without a highlight", [](FolderChooser& t) { t.ClickButton(CFolderChooser::kIdOk); },
         "games"},
        {"Enter in the list without a highlight", [](FolderChooser& t) { t.Key(plat::VK_RETURN); },
         "games"},
        {"OK on a typed folder",
         [](FolderChooser& t) {
             t.TypePath("Alpha");
             t.ClickButton(CFolderChooser::kIdOk);
         },
         "games/Alpha"},
        {"Cancel", [](FolderChooser& t) { t.ClickButton(CFolderChooser::kIdCancel); },
         std::nullopt},
        {"Escape", [](FolderChooser& t) { t.Key(plat::VK_ESCAPE); }, std::nullopt},
        {"closing the window",
         [](FolderChooser& t) { plat::SendMessage(t.top_, plat::WM_CLOSE, 0, 0); }, std::nullopt},
    };
    for (const Case& c : cases) {
        Open(Request());
        c.act(*this);
        EXPECT_TRUE(chooser_->Ended()) << c.name;
        if (c.result)
            EXPECT_EQ(chooser_->Result(), Path(*c.result)) << c.name;
        else
            EXPECT_FALSE(chooser_->Result()) << c.name;
    }
}

// Down is pressed index + 1 times because the first press highlights row 0. The result must hold
// the raw byte, not a converted spelling.
TEST_F(FolderChooser, ANameThatIsNotUtf8IsChosenByteForByte) {
    const std::string name = "caf\xE9";  // Latin-1, as an old archive may have made it
    fs::create_directory(dir_ / "games" / name);
    Open(Request());
    const int index = chooser_->Model().IndexOf(name);
    ASSERT_GE(index, 0);
    for (int i = 0; i <= index; ++i)
        Key(plat::VK_DOWN);
    ClickButton(CFolderChooser::kIdOk);
    EXPECT_TRUE(chooser_->Ended());
    EXPECT_EQ(chooser_->Result(), Path("games/" + name));
}

// Control characters show as their Unicode control pictures in the list and the field, but the
// chosen path keeps the original bytes. Each folder is removed after its case, so earlier names do
// not shift the indices.
TEST_F(FolderChooser, ControlCharactersInNamesShowAsMarksAndTheNameIsChosenByteForByte) {
    struct NameCase {
        std::string name;
        std::wstring shown;
    };
    const std::vector<NameCase> cases = {
        {"Alpha\n", L"Alpha\u240A"},
        {"tab\there", L"tab\u2409here"},
        {"esc\x1b[2K", L"esc\u241B[2K"},
        {"del\x7f", L"del\u2421"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.shown);
        fs::create_directory(dir_ / "games" / c.name);
        Open(Request());
        const int index = chooser_->Model().IndexOf(c.name);
        ASSERT_GE(index, 0);
        const std::vector<std::wstring>& rows = chooser_->List().Rows();
        ASSERT_LT(size_t(index), rows.size());
        EXPECT_EQ(rows[size_t(index)], c.shown);
        for (int i = 0; i <= index; ++i)
            Key(plat::VK_DOWN);
        EXPECT_EQ(chooser_->PathText(), WidePath("games") + L"/" + c.shown);
        ClickButton(CFolderChooser::kIdOk);
        EXPECT_TRUE(chooser_->Ended());
        EXPECT_EQ(chooser_->Result(), Path("games/" + c.name));
        fs::remove(dir_ / "games" / c.name);
    }
}

// Neither a missing name nor a file can be chosen: OK leaves the chooser open with a status.
TEST_F(FolderChooser, OkOnATypedPathThatIsNoFolderKeepsItOpen) {
    testenv::WriteFileText(dir_ / "games/notes.txt", "x");
    for (const char* typed : {"missing", "notes.txt"}) {
        Open(Request());
        TypePath(typed);
        ClickButton(CFolderChooser::kIdOk);
        EXPECT_FALSE(chooser_->Ended()) << typed;
        EXPECT_FALSE(chooser_->StatusText().empty()) << typed;
    }
}

// planted is a link to a folder that does not exist. Naming starts with the field focused on "New
// folder"; each step replaces the text and presses Enter. A bad name and the planted link keep
// naming open, "Saves" ends it, and every step leaves a status.
TEST_F(FolderChooser, NewFolderIsNamedInTheFieldAndHighlighted) {
    fs::create_symlink(dir_ / "outside", dir_ / "games/planted");
    Open(Request());
    ClickButton(CFolderChooser::kIdNewFolder);
    ASSERT_TRUE(chooser_->NamingNewFolder());
    EXPECT_EQ(plat::GetFocus(), chooser_->PathWindow());
    EXPECT_EQ(chooser_->PathText(), L"New folder");

    struct Step {
        const char* typed;
        bool created;
    } const steps[] = {{"a/b", false}, {"..", false}, {"planted", false}, {"Saves", true}};
    for (const Step& step : steps) {
        Key('A', plat::kKeyControl);
        ASSERT_TRUE(backend_->Text(top_, step.typed));
        Key(plat::VK_RETURN);
        EXPECT_EQ(chooser_->NamingNewFolder(), !step.created) << step.typed;
        EXPECT_FALSE(chooser_->StatusText().empty()) << step.typed;
        EXPECT_FALSE(chooser_->Ended()) << step.typed;
    }
    // Saves is a real folder, shown in the field and added as the fourth row.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir_ / "games/Saves")));
    EXPECT_FALSE(fs::exists(dir_ / "outside")) << "nothing was made through the planted link";
    EXPECT_EQ(chooser_->PathText(), WidePath("games/Saves"));
    EXPECT_EQ(chooser_->List().RowCount(), 4);

    // Escape gives up a name without closing; the field shows the folder again.
    ClickButton(CFolderChooser::kIdNewFolder);
    Key(plat::VK_ESCAPE);
    EXPECT_FALSE(chooser_->NamingNewFolder());
    EXPECT_FALSE(chooser_->Ended());
    EXPECT_EQ(chooser_->PathText(), WidePath("games/Saves"));
    EXPECT_FALSE(fs::exists(dir_ / "games/New folder"));
}

// The model test covers users who read without rights, so such users skip here. Otherwise the list
// is empty and the status says why.
TEST_F(FolderChooser, UnreadableFolderSaysWhy) {
    fs::create_directories(dir_ / "games/locked/inner");
    fs::permissions(dir_ / "games/locked", fs::perms::none);
    if (fs::exists(dir_ / "games/locked/inner"))
        GTEST_SKIP() << "this user reads folders without rights (the model test covers it)";
    plat::FolderChooserRequest request = Request();
    request.start = Path("games/locked");
    Open(request);
    EXPECT_EQ(chooser_->Model().Current(), Path("games/locked"));
    EXPECT_EQ(chooser_->List().RowCount(), 0);
    EXPECT_NE(chooser_->StatusText().find(L"Cannot read"), std::wstring::npos);
}

TEST_F(FolderChooser, CappedFolderSaysSo) {
    // With 3 folders plus 8 more and a cap of 5, only 5 rows show and the status names the cap.
    for (int i = 0; i < 8; ++i)
        fs::create_directory(dir_ / ("games/more" + std::to_string(i)));
    plat::FolderChooserRequest request = Request();
    request.maxEntries = 5;
    Open(request);
    EXPECT_EQ(chooser_->List().RowCount(), 5);
    EXPECT_NE(chooser_->StatusText().find(L"Only the first 5"), std::wstring::npos);
}

TEST_F(FolderChooser, BlockingCallReturnsWhatTheUserChose) {
    // Each round plays one key into the chooser, which holds the focus.
    const uint32_t keys[] = {plat::VK_DOWN, plat::VK_RETURN, plat::VK_RETURN};
    size_t next = 0;
    // RunFolderChooser makes its own window, so each round finds it as the top ancestor of the
    // focus, plays the next key if any are left, then dispatches.
    const plat::DisplayRound round = [&](uint32_t, int*) {
        const plat::WindowHandle top = plat::GetAncestor(plat::GetFocus());
        if (top != plat::kNoWindow && next < std::size(keys))
            backend_->Key(top, keys[next++]);
        return backend_->DispatchWaiting();
    };
    // Down highlights Alpha, Enter opens it, Enter without a highlight chooses it.
    EXPECT_EQ(plat::RunFolderChooser(Request(), round), Path("games/Alpha"));

    // Escape is pressed every round; the call must answer nothing.
    const plat::DisplayRound cancel = [&](uint32_t, int*) {
        backend_->Key(plat::GetAncestor(plat::GetFocus()), plat::VK_ESCAPE);
        return backend_->DispatchWaiting();
    };
    EXPECT_EQ(plat::RunFolderChooser(Request(), cancel), std::nullopt);
}

}  // namespace
