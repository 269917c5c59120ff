// Test support for window tests: the one QApplication of a test binary, created on first use with the
// program's look applied and its windows connected as the program's start-up connects them. Call TestApp() in
// a fixture's SetUp before any widget is made.
#pragma once

class QApplication;

QApplication& TestApp();
