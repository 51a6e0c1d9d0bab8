#pragma once
// The records of the client update data (CUD): one Face with its URL lists, and the selections and
// values that persist between runs.
#include <string>
#include <utility>
#include <vector>

// Key of "CUD.dat" as 32 hexadecimal digits: the default of the setting the logic object hands
// to its CUrlSelector. Distributors may configure their own ("common/cudKey" in config.xml).
inline constexpr const char* kDefaultCudKeyHex = "7C19E04B3AF85D2610C7BE93F4D2A658";

inline constexpr const char* kCudFileName = "CUD.dat";
inline constexpr const char* kUnknownLocation = "N/A";

struct CUDFace {
    std::string id;
    bool askLoginURL = false;
    std::vector<std::string> LoginURLs;
    std::vector<std::string> DataUpdateURLs;
};

struct CUDState {
    std::vector<std::pair<std::string, std::string>> replacements;  // (from, to)
    std::string SelectedURL;
    std::string selectedUpdateURL;
    std::string LastKnownGoodURL;
    std::string customURL;
    std::string country = kUnknownLocation;
    std::string city = kUnknownLocation;
};
