#pragma once
// The install folder a player chose in the folder chooser or typed into the folder field.
#include <string>

// The typed or chosen folder made plain: a pair of quotes around the whole (as a copied path may
// carry) goes, doubled separators become one and a trailing one goes ("/" stays "/"). Blanks
// around the text go too. Quotes inside a name are part of it and stay.
std::wstring NormaliseChosenFolder(const std::wstring& folder);

// The folder the chooser's choice stands for: a folder picked in the chooser gets the game's own
// folder name below it, unless it is the install folder itself or already ends in that name.
std::wstring FolderWithDefaultName(const std::wstring& selected, const std::wstring& installFolder,
                                   const std::wstring& defaultName);
