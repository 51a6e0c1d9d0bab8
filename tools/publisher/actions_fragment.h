#pragma once
// The one-time repairs a publication orders (the manifest's ACTIONS element), given to the
// publisher as an XML file and checked before anything is published, so that a typing error is
// refused here rather than skipped silently by every launcher.
#include <filesystem>
#include <string>

// Larger files are refused unread.
inline constexpr size_t kMaxActionsFileBytes = 4u << 20;

// Checks the text of an ACTIONS fragment: well-formed XML whose only element at the top is
// ACTIONS, holding only RENAME, SETSTR and at most one SETLONGNAME, each with only its own
// attributes; ids decimal 32-bit numbers used once each (0 excepted), versions dotted numbers,
// names relative paths inside the install folder that are not the launcher's own files. False
// with one line saying what is wrong.
bool CheckActionsFragment(const std::string& text, std::string& error);

// Reads the file and checks its content; the fragment is the file's text.
bool ReadActionsFile(const std::filesystem::path& file, std::string& fragment, std::string& error);
