// The page switch, the step label, finding controls and painting the page background.
#include <algorithm>

#include "gfx/painter.h"
#include "skin/skin_control_window.h"
#include "skin/skin_dialog.h"
#include "skin/step_label_format.h"
#include "window_system/display.h"
#include "window_system/window_focus.h"
#include "window_system/window_tree.h"

namespace {

// A side of a theme rectangle, held within what a window can have.
int32_t SideOf(int32_t low, int32_t high) {
    return int32_t(std::clamp<int64_t>(int64_t(high) - low, 0, CBitmap::kMaxSide));
}

}  // namespace

ISkinForm* CDialog::FindForm(int32_t pageId) {
    for (const std::unique_ptr<ISkinForm>& form : forms_) {
        if (form->GetId() == pageId)
            return form.get();
    }
    return nullptr;
}

bool CDialog::ShowForm(int32_t pageId, int32_t sizeIndex) {
    ISkinForm* form = FindForm(pageId);
    if (!form || window_ == plat::kNoWindow)
        return false;
    form->SelectSize(sizeIndex);
    ApplyPageGeometry(*form);
    currentForm_ = pageId;
    UpdateStepLabel();
    PlaceFramingObjects();
    ShowPageControls();
    if (caption_)
        plat::SetFocus(*caption_->GetWindowHandle());
    plat::InvalidateRect(window_, nullptr);
    return true;
}

void CDialog::ApplyPageGeometry(ISkinForm& form) {
    // The window keeps its own copy; the page keeps its shape for the next time it is shown.
    plat::SetWindowShape(window_, form.GetRegion());
    const ThemeRect rect = form.GetRect();
    const int32_t width = SideOf(rect.left, rect.right);
    const int32_t height = SideOf(rect.top, rect.bottom);
    // The move loop would otherwise give the window back the old page's size.
    if (inMove_)
        sizeLock_ = true;
    lockedWidth_ = width;
    lockedHeight_ = height;

    const std::optional<RegionRect> current = plat::GetWindowRect(window_);
    RegionRect bounds{0, 0, width, height};
    if (currentForm_ == -1) {
        if (plat::IDisplay* display = plat::GetThreadDisplay()) {
            const RegionRect area = display->WorkArea();
            bounds.left = area.left + (area.Width() - width) / 2;
            bounds.top = area.top + (area.Height() - height) / 2;
        }
    } else if (current) {
        bounds.left = current->left;
        bounds.top = current->top;
    }
    bounds.right = bounds.left + width;
    bounds.bottom = bounds.top + height;
    // A page without a size leaves the window as it is.
    plat::MoveWindow(window_, bounds);
}

void CDialog::UpdateStepLabel() {
    if (!step_ || currentForm_ < 1 || size_t(currentForm_) > stepNumbers_.size())
        return;
    currentStep_ = stepNumbers_[size_t(currentForm_) - 1];
    const bool shown = currentStep_ >= 1 && !hideStepText_;
    step_->SetVisible(shown);
    if (stepBackground_)
        stepBackground_->SetVisible(shown);
    SetObjectText(step_.get(),
                  FormatStepLabel(LanguageString(kStepLabelStringId), currentStep_, stepTotal_));
}

void CDialog::PlaceFramingObjects() {
    for (ISkinable* object : {stepBackground_.get(), caption_.get(), step_.get(), version_.get()}) {
        if (!object || *object->GetWindowHandle() == plat::kNoWindow)
            continue;
        const plat::WindowHandle window = *object->GetWindowHandle();
        plat::MoveWindow(window, ToRegionRect(object->GetRect()));
        plat::ShowWindow(window, object->IsVisible());
    }
}

void CDialog::ShowPageControls() {
    const ISkinForm* current = FindForm(currentForm_);
    for (const std::unique_ptr<ISkinForm>& form : forms_) {
        const bool shown = form.get() == current;
        for (uint32_t index = 0; index < form->GetControlCount(); ++index) {
            ISkinable* control = form->GetControl(index);
            plat::ShowWindow(*control->GetWindowHandle(), shown && control->IsVisible());
        }
    }
}

ISkinable* CDialog::FindControl(int32_t id) {
    if (window_ == plat::kNoWindow)
        return nullptr;
    const plat::WindowHandle child = plat::GetDlgItem(window_, id);
    if (child == plat::kNoWindow)
        return nullptr;
    for (const std::unique_ptr<ISkinForm>& form : forms_) {
        for (uint32_t index = 0; index < form->GetControlCount(); ++index) {
            ISkinable* control = form->GetControl(index);
            if (*control->GetWindowHandle() == child)
                return control;
        }
    }
    return nullptr;
}

void CDialog::SetStepNumber(int32_t pageId, int32_t step) {
    if (pageId >= 1 && size_t(pageId) <= stepNumbers_.size())
        stepNumbers_[size_t(pageId) - 1] = step;
}

void CDialog::PaintBackground(gfx::CPainter& painter) {
    ISkinForm* form = FindForm(currentForm_);
    const CBitmap* background = form ? form->GetBackground() : nullptr;
    if (!background)
        return;
    const ThemePair size = form->GetSize();
    const int32_t width = std::min(size.x, background->Width());
    const int32_t height = std::min(size.y, background->Height());
    if (width <= 0 || height <= 0)
        return;
    // A plain copy: the window's shape already cuts out what the page does not cover.
    const RegionRect visible{0, 0, width, height};
    (void)painter.Copy(visible, *background, visible);
    // The bottom strip stays at the bottom when the page is shown smaller than its background.
    const int32_t down = std::min(form->GetDownHeight(), height);
    if (down > 0) {
        const RegionRect source{0, background->Height() - down, width, background->Height()};
        (void)painter.Copy({0, height - down, width, height}, *background, source);
    }
}
