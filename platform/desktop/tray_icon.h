#pragma once
// The launcher's icon in the desktop's notification area: a StatusNotifierItem on the session bus
// (the freedesktop/KDE protocol that panels host), with a tooltip, a menu (com.canonical.dbusmenu)
// and balloons sent as desktop notifications (org.freedesktop.Notifications). Everything that
// talks to the bus runs on the icon's own thread; the callbacks run there too, so they may only
// post messages or set atomics.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct TrayIconImage {
    int width = 0;
    int height = 0;
    // Row by row, 0xAARRGGBB, not premultiplied.
    std::vector<uint32_t> argb;
};

struct TrayMenuItem {
    uint32_t command = 0;  // reported to menuCommand; 0 with separator
    std::wstring text;
    bool separator = false;
};

struct TrayIconCallbacks {
    // The icon was activated (a primary click).
    std::function<void()> activated;
    // A menu item was chosen.
    std::function<void(uint32_t command)> menuCommand;
    // The balloon went: clicked (true) or closed or timed out (false).
    std::function<void(bool clicked)> balloonEnded;
};

class TrayIcon {
public:
    // Connects to the session bus and registers the icon with the panel's watcher. Null, with the
    // reason in *whyNot, when there is no session bus or no panel hosts icons: the caller goes on
    // without an icon.
    static std::unique_ptr<TrayIcon> Show(const std::string& id, const std::wstring& title,
                                          const TrayIconImage& image, TrayIconCallbacks callbacks,
                                          std::string* whyNot);
    // Removes the icon (and an open balloon) and ends its thread within its time limit.
    virtual ~TrayIcon() = default;

    // At most 127 characters are kept (the rest is cut).
    virtual void SetTooltip(const std::wstring& title, const std::wstring& text) = 0;
    virtual void SetMenu(std::vector<TrayMenuItem> items) = 0;
    // A notification with the icon's title; false (and nothing shown) when the desktop has no
    // notification service. The title keeps at most 63 characters, the text 255. The result of
    // the balloon arrives once through balloonEnded, at the latest 5 s after timeoutMs (a service
    // that never reports must not keep the launcher waiting). A balloon still open when the next
    // is shown ends unclicked; one hidden or still open when the icon goes reports nothing.
    virtual bool ShowBalloon(const std::wstring& title, const std::wstring& text,
                             uint32_t timeoutMs) = 0;
    virtual void HideBalloon() = 0;
};

}  // namespace plat
