// The main window "Pelkora": banner, the seven canvases and the progress strip, every training and preview
// control at its fixed place, the menu and the nine-field status bar. Each control is connected to one
// procedure of app/main_controls.h; the window itself only mirrors values back (clamped spins, enabled states,
// the weight label) and polls the status fields and the run state about 30 times a second.
//
// Every control carries an object name (its caption, or "<caption> spin" / "<caption> bar" for spins and track
// bars next to a label) so tests can find and drive it.
#pragma once
#include <QMainWindow>
#include <QTimer>
#include <utility>
#include <vector>

#include "platform/images.h"

class QAction;
class QCloseEvent;
class QPushButton;
class QApplication;
class QLabel;
class QComboBox;
class QRadioButton;
class QSlider;
class QSpinBox;
struct SettingRule;

// Fusion style and an 11-pixel application font, so every caption fits its fixed size.
void ApplyPelkoraLook(QApplication& app);
// The program's built-in banner picture.
Picture BannerPicture();

struct SpinWithBar {
  QSpinBox* spin = nullptr;
  QSlider* bar = nullptr;
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(const Picture& banner);
  // Start-up: fills the "Dither Type" combo box and sets the minima-shock spin to its start value.
  void FillStartupControls();
  // Reads the status fields and the run state (the timer calls this).
  void Poll();

 protected:
  // Quitting asks first when a trained codebook would be lost; No keeps the window and everything in it.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenu();
  // "Training": a checkable item per method beside the classic ones, and "Best Settings", which checks the
  // items of the best settings.
  void BuildTrainingMenu();
  void SyncTrainingMenu();
  void BuildStatusBar();
  void BuildCanvases(const Picture& banner);
  void BuildControls();
  void SyncEnabledStates();
  // Sets the contrast and brightness spins and bars to the settings (after convert feedback reset them).
  void ShowPreparationSettings();

  QWidget* client_;
  // Widgets enabled and disabled as a whole: contrast and brightness (off during a run), the block mutation
  // options (off in pixel mutation mode), the mask controls (on in weighting mode).
  // The weight buttons and "Fill Weight" (on in weighting mode), PROCESS and CONTINUE (off during a run), STOP
  // (on during a run).
  std::vector<QWidget*> preparationControls_, blockMutationControls_, maskControls_, weightControls_, startButtons_;
  QPushButton* stopButton_ = nullptr;
  QSpinBox* frameAmountSpin_ = nullptr;
  QLabel* statusFields_[9];
  QLabel* weightLabel_ = nullptr;
  QComboBox* ditherType_ = nullptr;
  QSpinBox* shockSpin_ = nullptr;
  SpinWithBar contrast_, brightness_;
  QRadioButton *greyOption_ = nullptr, *colourOption_ = nullptr;
  std::vector<std::pair<QAction*, const SettingRule*>> trainingItems_;
  QTimer pollTimer_;
  unsigned shownStatus_ = ~0u;
  int shownRunning_ = -1;
  bool askingToQuit_ = false;
};
