#include "tools/publisher/manifest.h"

#include <tinyxml2.h>

#include <charconv>
#include <system_error>

#include "common/buffer.h"
#include "common/file.h"
#include "common/update_signature.h"
#include "tools/publisher/short_digest.h"
#include "tools/publisher/signing.h"

namespace {

// The largest previous manifest read back; far above what 65,535 packages of files would need.
constexpr uint32_t kMaxManifestBytes = 256u << 20;

std::string Print(const tinyxml2::XMLDocument& document) {
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

template <typename T>
bool ParseUnsigned(const char* text, T& value) {
    if (!text)
        return false;
    const std::string_view view(text);
    auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
    return ec == std::errc() && end == view.data() + view.size();
}

// A signature file is one line of base64.
constexpr uint32_t kMaxSignatureFileBytes = 1024;

// The signature beside `manifest` verifies over `bytes` with the public key of `signingKey`.
bool SignedWithKey(const std::filesystem::path& manifest, const CBuffer& bytes,
                   const std::string& signingKey) {
    std::string error;
    const std::optional<UpdatePublicKey> key = PublicKeyOfPrivateKey(signingKey, error);
    CBuffer text;
    if (!key || !ReadWholeFile(manifest.string() + kSignatureSuffix, text, kMaxSignatureFileBytes))
        return false;
    const std::optional<UpdateSignature> signature = ParseSignatureText(
        std::string_view(reinterpret_cast<const char*>(text.GetData()), text.GetLength()));
    return signature &&
           VerifyBytes(*key, std::span<const uint8_t>(bytes.GetData(), bytes.GetLength()),
                       *signature);
}

}  // namespace

std::string BuildManifest(const PublishOptions& options,
                          const std::optional<LauncherInfo>& launcher,
                          const std::vector<PublishedPackage>& packages,
                          const std::vector<GameEntry>& entries,
                          const std::optional<SignedStamp>& stamp) {
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("update");
    document.InsertEndChild(root);
    root->SetAttribute("modification", "");
    root->SetAttribute("clientVersion", options.clientVersion.c_str());
    if (launcher) {
        root->SetAttribute("launcherVersion", options.launcherVersion.c_str());
        root->SetAttribute("launcherSize", std::to_string(launcher->size).c_str());
        root->SetAttribute("launcherCRC", std::to_string(launcher->checksum).c_str());
        if (!options.launcherUrl.empty())
            root->SetAttribute("launcherUrl", options.launcherUrl.c_str());
        if (launcher->sha256)
            root->SetAttribute("launcherSHA256", Sha256Hex(*launcher->sha256).c_str());
    }

    for (const PublishedPackage& package : packages) {
        tinyxml2::XMLElement* pack = document.NewElement("PACK");
        root->InsertEndChild(pack);
        pack->SetAttribute("type", package.plan->type.c_str());
        pack->SetAttribute("file", package.plan->fileName.c_str());
        pack->SetAttribute("crc", std::to_string(package.crc).c_str());
        pack->SetAttribute("size", std::to_string(package.size).c_str());
        if (package.sha256)
            pack->SetAttribute("sha256", Sha256Hex(*package.sha256).c_str());
        if (const auto mark = options.marks.find(package.plan->group);
            mark != options.marks.end()) {
            for (const AppInfo& info : mark->second.infos) {
                tinyxml2::XMLElement* element = document.NewElement("INFO");
                pack->InsertEndChild(element);
                element->SetAttribute("lang", info.lang.c_str());
                element->InsertNewChildElement("NAME")->SetText(info.name.c_str());
                element->InsertNewChildElement("EXEC")->SetText(info.exec.c_str());
            }
        }
        for (const size_t index : package.plan->entries) {
            const GameEntry& entry = entries[index];
            if (entry.isFolder)
                continue;
            tinyxml2::XMLElement* file = document.NewElement("FILE");
            pack->InsertEndChild(file);
            file->SetAttribute("file", BackslashPath(entry.path).c_str());
            file->SetAttribute("crc", std::to_string(entry.crc).c_str());
            file->SetAttribute("size", std::to_string(entry.size).c_str());
            if (entry.sha256)
                file->SetAttribute("sha256", Sha256Hex(*entry.sha256).c_str());
        }
    }

    if (!options.ignores.empty()) {
        tinyxml2::XMLElement* ignore = document.NewElement("IGNORE");
        root->InsertEndChild(ignore);
        for (const std::string& name : options.ignores)
            ignore->InsertNewChildElement("FILE")->SetAttribute("file", name.c_str());
    }

    if (!options.actions.empty()) {
        // Checked when the options were read.
        tinyxml2::XMLDocument actions;
        if (actions.Parse(options.actions.c_str(), options.actions.size()) ==
                tinyxml2::XML_SUCCESS &&
            actions.RootElement())
            root->InsertEndChild(actions.RootElement()->DeepClone(&document));
    }

    root->SetAttribute("modification", ShortDigest(Print(document)).c_str());
    if (stamp) {
        root->SetAttribute("build", std::to_string(stamp->build).c_str());
        root->SetAttribute("expires", std::to_string(stamp->expires).c_str());
    }
    return Print(document);
}

std::map<std::string, PreviousPackage> ReadPreviousPackages(const std::filesystem::path& manifest,
                                                            std::string& warning, uint64_t* build,
                                                            const std::string& signingKey) {
    std::map<std::string, PreviousPackage> packages;
    if (build)
        *build = 0;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(manifest, ec)))
        return packages;
    CBuffer bytes;
    if (!ReadWholeFile(manifest.string(), bytes, kMaxManifestBytes)) {
        warning = manifest.string() + " cannot be read; every package is written anew";
        return packages;
    }
    // The output folder may be the served one, open to whoever takes the server over: a signed
    // publication takes over its build number and kept packages only from what this key signed.
    if (!signingKey.empty() && !SignedWithKey(manifest, bytes, signingKey)) {
        warning = manifest.string() +
                  " is not signed with this key; its build number is not taken over and every "
                  "package is written anew";
        return packages;
    }
    tinyxml2::XMLDocument document;
    const char* text = reinterpret_cast<const char*>(bytes.GetData());
    if (document.Parse(text ? text : "", bytes.GetLength()) != tinyxml2::XML_SUCCESS ||
        !document.RootElement()) {
        warning = manifest.string() + " is not a readable manifest; every package is written anew";
        return packages;
    }
    if (build && !ParseUnsigned(document.RootElement()->Attribute("build"), *build))
        *build = 0;
    for (const tinyxml2::XMLElement* pack = document.RootElement()->FirstChildElement("PACK"); pack;
         pack = pack->NextSiblingElement("PACK")) {
        const char* file = pack->Attribute("file");
        PreviousPackage previous;
        if (file && *file && ParseUnsigned(pack->Attribute("size"), previous.size) &&
            ParseUnsigned(pack->Attribute("crc"), previous.crc)) {
            if (const char* sha256 = pack->Attribute("sha256"))
                previous.sha256 = ParseSha256Hex(sha256);
            packages[file] = previous;
        }
    }
    return packages;
}
