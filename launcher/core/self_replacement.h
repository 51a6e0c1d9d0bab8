#pragma once
// The launcher replaces its own executable in three processes: the old one writes the verified
// download as "Launcher.tmp.exe" and starts it, that copy writes itself over "Launcher.exe" and
// starts it, and the new one removes the copy. These are the steps that need no logic object.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "common/sha256.h"
#include "platform/files/file.h"

// The distributor's values of a launcher build (its placeholders), which the server puts into the
// launcher it hands out.
struct DistributorValues {
    std::string language;
    std::string affiliateId;
    std::string referrerId;
    std::string promoCode;
};

// The values of the running launcher's placeholders.
DistributorValues ReadDistributorValues();

// `path` (which may hold a query already) with "LANG", "CAMPAIGNID", "REFERRED_BY" and "PROMOCODE"
// added for the values that are not empty, each escaped so that it stays one value.
std::string AddDistributorArguments(const std::string& path, const DistributorValues& values);

// Where the announced launcher is requested on the selected server: the server path of
// `announcedUrl` (a full URL must name the selected server, whose context carries the request), a
// relative one below the update path, or "Launcher.exe" there when none was announced. False with
// `why` when the URL names another server or cannot be read.
bool LauncherDownloadPath(const std::string& announcedUrl, const std::string& updatePath,
                          const std::string& serverUrl, std::string& path, std::string& why);

// The launcher checksum of a downloaded executable, its placeholder regions found through its own
// resource table.
uint32_t DownloadedLauncherChecksum(std::span<const uint8_t> data);
// Its SHA-256 over the same bytes, as a signed manifest gives it.
Sha256Digest DownloadedLauncherDigest(std::span<const uint8_t> data);

// Writes `data` as the file `name` of `folder`: to a fresh name beside it, then renamed over it,
// never through a link at either name. It gets the permission bits of the folder's "Launcher.exe"
// (0755 when that is not a regular file). False with `error`.
bool WriteLauncherFile(const std::filesystem::path& folder, const std::string& name,
                       std::span<const uint8_t> data, std::string& error);

// One attempt of copying the temporary launcher over the regular one; false with the reason.
using CopyAttempt = std::function<bool(std::string& error)>;

struct CopyRetryOptions {
    std::function<void(std::chrono::milliseconds)> sleep;  // default: std::this_thread
    std::function<void(const std::string&)> log;
    int attempts = 101;
    std::chrono::milliseconds delay{250};
};

// Calls `attempt` until it succeeds, waiting `delay` after each failure, `attempts` times at most.
bool CopyWithRetries(const CopyAttempt& attempt, const CopyRetryOptions& options);

// Whether this user may put a new launcher in place of the "Launcher.exe" of `folder`: when there
// is none, or it is a regular file of this user with no other name (a file of another user would
// change its owner, a hard link would keep the old bytes under its other name). False with `why`.
bool LauncherReplaceableHere(const std::filesystem::path& folder, std::string& why);

// The identity of the "Launcher.exe" of `folder`, which a replacement changes; nullopt when it
// cannot be read.
std::optional<plat::FileIdentity> InstalledLauncherIdentity(const std::filesystem::path& folder);

// One attempt for the temporary copy: the bytes of `source` written over "Launcher.exe" of
// `folder` as WriteLauncherFile does, when LauncherReplaceableHere allows it.
bool CopyLauncherOver(const std::filesystem::path& source, const std::filesystem::path& folder,
                      std::string& error);

// Whether `file` holds exactly `data` (read without following a link at its name).
bool FileHoldsBytes(const std::filesystem::path& file, std::span<const uint8_t> data);

// A regular start: a "Launcher.tmp.exe" left in `folder` by a replacement goes. Only a regular
// file of this user is removed (a link or another user's file was not written by the launcher).
// True when a copy was removed; `same` tells whether it held the bytes of `ownExecutable` (this
// launcher has just been written from it).
bool RemoveStaleCopy(const std::filesystem::path& folder,
                     const std::filesystem::path& ownExecutable, bool* same = nullptr);
