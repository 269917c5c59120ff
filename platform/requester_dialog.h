// The Qt side of the file requesters (platform/requesters.h): QFileDialog for every open and save requester.
#pragma once
#include <QString>
#include <string>

// Installs QFileDialog as the program's requester (done once at start-up).
void InstallRequesterDialogs();
// Installs QMessageBox (Yes / No, No the default) as the program's question (done once at start-up).
void InstallQuestionDialog();
// "BMP (*.bmp)|*.bmp|All files (*.*)|*.*" as QFileDialog's "BMP (*.bmp);;All files (*)".
QString QtFilterFrom(const std::string& filter);
