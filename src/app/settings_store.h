#pragma once
// Where the station keeps what the operator typed between runs: a flat map
// of text keys to text values. The station's store is a settings file of the
// desktop (gui/); tests use the in-memory one. Engines never see a store:
// values reach them only through the panels, as typed values do.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace app {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual std::optional<std::string> Get(const std::string& key) const = 0;
  virtual void Set(const std::string& key, const std::string& value) = 0;
  virtual void Remove(const std::string& key) = 0;
  // Every key held, in no particular order.
  virtual std::vector<std::string> Keys() const = 0;
  // Forgets every key.
  virtual void Clear() = 0;
};

// A store that lives as long as the object: tests, and a station whose
// settings file cannot be used.
class MemorySettingsStore : public SettingsStore {
 public:
  std::optional<std::string> Get(const std::string& key) const override {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void Set(const std::string& key, const std::string& value) override { values_[key] = value; }
  void Remove(const std::string& key) override { values_.erase(key); }
  std::vector<std::string> Keys() const override {
    std::vector<std::string> keys;
    for (const auto& [k, v] : values_) keys.push_back(k);
    return keys;
  }
  void Clear() override { values_.clear(); }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace app
