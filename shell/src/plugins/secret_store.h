// The application's secrets in the Secret Service, through libsecret. Every
// call blocks on D-Bus; call it off the main thread. Any thread may call any
// method, also at the same time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell {

class SecretStore {
 public:
  // `application` files every secret of this store (the app identifier);
  // `label` names them in keyring managers.
  SecretStore(std::string application, std::string label);
  ~SecretStore();
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  Result<void> store(std::string_view name, std::string_view secret);
  // None when no secret has that name.
  Result<std::optional<std::string>> lookup(std::string_view name);
  Result<void> remove(std::string_view name);

 private:
  struct Schema;
  std::unique_ptr<Schema> schema_;
  std::string application_;
  std::string label_;
};

}  // namespace shell
