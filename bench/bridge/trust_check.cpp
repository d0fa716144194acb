// What the bridge's trust decision costs on each message: telling the calling document by its
// token, next to reading the message, which every message needs anyway. Both in the same run,
// in alternating blocks; the result is the ratio and the check's own time.
#include <cstdio>
#include <string>

#include "bench/harness.hpp"
#include "src/shell/bridge.hpp"

int main() {
    using namespace vantle;
    shell::DocumentTrust trust;
    const std::string token = trust.commit("app://localhost/index.html", "text/html");
    // The benchmark page's call, as the carrier hands it over.
    const std::string body = R"({"id":17,"cmd":"plugin:app|version","args":{}})";
    const std::string message = token + body;
    constexpr int kPerRun = 1000;

    auto read_only = [&] {
        for (int i = 0; i < kPerRun; ++i) {
            auto parsed = shell::parse_bridge_message(body);
            bench::keep(parsed.ok());
        }
    };
    auto checked = [&] {
        for (int i = 0; i < kPerRun; ++i) {
            auto caller = trust.caller(message);
            auto parsed = shell::parse_bridge_message(std::string_view(message).substr(shell::kDocumentTokenLength));
            bench::keep(caller.has_value() && caller->origin.is_local() && parsed.ok());
        }
    };
    const auto c = bench::compare(read_only, checked, 20, 50);
    const double check_ns = (c.candidate_seconds - c.baseline_seconds) / kPerRun * 1e9;
    std::printf("reading a message: %.0f ns; with its document's token checked first: %.0f ns\n",
                c.baseline_seconds / kPerRun * 1e9, c.candidate_seconds / kPerRun * 1e9);
    std::printf("  the trust check adds %.1f ns a message\n", check_ns);
    bench::report("bridge_trust_check", c.candidate_seconds / c.baseline_seconds,
                  "reading a message with the token check / without it", "informational, no goal");
    return 0;
}
