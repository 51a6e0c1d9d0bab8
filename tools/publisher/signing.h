#pragma once
// The studio's signing key on the publisher's side: made once with --generate-key, read for every
// signed publication, and the detached signatures written beside the manifests.
#include <filesystem>
#include <ostream>
#include <string>

// Names a signature file gets beside what it signs.
inline constexpr const char kSignatureSuffix[] = ".sig";

// Reads the private key of --sign: a file of this user that nobody else can read, holding an
// Ed25519 private key in PEM. False with `error` otherwise.
bool ReadSigningKey(const std::filesystem::path& file, std::string& pem, std::string& error);

// --generate-key: a new key pair; the private key goes to `file` (a new file only readable by its
// owner; an existing name is never replaced), the public key's line to `out`. The exit status.
int GenerateKeyFile(const std::filesystem::path& file, std::ostream& out, std::ostream& err);

// Writes "<name>.sig" in `folder`: the signature of the bytes of `folder/name` as they are now.
bool WriteSignatureOf(const std::filesystem::path& folder, const std::string& name,
                      const std::string& pem, std::string& error);
