#include "gui/settings_file.h"

#include <QDir>
#include <QStandardPaths>

namespace gui {

SettingsFile::SettingsFile(const QString& path) : settings_(path, QSettings::IniFormat) {}

QString SettingsFile::DefaultPath() {
  const QString chosen = qEnvironmentVariable("RPT_STATION_SETTINGS");
  if (!chosen.isEmpty()) return chosen;
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
      .filePath(QStringLiteral("station.ini"));
}

std::optional<std::string> SettingsFile::Get(const std::string& key) const {
  const QString k = QString::fromStdString(key);
  if (!settings_.contains(k)) return std::nullopt;
  // A hand-edited value that is not one text (a list) reads as "" and is
  // refused by its control's check like any other bad value.
  return settings_.value(k).toString().toStdString();
}

void SettingsFile::Set(const std::string& key, const std::string& value) {
  settings_.setValue(QString::fromStdString(key), QString::fromStdString(value));
  settings_.sync();  // a crash later loses nothing typed
}

void SettingsFile::Remove(const std::string& key) {
  settings_.remove(QString::fromStdString(key));
  settings_.sync();
}

std::vector<std::string> SettingsFile::Keys() const {
  std::vector<std::string> keys;
  for (const QString& k : settings_.allKeys()) keys.push_back(k.toStdString());
  return keys;
}

void SettingsFile::Clear() {
  settings_.clear();
  settings_.sync();
  if (on_clear) on_clear();
}

}  // namespace gui
