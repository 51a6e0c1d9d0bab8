#pragma once
// The launcher's one window: a top-level window whose pages and controls come from the theme.
// It shows one page at a time (shape, size and controls), paints the page background, moves with
// a drag on its background, runs the animation timer and routes control events to the listener.
// Everything runs on the thread that created it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "skin/skin_form.h"
#include "skin/skin_form_notify.h"
#include "window_system/window.h"

namespace gfx {
class CPainter;
}

// A control handles the messages it sent its parent itself: they come back with this added.
inline constexpr uint32_t kReflectedMessageBase = 0x2000;
// The timer of the animation tick.
inline constexpr uintptr_t kAnimationTimerId = 1;
// Private messages that go to the message hook (besides WM_COPYDATA).
inline constexpr uint32_t kFirstHookedMessage = 2324;
inline constexpr uint32_t kLastHookedMessage = 2824;
// The program's own messages (WM_APP up to here) go to the hook too.
inline constexpr uint32_t kFirstReservedMessage = 0xC000;
// Language string of the step label ("STEP %d/%d") and the caption's second part.
inline constexpr int32_t kStepLabelStringId = 41;
inline constexpr int32_t kCaptionStringId = 112;

class CDialog {
public:
    // Receives WM_COPYDATA, the messages 2324 to 2824 and the program's own (WM_APP and above).
    using MessageHook =
        std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;
    // Sees every WM_TIMER first; true consumes it.
    using TimerHook = std::function<bool(uintptr_t timerId)>;

    // `context` is read by every page and control while they load and draw; it must outlive the
    // dialog. `makeControl` makes the controls of the pages and the dialog-level labels.
    explicit CDialog(const SkinContext& context, SkinControlMaker makeControl = nullptr);
    ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Set before Create.
    void SetTitle(std::wstring title) { title_ = std::move(title); }
    void SetVersionText(std::wstring text) { versionText_ = std::move(text); }
    void SetProductName(std::string name) { productName_ = std::move(name); }
    // The launcher's icon (PNG bytes) for the window's big and small icons; without one, or
    // with one that does not decode, the window has no icon and the dialog is made all the same.
    void SetIconImage(std::vector<uint8_t> png) { iconImage_ = std::move(png); }
    void SetNotify(ISkinFormNotify* notify) { notify_ = notify; }
    void SetMessageHook(MessageHook hook) { messageHook_ = std::move(hook); }
    void SetTimerHook(TimerHook hook) { timerHook_ = std::move(hook); }

    // Builds the dialog from the theme's root element on a hidden, topmost top-level window of
    // the thread's display, made with `options` (class name, who may send messages; title and
    // visibility are the dialog's). The theme document must outlive the dialog (pages reload
    // their images from it). False with the reason in `error` when the theme or a window fails;
    // nothing of the dialog is left then.
    [[nodiscard]] bool Create(const tinyxml2::XMLElement& root, const plat::WindowOptions& options,
                              std::string* error);
    // Tells every page and dialog-level object to let go of its resources (after the message
    // loop), stops the animation timer and destroys the window.
    void Destroy();

    plat::WindowHandle Window() const { return window_; }
    // Shows the page with this id at the size variant `sizeIndex`; false (nothing changes) when
    // no page has that id.
    bool ShowForm(int32_t pageId, int32_t sizeIndex);
    int32_t CurrentForm() const { return currentForm_; }
    // The control of any page whose window has this identifier; null when none.
    ISkinable* FindControl(int32_t id);
    // The step number a page shows (0: none); ids outside the pages are ignored.
    void SetStepNumber(int32_t pageId, int32_t step);
    void SetStepTotal(int32_t total) { stepTotal_ = total; }
    // Page numbering off: the step label stays hidden.
    void SetStepTextHidden(bool hidden) { hideStepText_ = hidden; }
    // The step label again in the current language, with its visibility.
    void RefreshStepLabel() {
        UpdateStepLabel();
        PlaceFramingObjects();
    }

    size_t FormCount() const { return forms_.size(); }
    ISkinForm* Form(size_t index) { return index < forms_.size() ? forms_[index].get() : nullptr; }
    // The dialog-level objects; null when the theme has none (or its Load failed).
    ISkinable* CaptionLabel() { return caption_.get(); }
    ISkinable* StepLabel() { return step_.get(); }
    ISkinable* VersionLabel() { return version_.get(); }
    ISkinable* StepBackground() { return stepBackground_.get(); }
    int32_t AnimationCounter() const { return animationCounter_; }

private:
    // Creation steps; each false sets `error`.
    bool LoadForms(const tinyxml2::XMLElement& forms, const tinyxml2::XMLElement* profiles,
                   std::string* error);
    bool CreateDialogWindow(const plat::WindowOptions& options, std::string* error);
    bool CreateControlWindows(std::string* error);
    void CreateFramingObjects(const tinyxml2::XMLElement& forms,
                              const tinyxml2::XMLElement* profiles);
    // A dialog-level object of forms/<element>: its window, then its Load; null when the theme
    // has none or it does not load.
    SkinablePtr CreateFramingObject(const tinyxml2::XMLElement& forms,
                                    const tinyxml2::XMLElement* profiles, const char* element,
                                    const char* kind);
    std::wstring LanguageString(int32_t id) const;
    static void SetObjectText(ISkinable* object, const std::wstring& text);
    // Back to the state before Create: no window, no pages, no dialog-level objects.
    void Reset();

    ISkinForm* FindForm(int32_t pageId);
    void ApplyPageGeometry(ISkinForm& form);
    void UpdateStepLabel();
    void ShowPageControls();
    // Moves the dialog-level objects to their rects and shows each by its visible flag.
    void PlaceFramingObjects();

    intptr_t HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam);
    void RouteCommand(uintptr_t wParam, intptr_t lParam);
    // The window of the shown page's default button (theme attribute default="1") when it is
    // visible and enabled; kNoWindow otherwise.
    plat::WindowHandle ActiveDefaultButton() const;
    // Sends a control's notification back to it (message + kReflectedMessageBase).
    void Reflect(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void OnAnimationTick();
    void OnExitSizeMove();
    void PaintBackground(gfx::CPainter& painter);

    const SkinContext& context_;
    SkinControlMaker makeControl_;
    std::wstring title_;
    std::wstring versionText_;
    std::string productName_;
    std::vector<uint8_t> iconImage_;
    ISkinFormNotify* notify_ = nullptr;
    MessageHook messageHook_;
    TimerHook timerHook_;

    plat::WindowHandle window_ = plat::kNoWindow;
    SkinFormSettings formSettings_;
    bool sizeLock_ = false;
    bool inMove_ = false;
    int32_t lockedWidth_ = 0;
    int32_t lockedHeight_ = 0;
    bool animationOn_ = false;
    int32_t timerElapse_ = kDefaultTimerElapse;
    int32_t animationCounter_ = 0;
    int32_t currentForm_ = -1;
    std::vector<std::unique_ptr<ISkinForm>> forms_;
    std::vector<int32_t> stepNumbers_;
    SkinablePtr caption_;
    SkinablePtr version_;
    SkinablePtr step_;
    SkinablePtr stepBackground_;
    int32_t stepTotal_ = 0;
    int32_t currentStep_ = 0;
    bool hideStepText_ = false;
};
