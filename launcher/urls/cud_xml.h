#pragma once
// Reading and writing the CUD XML vocabulary (predefined element, "CUD.dat", received documents).
#include <string>

#include "launcher/urls/cud_data.h"

namespace tinyxml2 {
class XMLElement;
}

// Location filter for received LoginURLs lists: both values of the CUD's state.
struct CUDLocation {
    std::string country;
    std::string city;
};

// Reads a face from the root element. With wantedId, the Face children are walked from the first
// one until one carries that id (an element without id ends the walk); without, the first Face
// is taken and must carry an id. askLoginURL always comes from the first Face. With a location,
// the first qualifying LoginURLs element is taken instead of the first one.
bool ReadFace(const tinyxml2::XMLElement* root, const std::string* wantedId,
              const CUDLocation* location, CUDFace& face);

// The ReplaceURLs pairs of the predefined element (appended to replacements).
void ReadReplacements(const tinyxml2::XMLElement* root, CUDState& state);

// The Location, SelectedURL and LastKnownGoodURL values found under root; absent ones leave the
// state as it is.
void ReadPersistedState(const tinyxml2::XMLElement* root, CUDState& state);

// Whether a comma-separated filter list (absent or empty matches everything) holds the value,
// ignoring letter case and blanks around items; empty items match nothing. Only the whole items
// within the first 255 characters count.
bool FilterListMatches(const char* filterList, const std::string& value);

// The indented document text; false (out untouched) when the face id is empty.
bool WriteCudXml(const CUDFace& face, const CUDState& state, std::string& out);
