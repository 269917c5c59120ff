// Saves and scratch files: permissions of replaced and new files, the system's reason for a failure, no save
// over a file loaded into a frame, FIFOs refused by every loader, and signals that leave no fresh file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/state.h"
#include "core/status.h"
#include "media/avi_import.h"
#include "media/codebook_files.h"
#include "media/image_import.h"
#include "media/masks.h"
#include "media/media_state.h"
#include "platform/file_writes.h"
#include "platform/images.h"
#include "platform/platform_state.h"
#include "support/media_fixtures.h"
#include "support/state_fixture.h"

namespace {

class FileWritesTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    dir = MakeScratchDirectory("pelkora-writes");
  }
  void TearDown() override { RemoveTree(dir); }
  std::string dir;
};

mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

const std::vector<uint8_t> Content(3000, 0x5A);

std::string Save(const std::string& path) { return SaveBytesReplacing(path, Content.data(), Content.size()); }

}  // namespace

TEST_F(FileWritesTest, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
  const std::string kept = dir + "/private.prg";
  ASSERT_TRUE(WriteBytes(kept, {1, 2, 3}));
  ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
  const mode_t old = umask(027);
  EXPECT_EQ(Save(kept), "");
  EXPECT_EQ(Save(dir + "/new.prg"), "");
  ASSERT_TRUE(SaveBmp24(dir + "/new.bmp", Picture{2, 2, {1, 2, 3, 4}}));
  umask(old);
  EXPECT_EQ(ModeOf(kept), 0600u);
  EXPECT_EQ(ReadBytes(kept), Content);
  EXPECT_EQ(ModeOf(dir + "/new.prg"), 0640u);
  EXPECT_EQ(ModeOf(dir + "/new.bmp"), 0640u);
}

TEST_F(FileWritesTest, FailuresGiveTheSystemsReasonAndLeaveNothing) {
  ASSERT_TRUE(WriteBytes(dir + "/file", {1}));
  std::filesystem::create_directory(dir + "/in-the-way.raw");
  EXPECT_EQ(Save(dir + "/missing/x.raw"), "No such file or directory");
  EXPECT_EQ(Save(dir + "/file/x.raw"), "Not a directory");
  EXPECT_EQ(Save(dir + "/in-the-way.raw"), "Is a directory");
  EXPECT_EQ(ListDirectory(dir), (std::vector<std::string>{"file", "in-the-way.raw"}));

  ResetState();
  SourceLoaded = 1;
  EXPECT_FALSE(SaveSingleMaskFile(dir + "/missing/m"));
  EXPECT_EQ(StatusField(8), "Could not save:" + dir + "/missing/m.msk (No such file or directory)");
}

// A write that fails names its own reason, also for a file that does not exist yet: a full disk, a file past
// `ulimit -f` (with SIGXFSZ ignored or blocked, as the batch keeps it). Nothing is left behind.
TEST_F(FileWritesTest, AFailedWriteOfANewFileGivesTheWritesReason) {
  EXPECT_EQ(SaveReplacing(dir + "/full.prg", [](const std::string&) {
              errno = ENOSPC;
              return false;
            }),
            std::strerror(ENOSPC));

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string tooLarge = Save(dir + "/big.prg");
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(tooLarge, std::strerror(EFBIG));
  EXPECT_TRUE(ListDirectory(dir).empty());
}

// The windows' saves: a file loaded into a frame of the processed range (or the current frame) is never
// replaced, whatever name reaches it.
TEST_F(FileWritesTest, ASaveNeverReplacesAFileLoadedIntoTheFramesItSaves) {
  const std::string photo = dir + "/show.1.bmp";
  ASSERT_TRUE(SaveBmp24(photo, Picture{8, 8, std::vector<uint32_t>(64, 0x102030)}));
  const std::vector<uint8_t> original = ReadBytes(photo);
  ASSERT_EQ(symlink(photo.c_str(), (dir + "/link.1.bmp").c_str()), 0);
  ASSERT_TRUE(LoadImageFile(photo));
  SourceLoaded = 1;
  EXPECT_EQ(SaveVqImageStreamFiles(dir + "/show"), 0);
  EXPECT_EQ(StatusField(8), "Could not save:" + photo + " (it is the file loaded into frame 1)");
  EXPECT_EQ(SaveVqImageStreamFiles(dir + "/link"), 0);
  EXPECT_EQ(ReadBytes(photo), original);
  // Outside the frames being saved the file is an ordinary target again.
  FirstFrame = 1;
  CurrentFrame = 1;
  EXPECT_EQ(SaveVqImageStreamFiles(dir + "/show"), 1);
  EXPECT_TRUE(std::filesystem::exists(dir + "/show.2.bmp"));
}

TEST_F(FileWritesTest, NamedPipesAreRefusedByEveryLoaderWithoutBlocking) {
  const std::string fifo = dir + "/pipe.bmp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string refused = "Could not load:" + fifo + " (not a regular file)";
  EXPECT_FALSE(LoadImageFile(fifo));
  EXPECT_EQ(StatusField(8), refused);
  EXPECT_FALSE(LoadCodebookFile(fifo));
  EXPECT_EQ(StatusField(8), refused);
  EXPECT_FALSE(LoadSingleMaskFile(fifo));
  EXPECT_EQ(StatusField(8), refused);
  EXPECT_EQ(LoadAviFile(fifo), 0);
  EXPECT_EQ(StatusField(8), refused);
  Picture picture;
  std::string reason;
  EXPECT_FALSE(LoadPicture(fifo, picture, &reason));
  EXPECT_EQ(reason, "not a regular file");
}

// Runs `save` in a forked process that a signal ends: the process must exit with 128 + the signal, and the folder
// hold only the target with its old bytes {9, 9, 9}.
static void ExpectSignalLeavesOnlyTheOldFile(int signal, const std::string& dir, const std::string& target,
                                             const std::function<void()>& save) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    save();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
  const std::string name = target.substr(target.rfind('/') + 1);
  EXPECT_EQ(ListDirectory(dir), std::vector<std::string>{name});
  EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{9, 9, 9}));
}

// A signal in the middle of a save: the process ends with 128 + the signal and the half-written fresh file is
// gone; the old file is untouched.
TEST_F(FileWritesTest, SigintAndSigtermDuringASaveLeaveOnlyCompleteFiles) {
  const std::string target = dir + "/film.LUT.raw";
  ASSERT_TRUE(WriteBytes(target, {9, 9, 9}));
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ExpectSignalLeavesOnlyTheOldFile(signal, dir, target, [&] {
      RemoveScratchFilesOnSignals({SIGINT, SIGTERM});
      SaveReplacing(target, [&](const std::string& fresh) {
        std::ofstream(fresh, std::ios::binary).write("half a frame", 12);
        raise(signal);
        return true;
      });
    });
  }
}

// With the signals on one thread of their own, a SIGTERM or SIGHUP sent to the process while a save runs (here
// by a worker thread, which inherited the blocked mask) never runs a handler on the saving or any other thread:
// the signal thread removes the half-written fresh file and ends the process with 128 + the signal.
TEST_F(FileWritesTest, NothingLostWhenASignalArrivesOnAnotherThreadDuringASave) {
  const std::string target = dir + "/film.prg";
  ASSERT_TRUE(WriteBytes(target, {9, 9, 9}));
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    ExpectSignalLeavesOnlyTheOldFile(signal, dir, target, [&] {
      HandleTerminationSignalsOnOneThread({SIGINT, SIGTERM, SIGHUP}, nullptr, 0);
      SaveReplacing(target, [&](const std::string& fresh) {
        std::ofstream(fresh, std::ios::binary).write("half a frame", 12);
        std::thread worker([signal] { kill(getpid(), signal); });
        worker.join();
        sleep(5);  // the signal thread ends the process long before this
        return true;
      });
    });
  }
}

// A replaced file keeps what it was: a symbolic link stays a link and the file it names gets the content, a
// hard-linked file gets it in place so both names see it (and a failed save leaves both old), and owner and
// group carry over (set to another user's only where the test runs as root).
TEST_F(FileWritesTest, NothingLostOfWhatAReplacedFileWas) {
  const std::vector<uint8_t> fresh = {1, 2, 3, 4};
  auto save = [&](const std::string& path) { return SaveBytesReplacing(path, fresh.data(), fresh.size()); };

  ASSERT_TRUE(WriteBytes(dir + "/real.prg", {9}));
  std::filesystem::create_symlink("real.prg", dir + "/link.prg");
  EXPECT_EQ(save(dir + "/link.prg"), "");
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.prg"));
  EXPECT_EQ(ReadBytes(dir + "/real.prg"), fresh);

  ASSERT_TRUE(WriteBytes(dir + "/a.prg", {9, 9, 9, 9, 9, 9}));
  std::filesystem::create_hard_link(dir + "/a.prg", dir + "/b.prg");
  EXPECT_NE(SaveReplacing(dir + "/a.prg", [](const std::string&) { return false; }), "");
  EXPECT_EQ(ReadBytes(dir + "/b.prg"), (std::vector<uint8_t>{9, 9, 9, 9, 9, 9}));
  EXPECT_EQ(save(dir + "/a.prg"), "");
  EXPECT_EQ(ReadBytes(dir + "/b.prg"), fresh) << "the other name sees the new content";
  EXPECT_EQ(std::filesystem::hard_link_count(dir + "/a.prg"), 2u);

  if (geteuid() == 0) {
    ASSERT_TRUE(WriteBytes(dir + "/owned.prg", {9}));
    ASSERT_EQ(chown((dir + "/owned.prg").c_str(), 1234, 5678), 0);
    EXPECT_EQ(save(dir + "/owned.prg"), "");
    struct stat info;
    ASSERT_EQ(stat((dir + "/owned.prg").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 5678u);
  }
  std::vector<std::string> expected = {"a.prg", "b.prg", "link.prg", "real.prg"};
  if (geteuid() == 0) expected.insert(expected.begin() + 3, "owned.prg");
  EXPECT_EQ(ListDirectory(dir), expected) << "no fresh file is left";
}
