/*
 * Turns the publisher's command-line words into a PublishOptions and picks one of four outcomes:
 * run, help, error or key generation. A single pass reads every argument. Text options are stored
 * through a table of string pointers, and format, size, level, type, license and ignore values are
 * checked as they come, while --info entries are held back. Only after the pass are the rules
 * between options applied, the --actions and --sign files read and the held --info entries
 * attached to the --type marks, so their order on the command line does not matter. On Error,
 * `options` may already hold values from arguments read before the wrong one.
 */
#include "tools/publisher/publish_options.h"

#include <charconv>
#include <map>

#include "tools/publisher/actions_fragment.h"
#include "tools/publisher/signing.h"

// The limits it names (2G-1 for --package-size, 1..9 for --level, 3650 days for --valid-days) are
// the ones ParsePublishOptions enforces.
const char kPublisherHelp[] =
    "usage: publisher [options] GAME_DIR OUT_DIR\n"
    "\n"
    "Turns the files of GAME_DIR into packages, \"update.xml\" and \"update.rxml\" in OUT_DIR,\n"
    "ready to be served by any static web server. Publishing a changed build into the same\n"
    "OUT_DIR keeps every package whose files did not change (same name, same bytes); new and\n"
    "changed packages get new names, and the manifests are written last.\n"
    "\n"
    "GAME_DIR may hold regular files and folders only: a symbolic link, a device or a pipe is\n"
    "refused, and so is a name the manifest cannot carry (control characters, a backslash,\n"
    "text that is not UTF-8, or two names of one folder that differ only in letter case).\n"
    "\n"
    "options:\n"
    "  --client-version V        the client version (required), such as 1.2.0\n"
    "  --format zip|rar          package format (default zip: deflated where that helps;\n"
    "                            rar: stored without compression)\n"
    "  --package-size N[K|M|G]   size budget of a package (default 64M, at most 2G-1). Each\n"
    "                            top-level folder, and the files at the top together, make their\n"
    "                            own packages; a group above the budget is split\n"
    "  --level N                 deflate level 1..9 (default 6)\n"
    "  --type FOLDER=ext|int|add publish the top-level FOLDER as packages of that type\n"
    "                            (default: full)\n"
    "  --info FOLDER:LANG:NAME:EXEC\n"
    "                            an application description of an ext or int FOLDER, per\n"
    "                            language (NAME may hold colons; EXEC is relative to the game)\n"
    "  --ignore ENTRY            a file the launcher must neither check nor delete: a path with\n"
    "                            backslashes, a folder ending in a backslash, or *\\NAME and "
    "*\\*.EXT.\n"
    "                            WARNING: every file in the game folder of a player that the\n"
    "                            manifest does not name and no entry ignores is DELETED by the\n"
    "                            next update (saves, settings, screenshots, mods)\n"
    "  --keep-user-files         ignore the usual player files: the folder saves\\ at the top of\n"
    "                            the game, and *.cfg and *.ini files anywhere (printed when used)\n"
    "  --license FILE            write the terms a first install shows to OUT_DIR/license: plain\n"
    "                            text, or simple HTML when FILE ends in .html or .htm\n"
    "  --launcher FILE           announce this launcher build (size and checksum)\n"
    "  --launcher-version V      its version (required with --launcher)\n"
    "  --launcher-url URL        where the launcher downloads it from\n"
    "  --actions FILE            one-time repairs for the installations: an XML file whose only\n"
    "                            element is ACTIONS with RENAME, SETSTR and SETLONGNAME children\n"
    "  --prune                   remove the packages of the previous publication that the new one\n"
    "                            no longer names (clients still downloading them will fail)\n"
    "  --sign KEYFILE            sign the build with this Ed25519 private key (PEM): the\n"
    "                            manifests get detached signatures (update.rxml.sig,\n"
    "                            update.xml.sig), every package, file and the announced launcher\n"
    "                            a SHA-256, and the build a number and an expiry time\n"
    "  --build N                 the signed build's number (default: above the previous one in\n"
    "                            OUT_DIR and at least the current time in seconds); launchers\n"
    "                            refuse a build lower than one they installed\n"
    "  --valid-days D            how long launchers accept the signed manifest (default 30, at\n"
    "                            most 3650): publish again before it runs out\n"
    "  --generate-key OUT        write a new private key to OUT (never over an existing file)\n"
    "                            and print its public key, the line to configure in the\n"
    "                            launcher (resource-tool fill LAUNCHER UPDATE_KEYS KEY)\n"
    "  --help                    this text\n"
    "\n"
    "Exit status: 0 published, 1 failed (nothing of the previous publication is lost),\n"
    "2 wrong arguments.\n";

namespace {

// Reads a decimal count with at most one suffix letter, K, M or G in either case, each a power of
// 1024: "64M" gives 64 << 20 = 67108864. A missing number, anything after the suffix, or a number
// that would not fit in 64 bits after the shift makes it false, and `value` is left untouched
// then.
bool ParseSize(const std::string& text, uint64_t& value) {
    uint64_t number = 0;
    const char* end = text.data() + text.size();
    auto [rest, ec] = std::from_chars(text.data(), end, number);
    if (ec != std::errc() || rest == text.data())
        return false;
    int shift = 0;
    if (rest != end) {
        // Exactly one character may follow the digits, so "64MB" fails here.
        if (rest + 1 != end)
            return false;
        switch (*rest) {
            case 'K':
            case 'k':
                shift = 10;
                break;
            case 'M':
            case 'm':
                shift = 20;
                break;
            case 'G':
            case 'g':
                shift = 30;
                break;
            default:
                return false;
        }
    }
    // Refuses a shift that would drop high bits: with G, any number above UINT64_MAX >> 30 would
    // wrap.
    if (number > (UINT64_MAX >> shift))
        return false;
    value = number << shift;
    return true;
}

// FOLDER:LANG:NAME:EXEC, where only NAME may hold colons.
bool ParseInfo(const std::string& text, std::string& folder, AppInfo& info) {
    // LANG ends at the second colon and EXEC starts after the last one, so everything between
    // belongs to NAME: "tools:en:Map: Editor:bin/edit" gives folder tools, lang en, name "Map:
    // Editor" and exec bin/edit. With only two colons, last equals second and the text is refused.
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    const size_t last = text.rfind(':');
    if (second == std::string::npos || last <= second)
        return false;
    folder = text.substr(0, first);
    info.lang = text.substr(first + 1, second - first - 1);
    info.name = text.substr(second + 1, last - second - 1);
    info.exec = text.substr(last + 1);
    // Every part must be non-empty, so "g:en::bin/x" is refused even though its colons are in
    // place.
    return !folder.empty() && !info.lang.empty() && !info.name.empty() && !info.exec.empty();
}

// A --type or --info folder must be one bare name: no / or \, and neither . nor ..
bool IsTopLevelName(const std::string& folder) {
    return !folder.empty() && folder != "." && folder != ".." &&
           folder.find_first_of("/\\") == std::string::npos;
}

}  // namespace

// Locals hold values whose field is not a string (launcherFile is a path) and values whose checks
// depend on other options (--build, --valid-days, --sign, --actions, --generate-key).
ParseOutcome ParsePublishOptions(const std::vector<std::string>& args, PublishOptions& options,
                                 std::string& error) {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, AppInfo>> infos;
    std::string launcherFile;
    std::string actionsFile;
    std::string keyFile;
    std::string generateKeyFile;
    std::string buildText;
    std::string validDaysText;
    // Values here are kept as given; repeating one of these options keeps the last value.
    const std::map<std::string, std::string*> textOptions = {
        {"--client-version", &options.clientVersion},
        {"--launcher", &launcherFile},
        {"--launcher-version", &options.launcherVersion},
        {"--launcher-url", &options.launcherUrl},
        {"--actions", &actionsFile},
        {"--sign", &keyFile},
        {"--build", &buildText},
        {"--valid-days", &validDaysText},
        {"--generate-key", &generateKeyFile},
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool hasValue = false;
        // Only a long option may carry its value after '=': "--level=9" becomes arg --level with
        // value 9, while a positional word holding '=' stays whole.
        if (arg.rfind("--", 0) == 0) {
            if (const size_t eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
                hasValue = true;
            }
        }
        // Uses the '=' value when there was one; otherwise it consumes the next argument as it is,
        // whatever it starts with.
        auto takeValue = [&]() {
            if (hasValue)
                return true;
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        // Returns at once, so later arguments go unchecked; an earlier wrong argument has already
        // returned Error.
        if (arg == "--help" || arg == "-h")
            return ParseOutcome::Help;
        if (arg == "--prune") {
            options.prune = true;
        } else if (const auto text = textOptions.find(arg); text != textOptions.end()) {
            if (!takeValue())
                return ParseOutcome::Error;
            *text->second = value;
        } else if (arg == "--format") {
            if (!takeValue())
                return ParseOutcome::Error;
            if (value == "zip") {
                options.format = PackageFormat::Zip;
            } else if (value == "rar") {
                options.format = PackageFormat::Rar;
            } else {
                error = "--format takes zip or rar, not \"" + value + "\"";
                return ParseOutcome::Error;
            }
        } else if (arg == "--package-size") {
            if (!takeValue())
                return ParseOutcome::Error;
            // ParseSize accepts 0 and anything up to 2^64-1, so the range 1..kMaxPackageBytes is
            // checked here: "2G" (2147483648) is one byte over, "2047M" passes.
            if (!ParseSize(value, options.packageBudget) || options.packageBudget == 0 ||
                options.packageBudget > kMaxPackageBytes) {
                error = "--package-size takes a size from 1 to 2G-1 (such as 64M), not \"" + value +
                        "\"";
                return ParseOutcome::Error;
            }
        } else if (arg == "--level") {
            if (!takeValue())
                return ParseOutcome::Error;
            // Only a single digit is accepted, so "06" and "10" fail.
            if (value.size() != 1 || value[0] < '1' || value[0] > '9') {
                error = "--level takes a number from 1 to 9, not \"" + value + "\"";
                return ParseOutcome::Error;
            }
            options.level = value[0] - '0';
        } else if (arg == "--type") {
            if (!takeValue())
                return ParseOutcome::Error;
            // Splits at the last '='. In the '=' form, "--type=maps=ext" already arrives here as
            // "maps=ext".
            const size_t eq = value.rfind('=');
            const std::string folder = eq == std::string::npos ? "" : value.substr(0, eq);
            const std::string type = eq == std::string::npos ? "" : value.substr(eq + 1);
            if (!IsTopLevelName(folder) || (type != "ext" && type != "int" && type != "add")) {
                error =
                    "--type takes FOLDER=ext, FOLDER=int or FOLDER=add with a top-level "
                    "folder name, not \"" +
                    value + "\"";
                return ParseOutcome::Error;
            }
            options.marks[folder].type = type;
        } else if (arg == "--info") {
            if (!takeValue())
                return ParseOutcome::Error;
            std::string folder;
            AppInfo info;
            if (!ParseInfo(value, folder, info) || !IsTopLevelName(folder)) {
                error =
                    "--info takes FOLDER:LANG:NAME:EXEC with nothing empty, not \"" + value + "\"";
                return ParseOutcome::Error;
            }
            // Held until every --type is known, so --info may come before its --type.
            infos.emplace_back(folder, info);
        } else if (arg == "--keep-user-files") {
            // Repeating the flag does not add the entries twice.
            if (!options.keepUserFiles)
                for (const char* entry : kKeepUserFiles)
                    options.ignores.push_back(entry);
            options.keepUserFiles = true;
        } else if (arg == "--license") {
            if (!takeValue())
                return ParseOutcome::Error;
            if (value.empty()) {
                error = "--license needs a file";
                return ParseOutcome::Error;
            }
            options.licenseFile = value;
        } else if (arg == "--ignore") {
            if (!takeValue())
                return ParseOutcome::Error;
            if (value.empty()) {
                error = "--ignore needs a non-empty entry";
                return ParseOutcome::Error;
            }
            options.ignores.push_back(value);
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return ParseOutcome::Error;
        } else {
            positional.push_back(arg);
        }
    }

    // Key generation stands alone: it needs exactly two arguments, the option and its file, and it
    // skips every publishing check below.
    if (!generateKeyFile.empty()) {
        if (!positional.empty() || args.size() != 2) {
            error = "--generate-key OUT takes no other argument";
            return ParseOutcome::Error;
        }
        options.generateKeyFile = generateKeyFile;
        return ParseOutcome::GenerateKey;
    }
    if (positional.size() != 2) {
        error = "expected GAME_DIR and OUT_DIR";
        return ParseOutcome::Error;
    }
    options.gameDir = positional[0];
    options.outDir = positional[1];
    options.launcherFile = launcherFile;
    if (options.clientVersion.empty()) {
        error = "--client-version is required";
        return ParseOutcome::Error;
    }
    // Both or neither: the launcher file and its version are announced together.
    if (options.launcherFile.empty() != options.launcherVersion.empty()) {
        error = "--launcher and --launcher-version go together";
        return ParseOutcome::Error;
    }
    if (!options.launcherUrl.empty() && options.launcherFile.empty()) {
        error = "--launcher-url needs --launcher";
        return ParseOutcome::Error;
    }
    // Read only once the checks that need no file have passed; ReadActionsFile fills
    // options.actions and sets error itself.
    if (!actionsFile.empty() && !ReadActionsFile(actionsFile, options.actions, error))
        return ParseOutcome::Error;
    // Build number and validity belong to the signature, so without a key they are refused.
    if (keyFile.empty() && (!buildText.empty() || !validDaysText.empty())) {
        error = "--build and --valid-days need --sign";
        return ParseOutcome::Error;
    }
    if (!buildText.empty()) {
        uint64_t build = 0;
        const auto [end, ec] =
            std::from_chars(buildText.data(), buildText.data() + buildText.size(), build);
        // The whole text must be a number from 1: "12a" stops before its end, and "0" is refused.
        if (ec != std::errc() || end != buildText.data() + buildText.size() || build == 0) {
            error = "--build takes a whole number from 1, not \"" + buildText + "\"";
            return ParseOutcome::Error;
        }
        options.build = build;
    }
    if (!validDaysText.empty()) {
        uint32_t days = 0;
        const auto [end, ec] = std::from_chars(validDaysText.data(),
                                               validDaysText.data() + validDaysText.size(), days);
        // Days must lie in 1..kMaxValidDays: "3651" is refused, "365" gives a year.
        if (ec != std::errc() || end != validDaysText.data() + validDaysText.size() || days == 0 ||
            days > kMaxValidDays) {
            error = "--valid-days takes a number of days from 1 to " +
                    std::to_string(kMaxValidDays) + ", not \"" + validDaysText + "\"";
            return ParseOutcome::Error;
        }
        options.validDays = days;
    }
    // The key file is read only after the build number and the days have parsed.
    if (!keyFile.empty() && !ReadSigningKey(keyFile, options.signingKey, error))
        return ParseOutcome::Error;
    // Attached now that all marks are known: a folder left full or marked add takes no --info.
    for (auto& [folder, info] : infos) {
        auto mark = options.marks.find(folder);
        if (mark == options.marks.end() || mark->second.type == "add") {
            error = "--info for \"" + folder + "\" needs --type " + folder + "=ext or =int";
            return ParseOutcome::Error;
        }
        mark->second.infos.push_back(info);
    }
    return ParseOutcome::Run;
}
