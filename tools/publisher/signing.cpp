/*
 * Handles the private signing key. It reads and checks the key for --sign, creates a new one for
 * --generate-key, and signs a finished file by writing its detached signature beside it.
 * ReadSigningKey keeps only text that PublicKeyOfPrivateKey accepts, and WriteSignatureOf takes
 * that text as `pem` and signs the file's bytes as they are when it runs.
 */
#include "tools/publisher/signing.h"

#include <vector>

#include "common/buffer.h"
#include "common/file.h"
#include "common/update_signature.h"
#include "platform/files/file.h"
#include "platform/files/replace_file.h"

namespace {

// Bounds the read: a key file above 16 KiB, or an empty one, is refused before it is read.
constexpr uint32_t kMaxKeyFileBytes = 16 * 1024;
// A manifest is signed whole from memory.
constexpr uint32_t kMaxSignedBytes = 512u << 20;

}  // namespace

bool ReadSigningKey(const std::filesystem::path& file, std::string& pem, std::string& error) {
    plat::FileHandle handle;
    if (!handle.Open(file.string(), plat::FileOpen::ReadExisting)) {
        error = "--sign: " + file.string() + " cannot be opened";
        return false;
    }
    // Anyone who can read the key can sign builds every player installs.
    const int bits = handle.PermissionBits();
    // Refuses any group or other permission bit (mask 077), so mode 0640 fails and 0600 passes; a
    // negative result, where the bits cannot be had, fails too.
    if (bits < 0 || (bits & 077) != 0) {
        error = "--sign: " + file.string() +
                " can be read by others than its owner; make it private (chmod 600)";
        return false;
    }
    const int64_t size = handle.Size();
    if (size <= 0 || size > kMaxKeyFileBytes) {
        error = "--sign: " + file.string() + " is not a private key file";
        return false;
    }
    std::vector<char> bytes(static_cast<size_t>(size));
    uint32_t got = 0;
    if (!handle.Read(bytes.data(), uint32_t(size), &got) || got != uint32_t(size)) {
        error = "--sign: " + file.string() + " cannot be read";
        return false;
    }
    pem.assign(bytes.begin(), bytes.end());
    std::string why;
    // Deriving the public half proves the PEM is a usable private key; on failure pem is cleared,
    // so the caller never keeps rejected text.
    if (!PublicKeyOfPrivateKey(pem, why)) {
        error = "--sign: " + file.string() + ": " + why;
        pem.clear();
        return false;
    }
    return true;
}

int GenerateKeyFile(const std::filesystem::path& file, std::ostream& out, std::ostream& err) {
    std::string error;
    const std::optional<SigningKeyPair> pair = GenerateSigningKey(error);
    if (!pair) {
        err << "publisher: " << error << '\n';
        return 1;
    }
    plat::FileHandle handle;
    // CreateNew fails on an existing name, so an older key is never overwritten.
    if (!handle.Open(file.string(), plat::FileOpen::CreateNew)) {
        err << "publisher: --generate-key: " << file.string()
            << " cannot be created (an existing file is never replaced)\n";
        return 1;
    }
    // Mode 0600 is set before the key bytes go in; on any failure the partial file is closed and
    // removed.
    if (!handle.SetMode(0600) ||
        !handle.Write(pair->privatePem.data(), uint32_t(pair->privatePem.size())) ||
        !handle.Flush()) {
        handle.Close();
        plat::RemoveFileName(file.string());
        err << "publisher: --generate-key: " << file.string() << " cannot be written\n";
        return 1;
    }
    // Only the public key line goes to out, so it can be captured on its own; the advice goes to
    // err.
    out << pair->publicText << '\n';
    err << "publisher: the private key is in " << file.string()
        << ": keep it secret and safe (a lost key means a new launcher for every player); the "
           "public key above goes into the launcher\n";
    return 0;
}

bool WriteSignatureOf(const std::filesystem::path& folder, const std::string& name,
                      const std::string& pem, std::string& error) {
    const std::filesystem::path signedFile = folder / name;
    CBuffer bytes;
    if (!ReadWholeFile(signedFile.string(), bytes, kMaxSignedBytes)) {
        error = signedFile.string() + ": cannot be read to sign it";
        return false;
    }
    const std::optional<UpdateSignature> signature =
        SignBytes(pem, std::span<const uint8_t>(bytes.GetData(), bytes.GetLength()), error);
    if (!signature)
        return false;
    const std::string text = SignatureText(*signature);
    // Written through an atomic replace, so a reader sees either the old signature or the new one.
    return plat::ReplaceFileAtomically(folder / (name + kSignatureSuffix),
                                       reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                       error);
}
