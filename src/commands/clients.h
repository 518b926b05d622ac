#pragma once
// The clients command bodies reach, found by type. A module hands its clients to the
// dispatcher with its command entries; a client that no module provided (its module did not
// start) is simply not found, and `need_client` answers "unavailable" for it here, in one
// place.
#include <expected>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "src/commands/reply.h"

namespace vo::commands {

class Clients {
 public:
  template <class T>
  void provide(std::shared_ptr<T> client) {
    by_type_[std::type_index(typeid(T))] = std::move(client);
  }
  // The client of that type with a share in its ownership (for work that outlives the
  // call), or nullptr.
  template <class T>
  std::shared_ptr<T> find_shared() const {
    auto it = by_type_.find(std::type_index(typeid(T)));
    return it == by_type_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  // The same without the share.
  template <class T>
  T* find() const {
    return find_shared<T>().get();
  }
  // Adds every client of `other` (a later one of the same type replaces the earlier).
  void merge(const Clients& other) {
    for (const auto& [type, client] : other.by_type_) by_type_[type] = client;
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> by_type_;
};

// The client object of type `T` that a module provided, or "unavailable" when none did (its
// module did not start).
template <class T>
std::expected<T*, std::string> need_client(const Clients& clients) {
  T* client = clients.find<T>();
  if (!client) return std::unexpected(std::string(kUnavailable));
  return client;
}

// In a command wrapper: the client of type `Type` as a reference named `name`, or the
// "unavailable" answer.
#define VO_CLIENT(Type, name)                                                 \
  auto name##_found = ::vo::commands::need_client<Type>(ctx.clients);        \
  if (!name##_found) return std::unexpected(std::move(name##_found).error()); \
  Type& name = **name##_found;

}  // namespace vo::commands
