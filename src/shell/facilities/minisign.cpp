/*
 * Parses minisign public keys and signature files and checks Ed25519 signatures with libsodium. A
 * key or signature text is split into lines, and each fixed-size Base64 line is decoded into the
 * key id, key and signature fields. check_signature_header compares key ids and verifies the
 * global signature over the trusted comment. check_file_bytes or check_file_hash then checks the
 * file itself, and verify runs these steps in order for a file held in memory. Every entry point
 * that uses libsodium calls init_sodium first, and Hasher keeps libsodium's BLAKE2b state in its
 * own aligned byte array.
 */
#include "src/shell/facilities/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace vantle::shell::minisign {
namespace {

// Hasher::state_ is 384 bytes aligned to 64, so the libsodium state must fit in that buffer.
static_assert(sizeof(crypto_generichash_state) <= 384 && alignof(crypto_generichash_state) <= 64);
// The 32-byte key and 64-byte signature arrays in the header depend on these libsodium sizes.
static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_BYTES == 64);

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// call_once runs sodium_init a single time even when several threads reach it first together.
void init_sodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) std::abort();  // no usable random source: nothing could be checked
    });
}

// Every key failure shares this prefix, so a caller can show the message as it is.
Error key_error(std::string_view why) { return Error{"the update public key is not valid: " + std::string(why)}; }
Error signature_error(std::string_view why) { return Error{"the update's signature is not valid: " + std::string(why)}; }

// Exactly `size` bytes from padded standard Base64 with nothing around it.
std::optional<std::vector<std::uint8_t>> base64(std::string_view text, std::size_t size) {
    init_sodium();
    // One spare byte makes an input that decodes to size + 1 bytes still decode, so the length
    // check can refuse it instead of only a longer input failing.
    std::vector<std::uint8_t> out(size + 1);
    std::size_t length = 0;
    if (text.empty() || sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != size)
        return std::nullopt;
    out.resize(size);
    return out;
}

// The text's lines without their line ends; a final line break ends the last line, and line
// breaks after it add nothing.
std::vector<std::string_view> lines(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::vector<std::string_view> out;
    if (text.empty()) return out;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        // This strips the "\r" of a "\r\n" line end, so both line-end styles give the same lines.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// Bytes are read last to first, so the key id is printed as a little-endian number. For example,
// bytes 34 12 00 00 00 00 00 00 give "0000000000001234", and trimming the leading zeros leaves
// "1234".
std::string key_id_text(const KeyId& id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = id.size(); i-- > 0;) {
        out += kHex[id[i] >> 4];
        out += kHex[id[i] & 15];
    }
    const auto first = out.find_first_not_of('0');
    // An all-zero id would otherwise become an empty string.
    return first == std::string::npos ? "0" : out.substr(first);
}

Result<PublicKey> parse_public_key(std::string_view text) {
    const auto rows = lines(text);
    if (rows.size() != 2) return key_error("it is not two lines (a comment line and a key line)");
    if (!starts_with(rows[0], kUntrusted)) return key_error("its first line is not an untrusted comment");
    // The 42 bytes are 2 algorithm bytes, an 8-byte key id and a 32-byte key, copied at offsets 2
    // and 10 below.
    const auto bytes = base64(rows[1], 42);
    if (!bytes) return key_error("its key line is not Base64 of 42 bytes");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return key_error("it is not an Ed25519 key");
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

Result<std::optional<PublicKey>> parse_public_key_setting(std::string_view setting) {
    // An empty setting succeeds with no key; check_signature_header then refuses every update.
    if (setting.empty()) return std::optional<PublicKey>{};
    init_sodium();
    // Base64 always decodes to fewer bytes than its text, so setting.size() is room enough; the
    // text is then trimmed to the decoded length.
    std::string text(setting.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), setting.data(), setting.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return key_error("it is not Base64 text");
    text.resize(length);
    auto key = parse_public_key(text);
    if (!key) return key.error();
    return std::optional<PublicKey>(key.value());
}

Result<Signature> parse_signature(std::string_view text) {
    const auto rows = lines(text);
    if (rows.size() != 4) return signature_error("a signature file has four lines");
    if (!starts_with(rows[0], kUntrusted)) return signature_error("its first line is not an untrusted comment");
    // The 74 bytes are 2 algorithm bytes, an 8-byte key id and a 64-byte signature.
    const auto sig = base64(rows[1], 74);
    if (!sig) return signature_error("its signature line is not Base64 of 74 bytes");
    Signature out;
    if ((*sig)[0] == 'E' && (*sig)[1] == 'd')
        out.algorithm = Algorithm::Plain;
    else if ((*sig)[0] == 'E' && (*sig)[1] == 'D')
        out.algorithm = Algorithm::Prehashed;
    else
        return signature_error("it names an unknown signature algorithm");
    std::memcpy(out.key_id.data(), sig->data() + 2, 8);
    std::memcpy(out.signature.data(), sig->data() + 10, 64);
    if (!starts_with(rows[2], kTrusted)) return signature_error("its third line is not a trusted comment");
    // The comment is kept exactly as written, apart from its line end, because the global
    // signature covers these bytes.
    out.trusted_comment = std::string(rows[2].substr(kTrusted.size()));
    const auto global = base64(rows[3], 64);
    if (!global) return signature_error("its last line is not Base64 of 64 bytes");
    std::memcpy(out.global_signature.data(), global->data(), 64);
    return out;
}

Status check_signature_header(const std::optional<PublicKey>& key, const Signature& signature) {
    if (!key) return Error{"this build has no update public key, so no update can be verified"};
    // Comparing key ids first gives a clearer message than a failed verification would.
    if (signature.key_id != key->key_id)
        return Error{"the update is signed with another key (key id " + key_id_text(signature.key_id) +
                     "; this build trusts " + key_id_text(key->key_id) + ")"};
    init_sodium();
    // The global signature covers the 64 signature bytes followed by the trusted comment, so
    // changing either one fails here.
    std::vector<std::uint8_t> message(signature.signature.begin(), signature.signature.end());
    message.insert(message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), message.data(), message.size(),
                                    key->key.data()) != 0)
        return Error{"the update's signature does not verify: its trusted comment was changed"};
    return {};
}

namespace {
Status check_message(const PublicKey& key, const Signature& signature, const std::uint8_t* data, std::size_t size) {
    init_sodium();
    if (crypto_sign_verify_detached(signature.signature.data(), data, size, key.key.data()) != 0)
        return Error{"the update's signature does not verify: the package is not the one that was signed"};
    return {};
}
}  // namespace

Status check_file_bytes(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> file) {
    // A Prehashed signature is hashed here in one pass. check_file_hash refuses a Plain signature,
    // so each form is checked only against what it signs.
    if (signature.algorithm != Algorithm::Plain) {
        Hasher hasher;
        hasher.update(file);
        return check_file_hash(key, signature, hasher.finish());
    }
    return check_message(key, signature, file.data(), file.size());
}

Status check_file_hash(const PublicKey& key, const Signature& signature, const Hash& hash) {
    if (signature.algorithm != Algorithm::Prehashed)
        return Error{"the update's signature covers the whole package, not its hash"};
    return check_message(key, signature, hash.data(), hash.size());
}

Status verify(const std::optional<PublicKey>& key, std::string_view signature_text,
              std::span<const std::uint8_t> file) {
    auto signature = parse_signature(signature_text);
    if (!signature) return signature.error();
    // The header check fails when there is no key, so the dereference of key below only runs when
    // a key is present.
    if (auto header = check_signature_header(key, signature.value()); !header) return header;
    return check_file_bytes(*key, signature.value(), file);
}

Hasher::Hasher() {
    init_sodium();
    // No key is passed, so this is unkeyed BLAKE2b, with a 64-byte output set by Hash's size.
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0, Hash().size());
}

void Hasher::update(std::span<const std::uint8_t> bytes) {
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()), bytes.data(), bytes.size());
}

Hash Hasher::finish() {
    Hash out;
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()), out.data(), out.size());
    return out;
}

}  // namespace vantle::shell::minisign
