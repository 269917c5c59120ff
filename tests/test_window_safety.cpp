// The windows never lose a user's work, driven through their real widgets on Qt's offscreen platform with Qt Test
// key and mouse events: option clicks, the replace question of the save requesters, the forced D021, Escape,
// save buttons after a Process, typed spin text, the status texts and the menu shortcuts.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "app/main_controls.h"
#include "app/main_window.h"
#include "c64/conversion.h"
#include "c64/conversion_state.h"
#include "c64/conversion_window.h"
#include "c64/modes.h"
#include "c64/preview_export.h"
#include "c64/raw_export.h"
#include "compression/byte_usage.h"
#include "compression/byte_usage_window.h"
#include "compression/compression.h"
#include "compression/compression_state.h"
#include "compression/compression_window.h"
#include "core/state.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "media/codebook_files.h"
#include "media/image_import.h"
#include "media/masks.h"
#include "media/media_state.h"
#include "optimizer/optimizer_state.h"
#include "platform/fixed_dialog.h"
#include "platform/number_box_widget.h"
#include "platform/platform_state.h"
#include "platform/requester_dialog.h"
#include "platform/requesters.h"
#include "support/media_fixtures.h"
#include "support/qt_app.h"
#include "support/state_fixture.h"
#include "support/waits.h"
#include "support/widgets.h"

namespace {

// Finds a control by the text it shows, for windows whose controls are looked up by caption.
// ADD_FAILURE is used because the fatal ASSERT macros only compile in functions returning void.
template <typename T>
T* Captioned(QWidget* window, const QString& caption) {
  for (T* w : window->findChildren<T*>())
    if (w->text() == caption) return w;
  ADD_FAILURE() << "no control " << caption.toStdString();
  return nullptr;
}

void MouseClick(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); }

// Replaces a spin's text by `text` typed key by key, then ends with `finish` (Return unless told otherwise).
void Type(QSpinBox* spin, const QString& text, Qt::Key finish = Qt::Key_Return) {
  // The old text is deleted first, so that typing an empty `text` really leaves an empty box
  // instead of the previous number.
  spin->selectAll();
  QTest::keyClick(spin, Qt::Key_Delete);
  QTest::keyClicks(spin, text);
  // Qt::Key_unknown stands for no finishing key: the typed text stays in the box uncompleted,
  // which lets a test look at the state in the middle of typing.
  if (finish != Qt::Key_unknown) QTest::keyClick(spin, finish);
}

// Answers the modal windows that the code under test opens, one step per window, in the order they come.
class ModalScript {
 public:
  using Step = std::function<void(QWidget*)>;
  // The script must exist before the action that opens the first window, because that action
  // blocks in the window's own event loop. The timer keeps firing inside that loop and is what
  // gets the step run.
  explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // A window stays active for a while after its step, so the one answered last is passed over.
      // Only that one is remembered: a file dialog that comes back after a question counts as new
      // and gets the next step. Windows beyond the last step are left unanswered.
      if (!modal || modal == last_ || next_ >= steps_.size()) return;
      last_ = modal;
      // The index moves on before the step's body runs, so Answered() already counts a step while
      // it is at work.
      steps_[next_++](modal);
    });
    timer_.start(5);
  }
  // The number of steps used up. Comparing it with the length of the script shows that every
  // expected window really came.
  size_t Answered() const { return next_; }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
  // A QPointer turns null when its window is destroyed, so a later window that happens to get the
  // same address is not mistaken for the one already answered.
  QPointer<QWidget> last_;
  QTimer timer_;
};

// A file dialog step: types `path` as the file name and presses Return.
ModalScript::Step ChooseFile(const std::string& path) {
  // The path is captured by value because the step runs long after this function has returned.
  return [path](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr) << "expected the file dialog, got " << modal->metaObject()->className();
    // The object name belongs to Qt's own widget-based file dialog. A native dialog has no such
    // child, and the check below would then stop the step.
    QLineEdit* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(path));
    QTest::keyClick(name, Qt::Key_Return);
  };
}

ModalScript::Step CancelFile() {
  return [](QWidget* modal) {
    ASSERT_NE(qobject_cast<QFileDialog*>(modal), nullptr);
    qobject_cast<QDialog*>(modal)->reject();
  };
}

// A question step: records the question and clicks `answer`.
ModalScript::Step Answer(QMessageBox::StandardButton answer, std::vector<QString>& questions) {
  // The list is captured by reference and must outlive the script. The text is recorded before the
  // click, since the click closes the box.
  return [answer, &questions](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr) << "expected the replace question, got " << modal->metaObject()->className();
    questions.push_back(box->text());
    MouseClick(box->button(answer));
  };
}

constexpr int kEntries = 4;

// Each test gets fresh program state, empty status fields and a scratch directory of its own. The
// tests work on global state and real windows, so whatever they install is taken out again in
// TearDown.
class WindowSafetyTest : public StateTest {
 protected:
  void SetUp() override {
    // Qt needs its application object before any widget is built, so this comes ahead of
    // everything else.
    TestApp();
    StateTest::SetUp();
    ClearStatusFields();
    dir_ = MakeScratchDirectory("pelkora-window-safety");
  }
  void TearDown() override {
    // The requesters installed by the tests capture local variables by reference, so none of them
    // may stay in place once its test has returned.
    InstallRequester(nullptr);
    InstallQuestion(nullptr);
    RemoveTree(dir_);
  }
  std::string In(const std::string& name) const { return dir_ + "/" + name; }

  // A colour clip of `frames` frames whose cells are the codebook's solid entries.
  static void Clip(int frames) {
    ColourMode = 1;
    CodebookSize = kEntries;
    FrameCount = frames;
    // Four clearly different solid colours, one per codebook entry, so each cell of the clip has
    // an entry that equals it exactly.
    const uint32_t colours[kEntries] = {0x7F1F10, 0xE0E040, 0x3050D0, 0x20A030};
    for (int e = 0; e < kEntries; ++e)
      for (int i = 0; i < 64; ++i) Codebook[e * 64 + i] = colours[e];
    // The entry advances by one per cell to the right, per cell down and per frame. Pixel (16, 8)
    // of frame 1 gives 2 + 1 + 1 = 4, so entry 0. Neighbouring cells and successive frames
    // therefore always differ.
    for (int f = 0; f < frames; ++f)
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
          SourceFrames[size_t(f) * 64000 + y * 320 + x] = colours[(x / 8 + y / 8 + f) % kEntries];
  }
  // The window is created without a parent, so the returned pointer is its only owner.
  std::unique_ptr<QDialog> Conversion() { return std::unique_ptr<QDialog>(CreateConversionWindow(nullptr)); }

  std::string dir_;
};

std::unique_ptr<MainWindow> MainWindowShown() {
  auto window = std::make_unique<MainWindow>(BannerPicture());
  window->FillStartupControls();
  window->show();
  return window;
}

QAction* MenuAction(QMainWindow* window, const QString& text) {
  // An action that opens a submenu can carry the same text as a command, so actions with a menu
  // are passed over.
  for (QAction* a : window->menuBar()->findChildren<QAction*>())
    if (a->text() == text && !a->menu()) return a;
  ADD_FAILURE() << "no menu item " << text.toStdString();
  return nullptr;
}

}  // namespace

TEST_F(WindowSafetyTest, WindowSafetySelectedColourOptionKeepsTheCodebook) {
  auto window = MainWindowShown();
  // A recognisable word in the whole codebook makes any rewrite visible, also one that touches
  // only a single entry.
  for (uint32_t& w : Codebook) w = 0x01020304;
  MouseClick(Named<QRadioButton>(window.get(), "Grayscale"));
  EXPECT_EQ(ColourMode, 0);
  EXPECT_TRUE(std::all_of(std::begin(Codebook), std::end(Codebook), [](uint32_t w) { return w == 0x01020304u; }))
      << "a click on the selected option keeps the trained codebook";
  MouseClick(Named<QRadioButton>(window.get(), "Color"));
  EXPECT_EQ(ColourMode, 1);
  EXPECT_EQ(Codebook[0], 0u) << "a real switch still clears the codebook, whose format changed";
  // The switch has just cleared the codebook, so it is marked afresh before the option that is now
  // selected is clicked again.
  for (uint32_t& w : Codebook) w = 0x00405060;
  MouseClick(Named<QRadioButton>(window.get(), "Color"));
  EXPECT_EQ(Codebook[0], 0x00405060u);
}

TEST_F(WindowSafetyTest, WindowSafetyReplaceQuestionNamesTheSuffixedFileAndNoWritesNothing) {
  // This test needs the real dialogs, because the question and the way back to the file dialog are
  // part of what it checks.
  InstallRequesterDialogs();
  auto window = MainWindowShown();
  SourceLoaded = 1;
  // Four bytes that no bitmap save could produce, so a comparison tells at once whether the file
  // was written.
  const std::vector<uint8_t> original = {'k', 'e', 'e', 'p'};
  const std::string existing = In("astro_vq.bmp");
  ASSERT_TRUE(WriteBytes(existing, original));
  QAction* save = MenuAction(window.get(), "Save VQ Image");
  std::vector<QString> questions;

  // The typed name without suffix: the save would write astro_vq.bmp, so that is what the question names. "No"
  // goes back to the file dialog; cancelling it writes nothing.
  {
    ModalScript script({ChooseFile(In("astro_vq")), Answer(QMessageBox::No, questions), CancelFile()});
    // The call returns only when the last modal window is closed, so the checks that follow see
    // the finished outcome of the save.
    save->trigger();
    EXPECT_EQ(script.Answered(), 3u);
  }
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "astro_vq.bmp already exists.\nDo you want to replace it?");
  EXPECT_EQ(ReadBytes(existing), original) << "the target stays byte for byte";
  // The listing also rules out a stray file under another name, such as one without the suffix.
  EXPECT_EQ(ListDirectory(dir_), std::vector<std::string>{"astro_vq.bmp"});

  // The existing name typed in full is the same file (the save appends no second .bmp): the same question.
  {
    ModalScript script({ChooseFile(existing), Answer(QMessageBox::No, questions), CancelFile()});
    save->trigger();
    EXPECT_EQ(script.Answered(), 3u);
  }
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[1], questions[0]);
  EXPECT_EQ(ReadBytes(existing), original);
  EXPECT_EQ(ListDirectory(dir_), std::vector<std::string>{"astro_vq.bmp"});

  // "Yes" replaces the file the question named, and only after one question.
  {
    ModalScript script({ChooseFile(In("astro_vq")), Answer(QMessageBox::Yes, questions)});
    // This script has no third step: a Yes must finish the save without another window.
    save->trigger();
  }
  // The list still holds the two earlier questions, so a total of three means that exactly one was
  // added.
  EXPECT_EQ(questions.size(), 3u);
  EXPECT_NE(ReadBytes(existing), original);
  EXPECT_EQ(ListDirectory(dir_), std::vector<std::string>{"astro_vq.bmp"});
}

TEST_F(WindowSafetyTest, WindowSafetyReplaceQuestionCoversSeveralFiles) {
  // Full paths go in, but the question shows only the file names.
  EXPECT_EQ(ReplaceQuestion({"/d/a.char.raw", "/d/a.d800.raw"}),
            "a.char.raw and a.d800.raw already exist.\nDo you want to replace them?");
  // Three names are written out and the rest are counted: five files give three names and "2 more
  // files".
  EXPECT_EQ(ReplaceQuestion({"a.1.bmp", "a.2.bmp", "a.3.bmp", "a.4.bmp", "a.5.bmp"}),
            "a.1.bmp, a.2.bmp, a.3.bmp and 2 more files already exist.\nDo you want to replace them?");
  ASSERT_TRUE(WriteBytes(In("a.d800.raw"), {1}));
  // Only one of the two possible targets was written above, so only that one comes back, with its
  // full path.
  EXPECT_EQ(ExistingTargets(In("a"), {".char.raw", ".d800.raw"}), std::vector<std::string>{In("a.d800.raw")});
}

// Every save of every window asks with the suffixes of exactly the files it then writes.
TEST_F(WindowSafetyTest, WindowSafetyEverySaveAsksAboutTheFilesItWrites) {
  std::vector<std::string> suffixes;
  // Stands in for the file dialog: it notes the suffixes that the save announces and always
  // answers with the name "n". The path is built at call time, because check() below replaces dir_
  // before each save.
  InstallRequester([&](const RequesterCall& call) -> std::optional<std::string> {
    EXPECT_TRUE(call.save) << call.title;
    suffixes = call.suffixes;
    return In("n");
  });
  auto check = [&](const std::string& what, const std::function<void()>& save) {
    // A new directory for every save, so that the listing afterwards holds the files of this save
    // alone.
    RemoveTree(dir_);
    dir_ = MakeScratchDirectory("pelkora-window-safety");
    // Emptied so that a save which never asks cannot pass with the suffixes of the one before it.
    suffixes.clear();
    save();
    std::vector<std::string> expected;
    for (const std::string& s : suffixes) expected.push_back("n" + s);
    std::sort(expected.begin(), expected.end());
    // Without this check, a save that neither asked nor wrote anything would compare an empty list
    // with an empty directory and pass.
    EXPECT_FALSE(expected.empty()) << what;
    EXPECT_EQ(ListDirectory(dir_), expected) << what;
  };
  Clip(2);
  SourceLoaded = 1;
  FirstFrame = 0;
  check("Save Codebook", SaveCodebook);
  check("Save VQ Image", SaveVqImage);
  check("Save VQ Image Stream", SaveVqImageStream);
  check("Save Mask", SaveMask);
  MultipleMasks = 1;
  check("Save Mask, multiple", SaveMask);

  ASSERT_TRUE(OpenConversion());
  struct Variant {
    ConvPage page;
    ConvField field;
    int value;
  };
  // Seven page and setting combinations with three saves each. The setting is stored before the
  // page is processed, because the saves belong to the processed result.
  for (Variant v :
       {Variant{ConvPage::Mcol4, ConvField::Interlace, 0}, Variant{ConvPage::Mcol4, ConvField::Interlace, 1},
        Variant{ConvPage::Mcol, ConvField::Interlace, 1}, Variant{ConvPage::Hires, ConvField::TwoColour, 0},
        Variant{ConvPage::Hires, ConvField::Interlace, 1}, Variant{ConvPage::Bitmap, ConvField::Hires, 0},
        Variant{ConvPage::Bitmap, ConvField::Hires, 1}}) {
    SetConversionSetting(v.page, v.field, v.value);
    ProcessConversionPage(v.page);
    const std::string name = ProcessSummary(v.page);
    for (ConvSave s : {ConvSaveCodebook, ConvSaveVqStream, ConvSavePrg})
      check(name + " save " + std::to_string(s), [&] { SaveConversionPage(v.page, s); });
  }
  // Comes after the loop because compression needs a processed conversion to work on.
  OpenCompression();
  check("Save optimized codebook", SaveOptimizedCodebookCommand);
  for (int method : {0, 1}) {
    // The two methods are checked separately, since each may write its own set of files. The
    // announced suffixes must follow the method selected.
    SelectCompressionMethod(method);
    check("Save Optimized VQ frames " + std::to_string(method), SaveOptimizedFramesCommand);
  }
}

TEST_F(WindowSafetyTest, WindowSafetyForcedD021IsTheValueTheSpinShows) {
  // Every cell shows four palette colours, white among them: the background search then finds white (1), not
  // the setting's 0.
  Clip(1);
  // Replaces the solid entries: (i % 8) / 2 runs through 0, 0, 1, 1, 2, 2, 3, 3 along a row, so
  // each row holds palette colours 1 to 4, each two pixels wide.
  for (int e = 0; e < kEntries; ++e)
    for (int i = 0; i < 64; ++i) Codebook[e * 64 + i] = C64Colour(1 + (i % 8) / 2);
  auto w = Conversion();
  w->show();
  MouseClick(Named<QCheckBox>(w.get(), "Bitmap mode/Dither"));
  MouseClick(Named<QPushButton>(w.get(), "Bitmap mode/Process"));
  auto* spin = Named<QSpinBox>(w.get(), "Bitmap mode/ForcedD021 spin");
  // After the first Process the spin shows the background that the search found, although the
  // stored setting has not changed.
  const int shown = spin->value();
  // The precondition of the whole test: were the two equal, forcing the stored value and forcing
  // the shown value could not be told apart.
  ASSERT_NE(shown, BitmapSettings.ForcedD021) << "the fixture's search must find another background than 0";
  MouseClick(Named<QCheckBox>(w.get(), "Bitmap mode/Force D021 value"));
  MouseClick(Named<QPushButton>(w.get(), "Bitmap mode/Process"));
  // The second Process runs with the value forced. Had the stored setting been used in place of
  // the shown one, the spin would change here.
  EXPECT_EQ(spin->value(), shown);

  InstallRequester([&](const RequesterCall&) -> std::optional<std::string> { return In("bm"); });
  MouseClick(Named<QPushButton>(w.get(), "Bitmap mode/Save C64 codebook"));
  const std::vector<uint8_t> colours = ReadBytes(In("bm.d800.raw"));
  // 256 colour bytes and then the background, so index 256 is the last byte of the file.
  ASSERT_EQ(colours.size(), 257u);
  EXPECT_EQ(colours[256], shown) << "the background written is the one the spin showed";
}

TEST_F(WindowSafetyTest, WindowSafetyEscapeLeavesEverySubWindowOpenWithItsSettings) {
  Clip(2);
  auto conversion = Conversion();
  conversion->show();
  MouseClick(Named<QRadioButton>(conversion.get(), "Char Hires/Interlaced"));
  MouseClick(Named<QPushButton>(conversion.get(), "Char Hires/Process"));
  // A QDialog closes on Escape by default. The key is sent to the window and then to a spin box
  // inside it, because a key that a child does not use is passed up to its window.
  QTest::keyClick(conversion.get(), Qt::Key_Escape);
  QTest::keyClick(Named<QSpinBox>(conversion.get(), "frameSpin"), Qt::Key_Escape);
  EXPECT_TRUE(conversion->isVisible());
  EXPECT_EQ(HiresSettings.Interlace, 1);
  // The window staying open is not enough: the processed result has to survive the key as well.
  EXPECT_EQ(Processed, 1);

  // A child of the conversion window with an owner of its own. It is declared later and so
  // destroyed first, which takes it off its parent's list before the parent deletes its children.
  std::unique_ptr<QDialog> compression(CreateCompressionWindow(conversion.get()));
  compression->show();
  MouseClick(Captioned<QRadioButton>(compression.get(), "BRLE 8 Dual"));
  QTest::keyClick(compression.get(), Qt::Key_Escape);
  EXPECT_TRUE(compression->isVisible());
  EXPECT_EQ(CompressionMethod, 3);
  MouseClick(Captioned<QPushButton>(compression.get(), "Exit"));
  EXPECT_FALSE(compression->isVisible()) << "\"Exit\" still closes it";

  std::unique_ptr<QDialog> usage(CreateByteUsageWindow(nullptr));
  usage->show();
  QTest::keyClick(usage.get(), Qt::Key_Escape);
  EXPECT_TRUE(usage->isVisible());
  usage->close();
  EXPECT_FALSE(usage->isVisible()) << "the close box still closes it";
}

TEST_F(WindowSafetyTest, WindowSafetySavesComeBackWhenASettingReturnsToItsProcessedValue) {
  Clip(1);
  auto w = Conversion();
  w->show();
  // The button is looked up once and its state read after each change. It is enabled exactly while
  // the current settings equal those of the last Process.
  auto* save = Named<QPushButton>(w.get(), "Char Hires/Save C64 Prg");
  MouseClick(Named<QPushButton>(w.get(), "Char Hires/Process"));
  EXPECT_TRUE(save->isEnabled());
  MouseClick(Named<QRadioButton>(w.get(), "Char Hires/Interlaced"));
  EXPECT_FALSE(save->isEnabled());
  MouseClick(Named<QRadioButton>(w.get(), "Char Hires/Non interlaced"));
  EXPECT_TRUE(save->isEnabled()) << "Interlace 0, 1, 0: the processed settings again";
  // The same rule for a typed number: 5 differs from the strength used by Process, and 2 is that
  // strength again.
  Type(Named<QSpinBox>(w.get(), "Char Hires/DitherStrength spin"), "5");
  EXPECT_FALSE(save->isEnabled());
  Type(Named<QSpinBox>(w.get(), "Char Hires/DitherStrength spin"), "2");
  EXPECT_TRUE(save->isEnabled());
  // Compression follows the same rule as the saves: it is granted because the settings are back at
  // their processed values.
  EXPECT_TRUE(RequestCompression());
}

TEST_F(WindowSafetyTest, WindowSafetyCompressionBeforeAnyProcessSaysWhy) {
  Clip(1);
  auto w = Conversion();
  w->show();
  MouseClick(Named<QPushButton>(w.get(), "C64 Comp Quillet"));
  // The reason has to appear in the conversion window itself, where the user has just clicked.
  EXPECT_EQ(Named<QLabel>(w.get(), "statusLine")->text().toStdString(), CompressionNeedsProcessText);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no compression window opened";
}

TEST_F(WindowSafetyTest, WindowSafetyTypedFrameTextShowsTheClampedFrame) {
  struct Case {
    const char* text;
    int usage, compression;  // frame shown: byte usage range 11..15, compression range 0..4
  };
  // Numbers are clamped to the range and text without a number gives the lowest frame. "13" lies
  // inside 11..15 but above 0..4, so it gives 13 and 4; "3" lies below the first range and inside
  // the second, so it gives 11 and 3.
  const Case cases[] = {{"99", 15, 4}, {"abc", 11, 0}, {"-3", 11, 0}, {"13", 13, 4}, {"3", 11, 3}, {"", 11, 0}};
  // Set before the windows are created. With a first frame of 10 and five frames, the byte usage
  // window counts from one, 11 to 15, while the compression window counts within the clip, 0 to 4.
  FirstFrame = 10;
  Clip(5);
  std::unique_ptr<QDialog> usage(CreateByteUsageWindow(nullptr));
  usage->show();
  auto* usageSpin = Named<QSpinBox>(usage.get(), "frameSpin");
  for (const Case& c : cases) {
    Type(usageSpin, c.text);
    // Three places have to agree after each entry: the spin's value, the text it displays and the
    // program's frame. A box could otherwise show text that was never applied.
    EXPECT_EQ(usageSpin->value(), c.usage) << c.text;
    EXPECT_EQ(usageSpin->text().toInt(), c.usage) << c.text;
    EXPECT_EQ(ByteUsageFrame, c.usage) << c.text;
  }
  Type(usageSpin, "12");
  // No finishing key, so the frame must still be 12 although the box now holds a letter.
  Type(usageSpin, "q", Qt::Key_unknown);
  EXPECT_EQ(ByteUsageFrame, 12);
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);  // focus leaving the box completes the text as well
  // The event is sent directly, so the test does not depend on another control taking the focus.
  // The completed "q" is no number and gives the lowest frame, 11.
  QApplication::sendEvent(usageSpin, &out);
  EXPECT_EQ(ByteUsageFrame, 11);

  // Both values are set by hand in place of a real Process, since this part needs only the window
  // and its frame box.
  ConvMode = ConvPage::Hires;
  Processed = 1;
  std::unique_ptr<QDialog> compression(CreateCompressionWindow(nullptr));
  compression->show();
  auto* compressionSpin = Named<QSpinBox>(compression.get(), "frameSpin");
  for (const Case& c : cases) {
    Type(compressionSpin, c.text);
    EXPECT_EQ(compressionSpin->value(), c.compression) << c.text;
    EXPECT_EQ(compressionSpin->text().toInt(), c.compression) << c.text;
    EXPECT_EQ(CompressionFrame, c.compression) << c.text;
  }
}

TEST_F(WindowSafetyTest, WindowSafetyTypedNumberTakesEffectOnceWhenComplete) {
  auto window = MainWindowShown();
  auto* spin = Named<NumberBox>(window.get(), "Iterations per update spin");
  // Connected before the first key, so that every change of value is counted, including unwanted
  // ones from half-typed numbers.
  QSignalSpy changes(spin, &QSpinBox::valueChanged);
  Type(spin, "2000", Qt::Key_unknown);
  EXPECT_EQ(UpdateInterval, 25000) << "nothing happens while the number is typed";
  QTest::keyClick(spin, Qt::Key_Return);
  EXPECT_EQ(UpdateInterval, 2000);
  // Four digits and a Return make one change. Applying each key would have passed through 2, 20
  // and 200 on the way.
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][0].toInt(), 2000);

  Type(spin, "300", Qt::Key_unknown);
  // Called directly, so the test need not wait for the pause.
  spin->ApplyCompleteText();  // what the pause after the last key does
  EXPECT_EQ(UpdateInterval, 300);
  QTest::keyClick(spin, Qt::Key_Up);
  EXPECT_EQ(UpdateInterval, 301) << "the arrows act at once";
  Type(spin, "999999");
  EXPECT_EQ(UpdateInterval, 100000) << "a number beyond the range becomes its end";
  Type(spin, "x");
  EXPECT_EQ(UpdateInterval, 100000) << "no number keeps the value";
  EXPECT_EQ(spin->value(), 100000);

  auto* frame = Named<QSpinBox>(window.get(), "Frame spin");
  Type(frame, "99", Qt::Key_unknown);
  // The first 9 alone would already be a valid frame, so applying it at once would make the
  // preview jump there.
  EXPECT_EQ(CurrentFrame, 0) << "typing 99 does not pass frame 9";
  QTest::keyClick(frame, Qt::Key_Enter);
  // The control counts frames from one and CurrentFrame from zero, so 99 becomes 98. Enter on the
  // keypad completes the text just as Return does.
  EXPECT_EQ(CurrentFrame, 98);
}

TEST_F(WindowSafetyTest, WindowSafetyPictureInAnotherFrameNamesItsFrame) {
  const std::string picture = In("p.png");
  ASSERT_TRUE(WritePictureFile(picture, 8, 8, std::vector<uint32_t>(64, 0x808080), "PNG"));
  ASSERT_TRUE(LoadImageFile(picture));
  EXPECT_EQ(StatusField(8), "Loaded:" + picture + "           ") << "the frame shown: the text stays as it was";
  // The start frame moves while the displayed frame stays, so the picture now goes into a frame
  // that the user cannot see.
  SetStartFrameControl(5);
  ASSERT_TRUE(LoadImageFile(picture));
  EXPECT_EQ(StatusField(8), "Loaded:" + picture + "           into frame 5");
}

TEST_F(WindowSafetyTest, WindowSafetyCompressionSuccessIsNotDrawnAsAnError) {
  // Set by hand in place of a real Process, so that the window accepts a save.
  ConvMode = ConvPage::Hires;
  Processed = 1;
  FrameCount = 1;
  std::unique_ptr<QDialog> window(CreateCompressionWindow(nullptr));
  window->show();
  InstallRequester([&](const RequesterCall&) -> std::optional<std::string> { return In("ok"); });
  MouseClick(Captioned<QPushButton>(window.get(), "Save Optimized VQ frames"));
  QLabel* notice = Named<QLabel>(window.get(), "notice");
  EXPECT_TRUE(notice->text().contains("Saved: ok.LUT.raw")) << notice->text().toStdString();
  // The notice is formatted text and a failure carries this colour in its markup. A success must
  // come without it.
  EXPECT_FALSE(notice->text().contains("176, 0, 0")) << notice->text().toStdString();
  // The subdirectory does not exist, so the write fails and the same button has to produce the
  // failure notice.
  InstallRequester([&](const RequesterCall&) -> std::optional<std::string> { return In("missing/ok"); });
  MouseClick(Captioned<QPushButton>(window.get(), "Save Optimized VQ frames"));
  EXPECT_TRUE(notice->text().contains("176, 0, 0")) << "a failure is: " << notice->text().toStdString();
}

TEST_F(WindowSafetyTest, WindowSafetyMenuShortcutsAreDistinctAndWork) {
  auto window = MainWindowShown();
  const std::pair<const char*, const char*> expected[] = {
      {"Open AVI", "Ctrl+Shift+O"},     {"Open Image", "Ctrl+O"},           {"Open Codebook", "Ctrl+Alt+O"},
      {"Save VQ Image", "Ctrl+Shift+S"}, {"Save VQ Image Stream", "Ctrl+Alt+S"}, {"Save Codebook", "Ctrl+S"},
      {"Exit", "Ctrl+Q"},                {"About", "F1"}};
  std::set<QString> seen;
  for (auto [item, keys] : expected) {
    QAction* action = MenuAction(window.get(), item);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shortcut(), QKeySequence(keys)) << item;
    // insert() reports false for a key sequence that is already in the set, which is how two items
    // sharing one shortcut are found.
    EXPECT_TRUE(seen.insert(action->shortcut().toString()).second) << item << " clashes";
  }
  std::vector<std::string> titles;
  // Notes which requester was opened and answers as a cancelled dialog does, so the shortcut loads
  // nothing.
  InstallRequester([&](const RequesterCall& call) -> std::optional<std::string> {
    titles.push_back(call.title);
    return std::nullopt;
  });
  window->activateWindow();
  // Qt delivers shortcuts only to the active window, so the key must not be sent before the
  // activation has arrived.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
  // One title, and the right one: Ctrl+O must not also set off the items that use O with further
  // modifiers.
  EXPECT_EQ(titles, std::vector<std::string>{"Choose an image"});
}

// ---- The windows say what is going on and never drop a user's work ----

namespace {

// A file dialog step that picks the file type at `filter` first (a change of type may rewrite a typed suffix),
// then types `path` and presses Return.
ModalScript::Step ChooseFileOfType(const std::string& path, int filter) {
  return [path, filter](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    // An index past the end would give an empty filter text and the test would go on with the
    // wrong file type, so the step stops here.
    ASSERT_LT(filter, types->count());
    dialog->selectNameFilter(types->itemText(filter));
    QLineEdit* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(path));
    QTest::keyClick(name, Qt::Key_Return);
  };
}

// A real run, as short as it goes: PROCESS, then STOP; the window then shows the run ended.
void TrainBriefly(MainWindow* window) {
  // The run does real work even though STOP follows at once, because a pending stop still lets one
  // iteration finish. The codebook therefore counts as trained afterwards.
  MouseClick(Named<QPushButton>(window, "PROCESS"));
  ASSERT_EQ(Running, 1);
  MouseClick(Named<QPushButton>(window, "STOP"));
  ASSERT_TRUE(WaitUntil(
      [] {
        // The window's events are handled while waiting, since the run ends on another thread and
        // the window has to keep up with it.
        QApplication::processEvents();
        return Running == 0;
      },
      "the run ends"));
  // Brings the controls up to date at once instead of waiting for the window's next own update.
  window->Poll();
}

std::vector<uint32_t> CodebookWords() { return std::vector<uint32_t>(std::begin(Codebook), std::end(Codebook)); }

}  // namespace

TEST_F(WindowSafetyTest, WindowsTellQuitAsksOnlyWhenATrainedCodebookWouldBeLost) {
  InstallQuestionDialog();
  Clip(1);
  ColourMode = 0;
  SourceLoaded = 1;
  std::vector<QString> questions;
  auto window = MainWindowShown();
  {
    // A script is set up although no question is expected: an unwanted one is answered and
    // recorded, so the test fails on the empty list below instead of hanging in an open box.
    ModalScript script({Answer(QMessageBox::No, questions)});
    EXPECT_TRUE(window->close()) << "nothing trained: nothing to lose";
    QApplication::processEvents();
  }
  EXPECT_TRUE(questions.empty());

  window->show();
  TrainBriefly(window.get());
  const std::vector<uint32_t> trained = CodebookWords();
  {
    ModalScript script({Answer(QMessageBox::No, questions)});
    // close() reports false when the window refuses to close, which is what a No must lead to.
    EXPECT_FALSE(window->close());
  }
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Quit Pelkora? The trained codebook is not saved.");
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(CodebookWords(), trained) << "No keeps everything";
  {
    ModalScript script({Answer(QMessageBox::Yes, questions)});
    // Exit takes another way in than the close box, and must not ask once for the menu item and
    // again for the closing window.
    MenuAction(window.get(), "Exit")->trigger();
  }
  EXPECT_EQ(questions.size(), 2u) << "one question for one Exit";
  EXPECT_FALSE(window->isVisible());

  // A saved codebook leaves nothing to lose.
  window->show();
  // Writing the codebook to a file is what ends the warning: the same codebook, now saved, lets
  // the window close without a question.
  ASSERT_TRUE(SaveCodebookFile(In("trained")));
  {
    ModalScript script({Answer(QMessageBox::No, questions)});
    EXPECT_TRUE(window->close());
    QApplication::processEvents();
  }
  EXPECT_EQ(questions.size(), 2u);
}

TEST_F(WindowSafetyTest, WindowsTellColourSwitchAsksBeforeClearingATrainedCodebook) {
  InstallQuestionDialog();
  Clip(1);
  ColourMode = 0;
  SourceLoaded = 1;
  std::vector<QString> questions;
  auto window = MainWindowShown();
  auto* grey = Named<QRadioButton>(window.get(), "Grayscale");
  auto* colour = Named<QRadioButton>(window.get(), "Color");
  TrainBriefly(window.get());
  const std::vector<uint32_t> trained = CodebookWords();
  {
    ModalScript script({Answer(QMessageBox::No, questions)});
    // A click checks a radio button before the program can ask, so after a No the previous option
    // has to be checked again. The checks below compare both the mode and the button.
    MouseClick(colour);
  }
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Switch to Color? The trained codebook is not saved; the switch clears it.");
  EXPECT_EQ(ColourMode, 0);
  EXPECT_TRUE(grey->isChecked()) << "the option shown stays the mode in use";
  EXPECT_EQ(CodebookWords(), trained);
  {
    ModalScript script({Answer(QMessageBox::Yes, questions)});
    MouseClick(colour);
  }
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(ColourMode, 1);
  EXPECT_TRUE(colour->isChecked());
  EXPECT_EQ(Codebook[0], 0u) << "the switch clears the codebook after a Yes";
  {
    ModalScript script({Answer(QMessageBox::No, questions)});
    // Going back would clear the codebook again, but the Yes has already emptied it, so there is
    // no trained work left to ask about.
    MouseClick(grey);
    QApplication::processEvents();
  }
  EXPECT_EQ(questions.size(), 2u) << "a cleared codebook is not asked about";
  EXPECT_EQ(ColourMode, 0);
}

TEST_F(WindowSafetyTest, WindowsTellQuitAndSwitchAskWhileAConversionIsUnsaved) {
  InstallQuestionDialog();
  Clip(1);
  SourceLoaded = 1;
  std::vector<QString> questions;
  auto window = MainWindowShown();
  auto* grey = Named<QRadioButton>(window.get(), "Grayscale");
  auto conversion = Conversion();
  MouseClick(Named<QPushButton>(conversion.get(), "Char Hires/Process"));
  // The window is gone before the questions are asked: an unsaved conversion is kept in the
  // program's state, not in the window that made it.
  conversion.reset();
  {
    // Two steps for two actions, the close and the colour switch. Each must ask exactly once, in
    // this order.
    ModalScript script({Answer(QMessageBox::No, questions), Answer(QMessageBox::No, questions)});
    EXPECT_FALSE(window->close());
    MouseClick(grey);
  }
  EXPECT_EQ(questions, (std::vector<QString>{"Quit Pelkora? The conversion is not saved.",
                                             "Switch to Grayscale? The conversion is not saved; the switch clears it."}));
  EXPECT_EQ(ColourMode, 1) << "No keeps the mode in use";
  EXPECT_TRUE(window->isVisible());

  // Both unsaved: one question names both.
  TrainedCodebookUnsaved = 1;
  {
    ModalScript script({Answer(QMessageBox::No, questions)});
    EXPECT_FALSE(window->close());
  }
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_EQ(questions[2], "Quit Pelkora? The trained codebook and the conversion are not saved.");
  // The mark was set by hand above and is taken back, so the rest of the test depends on the
  // conversion alone.
  TrainedCodebookUnsaved = 0;

  // A save of the processed page keeps the conversion: nothing is lost, nothing asked.
  ASSERT_FALSE(WriteConversionSave(ConvPage::Hires, ConvSavePrg, In("hires")).Failed());
  EXPECT_EQ(ConversionUnsaved, 0);
  // An empty text means that there is nothing to ask, so the questions can be checked here without
  // opening a window.
  EXPECT_EQ(QuitQuestion(), "");
  EXPECT_EQ(ColourSwitchQuestion(0), "");

  // A Yes on the switch drops the conversion with the codebook; quitting then asks nothing.
  ProcessConversionPage(ConvPage::Hires);
  {
    ModalScript script({Answer(QMessageBox::Yes, questions)});
    // Only the conversion made just above is unsaved, so this question has a single reason. The
    // Yes must clear that mark too, or the close below would ask again.
    MouseClick(grey);
  }
  EXPECT_EQ(questions.size(), 4u);
  EXPECT_EQ(ColourMode, 0);
  {
    ModalScript script({Answer(QMessageBox::No, questions)});
    EXPECT_TRUE(window->close());
    QApplication::processEvents();
  }
  EXPECT_EQ(questions.size(), 4u);
}

TEST_F(WindowSafetyTest, WindowsTellOpenAviWithTheStartAmountLoadsTheWholeClip) {
  const std::string clip = In("twelve.avi");
  ASSERT_TRUE(WriteClip(clip, {.frames = 12}));
  InstallRequester([&](const RequesterCall&) -> std::optional<std::string> { return clip; });
  auto window = MainWindowShown();
  auto* start = Named<QSpinBox>(window.get(), "Start Frame spin");
  auto* amount = Named<QSpinBox>(window.get(), "Frame amount spin");
  struct Case {
    int startFrame, amount, loaded;
  };
  // The start amount asks for the whole clip, up to frame 256; an amount the user set is the most loaded.
  for (Case c : {Case{1, 1, 12}, Case{250, 1, 7}, Case{1, 5, 5}}) {
    // Set again for every case, because each load writes the number of loaded frames back into
    // this control.
    amount->setValue(c.amount);
    start->setValue(c.startFrame);
    MenuAction(window.get(), "Open AVI")->trigger();
    const std::string at = "start " + std::to_string(c.startFrame) + ", amount " + std::to_string(c.amount);
    EXPECT_EQ(FrameCount, c.loaded) << at;
    EXPECT_EQ(amount->value(), c.loaded) << at;
    const std::string said = StatusField(StatusMessages);
    // Cuts the end off the message: the last space stands before "frames", and stepping back by
    // the digits of the count gives, for example, "12 frames".
    EXPECT_EQ(said.substr(said.rfind(' ') - std::to_string(c.loaded).size()),
              std::to_string(c.loaded) + " frames")
        << said;
  }
}

TEST_F(WindowSafetyTest, WindowsTellSaveNamesCarryEachSuffixOnce) {
  InstallRequesterDialogs();
  const std::vector<std::string> lut = {".LUTCOMP.raw"};
  // The preview save works out its target from the chosen name, where the raw save appends a fixed
  // suffix. The requester needs the resulting files to ask about the right ones.
  auto previewFiles = [](const std::string& chosen) { return std::vector<std::string>{PreviewTarget(chosen)}; };
  struct Case {
    bool preview;  // the preview save (its files follow the name's suffix), else a raw save appending .LUTCOMP.raw
    const char* typed;
    int filter;
    const char* handedOn;
  };
  // The raw save appends its suffix itself, so a typed one is taken off in any letter case, while
  // a bare ".raw" is part of the name and stays. For a preview the file type supplies a missing
  // suffix, the fourth type adds none, and a typed suffix wins over the type.
  const Case cases[] = {
      {false, "opt", 0, "opt"},
      {false, "opt.LUTCOMP.raw", 0, "opt"},
      {false, "opt.lutcomp.RAW", 1, "opt"},
      {false, "opt.raw", 0, "opt.raw"},
      {true, "clip", 0, "clip.gif"},
      {true, "clip", 1, "clip.mp4"},
      {true, "clip", 2, "clip.png"},
      {true, "clip", 3, "clip"},
      {true, "clip.mp4", 0, "clip.mp4"},
  };
  for (const Case& c : cases) {
    ModalScript script({ChooseFileOfType(In(c.typed), c.filter)});
    const std::optional<std::string> chosen =
        c.preview ? SaveFileRequester("preview", PreviewFilePattern, previewFiles)
                  : SaveFileRequester("lut", "", RawFilePattern, lut);
    EXPECT_EQ(chosen, In(c.handedOn)) << c.typed << " with filter " << c.filter;
  }

  // An existing file picked in the dialog is the file the question names and the save replaces.
  ASSERT_TRUE(WriteBytes(In("opt.LUTCOMP.raw"), {1, 2}));
  std::vector<QString> questions;
  {
    ModalScript script({ChooseFile(In("opt.LUTCOMP.raw")), Answer(QMessageBox::Yes, questions)});
    // The question names the full file while the caller gets the name without the suffix, since
    // the save appends it again. Handing on the full name would double the suffix.
    EXPECT_EQ(SaveFileRequester("lut", "", RawFilePattern, lut), In("opt"));
  }
  EXPECT_EQ(questions, std::vector<QString>{"opt.LUTCOMP.raw already exists.\nDo you want to replace it?"});
}

TEST_F(WindowSafetyTest, WindowsTellControlsThatCannotActAreDisabled) {
  Clip(1);
  ColourMode = 0;
  SourceLoaded = 1;
  auto window = MainWindowShown();
  // Looks the control up anew on each call, so every check reads its state at that moment.
  auto enabled = [&](const char* name) { return Named<QWidget>(window.get(), name)->isEnabled(); };
  const char* const weightControls[] = {"Non priority", "Neutral", "Important", "Priority", "Fill Weight"};
  for (const char* name : weightControls) EXPECT_FALSE(enabled(name)) << name << " with weighting off";
  MouseClick(Named<QCheckBox>(window.get(), "Use Weighting mode"));
  for (const char* name : weightControls) EXPECT_TRUE(enabled(name)) << name << " with weighting on";

  EXPECT_TRUE(enabled("PROCESS") && enabled("CONTINUE"));
  EXPECT_FALSE(enabled("STOP")) << "no run to stop";
  MouseClick(Named<QPushButton>(window.get(), "PROCESS"));
  // The click itself has to start the run. Without one, the checks for the running state below
  // would mean nothing.
  ASSERT_EQ(Running, 1);
  EXPECT_FALSE(enabled("PROCESS") || enabled("CONTINUE")) << "a run goes";
  EXPECT_TRUE(enabled("STOP"));
  MouseClick(Named<QPushButton>(window.get(), "STOP"));
  ASSERT_TRUE(WaitUntil([] { return Running == 0; }, "the run ends"));
  // The run ends on another thread, and the buttons follow when the window polls the state.
  window->Poll();
  EXPECT_TRUE(enabled("PROCESS") && enabled("CONTINUE"));
  EXPECT_FALSE(enabled("STOP"));
}

TEST_F(WindowSafetyTest, WindowsTellProcessWithNothingLoadedStartsNothing) {
  auto window = MainWindowShown();
  for (const char* button : {"PROCESS", "CONTINUE"}) {
    // Cleared for each button, so that the message found belongs to this click and not to the one
    // before.
    ClearStatusFields();
    MouseClick(Named<QPushButton>(window.get(), button));
    EXPECT_EQ(Running, 0) << button;
    EXPECT_EQ(StatusField(StatusMessages), NothingLoadedText) << button;
  }
  // A refused start must not leave the codebook marked as trained, or quitting would ask about
  // work that was never done.
  EXPECT_EQ(TrainedCodebookUnsaved, 0);
}

TEST_F(WindowSafetyTest, WindowsTellSaveButtonsSayWhenTheSettingsChanged) {
  Clip(1);
  auto w = Conversion();
  w->show();
  auto* save = Named<QPushButton>(w.get(), "Char Hires/Save C64 Prg");
  MouseClick(Named<QPushButton>(w.get(), "Char Hires/Process"));
  EXPECT_TRUE(save->isEnabled());
  // An enabled button carries no tip; the reason appears only while the button is disabled.
  EXPECT_EQ(save->toolTip(), "");
  MouseClick(Named<QRadioButton>(w.get(), "Char Hires/Interlaced"));
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(save->toolTip(), SettingsChangedSaveTip);
  MouseClick(Named<QRadioButton>(w.get(), "Char Hires/Non interlaced"));
  EXPECT_EQ(save->toolTip(), "");
}

// A window manager frames a window only once it is shown: a window fitted before that (the main window, a
// window with nothing below it) is fitted again when its frame is known, title bar and all on the screen, and
// scrolls when the frame leaves its content too little room.
TEST_F(WindowSafetyTest, WindowsTellWindowsFitAgainOnceTheirFrameIsKnown) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  MainWindow main(BannerPicture());
  main.FillStartupControls();
  // Taken before the fitting. The control must keep this place inside the content even when the
  // content moves into a scroll area.
  const QRect process = Named<QWidget>(&main, "PROCESS")->geometry();
  // As high as the whole usable screen, so the content alone just fits and any title bar leaves it
  // too little room.
  std::unique_ptr<QDialog> tall(NewFixedDialog(nullptr, "tall", 300, available.height()));
  // The button ends 10 pixels above the lower edge of the content, so it is among the first things
  // cut off when the frame takes its share.
  const QRect bottomPlace(10, available.height() - 30, 90, 20);
  QPushButton* bottom = NewFixedButton(tall.get(), "bottom", bottomPlace.x(), bottomPlace.y(), 90, 20);
  for (QWidget* window : {static_cast<QWidget*>(&main), static_cast<QWidget*>(tall.get())}) {
    const std::string name = window->windowTitle().toStdString();
    window->move(available.topLeft());
    FitOnScreen(window);
    // Confirms the starting point: the first fitting cannot have allowed for a frame, as none is
    // known yet.
    ASSERT_EQ(window->frameGeometry(), window->geometry()) << name << ": no frame before the first show";
    window->show();
    // The frame becomes known while these events are handled, and with it comes the second fitting
    // that the test is about.
    QCoreApplication::processEvents();
    // A platform without window frames would pass the remaining checks without testing anything.
    ASSERT_FALSE((window->frameGeometry().size() - window->size()).isNull()) << name << ": a shown window is framed";
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(available.contains(frame)) << name << " at " << frame.x() << "," << frame.y() << " " << frame.width()
                                           << "x" << frame.height() << " on " << available.width() << "x"
                                           << available.height();
    ASSERT_NE(window->findChild<QScrollArea*>(), nullptr) << name;
  }
  EXPECT_EQ(Named<QWidget>(&main, "PROCESS")->geometry(), process);
  EXPECT_EQ(bottom->geometry(), bottomPlace);
  EXPECT_TRUE(bottom->isVisible());
  // The button now lives in the content widget of the scroll area, so scrolling can reach it.
  EXPECT_EQ(bottom->parentWidget(), tall->findChild<QScrollArea*>()->widget());
}

// A window taller than the screen (Qt's offscreen screen is smaller than both) opens fully on it, its content in
// a scroll area, every control at its place inside the content.
TEST_F(WindowSafetyTest, WindowsTellWindowsFitOnSmallScreens) {
  Clip(1);
  SourceLoaded = 1;
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_LT(available.height(), 840) << "the fixture needs a screen smaller than the windows";
  auto main = MainWindowShown();
  std::unique_ptr<QDialog> byteUsage(CreateByteUsageWindow(main.get()));
  ASSERT_NE(byteUsage, nullptr);
  const std::pair<QWidget*, const char*> windows[] = {{main.get(), "PROCESS"}, {byteUsage.get(), "frameSpin"}};
  for (auto [window, control] : windows) {
    QWidget* widget = Named<QWidget>(window, control);
    // Place and content size are taken before the fitting, as the reference for the checks at the
    // end of the loop.
    const QRect place = widget->geometry();
    const QSize content = widget->parentWidget()->size();
    // Pushes the window 40 pixels left and 60 up beyond the corner of the screen, so that the
    // fitting has to correct the position as well as the size.
    window->move(available.topLeft() - QPoint(40, 60));
    FitOnScreen(window);
    window->show();
    const char* name = control;
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << name << " at " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " on "
        << available.width() << "x" << available.height();
    auto* area = window->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr) << name;
    // The control's own parent has become the scrolled widget: the content was moved as a whole,
    // and its controls kept their parent and coordinates.
    EXPECT_EQ(area->widget(), widget->parentWidget()) << name;
    EXPECT_EQ(widget->geometry(), place) << name;
    EXPECT_EQ(widget->parentWidget()->size(), content) << name;
    EXPECT_TRUE(widget->isVisible()) << name;
  }
}
