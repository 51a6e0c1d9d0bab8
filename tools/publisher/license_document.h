#pragma once
// The terms a first install shows, as the document the launcher fetches: a LICENSE element whose
// text is the page, with line breaks marked "<br/>" (escaped inside the document).
#include <filesystem>
#include <string>

// The file name the publisher writes the document under in OUT_DIR.
inline constexpr char kLicenseDocumentName[] = "license";

// Plain text (any name but *.html or *.htm): each line becomes a line of the page, "<" and ">"
// are shown as written. Simple HTML (*.html, *.htm): the part inside <body> when there is one,
// as markup the terms page reads (p, br, ul, ol, li, h1-h6, center). False with the reason for
// a file that cannot be read, is empty, is not UTF-8, or makes a document larger than the
// launcher accepts.
bool MakeLicenseDocument(const std::filesystem::path& file, std::string& document,
                         std::string& error);
