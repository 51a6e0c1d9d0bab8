#pragma once
// The folder chooser of the window system: a normal top-level window of the thread's display,
// centred on the work area, drawn with gfx and the system's font (never with a theme). It shows
// the caller's prompt, the path of the folder shown in an edit field, its subfolders in a list,
// and the buttons Up, New folder, OK and Cancel.
// - The field shows the highlighted subfolder, or the folder shown when none is highlighted;
//   OK (or Enter in the list) chooses what the field names, which must be an existing folder.
// - Enter in the field goes to the folder typed there, or chooses it when it is already shown.
// - New folder asks for a name in the field; Enter or OK makes it, Escape gives up.
// - Cancel, Escape and closing the window choose nothing.
// The chosen folder may change once shown: whoever uses it checks it again. Owner thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gfx/font.h"
#include "plain_controls/dialogs/folder_browse_model.h"
#include "plain_controls/dialogs/folder_chooser_layout.h"
#include "plain_controls/edit_control.h"
#include "plain_controls/list_view.h"
#include "plain_controls/plain_button.h"
#include "window_system/modal_loop.h"
#include "window_system/window.h"

namespace plat {

struct FolderChooserRequest {
    std::wstring title;
    std::wstring prompt;  // one line above the path, such as the name a new folder would get
    // Shown when it is a folder, else its nearest existing parent; empty: the home folder.
    std::string start;
    std::string home;  // where "~" leads; empty: the user's home folder
    bool showHidden = false;
    size_t maxEntries = CFolderBrowseModel::kMaxEntries;
};

class CFolderChooser {
public:
    // Control identifiers (OK and Cancel are the dialog's own).
    static constexpr int32_t kIdOk = 1;
    static constexpr int32_t kIdCancel = 2;
    static constexpr int32_t kIdUp = 101;
    static constexpr int32_t kIdNewFolder = 102;
    static constexpr int32_t kIdPath = 103;
    static constexpr int32_t kIdList = 104;
    // The longest path the field takes, in UTF-16 units (the system's path limit).
    static constexpr uintptr_t kMaxPathUnits = 4096;

    // Shows the chooser on the thread's display with the list focused. Null without a display
    // or a font, or when the window cannot be made.
    static std::unique_ptr<CFolderChooser> Open(const FolderChooserRequest& request);
    // Destroys the window.
    ~CFolderChooser();
    CFolderChooser(const CFolderChooser&) = delete;
    CFolderChooser& operator=(const CFolderChooser&) = delete;

    WindowHandle Window() const { return window_; }
    WindowHandle PathWindow() const { return pathWindow_; }
    WindowHandle ListWindow() const { return listWindow_; }
    WindowHandle ButtonWindow(int32_t id) const;
    // True once the chooser ended (the flag a modal loop waits for); the window hides then.
    const bool& Ended() const { return ended_; }
    // The chosen folder after OK; nullopt while open and after Cancel.
    const std::optional<std::string>& Result() const { return result_; }

    const CFolderBrowseModel& Model() const { return model_; }
    const CListView& List() const { return list_; }
    std::wstring PathText() const;
    // The line under the list: what went wrong last, or what to know about the list.
    const std::wstring& StatusText() const { return status_; }
    // The field asks for a new folder's name.
    bool NamingNewFolder() const { return naming_; }
    const FolderChooserLayout& Layout() const { return layout_; }

private:
    explicit CFolderChooser(const FolderChooserRequest& request);
    bool Build(const FolderChooserRequest& request);
    intptr_t Proc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t PathProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    void Paint(gfx::CPainter& painter);
    void OnCommand(uint16_t id, bool fromButton);

    // After every move: the list, the field and the status follow the model; a non-empty error
    // takes the status line's place.
    void ShowFolder(const std::wstring& error);
    void SetPathText(const std::wstring& text);
    void SetStatus(std::wstring status, bool error = false);
    void OnHighlight(int32_t index);
    void OnOpen(int32_t index);
    // Enter in the field: go to the typed folder, or choose it when it is the one shown.
    void OnPathEnter();
    // The folder the field names (the bytes shown when it was not edited); empty when none.
    std::string FieldFolder() const;
    void Accept();
    void StartNaming();
    void StopNaming();
    void CreateNamedFolder();
    void End(std::optional<std::string> result);

    CFolderBrowseModel model_;
    gfx::FontPtr font_;
    FolderChooserLayout layout_;
    std::wstring title_;
    std::wstring prompt_;
    WindowHandle window_ = kNoWindow;
    WindowHandle pathWindow_ = kNoWindow;
    WindowHandle listWindow_ = kNoWindow;
    CEditControl path_;
    CListView list_;
    std::unique_ptr<CPlainButton> buttons_[4];  // Up, New folder, OK, Cancel
    // What the field was last given and the path it stands for, byte for byte: a name that is
    // not valid UTF-8 survives the round trip through the field's text.
    std::wstring shownText_;
    std::string shownPath_;
    std::wstring status_;
    bool statusIsError_ = false;
    bool naming_ = false;
    std::optional<std::string> result_;
    bool ended_ = false;
};

// Shows the chooser and runs the thread's messages through `round` until it ends. The chosen
// folder, or nullopt after Cancel, a closed window, a quit (passed on) or no display.
std::optional<std::string> RunFolderChooser(const FolderChooserRequest& request,
                                            const DisplayRound& round);

}  // namespace plat
