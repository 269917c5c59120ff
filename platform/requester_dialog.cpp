#include "platform/requester_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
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

// The file dialog's own question would be about the name as typed, but the save writes that name with its
// suffixes: the question is asked here, once, about those files. "No" goes back to the file dialog.
std::optional<std::string> AskSaveWithDialog(const RequesterCall& call, QWidget* parent, const QString& title,
                                             const QString& filter) {
  QString name = QString::fromStdString(call.defaultName);
  const QStringList filters = filter.split(";;");
  for (;;) {
    QString selectedFilter;
    QString chosen = QFileDialog::getSaveFileName(parent, title, name, filter, &selectedFilter,
                                                  QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty()) return std::nullopt;
    const std::string saved = SaveNameFor(call, chosen.toStdString(), int(filters.indexOf(selectedFilter)));
    const std::vector<std::string> existing = ExistingSaveTargets(saved, call);
    if (existing.empty()) return saved;
    const QString question = QString::fromStdString(ReplaceQuestion(existing));
    if (QMessageBox::question(parent, title, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
        QMessageBox::Yes)
      return saved;
    name = chosen;
  }
}

std::optional<std::string> AskWithDialog(const RequesterCall& call) {
  QWidget* parent = QApplication::activeWindow();
  QString title = QString::fromStdString(call.title);
  QString filter = QtFilterFrom(call.filter);
  if (call.save) return AskSaveWithDialog(call, parent, title, filter);
  QString chosen = QFileDialog::getOpenFileName(parent, title, QString::fromStdString(call.defaultName), filter);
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

void InstallQuestionDialog() {
  InstallQuestion([](const std::string& title, const std::string& question) {
    return QMessageBox::question(QApplication::activeWindow(), QString::fromStdString(title),
                                 QString::fromStdString(question), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  });
}
