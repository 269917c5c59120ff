// Status bar fields, the conversion window's status line and similar texts written by the logic from any thread.
// Windows poll them on a timer (about 30 times a second), so frequent writes cost a lock and a string copy only.
#pragma once
#include <string>

constexpr int StatusFieldCount = 9;
// The fields a procedure writes: the values beside the captions "Iterations", "Errorvalue", "LBG Iteration" and
// "Pixel Error", and the messages ("Loaded:...", "Could not save:...").
constexpr int StatusIterations = 1, StatusErrorValue = 3, StatusLbgIteration = 5, StatusPixelError = 7;
constexpr int StatusMessages = 8;

void SetStatusField(int field, const std::string& text);
std::string StatusField(int field);
// Increases on every change, so a window repaints only when something changed.
unsigned StatusVersion();
void ClearStatusFields();
// Sees every text written to a status field, as it is written (null: none). Windows poll and may miss a text that
// lasted less than a poll; a watch follows each one. It runs under the fields' lock: it must not call back here.
using StatusFieldWatch = void (*)(int field, const std::string& text);
void WatchStatusFields(StatusFieldWatch watch);

// The conversion window's status line.
void SetConversionStatusLine(const std::string& text);
std::string ConversionStatusLine();
