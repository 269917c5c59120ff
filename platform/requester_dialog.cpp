#include "platform/requester_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

#include "platform/requesters.h"

namespace {

// Patterns as QFileDialog reads them: spaces between patterns, "*" for every file (on this system "*.*" would
// hide the files without a dot in their name).
QString QtPatterns(const QString& patterns) {
  QStringList list = patterns.split(';', Qt::SkipEmptyParts);
  for (QString& p : list) {
    p = p.trimmed();
    if (p == "*.*") p = "*";
  }
  return list.join(' ');
}

std::optional<std::string> AskWithDialog(const RequesterCall& call) {
  QWidget* parent = QApplication::activeWindow();
  QString title = QString::fromStdString(call.title), name = QString::fromStdString(call.defaultName);
  QString filter = QtFilterFrom(call.filter);
  QString chosen = call.save ? QFileDialog::getSaveFileName(parent, title, name, filter)
                             : QFileDialog::getOpenFileName(parent, title, name, filter);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

}  // namespace

QString QtFilterFrom(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split('|');
  QStringList entries;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    int open = description.lastIndexOf('(');
    if (open > 0 && description.endsWith(')')) description = description.left(open).trimmed();
    entries << description + " (" + QtPatterns(parts[i + 1]) + ")";
  }
  return entries.join(";;");
}

void InstallRequesterDialogs() { InstallRequester(AskWithDialog); }
