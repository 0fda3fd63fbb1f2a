/*
 * Keeps issued session tokens in a map from token to expiry under one mutex, issuing random ones
 * and dropping an expired token only when IsValid meets it.
 */
#include "TokenStore.h"

#include <random>

namespace vrtf::sandbox {

std::string TokenStore::Issue(int lifetimeSeconds) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::lock_guard lock(mutex_);
  // Seeded once per process from the system's entropy, so tokens differ between runs.
  static std::mt19937_64 generator{std::random_device{}()};
  std::string token;
  // Redraws the whole 32-digit token if the map already holds it, so each live entry is unique.
  do {
    token.clear();
    for (int i = 0; i < 32; ++i) token += kDigits[generator() % 16];
  } while (expiries_.contains(token));
  expiries_[token] = Clock::now() + std::chrono::seconds(lifetimeSeconds);
  return token;
}

bool TokenStore::IsValid(const std::string& token) {
  std::lock_guard lock(mutex_);
  const auto it = expiries_.find(token);
  if (it == expiries_.end()) return false;
  if (Clock::now() >= it->second) {
    expiries_.erase(it);
    return false;
  }
  return true;
}

void TokenStore::Clear() {
  std::lock_guard lock(mutex_);
  expiries_.clear();
}

}  // namespace vrtf::sandbox
