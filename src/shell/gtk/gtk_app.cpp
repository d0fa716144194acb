#include "src/shell/shell.hpp"

namespace vantle::shell {
namespace {
class GtkBuilder : public Builder {
protected:
    Result<AppHandle> build_impl(Spec, config::AppContext) override { return Error{"not yet"}; }
};
}  // namespace
std::unique_ptr<Builder> create_builder() { return std::make_unique<GtkBuilder>(); }
}  // namespace vantle::shell
