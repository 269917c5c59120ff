// Test support for window tests: finding a window's controls by object name.
#pragma once
#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

// The child of `window` named `name`; a missing one fails the test and gives null.
template <typename T>
T* Named(QWidget* window, const QString& name) {
  T* w = window->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name.toStdString();
  return w;
}
