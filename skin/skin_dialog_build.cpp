// Building the dialog from the theme: settings, pages, the windows of their controls, the
// dialog-level labels and the animation timer.
#include <algorithm>

#include "platform/text/text.h"
#include "skin/control_ids.h"
#include "skin/skin_control_window.h"
#include "skin/skin_dialog.h"
#include "skin/skin_factory.h"
#include "skin/window_icons.h"
#include "window_system/display.h"
#include "window_system/message.h"
#include "window_system/timer.h"
#include "window_system/window_tree.h"

// An empty maker falls back to CreateSkinControl, so makeControl_ is never empty when forms and
// framing labels are built.
CDialog::CDialog(const SkinContext& context, SkinControlMaker makeControl)
    : context_(context),
      makeControl_(makeControl ? std::move(makeControl) : SkinControlMaker(CreateSkinControl)) {}

CDialog::~CDialog() {
    // Reset destroys the window before the forms and labels, so the message and paint handlers
    // that capture this never run on freed members.
    Reset();
}

bool CDialog::Create(const tinyxml2::XMLElement& root, const plat::WindowOptions& options,
                     std::string* error) {
    // The caller may pass no error string; messages then go to a local and are dropped.
    std::string ignored;
    if (!error)
        error = &ignored;
    // A second Create on a live dialog fails without touching the existing pages or window.
    if (window_ != plat::kNoWindow) {
        *error = "the dialog exists already";
        return false;
    }
    const ThemeDialogSettingsResult settings = ReadThemeDialogSettings(root);
    if (!settings.settings) {
        *error = settings.error;
        return false;
    }
    // Settings are copied before LoadForms, because every CSkinForm is constructed with
    // formSettings_.
    formSettings_ = {settings.settings->useAlpha, settings.settings->alphaSense};
    animationOn_ = settings.settings->animation;
    timerElapse_ = settings.settings->timerElapse;

    const tinyxml2::XMLElement* profiles = root.FirstChildElement("profiles");
    const tinyxml2::XMLElement* forms = root.FirstChildElement("forms");
    if (!forms) {
        *error = "theme: config/forms";
        return false;
    }
    // The order matters: the forms must exist before their control windows, and those need window_
    // as their parent. Any failure calls Reset, so no half-built dialog is left behind.
    if (!LoadForms(*forms, profiles, error) || !CreateDialogWindow(options, error) ||
        !CreateControlWindows(error)) {
        Reset();
        return false;
    }
    // Framing labels are optional: a missing or failed one stays null and Create still succeeds.
    CreateFramingObjects(*forms, profiles);
    if (animationOn_)
        plat::SetTimer(window_, kAnimationTimerId, uint32_t(timerElapse_));
    // The wizard stays in front of other windows while it runs.
    plat::GetThreadDisplay()->SetWindowTopmost(window_, true);
    return true;
}

bool CDialog::LoadForms(const tinyxml2::XMLElement& forms, const tinyxml2::XMLElement* profiles,
                        std::string* error) {
    // The steps and their child elements are counted before any form is made, so an oversized
    // theme fails without building anything. Every child element counts, whether or not a control
    // answers to its name.
    size_t pages = 0;
    size_t controls = 0;
    for (const tinyxml2::XMLElement* step = forms.FirstChildElement("step"); step;
         step = step->NextSiblingElement("step")) {
        ++pages;
        for (const tinyxml2::XMLElement* child = step->FirstChildElement(); child;
             child = child->NextSiblingElement())
            ++controls;
    }
    if (pages > kMaxThemePages || controls > kMaxThemeControls) {
        *error = "theme: config/forms has " + std::to_string(pages) + " steps and " +
                 std::to_string(controls) + " controls; at most " + std::to_string(kMaxThemePages) +
                 " and " + std::to_string(kMaxThemeControls) + " are allowed";
        return false;
    }
    for (const tinyxml2::XMLElement* step = forms.FirstChildElement("step"); step;
         step = step->NextSiblingElement("step")) {
        auto form = std::make_unique<CSkinForm>(context_, formSettings_, makeControl_);
        // forms_.size() + 1 is the one-based position of the failing step; the third step failing
        // gives "step 3". Forms already loaded stay in forms_ until Create calls Reset.
        if (!form->Load(*step, profiles)) {
            *error =
                "theme: config/forms/step " + std::to_string(forms_.size() + 1) + " has no num";
            return false;
        }
        forms_.push_back(std::move(form));
    }
    // A forms element with no step children fails here, after the loop has made nothing.
    if (forms_.empty()) {
        *error = "theme: config/forms/step";
        return false;
    }
    // One step number per page, indexed by page id minus one in SetStepNumber and UpdateStepLabel;
    // zero keeps the step label hidden.
    stepNumbers_.assign(forms_.size(), 0);
    return true;
}

bool CDialog::CreateDialogWindow(const plat::WindowOptions& options, std::string* error) {
    plat::IDisplay* display = plat::GetThreadDisplay();
    if (!display) {
        *error = "no display for the dialog window";
        return false;
    }
    // Caller options are kept except the title and visibility, which the dialog sets itself.
    plat::WindowOptions own = options;
    own.title = title_;
    own.visible = false;
    // The first page switch gives the window its size and place.
    const RegionRect bounds{0, 0, 1, 1};
    window_ = display->CreateTopLevel(
        own,
        [this](plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            return HandleMessage(window, message, wParam, lParam);
        },
        bounds);
    if (window_ == plat::kNoWindow) {
        *error = "the dialog window could not be created";
        return false;
    }
    plat::SetWindowPaintHandler(window_,
                                [this](gfx::CPainter& painter) { PaintBackground(painter); });
    // The icons are optional; views borrows raw pointers from icons, which lives until the end of
    // this block.
    const std::vector<BitmapPtr> icons = WindowIconsFromPng(iconImage_);
    if (!icons.empty()) {
        std::vector<const CBitmap*> views;
        for (const BitmapPtr& icon : icons)
            views.push_back(icon.get());
        display->SetWindowIcons(window_, views);
    }
    return true;
}

bool CDialog::CreateControlWindows(std::string* error) {
    for (const std::unique_ptr<ISkinForm>& form : forms_) {
        for (uint32_t index = 0; index < form->GetControlCount(); ++index) {
            ISkinable* control = form->GetControl(index);
            // Each control window gets an identifier derived from its name, which FindControl
            // later resolves back through GetDlgItem.
            const int32_t id = ControlIdFromName(control->GetName());
            // Both the return value and the handle are checked, since a control could report
            // success and still hold no real window.
            if (!control->CreateControlWindow(window_, id) ||
                !plat::IsWindow(*control->GetWindowHandle())) {
                *error = "theme: the window of control \"" + control->GetName() + "\" on page " +
                         std::to_string(form->GetId()) + " could not be created";
                return false;
            }
        }
    }
    return true;
}

void CDialog::CreateFramingObjects(const tinyxml2::XMLElement& forms,
                                   const tinyxml2::XMLElement* profiles) {
    // Each label is looked up once as a direct child of forms; only the first element of each name
    // is used.
    stepBackground_ = CreateFramingObject(forms, profiles, "sprite_stepbg", "sprite");
    caption_ = CreateFramingObject(forms, profiles, "text_caption", "text");
    SetObjectText(caption_.get(),
                  plat::FromUtf8(productName_) + L" " + LanguageString(kCaptionStringId));
    step_ = CreateFramingObject(forms, profiles, "text_step", "text");
    // The version label is made only when there is version text to show.
    if (!versionText_.empty()) {
        version_ = CreateFramingObject(forms, profiles, "text_version", "text");
        SetObjectText(version_.get(), versionText_);
    }
}

SkinablePtr CDialog::CreateFramingObject(const tinyxml2::XMLElement& forms,
                                         const tinyxml2::XMLElement* profiles, const char* element,
                                         const char* kind) {
    const tinyxml2::XMLElement* node = forms.FirstChildElement(element);
    if (!node)
        return nullptr;
    SkinablePtr object = makeControl_(kind, context_);
    // These labels have no identifier of their own.
    if (!object || !object->CreateControlWindow(window_, kNoControlId))
        return nullptr;
    if (!object->Load(*node, profiles)) {
        // NOTE: the window goes while the whole object still exists to take its last messages;
        // the base class's destructor would run its handler on a half-destroyed object.
        plat::DestroyWindow(*object->GetWindowHandle());
        return nullptr;
    }
    // The window was made before Load knew the rectangle.
    plat::MoveWindow(*object->GetWindowHandle(), ToRegionRect(object->GetRect()));
    return object;
}

std::wstring CDialog::LanguageString(int32_t id) const {
    // Without a language callback every string is empty, so the caption is just the product name
    // and a space.
    return context_.languageString ? context_.languageString(id) : std::wstring();
}

void CDialog::SetObjectText(ISkinable* object, const std::wstring& text) {
    if (!object || *object->GetWindowHandle() == plat::kNoWindow)
        return;
    // The text pointer is only valid during the call; this relies on SendMessage being
    // synchronous.
    plat::SendMessage(*object->GetWindowHandle(), plat::WM_SETTEXT, 0,
                      reinterpret_cast<intptr_t>(text.c_str()));
}

void CDialog::Destroy() {
    // Objects are released even when there is no window. The forms themselves stay in forms_; only
    // Reset clears them.
    for (const std::unique_ptr<ISkinForm>& form : forms_)
        form->OnRelease();
    for (ISkinable* object : {stepBackground_.get(), caption_.get(), step_.get(), version_.get()}) {
        if (object)
            object->OnRelease();
    }
    if (window_ == plat::kNoWindow)
        return;
    // The timer is stopped before the window goes, so no animation tick is handled during
    // teardown.
    plat::KillTimer(window_, kAnimationTimerId);
    plat::DestroyWindow(window_);
    window_ = plat::kNoWindow;
}

void CDialog::Reset() {
    // IsWindow guards against a handle already destroyed elsewhere. The window goes before forms_
    // and the labels are cleared, while the objects its handler may reach still exist.
    if (window_ != plat::kNoWindow && plat::IsWindow(window_))
        plat::DestroyWindow(window_);
    window_ = plat::kNoWindow;
    forms_.clear();
    stepNumbers_.clear();
    caption_.reset();
    version_.reset();
    step_.reset();
    stepBackground_.reset();
    // A value of -1 means no page is shown; the next page switch then centres the window on the
    // work area instead of keeping its place.
    currentForm_ = -1;
    sizeLock_ = inMove_ = false;
}
