#pragma once
// Removing a guest installation: its files, the user's links to it and the folder itself. Only a
// folder that holds our launcher and the guest marker is removed, and nothing is followed through
// a link, so nothing outside the folder is touched.
#include <atomic>
#include <functional>
#include <string>

struct GuestUninstallParams {
    std::wstring fullName;       // the program group
    std::wstring installFolder;  // native, absolute
    std::wstring launcherName = L"Launcher.exe";
    std::wstring linkPath;  // the guest's desktop link path (names the links' suffix)
};

// The part of a guest link's name that all its links share after their own names: from the last
// blank on, or from the blank before it when the name ends in ")" (" Portable", " Portable (2)").
std::wstring GuestLinkSuffix(const std::wstring& linkName);

// false with the reason unless the folder is one a guest installation may be in, reached without
// a link, and holds our launcher and the guest marker as plain files.
bool MayRemoveGuestInstallation(const std::string& folder, const std::string& launcherName,
                                std::string& why);

struct GuestUninstallHooks {
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(int percent)> progress;
    std::function<void(const std::string&)> log;
};

// Deletes the folder's files one by one (progress as they go), then the user's links to the
// launcher and to the applications of its list, then the folder. true when all of it went;
// false when refused (nothing touched), cancelled or a name stayed.
bool RemoveGuestInstallation(const GuestUninstallParams& params, const GuestUninstallHooks& hooks);
