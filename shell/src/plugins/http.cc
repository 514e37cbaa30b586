#include "shell/plugins/http.h"

#include "fetch_client.h"
#include "shell/window.h"

namespace shell {

namespace {

class HttpPlugin final : public Plugin {
 public:
  std::string name() const override { return "http"; }

  Result<void> initialize(App& app) override {
    client_ = std::make_unique<FetchClient>(FetchClient::Options{app.paths().local_data_dir / ".cookies"});
    return {};
  }

  bool invoke(App&, std::string_view command, Invocation& call) override {
    return client_ && client_->handle(command, call);
  }

  // A page that loads again can no longer read what the old one started.
  void on_page_load(App&, Window& window) override {
    if (client_) client_->cancel_owned_by(window.label());
  }

  void on_exit(App&) override { client_.reset(); }

 private:
  std::unique_ptr<FetchClient> client_;
};

}  // namespace

std::unique_ptr<Plugin> http_plugin() { return std::make_unique<HttpPlugin>(); }

}  // namespace shell
