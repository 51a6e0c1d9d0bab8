#pragma once
// What a publication is asked to do, read from the command line.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class PackageFormat { Zip, Rar };

// One application description of an "ext" or "int" package, for one language.
struct AppInfo {
    std::string lang;
    std::string name;
    std::string exec;
};

// A top-level folder published as packages of a type other than "full".
struct FolderMark {
    std::string type;  // "ext", "int" or "add"
    std::vector<AppInfo> infos;
};

// The launcher reads package sizes as signed 32-bit numbers: no package may exceed this.
inline constexpr uint64_t kMaxPackageBytes = 0x7FFFFFFF;
inline constexpr uint64_t kDefaultPackageBudget = 64ull << 20;

struct PublishOptions {
    std::filesystem::path gameDir;
    std::filesystem::path outDir;
    std::string clientVersion;
    PackageFormat format = PackageFormat::Zip;
    uint64_t packageBudget = kDefaultPackageBudget;
    int level = 6;                            // deflate level, 1..9
    std::map<std::string, FolderMark> marks;  // by top-level folder name
    std::vector<std::string> ignores;         // IGNORE entries, as given
    std::filesystem::path launcherFile;       // empty: no launcher information
    std::string launcherVersion;
    std::string launcherUrl;
    bool prune = false;
    std::string actions;  // the checked ACTIONS fragment of --actions; empty: none
    // Signing (--sign): the private key's PEM text, checked when read; empty: an unsigned build.
    std::string signingKey;
    std::optional<uint64_t> build;  // --build; by default above the previous one and the time
    uint32_t validDays = 30;        // --valid-days
    std::filesystem::path generateKeyFile;  // --generate-key: make a key pair, publish nothing
    std::filesystem::path licenseFile;      // --license: the terms; empty: none written
    bool keepUserFiles = false;             // --keep-user-files: kKeepUserFiles were added
};

// The largest --valid-days: a manifest that stays valid for ten years defeats the expiry.
inline constexpr uint32_t kMaxValidDays = 3650;

// What --keep-user-files adds to the IGNORE entries: the players' saves and settings, which the
// launcher would otherwise delete as files the manifest does not name.
inline constexpr const char* kKeepUserFiles[] = {"saves\\", "*\\*.cfg", "*\\*.ini"};

extern const char kPublisherHelp[];

enum class ParseOutcome { Run, Help, Error, GenerateKey };

// Reads the arguments after the program name. On Error, `error` says which argument is wrong.
ParseOutcome ParsePublishOptions(const std::vector<std::string>& args, PublishOptions& options,
                                 std::string& error);
