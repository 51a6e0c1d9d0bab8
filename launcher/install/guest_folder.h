#pragma once
// The local steps of an installation that the launcher does with its own rights: a guest folder
// with its marker, and the launcher's copy of itself in the install folder.
#include <string>

// Creates the folder and its missing parents, checks that it may take the installation (see
// MayInstallGuestInto) and that this user may write there, and creates the empty marker
// "guest.dat" (never through a link). False with `why` on any failure.
bool PrepareGuestFolder(const std::string& folder, std::string& why);

// Whether an existing folder may take a guest installation: only an empty one, or a guest
// installation of ours (the launcher and the marker as regular files). Its clean-up and its
// removal delete what the folder holds, so a folder of the user's files is refused. False with
// `why` otherwise.
bool MayInstallGuestInto(const std::string& folder, std::string& why);

// Copies the running launcher's file to folder/fileName (a temporary file renamed into place, a
// link at the name replaced rather than followed) and makes it executable. Nothing happens when
// the running launcher is that file already (names compared ignoring case). False with the system
// error code in `error` on failure.
// The bytes come from `source`, which opens the running launcher even after it was renamed.
bool CopyLauncherInto(const std::string& folder, const std::string& fileName,
                      const std::string& runningLauncher, const std::string& source, int& error,
                      std::string& why);
