// Keys and signatures of the real minisign tool: the key setting and signature file parsers,
// and verification against good and tampered inputs.
#include <gtest/gtest.h>

#include <sodium.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/shell/facilities/minisign.hpp"
#include "tests/unit/updater_test_support.hpp"

namespace {

using namespace vantle::shell;
namespace ms = vantle::shell::minisign;
using updater_test::Key;
using updater_test::TempDir;

// Splits on '\n' only, so a '\r' stays at the end of its line; a final line break adds no empty
// piece but two breaks in a row do: "a\nb\n" gives {"a","b"}, "a\n\nb" gives {"a","","b"}, and
// empty text gives no lines at all.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Puts end after every line, the last included, so join({"x","y"}) is "x\ny\n"; callers that want
// no final break cut it off themselves.
std::string join(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string out;
    for (auto& l : lines) out += l + end;
    return out;
}

// Decodes standard padded Base64 into a buffer sized to the text length, which always suffices,
// then shrinks it to the decoded count; any invalid text throws, so a fixture line that fails to
// decode ends the test.
std::vector<unsigned char> unbase64(const std::string& text) {
    std::vector<unsigned char> out(text.size());
    std::size_t n = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("not Base64: " + text);
    out.resize(n);
    return out;
}

std::string base64(const std::vector<unsigned char>& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    // libsodium's encoded length counts the terminating NUL that sodium_bin2base64 writes, so the
    // string drops that last character.
    out.resize(out.size() - 1);
    return out;
}

// A view over the string's own bytes, not a copy; it stays valid only as long as the string does.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Two keys and a package, each signature made by the tool.
class UpdaterMinisign : public testing::Test {
protected:
    // Runs once for the whole suite: libsodium must be initialised before the Base64 helpers are
    // used, and the keys and signatures are made once and shared by every test.
    static void SetUpTestSuite() {
        ASSERT_EQ(sodium_init() >= 0, true);
        fixture_ = new Fixture;
    }
    static void TearDownTestSuite() {
        delete fixture_;
        fixture_ = nullptr;
    }

    // Both keys sign the same package file; the bool passed to sign selects the signature kind,
    // since SignatureFiles expects false to yield a Prehashed signature and true a Plain one.
    struct Fixture {
        Key a, b;
        TempDir dir;
        std::string package = updater_test::program_bytes(70000, 7);
        std::string prehashed, legacy, by_b;
        Fixture() {
            const auto file = dir.path() / "quz_assistant";
            updater_test::write_file(file, package);
            prehashed = a.sign(file, false, "timestamp:1772672822\tfile:quz_assistant\thashed");
            legacy = a.sign(file, true);
            by_b = b.sign(file);
        }
    };
    static Fixture* fixture_;

    // Returns the parsed key, or nothing when parsing fails, recording a non-fatal failure in that
    // case; an empty setting would also give nothing.
    static std::optional<ms::PublicKey> key(const Key& k) {
        auto parsed = ms::parse_public_key_setting(k.setting());
        EXPECT_TRUE(parsed.ok()) << parsed.error().message;
        return parsed.ok() ? parsed.value() : std::nullopt;
    }
};
UpdaterMinisign::Fixture* UpdaterMinisign::fixture_ = nullptr;

TEST_F(UpdaterMinisign, PublicKeySetting) {
    const Key& a = fixture_->a;
    const auto lines = split_lines(a.public_text());
    ASSERT_EQ(lines.size(), 2u);
    // The comment line names the key id the tool printed.
    auto parsed = ms::parse_public_key_setting(a.setting());
    ASSERT_TRUE(parsed.ok() && parsed.value()) << (parsed.ok() ? "no key" : parsed.error().message);
    EXPECT_EQ(lines[0], "untrusted comment: minisign public key " + ms::key_id_text(parsed.value()->key_id));
    // Base64 of the whole text: 152 characters when the key id has all 16 digits; the tool
    // drops leading zeros, so a key whose id starts with a zero digit gives a shorter one.
    EXPECT_EQ(a.setting().size(), 4 * ((a.public_text().size() + 2) / 3));
    if (lines[0].size() == 56) {
        EXPECT_EQ(a.setting().size(), 152u);
    }
    // Like the tool: little-endian, most significant digit first, no leading zeros.
    EXPECT_EQ(ms::key_id_text({0x82, 0xB8, 0xFA, 0x6A, 0x26, 0xDC, 0xAB, 0x0C}), "CABDC266AFAB882");
    EXPECT_EQ(ms::key_id_text({}), "0");

    // The key line decoded to raw bytes is the base for the malformed variants: changing byte 1
    // must be refused as not Ed25519, and dropping the last byte as the wrong length.
    auto key_line = unbase64(lines[1]);
    auto with_key_line = [&](std::vector<unsigned char> bytes) { return join({lines[0], base64(bytes)}); };
    auto retagged = key_line;
    retagged[1] = 'D';
    auto short_key = key_line;
    short_key.pop_back();

    struct Case {
        const char* name;
        std::string text;       // the two-line text (ignored when setting is given)
        std::string error;      // "" : accepted
    };
    // Each text is Base64-encoded below before parsing, because the setting is Base64 of the whole
    // two-line text; CRLF and a missing final break are accepted, while a line count other than
    // two is refused.
    const std::vector<Case> cases = {
        {"as written", a.public_text(), ""},
        {"no final line break", lines[0] + "\n" + lines[1], ""},
        {"CRLF", join(lines, "\r\n"), ""},
        {"one line", lines[1] + "\n", "two lines"},
        {"three lines", join({lines[0], lines[1], lines[1]}), "two lines"},
        {"no comment", join({"comment: x", lines[1]}), "untrusted comment"},
        {"key line not Base64", join({lines[0], "not base64!"}), "Base64 of 42 bytes"},
        {"key line short", with_key_line(short_key), "Base64 of 42 bytes"},
        {"not Ed25519", with_key_line(retagged), "not an Ed25519 key"},
        {"only line breaks", "\n\n", "two lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> raw(c.text.begin(), c.text.end());
        // An empty setting means no key, so an empty text would be sent as "=" to reach the
        // decoding path instead.
        auto result = ms::parse_public_key_setting(raw.empty() ? "=" : base64(raw));
        if (c.error.empty()) {
            ASSERT_TRUE(result.ok() && result.value()) << (result.ok() ? "no key" : result.error().message);
            // Every accepted form must decode to exactly the key and id of the text as written.
            EXPECT_EQ(result.value()->key_id, parsed.value()->key_id);
            EXPECT_EQ(result.value()->key, parsed.value()->key);
        } else {
            ASSERT_FALSE(result.ok());
            // Each refusal carries the shared lead-in as well as its own reason.
            EXPECT_NE(result.error().message.find("the update public key is not valid"), std::string::npos);
            EXPECT_NE(result.error().message.find(c.error), std::string::npos) << result.error().message;
        }
    }

    // The setting itself: empty is no key; anything else must be Base64 of a key.
    auto none = ms::parse_public_key_setting("");
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value());
    // Refused settings: text that is not Base64, the bare key line, a trailing line break after
    // the Base64, and the Base64 with its last two characters cut off.
    for (const std::string& bad : std::vector<std::string>{"%%%", lines[1], a.setting() + "\n", a.setting().substr(0, a.setting().size() - 2)}) {
        auto result = ms::parse_public_key_setting(bad);
        EXPECT_FALSE(result.ok()) << bad;
    }
}

TEST_F(UpdaterMinisign, SignatureFiles) {
    const auto key_a = key(fixture_->a);
    // The trusted comment comes back without its "trusted comment: " prefix, exactly as it was
    // given to sign.
    const auto prehashed = ms::parse_signature(fixture_->prehashed);
    ASSERT_TRUE(prehashed.ok()) << prehashed.error().message;
    EXPECT_EQ(prehashed.value().algorithm, ms::Algorithm::Prehashed);
    EXPECT_EQ(prehashed.value().key_id, key_a->key_id);
    EXPECT_EQ(prehashed.value().trusted_comment, "timestamp:1772672822\tfile:quz_assistant\thashed");
    const auto legacy = ms::parse_signature(fixture_->legacy);
    ASSERT_TRUE(legacy.ok()) << legacy.error().message;
    EXPECT_EQ(legacy.value().algorithm, ms::Algorithm::Plain);
    EXPECT_EQ(legacy.value().key_id, key_a->key_id);

    // A signature file has four lines: untrusted comment, signature, trusted comment and global
    // signature; each variant below breaks one of them.
    const auto lines = split_lines(fixture_->prehashed);
    ASSERT_EQ(lines.size(), 4u);
    auto sig_bytes = unbase64(lines[1]);
    auto with_sig_line = [&](std::vector<unsigned char> bytes) {
        return join({lines[0], base64(bytes), lines[2], lines[3]});
    };
    // Changing the first decoded byte gives an unknown algorithm, and dropping the last byte gives
    // the wrong length.
    auto unknown = sig_bytes;
    unknown[0] = 'X';
    auto short_sig = sig_bytes;
    short_sig.pop_back();
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // "" : parsed
    };
    // Trailing blank lines are ignored but a fifth real line is refused; the last two cases put a
    // Base64 text of another length and a non-Base64 word where the global signature goes.
    const std::vector<Case> cases = {
        {"CRLF", join(lines, "\r\n"), ""},
        {"no final line break", join(lines).substr(0, join(lines).size() - 1), ""},
        {"extra line breaks", join(lines) + "\n\n", ""},
        {"three lines", join({lines[0], lines[1], lines[2]}), "four lines"},
        {"five lines", join({lines[0], lines[1], lines[2], lines[3], lines[3]}), "four lines"},
        {"empty", "", "four lines"},
        {"no untrusted comment", join({"comment", lines[1], lines[2], lines[3]}), "untrusted comment"},
        {"signature not Base64", join({lines[0], "@@@@", lines[2], lines[3]}), "Base64 of 74 bytes"},
        {"signature short", with_sig_line(short_sig), "Base64 of 74 bytes"},
        {"unknown algorithm", with_sig_line(unknown), "unknown signature algorithm"},
        {"no trusted comment", join({lines[0], lines[1], "comment: x", lines[3]}), "trusted comment"},
        {"global signature short", join({lines[0], lines[1], lines[2], lines[1]}), "Base64 of 64 bytes"},
        {"global signature missing", join({lines[0], lines[1], lines[2], "x"}), "Base64 of 64 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = ms::parse_signature(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(result.ok()) << result.error().message;
            // Accepted layouts must yield the same signature and trusted comment as the file as
            // written.
            EXPECT_EQ(result.value().signature, prehashed.value().signature);
            EXPECT_EQ(result.value().trusted_comment, prehashed.value().trusted_comment);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_NE(result.error().message.find("the update's signature is not valid"), std::string::npos);
            EXPECT_NE(result.error().message.find(c.error), std::string::npos) << result.error().message;
        }
    }
}

TEST_F(UpdaterMinisign, Verification) {
    const auto key_a = key(fixture_->a), key_b = key(fixture_->b);
    const std::string& package = fixture_->package;
    // Flips the lowest bit of the middle byte, so the length stays the same and only the content
    // differs.
    std::string changed = package;
    changed[changed.size() / 2] ^= 0x01;

    auto lines_of = [](const std::string& sig) { return split_lines(sig); };
    // The trusted comment edited: the global signature no longer matches.
    auto retrusted = lines_of(fixture_->prehashed);
    retrusted[2] += " (edited)";
    auto retrusted_legacy = lines_of(fixture_->legacy);
    retrusted_legacy[2] = "trusted comment: timestamp:0\tfile:other";
    // The algorithm tag flipped: the signature over the hash is taken for one over the bytes.
    auto flipped = lines_of(fixture_->prehashed);
    auto flipped_bytes = unbase64(flipped[1]);
    flipped_bytes[1] = 'd';
    flipped[1] = base64(flipped_bytes);
    // Key B's key under key A's id.
    auto impostor = key_b;
    impostor->key_id = key_a->key_id;

    struct Case {
        const char* name;
        std::optional<ms::PublicKey> key;
        std::string signature;
        std::string file;
        std::string error;  // "" : verifies
    };
    // A key id mismatch in either direction reports "signed with another key"; a changed,
    // shortened or empty file reports the file as not the one signed; a missing key is refused
    // even with a good signature.
    const std::vector<Case> cases = {
        {"pre-hashed", key_a, fixture_->prehashed, package, ""},
        {"legacy plain", key_a, fixture_->legacy, package, ""},
        {"another key's signature", key_a, fixture_->by_b, package, "signed with another key"},
        {"verified with another key", key_b, fixture_->prehashed, package, "signed with another key"},
        {"another key under the same id", impostor, fixture_->prehashed, package, "trusted comment was changed"},
        {"changed byte, pre-hashed", key_a, fixture_->prehashed, changed, "not the one that was signed"},
        {"changed byte, legacy", key_a, fixture_->legacy, changed, "not the one that was signed"},
        {"cut short", key_a, fixture_->prehashed, package.substr(0, package.size() - 1), "not the one that was signed"},
        {"empty file", key_a, fixture_->legacy, "", "not the one that was signed"},
        {"changed trusted comment", key_a, join(retrusted), package, "trusted comment was changed"},
        {"changed trusted comment, legacy", key_a, join(retrusted_legacy), package, "trusted comment was changed"},
        {"algorithm tag flipped", key_a, join(flipped), package, "not the one that was signed"},
        {"malformed signature", key_a, "untrusted comment: x\nRWQ=\n", package, "signature is not valid"},
        {"no key", std::nullopt, fixture_->prehashed, package, "no update public key"},
        {"no key, legacy", std::nullopt, fixture_->legacy, package, "no update public key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // bytes_of views c.file, which lives in cases for the whole loop.
        const Status status = ms::verify(c.key, c.signature, bytes_of(c.file));
        if (c.error.empty()) {
            EXPECT_TRUE(status.ok()) << status.error().message;
        } else {
            ASSERT_FALSE(status.ok());
            EXPECT_NE(status.error().message.find(c.error), std::string::npos) << status.error().message;
        }
    }

    // The streamed hash is the tool's: the pre-hashed signature checks against it.
    auto sig = ms::parse_signature(fixture_->prehashed);
    ASSERT_TRUE(sig.ok());
    ms::Hasher hasher;
    const auto all = bytes_of(package);
    // Feeds the package in 4093-byte pieces with a shorter last one, so piece edges fall at odd
    // offsets; the digest must then pass the pre-hashed signature check just as one-shot
    // verification does.
    for (std::size_t at = 0; at < all.size(); at += 4093) hasher.update(all.subspan(at, std::min<std::size_t>(4093, all.size() - at)));
    EXPECT_TRUE(ms::check_file_hash(*key_a, sig.value(), hasher.finish()).ok());
}

}  // namespace
