#pragma once
// The station's settings store: an INI file of the desktop's configuration
// folder, "~/.config/RPT Station/station.ini" on Linux (QStandardPaths'
// AppConfigLocation), or the file named by the environment variable
// RPT_STATION_SETTINGS. Deleting the file, or "Restore defaults" on the
// acquisition panel, brings the panel description's values back.

#include <QSettings>
#include <QString>
#include <functional>

#include "app/settings_store.h"

namespace gui {

class SettingsFile : public app::SettingsStore {
 public:
  explicit SettingsFile(const QString& path);

  // RPT_STATION_SETTINGS when set, else station.ini in the configuration folder.
  static QString DefaultPath();

  std::optional<std::string> Get(const std::string& key) const override;
  void Set(const std::string& key, const std::string& value) override;
  void Remove(const std::string& key) override;
  std::vector<std::string> Keys() const override;
  void Clear() override;

  QString path() const { return settings_.fileName(); }
  // False when the file could not be read or written.
  bool ok() const { return settings_.status() == QSettings::NoError; }

  // Called after Clear (the backend forgets the window places it noted).
  std::function<void()> on_clear;

 private:
  mutable QSettings settings_;
};

}  // namespace gui
