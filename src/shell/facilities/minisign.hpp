// Update signatures in the text formats of the minisign tool, checked with libsodium.
//
// Public key (the "pubkey" updater setting is standard Base64 of this whole text):
//   untrusted comment: <anything>\n
//   <Base64 of 42 bytes: "Ed", the 8-byte key id, the 32-byte Ed25519 public key>\n
//
// Signature file (what `minisign -S` writes):
//   untrusted comment: <anything>\n
//   <Base64 of 74 bytes: "ED" or "Ed", the 8-byte key id, the 64-byte Ed25519 signature>\n
//   trusted comment: <text>\n
//   <Base64 of 64 bytes: the Ed25519 signature of the signature bytes followed by <text>>\n
//
// "ED" (minisign's default) signs the BLAKE2b-512 hash of the file, so a large file is checked
// as it streams in; "Ed" (`minisign -S -l`, the legacy form) signs the file's bytes themselves.
// Lines may end in "\n" or "\r\n"; the last line break may be missing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/shell/result.hpp"

namespace vantle::shell::minisign {

using KeyId = std::array<std::uint8_t, 8>;
using Hash = std::array<std::uint8_t, 64>;  // BLAKE2b-512

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class Algorithm {
    Plain,      // "Ed": the signature covers the file's bytes
    Prehashed,  // "ED": the signature covers the file's BLAKE2b-512 hash
};

struct Signature {
    Algorithm algorithm = Algorithm::Prehashed;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;                // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted_comment
};

// The key id as minisign prints it: the 64-bit little-endian number in upper-case hex, without
// leading zeros.
std::string key_id_text(const KeyId& id);

// The two-line public-key text.
Result<PublicKey> parse_public_key(std::string_view text);
// The updater setting: Base64 of the two-line text. An empty setting is no key (nothing);
// anything else that is not a valid key is an error.
Result<std::optional<PublicKey>> parse_public_key_setting(std::string_view setting);

// The text of a signature file.
Result<Signature> parse_signature(std::string_view text);

// What can be checked before the file is seen: that there is a key, that the signature was
// made with it, and the global signature over the trusted comment.
Status check_signature_header(const std::optional<PublicKey>& key, const Signature& signature);

// The signature over the file, given its bytes (Plain) or its BLAKE2b-512 hash (Prehashed).
// These check the file only; check_signature_header must have passed.
Status check_file_bytes(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> file);
Status check_file_hash(const PublicKey& key, const Signature& signature, const Hash& hash);

// Everything, for a file held in memory: the setting's key (or none) and a signature file's
// text, in either form.
Status verify(const std::optional<PublicKey>& key, std::string_view signature_text,
              std::span<const std::uint8_t> file);

// Streams a file's BLAKE2b-512 hash.
class Hasher {
public:
    Hasher();
    void update(std::span<const std::uint8_t> bytes);
    Hash finish();

private:
    alignas(64) std::array<unsigned char, 384> state_{};  // crypto_generichash_state
};

}  // namespace vantle::shell::minisign
