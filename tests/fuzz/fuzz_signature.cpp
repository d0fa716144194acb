// Signature files and public keys for arbitrary texts: the parsers and the checks never fail
// other than with a message, and nothing a fuzzer writes verifies.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "src/shell/facilities/minisign.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// A key nobody holds the secret half of beyond this process: the fuzzer cannot sign with it.
const vantle::shell::minisign::PublicKey& fixed_key(const vantle::shell::minisign::KeyId& id) {
    static vantle::shell::minisign::PublicKey key = [] {
        vantle::shell::minisign::PublicKey k;
        unsigned char secret[crypto_sign_SECRETKEYBYTES];
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(k.key.data(), secret);
        sodium_memzero(secret, sizeof secret);
        return k;
    }();
    key.key_id = id;  // so the checks go past the key id
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ms = vantle::shell::minisign;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto key = ms::parse_public_key(text);
    if (!key.ok()) check(!key.error().message.empty());
    auto setting = ms::parse_public_key_setting(text);
    if (setting.ok()) check(text.empty() == !setting.value().has_value());

    auto signature = ms::parse_signature(text);
    if (!signature.ok()) {
        check(!signature.error().message.empty());
        return 0;
    }
    const ms::Signature& s = signature.value();
    for (char c : s.trusted_comment) check(c != '\n');
    const auto id = ms::key_id_text(s.key_id);
    check(!id.empty() && id.size() <= 16 && (id == "0" || id[0] != '0'));

    const std::optional<ms::PublicKey> chosen = fixed_key(s.key_id);
    const std::span<const std::uint8_t> file(data, size);
    check(!ms::check_signature_header(chosen, s).ok());
    check(!ms::check_file_bytes(*chosen, s, file).ok());
    check(!ms::verify(std::nullopt, text, file).ok());
    return 0;
}
