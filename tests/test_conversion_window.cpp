// The conversion window offscreen: layout spot checks, the opening sequence (arrays filled, settings reset on
// every opening, refused during training), frame stepping, options and enabling rules, which page's save
// buttons are enabled, the status line, and "C64 Comp Quillet".
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <memory>

#include "c64/best_pictures.h"
#include "c64/bitmap.h"
#include "c64/conversion.h"
#include "c64/rendition_error.h"
#include "c64/conversion_play.h"
#include "c64/conversion_state.h"
#include "c64/conversion_window.h"
#include "core/state.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "media/media_state.h"
#include "platform/platform_state.h"
#include "support/qt_app.h"
#include "support/state_fixture.h"
#include "support/waits.h"
#include "support/widgets.h"

namespace {

constexpr int kEntries = 8;

// Each entry gets a colour of its own. With 8 entries the channels stay within a byte: entry 7 is
// 210, 45, 180.
uint32_t EntryColour(int e) { return RgbWord(30 * e, 255 - 30 * e, 40 + 20 * e); }
// Row plus column plus frame, modulo 8, so neighbouring cells differ and each frame shifts the
// pattern by one. Cell 85 is row 2, column 5: entry 7 in frame 0 and entry 1 in frame 2.
int EntryOf(int frame, int cell) { return (cell / 40 + cell % 40 + frame) % kEntries; }

class ConversionWindowTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    TestApp();
  }
  // A colour clip whose cells are exactly the codebook's solid entries, so the re-match gives EntryOf.
  static void Clip(int frames) {
    // In colour mode the codebook holds one word per pixel, 64 per entry, unlike the packed words
    // of grey mode.
    ColourMode = 1;
    CodebookSize = kEntries;
    FrameCount = frames;
    for (int e = 0; e < kEntries; ++e)
      for (int i = 0; i < 64; ++i) Codebook[e * 64 + i] = EntryColour(e);
    // Each pixel takes the colour of the 8 x 8 cell it falls in. Pixel (43, 17) is in row 2,
    // column 5, so it gets the colour of cell 85.
    for (int f = 0; f < frames; ++f)
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
          SourceFrames[size_t(f) * 64000 + y * 320 + x] = EntryColour(EntryOf(f, (y / 8) * 40 + x / 8));
  }
  // The caller owns the window, which has no parent. Widgets fetched from it with Named are its
  // children and must not be used once it is gone.
  std::unique_ptr<QDialog> Open() { return std::unique_ptr<QDialog>(CreateConversionWindow(nullptr)); }
  // Works for push buttons, radio buttons and check boxes alike, since all are QAbstractButton.
  // Names are "page/caption" for controls on a page and the bare caption for the others. As in Qt,
  // clicking a disabled button does nothing and clicking a check box toggles it.
  static void Click(QDialog* w, const QString& name) { Named<QAbstractButton>(w, name)->click(); }
  // Reports whether a page's three save buttons are enabled. It tracks "all enabled" and "at least
  // one enabled" side by side. If the two differ, the buttons disagree and the expectation fails,
  // so a single bool is enough for the callers. "Save Compressed Prg" is not among them.
  static bool SavesEnabled(QDialog* w, const char* page) {
    bool all = true, any = false;
    for (const char* save : {"Save C64 codebook", "Save C64 VQStream", "Save C64 Prg"}) {
      const bool on = Named<QPushButton>(w, QString("%1/%2").arg(page, save))->isEnabled();
      all = all && on;
      any = any || on;
    }
    EXPECT_EQ(all, any) << page << ": the three save buttons go together";
    return all;
  }
};

TEST_F(ConversionWindowTest, OpensWithItsLayoutAndTheClipInTheC64Arrays) {
  Clip(3);
  auto w = Open();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->windowTitle(), "Pelkora - C64 Quillet");
  EXPECT_EQ(w->size(), QSize(800, 490));
  auto* pages = Named<QTabWidget>(w.get(), "pages");
  EXPECT_EQ(pages->geometry(), QRect(10, 260, 650, 210));
  ASSERT_EQ(pages->count(), 4);
  EXPECT_EQ(pages->tabText(0), "Char Mcol 4");
  EXPECT_EQ(pages->tabText(3), "Bitmap mode");
  EXPECT_EQ(pages->currentIndex(), 0);
  EXPECT_EQ(Named<QPushButton>(w.get(), "Exit")->geometry(), QRect(670, 290, 120, 20));
  EXPECT_EQ(Named<QPushButton>(w.get(), "C64 Comp Quillet")->geometry(), QRect(670, 320, 120, 20));
  EXPECT_EQ(Named<QPushButton>(w.get(), "Next frame")->geometry(), QRect(440, 220, 100, 20));
  EXPECT_EQ(Named<QLabel>(w.get(), "statusLine")->geometry(), QRect(10, 470, 780, 20));
  EXPECT_EQ(Named<QCheckBox>(w.get(), "Char Hires/Two color mode")->geometry(), QRect(20, 90, 150, 18));
  EXPECT_EQ(Named<QRadioButton>(w.get(), "Bitmap mode/Hires")->geometry(), QRect(20, 20, 100, 20));
  EXPECT_EQ(Named<QSpinBox>(w.get(), "Char Mcol/FrameDelay spin")->minimum(), 2);
  // Frames are numbered from 0 here, so three frames end at 2.
  EXPECT_EQ(Named<QSpinBox>(w.get(), "frameSpin")->maximum(), 2);
  EXPECT_EQ(Named<QPushButton>(w.get(), "Char Mcol/Save Compressed Prg")->geometry(), QRect(140, 139, 130, 20));
  EXPECT_EQ(Named<QSpinBox>(w.get(), "Char Hires/HoldCells spin")->maximum(), 100);
  EXPECT_FALSE(Named<QPushButton>(w.get(), "Char Mcol 4/Save Compressed Prg")->isEnabled()) << "nothing processed";

  // The last frame is checked because its pattern is shifted by two, which a map copied from frame
  // 0 would not match.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(C64FrameMaps[2 * 1000 + i], EntryOf(2, i)) << i;
  EXPECT_EQ(C64SourceBlocks[3 * 64 + 5], EntryColour(3));
  EXPECT_EQ(C64SourceBlocks[kEntries * 64], 0u) << "entries beyond the codebook are black";
  // Pixel (40, 16) is the top left corner of cell 85, at row 2 and column 5.
  EXPECT_EQ(ConvSourceFrameCanvas.Get(8 * 5, 8 * 2), EntryColour(EntryOf(0, 2 * 40 + 5)));
  EXPECT_EQ(ConvSourceCodebookCanvas.Get(8 * 3, 0), EntryColour(3));
  // The result side stays black until a page is processed.
  EXPECT_EQ(ConvResultFrameCanvas.Get(0, 0), 0u);
}

TEST_F(ConversionWindowTest, GreyCodebookBecomesGreyPixels) {
  ColourMode = 0;
  CodebookSize = 2;
  // The highest byte is the leftmost pixel: 0x10 goes to pixel 0 and 0x40 to pixel 3. Each byte
  // becomes red, green and blue alike.
  Codebook[16 + 0] = 0x10203040u;  // entry 1, row 0, pixels 0..3
  ASSERT_TRUE(OpenConversion());
  EXPECT_EQ(C64SourceBlocks[64 + 0], RgbWord(0x10, 0x10, 0x10));
  EXPECT_EQ(C64SourceBlocks[64 + 3], RgbWord(0x40, 0x40, 0x40));
  // Pixel 4 comes from the next word, which was not set.
  EXPECT_EQ(C64SourceBlocks[64 + 4], 0u);
}

TEST_F(ConversionWindowTest, RefusedDuringTraining) {
  Clip(1);
  Running = 1;
  EXPECT_EQ(CreateConversionWindow(nullptr), nullptr);
  // A refused opening gives no window, so the reason has to appear in the status field.
  EXPECT_EQ(StatusField(8), "Stop the training before converting");
  Running = 0;
}

TEST_F(ConversionWindowTest, EveryOpeningStartsFromTheDefaults) {
  Clip(2);
  {
    auto w = Open();
    // The option is on by default, so this click turns it off, and the D021 spin, which belongs to
    // the two-colour mode, goes off with it.
    Click(w.get(), "Char Hires/Two color mode");
    Click(w.get(), "Char Hires/Interlaced");
    Click(w.get(), "Char Mcol/Manual Register setting");
    Named<QSpinBox>(w.get(), "Char Hires/FrameDelay spin")->setValue(9);
    Named<QSpinBox>(w.get(), "Bitmap mode/DitherStrength spin")->setValue(7);
    Click(w.get(), "Char Hires/Process");
    EXPECT_EQ(HiresSettings.TwoColour, 0);
    EXPECT_FALSE(Named<QSpinBox>(w.get(), "Char Hires/D021 spin")->isEnabled());
    EXPECT_TRUE(Named<QSpinBox>(w.get(), "Char Mcol/D022 spin")->isEnabled());
    EXPECT_EQ(ConvMode, ConvPage::Hires);
  }
  // The first window was destroyed at the end of the block. What is checked from here on comes
  // from the new opening, both in the settings and in the controls that show them.
  auto w = Open();
  EXPECT_EQ(HiresSettings.TwoColour, 1);
  EXPECT_EQ(HiresSettings.Interlace, 0);
  EXPECT_EQ(HiresSettings.FrameDelay, 3);
  EXPECT_EQ(BitmapSettings.DitherStrength, 2);
  EXPECT_EQ(McolSettings.ManualRegisters, 0);
  EXPECT_EQ(ConvMode, ConvPage::Mcol4);
  EXPECT_EQ(Processed, 0);
  EXPECT_TRUE(Named<QCheckBox>(w.get(), "Char Hires/Two color mode")->isChecked());
  EXPECT_TRUE(Named<QRadioButton>(w.get(), "Char Hires/Non interlaced")->isChecked());
  EXPECT_FALSE(Named<QRadioButton>(w.get(), "Char Hires/Interlaced")->isChecked());
  EXPECT_EQ(Named<QSpinBox>(w.get(), "Char Hires/FrameDelay spin")->value(), 3);
  EXPECT_EQ(Named<QSpinBox>(w.get(), "Char Hires/D021 spin")->value(), 15);
  EXPECT_TRUE(Named<QSpinBox>(w.get(), "Char Hires/D021 spin")->isEnabled());
  EXPECT_FALSE(Named<QSpinBox>(w.get(), "Char Hires/ForcedD021 spin")->isEnabled());
  EXPECT_FALSE(Named<QSpinBox>(w.get(), "Char Mcol/D022 spin")->isEnabled());
  EXPECT_FALSE(Named<QSpinBox>(w.get(), "Bitmap mode/ForcedD021 spin")->isEnabled());
  // Processed is 0 again, so no page has data to save, though "Char Hires" was processed in the
  // first window.
  for (const char* page : {"Char Mcol 4", "Char Mcol", "Char Hires", "Bitmap mode"}) EXPECT_FALSE(SavesEnabled(w.get(), page));
}

TEST_F(ConversionWindowTest, OptionsOfAGroupExcludeEachOther) {
  Clip(1);
  auto w = Open();
  Click(w.get(), "Char Mcol 4/Block Diffusion");
  EXPECT_EQ(Mcol4Settings.DitherKind, Dither::BlockDiffusion);
  EXPECT_FALSE(Named<QRadioButton>(w.get(), "Char Mcol 4/Negative Dither")->isChecked());
  Click(w.get(), "Char Mcol 4/Positive Dither");
  EXPECT_EQ(Mcol4Settings.DitherKind, Dither::Positive);
  EXPECT_FALSE(Named<QRadioButton>(w.get(), "Char Mcol 4/Block Diffusion")->isChecked());
  EXPECT_TRUE(Named<QRadioButton>(w.get(), "Char Mcol 4/Positive Dither")->isChecked());
  // Clicking the option already chosen must not clear it, or the group would be left without a
  // choice.
  Click(w.get(), "Char Mcol 4/Positive Dither");
  EXPECT_TRUE(Named<QRadioButton>(w.get(), "Char Mcol 4/Positive Dither")->isChecked()) << "an option stays chosen";
  Click(w.get(), "Bitmap mode/Hires");
  EXPECT_EQ(BitmapSettings.Hires, 1);
  EXPECT_FALSE(Named<QRadioButton>(w.get(), "Bitmap mode/Multicolor")->isChecked());
  EXPECT_EQ(HiresSettings.DitherKind, Dither::Negative) << "pages keep their own settings";
  // The pointers let the loop read each page's setting after the click. "Char Mcol 4" arrives with
  // Positive and "Char Hires" with Negative, so the two checks for an unchecked button each see a
  // real choice being replaced.
  const std::pair<const char*, const Dither*> pages[] = {{"Char Mcol 4", &Mcol4Settings.DitherKind},
                                                         {"Char Mcol", &McolSettings.DitherKind},
                                                         {"Char Hires", &HiresSettings.DitherKind},
                                                         {"Bitmap mode", &BitmapSettings.DitherKind}};
  for (const auto& [page, kind] : pages) {
    Click(w.get(), QString("%1/Centred").arg(page));
    EXPECT_EQ(*kind, Dither::Centred) << page;
    EXPECT_FALSE(Named<QRadioButton>(w.get(), QString("%1/Positive Dither").arg(page))->isChecked()) << page;
    EXPECT_FALSE(Named<QRadioButton>(w.get(), QString("%1/Negative Dither").arg(page))->isChecked()) << page;
  }
}

// After "Best Settings" every opening starts the pages from their best picture settings instead of the
// defaults.
TEST_F(ConversionWindowTest, BestPicturesStartEveryPageFromItsBestSettings) {
  Clip(1);
  // Set before the window is created, because the opening is what fills the pages' settings.
  BestPictures = 1;
  {
    auto w = Open();
    // Goes through the table itself, so an entry added to it is covered without a change here.
    for (const BestPictureSetting& b : BestPictureSettings)
      EXPECT_EQ(ConversionSetting(b.page, b.field), b.value) << int(b.page) << " field " << int(b.field);
    EXPECT_TRUE(Named<QRadioButton>(w.get(), "Char Hires/Block Diffusion")->isChecked());
    EXPECT_FALSE(Named<QCheckBox>(w.get(), "Char Hires/Two color mode")->isChecked());
    EXPECT_EQ(HiresSettings.FrameDelay, 3) << "what the best settings do not name keeps its default";
  }
  // With the flag off, the next opening must return to the plain defaults and keep nothing of the
  // best settings.
  BestPictures = 0;
  auto w = Open();
  EXPECT_EQ(HiresSettings.DitherKind, Dither::Negative);
  EXPECT_EQ(HiresSettings.TwoColour, 1);
}

// "YUV Mode" and "Lab Mode" show the three distances of one field: Lab checked alone, unchecking it goes back to
// YUV, unchecking "YUV Mode" to RGB.
TEST_F(ConversionWindowTest, TheDistanceChecksShowOneOfThreeDistances) {
  Clip(1);
  auto w = Open();
  // Each page keeps one field for the distance and shows it in two boxes: YUV checked, Lab
  // checked, or neither for RGB.
  const std::pair<const char*, const int*> pages[] = {
      {"Char Mcol", &McolSettings.YuvMode}, {"Char Hires", &HiresSettings.YuvMode}, {"Bitmap mode", &BitmapSettings.YuvMode}};
  for (const auto& [page, field] : pages) {
    auto* yuv = Named<QCheckBox>(w.get(), QString("%1/YUV Mode").arg(page));
    auto* lab = Named<QCheckBox>(w.get(), QString("%1/Lab Mode").arg(page));
    EXPECT_FALSE(lab->isChecked()) << page;
    lab->click();
    EXPECT_EQ(*field, int(ColourDistance::Lab)) << page;
    EXPECT_FALSE(yuv->isChecked()) << page;
    lab->click();
    EXPECT_EQ(*field, int(ColourDistance::Yuv)) << page;
    EXPECT_TRUE(yuv->isChecked()) << page;
    // Lab is chosen again so that the next click checks "YUV Mode" while Lab is on. The click
    // after that unchecks it, which leaves both boxes empty and the field at Rgb.
    lab->click();
    yuv->click();
    EXPECT_EQ(*field, int(ColourDistance::Yuv)) << page << ": checking YUV Mode chooses YUV";
    yuv->click();
    EXPECT_EQ(*field, int(ColourDistance::Rgb)) << page;
    EXPECT_FALSE(lab->isChecked()) << page;
  }
}

// "Find colours" takes the two-colour spins over: they are off while it is on and show the pair its Process
// found, which the saves then write.
TEST_F(ConversionWindowTest, FindColoursShowsThePairItFoundInItsSpins) {
  Clip(1);
  auto w = Open();
  auto* d021 = Named<QSpinBox>(w.get(), "Char Hires/D021 spin");
  auto* d800 = Named<QSpinBox>(w.get(), "Char Hires/D800 spin");
  Click(w.get(), "Char Hires/Find colours");
  EXPECT_EQ(HiresSettings.FindColours, 1);
  EXPECT_FALSE(d021->isEnabled());
  EXPECT_FALSE(d800->isEnabled());
  Click(w.get(), "Char Hires/Process");
  // 15 and 0 are the default pair. The two registers are compared as a pair because one of them
  // alone may still match its default after a search.
  EXPECT_NE(std::pair(HiresSettings.D021, HiresSettings.D800), std::pair(15, 0)) << "the clip has no grey";
  EXPECT_EQ(d021->value(), HiresSettings.D021);
  EXPECT_EQ(d800->value(), HiresSettings.D800);
  // The search writes its pair into the settings during Process. That must not count as a change
  // made after the conversion, or the saves would be disabled straight away.
  EXPECT_TRUE(SavesEnabled(w.get(), "Char Hires"));
  // Turning the search off hands the spins back to the user.
  Click(w.get(), "Char Hires/Find colours");
  EXPECT_TRUE(d021->isEnabled());
}

TEST_F(ConversionWindowTest, SaveButtonsFollowTheLastProcessAndItsSettings) {
  Clip(1);
  auto w = Open();
  Click(w.get(), "Char Hires/Save C64 Prg");  // disabled: nothing happens
  Click(w.get(), "Char Hires/Process");
  EXPECT_TRUE(SavesEnabled(w.get(), "Char Hires"));
  EXPECT_FALSE(SavesEnabled(w.get(), "Char Mcol"));
  Named<QSpinBox>(w.get(), "Char Hires/FrameDelay spin")->setValue(5);
  EXPECT_TRUE(SavesEnabled(w.get(), "Char Hires")) << "the delay is written as it stands when saving";
  Click(w.get(), "Char Mcol 4/Interlaced");
  EXPECT_TRUE(SavesEnabled(w.get(), "Char Hires")) << "another page's settings do not matter";
  // Interlacing changes the converted data, unlike the delay, so the result no longer fits the
  // page and needs a new Process.
  Click(w.get(), "Char Hires/Interlaced");
  EXPECT_FALSE(SavesEnabled(w.get(), "Char Hires")) << "the data was made non-interlaced";
  Click(w.get(), "Char Hires/Process");
  EXPECT_TRUE(SavesEnabled(w.get(), "Char Hires"));
  // A register colour is part of the converted data as well, so the saves go off again.
  Named<QSpinBox>(w.get(), "Char Hires/D800 spin")->setValue(4);
  EXPECT_FALSE(SavesEnabled(w.get(), "Char Hires"));

  Click(w.get(), "Char Mcol/Process");
  EXPECT_TRUE(SavesEnabled(w.get(), "Char Mcol"));
  EXPECT_FALSE(SavesEnabled(w.get(), "Char Hires"));
  EXPECT_EQ(ConvMode, ConvPage::Mcol);
  // None of the settings of "Char Mcol" changed since its Process. Its buttons go off because
  // another page was processed, as the saves belong to the last processed page alone.
  Click(w.get(), "Char Mcol 4/Process");
  EXPECT_TRUE(SavesEnabled(w.get(), "Char Mcol 4"));
  EXPECT_FALSE(SavesEnabled(w.get(), "Char Mcol"));
}

TEST_F(ConversionWindowTest, ProcessShowsTheSummaryAndTheResult) {
  Clip(1);
  auto w = Open();
  EXPECT_EQ(Named<QLabel>(w.get(), "statusLine")->text(), "");
  Click(w.get(), "Char Hires/Process");
  // The line is the page's summary followed by the measured error, which is measured again here
  // from the same result.
  EXPECT_EQ(Named<QLabel>(w.get(), "statusLine")->text().toStdString(),
            "Mode:Hires Char.  Interlace:0.  YFlicker:0.  XFlicker:0.  Dither:1.  Strength:2.  Dithertype:0.  Frame "
            "Delay:3.  " + RenditionErrorText(MeasureRenditionError(ConvPage::Hires)));
  EXPECT_EQ(Processed, 1);
  // The page is in two-colour mode with its default registers, so a result pixel can have one of
  // two colours.
  const uint32_t shown = ConvResultFrameCanvas.Get(3, 3);
  EXPECT_TRUE(shown == C64Colour(15) || shown == C64Colour(0));
  EXPECT_EQ(ConvResultCodebookCanvas.Get(0, 0), C64ResultBlocks[0]);

  // From here on the settings are written directly and the summary is asked for without a Process:
  // it reports the settings as they stand and leaves out the error text.
  Mcol4Settings.Interlace = 1;
  Mcol4Settings.FrameDelay = 7;
  EXPECT_EQ(ProcessSummary(ConvPage::Mcol4),
            "Mode:Multicolor 4.  Interlace:1.  YFlicker:0.  XFlicker:0.  Dither:1.  Strength:2.  Dithertype:0.  Frame "
            "Delay:7");
  McolSettings.DitherKind = Dither::BlockDiffusion;
  EXPECT_EQ(ProcessSummary(ConvPage::Mcol),
            "Mode:Multicolor Char.  Interlace:0.  YFlicker:0.  XFlicker:0.  Dither:1.  Strength:2.  Dithertype:2.  "
            "Frame Delay:3");
  BitmapSettings.Hires = 1;
  BitmapSettings.DitherStrength = 8;
  // A bitmap summary has a Hires field and carries no interlace, flicker or delay fields.
  EXPECT_EQ(ProcessSummary(ConvPage::Bitmap), "Mode:Bitmap.  Hires:1.  Dither:1.  Strength:8.  Dithertype:0");
}

TEST_F(ConversionWindowTest, FrameStepping) {
  Clip(1);
  {
    auto w = Open();
    Click(w.get(), "Next frame");
    EXPECT_EQ(ConvFrame, 0);
    Click(w.get(), "Previous frame");
    EXPECT_EQ(ConvFrame, 0);
    EXPECT_EQ(Named<QSpinBox>(w.get(), "frameSpin")->maximum(), 0);
  }
  // The longer clip is set up after the first window has closed, since opening is what reads the
  // frame count into the spin's range.
  Clip(3);
  auto w = Open();
  auto* spin = Named<QSpinBox>(w.get(), "frameSpin");
  // Three presses from frame 0 with a last frame of 2: the third must change nothing.
  for (int i = 0; i < 3; ++i) Click(w.get(), "Next frame");
  EXPECT_EQ(ConvFrame, 2);
  EXPECT_EQ(spin->value(), 2);
  EXPECT_EQ(ConvSourceFrameCanvas.Get(0, 0), EntryColour(EntryOf(2, 0)));
  Click(w.get(), "Previous frame");
  EXPECT_EQ(ConvFrame, 1);
  // The spin moves the frame itself, and the source picture has to follow it.
  spin->setValue(0);
  EXPECT_EQ(ConvFrame, 0);
  EXPECT_EQ(ConvSourceFrameCanvas.Get(0, 0), EntryColour(EntryOf(0, 0)));
}

TEST_F(ConversionWindowTest, CompressionWindowOpensOnlyAfterAProcess) {
  Clip(1);
  auto w = Open();
  QString opened;
  // The click that opens the compression window returns after that window has closed. The closing
  // is therefore queued beforehand as a timer, which fires inside the modal window's own event
  // loop, notes the title and closes it. Without it the click would never return.
  auto closeModal = [&] {
    QTimer::singleShot(0, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        opened = modal->windowTitle();
        modal->close();
      }
    });
  };
  w->show();
  closeModal();
  Click(w.get(), "C64 Comp Quillet");
  // No compression window opens on this first click, so the queued timer may still be waiting. It
  // is run here, or it would be left over for the second part of the test.
  QApplication::processEvents();
  EXPECT_NE(opened, "C64 Compression Quillet - Pelkora");
  opened.clear();
  Click(w.get(), "Char Hires/Process");
  closeModal();
  Click(w.get(), "C64 Comp Quillet");
  EXPECT_EQ(opened, "C64 Compression Quillet - Pelkora");
}

}  // namespace

TEST_F(ConversionWindowTest, BackgroundSearchShowsItsWinnerInTheForcedSpinOnly) {
  Clip(1);
  auto w = Open();
  Click(w.get(), "Bitmap mode/Process");
  // A negative value would mean that no background was searched, and the checks below would have
  // nothing to compare with.
  ASSERT_GE(BitmapSearchedD021, 0);
  auto* spin = Named<QSpinBox>(w.get(), "Bitmap mode/ForcedD021 spin");
  EXPECT_EQ(spin->value(), BitmapSearchedD021);
  EXPECT_EQ(BitmapSettings.ForcedD021, 0) << "the setting changes only when the user operates the spin";

  // The next colour, wrapped to stay in 0 to 15, so 15 becomes 0. It has to differ from the winner
  // on show, because a QSpinBox given the value it already has emits no change.
  const int other = (BitmapSearchedD021 + 1) % 16;
  Click(w.get(), "Bitmap mode/Force D021 value");
  spin->setValue(other);
  EXPECT_EQ(BitmapSettings.ForcedD021, other);
  EXPECT_EQ(spin->value(), other);
}

TEST_F(ConversionWindowTest, CompressionWaitsForAProcessOfTheCurrentSettings) {
  Clip(1);
  // Opens the conversion without a window: the rule tested here belongs to the functions behind
  // the button.
  ASSERT_TRUE(OpenConversion());
  EXPECT_FALSE(RequestCompression());
  ProcessConversionPage(ConvPage::Hires);
  EXPECT_TRUE(RequestCompression());
  SetConversionSetting(ConvPage::Hires, ConvField::FrameDelay, 7);
  EXPECT_TRUE(RequestCompression()) << "the delay does not change the converted data";
  // The request is refused and the status line says why, until the page is processed with the new
  // setting.
  SetConversionSetting(ConvPage::Hires, ConvField::Interlace, 1);
  EXPECT_FALSE(RequestCompression()) << "the interlaced tables were never filled";
  EXPECT_EQ(ConversionStatusLine(), CompressionStaleText);
  ProcessConversionPage(ConvPage::Hires);
  EXPECT_TRUE(RequestCompression());
}
// "Play" shows the processed page at its player's timing from the clock it is given: "Char Hires" at delay 3
// holds each picture 4 video frames (80 ms) and wraps after the third; interlaced "Char Mcol 4" alternates its
// fields every video frame. A setting change or frame stepping stops it and shows the chosen frame again.
TEST_F(ConversionWindowTest, PlayShowsThePlayersTimingAndStopsOnChanges) {
  Clip(3);
  auto w = Open();
  auto* play = Named<QPushButton>(w.get(), "Play");
  EXPECT_EQ(play->geometry(), QRect(560, 220, 100, 20));
  EXPECT_EQ(Named<QPushButton>(w.get(), "Save Preview")->geometry(), QRect(670, 350, 120, 20));
  EXPECT_FALSE(play->isEnabled()) << "nothing converted yet";
  Click(w.get(), "Char Hires/Process");
  ASSERT_TRUE(play->isEnabled());
  // Renders the expected picture afresh and compares the whole result canvas with it, so a wrong
  // picture and a wrong field both show.
  auto shows = [](PlayerVariant variant, int picture, int field) {
    std::vector<uint32_t> expected(FramePixels);
    RenderPlayedPicture(variant, picture, field, expected.data());
    return ConvResultFrameCanvas.Snapshot() == expected;
  };
  play->click();
  EXPECT_EQ(play->text(), "Stop");
  EXPECT_TRUE(ConversionPlaying());
  // With 80 ms a picture, 239 ms is still picture 2 and 240 ms wraps to picture 0. At 500 ms six
  // pictures have passed, which is picture 0 again, and 560 ms begins the eighth, picture 1.
  const std::pair<int64_t, int> hires[] = {{0, 0}, {79, 0}, {80, 1}, {239, 2}, {240, 0}, {500, 0}, {560, 1}};
  for (const auto& [ms, picture] : hires) {
    ConversionPlayTick(ms);
    EXPECT_TRUE(shows(VariantTwoColour, picture, 0)) << ms << " ms";
    // The source side must show the same picture as the result while playing.
    EXPECT_EQ(ConvSourceFrameCanvas.Get(8 * 5, 8 * 2), EntryColour(EntryOf(picture, 2 * 40 + 5))) << ms << " ms";
  }
  Named<QSpinBox>(w.get(), "Char Hires/FrameDelay spin")->setValue(4);
  EXPECT_FALSE(ConversionPlaying());
  EXPECT_EQ(play->text(), "Play");
  EXPECT_TRUE(shows(VariantTwoColour, 0, 0)) << "back at the chosen frame";

  Click(w.get(), "Char Mcol 4/Interlaced");
  Named<QSpinBox>(w.get(), "Char Mcol 4/FrameDelay spin")->setValue(1);
  Click(w.get(), "Char Mcol 4/Process");
  play->click();
  // At delay 1 the player starts picture 0 on field 1.
  const std::tuple<int64_t, int, int> mcol4[] = {{0, 0, 1},  {20, 0, 0},  {40, 1, 1},
                                                 {60, 1, 0}, {120, 0, 1}, {140, 0, 0}};
  for (const auto& [ms, picture, field] : mcol4) {
    ConversionPlayTick(ms);
    EXPECT_TRUE(shows(VariantMcol4Interlaced, picture, field)) << ms << " ms";
  }
  Click(w.get(), "Next frame");
  EXPECT_FALSE(ConversionPlaying());
  EXPECT_EQ(play->text(), "Play");
  // Playing is started again so that the next click tests a setting change during play, after the
  // frame step above.
  play->click();
  Click(w.get(), "Char Mcol 4/Non interlaced");
  EXPECT_FALSE(ConversionPlaying());
  EXPECT_FALSE(play->isEnabled()) << "the conversion no longer matches the page's settings";
  // Starting is refused by the function too, not just by the disabled button.
  EXPECT_FALSE(StartConversionPlay());
}

// While "Play" runs the frame spin shows the frame playing, and the frame stepped to again once it stops.
TEST_F(ConversionWindowTest, WindowsTellTheFrameSpinFollowsPlay) {
  Clip(3);
  auto w = Open();
  auto* spin = Named<QSpinBox>(w.get(), "frameSpin");
  Click(w.get(), "Char Hires/Process");
  auto* play = Named<QPushButton>(w.get(), "Play");
  play->click();
  ASSERT_TRUE(ConversionPlaying());
  // Playing advances from the event loop, so the condition processes events each time it is asked.
  // It wants a value above 0, because the spin already showed frame 0 before playing began.
  EXPECT_TRUE(WaitUntil(
      [spin] {
        QApplication::processEvents();
        return spin->value() > 0 && spin->value() == ConversionPlayedPicture();
      },
      "the spin shows a later frame playing"));
  // The spin was moved by the player, and that must not be taken for a frame step by the user,
  // which would stop the play.
  EXPECT_EQ(ConvFrame, 0) << "playing moves no frame the user chose";
  play->click();
  EXPECT_FALSE(ConversionPlaying());
  // Stopping puts the spin back on ConvFrame, the frame chosen before playing.
  EXPECT_EQ(spin->value(), 0);
}
