/*
 * Checks the command-line parser of the batch converter at two levels. Most tests hand an argument
 * list to ParseBatchOptions through Parse and inspect the result, which holds either the parsed
 * options or an error message. Later tests also start the built pelkora-batch with RunBatchProgram
 * and check its exit status and printed text, in one case against the message the parser returned
 * in process. The tables of cases append their arguments to a short base command, so that a
 * refusal can be traced to the appended part.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "app/batch_options.h"
#include "optimizer/best_settings.h"
#include "support/media_fixtures.h"

namespace {
// Takes a vector by value so that the tests can pass a brace list of string literals directly.
BatchParse Parse(std::vector<std::string> args) { return ParseBatchOptions(args); }
}  // namespace

// Gives many options in one command line, in each accepted spelling: value in the next argument,
// value after '=', and bare flag.
TEST(BatchOptions, MapsLongOptionsOntoSettings) {
  BatchParse p = Parse({"clip.avi", "-o", "out/name", "--frame-amount", "30", "--color", "--block-amount=128",
                        "--hill-climb", "late", "--lahc-memory", "100", "--mode", "mcol", "--registers", "1,2,3",
                        "--delay", "2", "--scheme", "8delta", "--iterations", "5000", "--seed", "42", "--prg",
                        "--no-lbg", "--extract", "sliding", "--rgb", "--seconds", "1.5", "--seeding", "kmeans++",
                        "--lbg-update=median"});
  // Must be an ASSERT: the next line dereferences p.options, which is empty after a usage error.
  ASSERT_TRUE(p.options) << p.error;
  const BatchOptions& o = *p.options;
  // Exactly one input also shows that each option consumed its value; a value left over, such as
  // "30", would have been collected as a second input.
  EXPECT_EQ(o.inputs, std::vector<std::string>{"clip.avi"});
  EXPECT_EQ(o.output, "out/name");
  EXPECT_EQ(*o.frameAmount, 30);
  EXPECT_EQ(o.colour, 1);
  EXPECT_EQ(o.blockAmount, 128);
  EXPECT_EQ(o.hillClimb, 1);
  EXPECT_EQ(o.lahcMemory, 100);
  EXPECT_EQ(o.mode, BatchMode::Mcol);
  // The list is not in register order: "1,2,3" fills D022, D023 and then D021, so the background
  // comes last.
  EXPECT_EQ(*o.manualD022, 1);
  EXPECT_EQ(*o.manualD023, 2);
  EXPECT_EQ(*o.manualD021, 3);
  EXPECT_EQ(*o.delay, 2);
  // Named choices are stored as numbers, so this literal and those for extract, seeding and
  // lbgUpdate must follow if the order of the names changes.
  EXPECT_EQ(o.scheme, 5);
  EXPECT_EQ(*o.iterations, 5000);
  EXPECT_EQ(*o.seed, 42u);
  EXPECT_EQ(o.writePrg, 1);
  EXPECT_EQ(o.lbg, 0);
  EXPECT_EQ(o.extract, 4);
  // --rgb has no field of its own here; it shows as yuv being 0, just as --no-lbg shows as lbg
  // being 0.
  EXPECT_EQ(o.yuv, 0);
  EXPECT_DOUBLE_EQ(*o.seconds, 1.5);
  EXPECT_EQ(o.seeding, 1);
  EXPECT_EQ(o.lbgUpdate, 1);
}

// Each case must be refused with a message that contains the expected text and stays on one line.
TEST(BatchOptions, UsageErrorsNameTheOptionAndItsRange) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // part of the one-line message
  };
  // Already complete, with input, output and stop condition, so none of the errors about missing
  // arguments can hide the one under test. The input is a picture, which the --clip-start 3 case
  // relies on.
  const std::vector<std::string> base = {"a.png", "-o", "out", "--iterations", "10"};
  // A full message pins wording and range; a bare option name pins only which option is blamed.
  // Ranges can depend on the mode: a delay of 1 is refused as outside 2..50 under mcol, while
  // "fast" without a mode gets the text with both ranges. Some cases fail only in combination,
  // such as mutation shares of 60 + 41 = 101 percent.
  std::vector<Case> cases = {
      {{"--block-amount", "1"}, "--block-amount: '1' is not in 2..256"},
      {{"--contrast", "201"}, "--contrast: '201' is not in 0..200"},
      {{"--lahc-memory", "x"}, "--lahc-memory: 'x' is not in 1..8192"},
      {{"--mode", "vic20"}, "--mode: 'vic20' is not in mcol4|mcol|hires|bitmap"},
      {{"--registers", "1,2"}, "--registers"},
      {{"--registers", "1,2,16"}, "--registers"},
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--color=1"}, "--color: takes no value"},
      {{"--dither-strength"}, "--dither-strength: needs a value (1..8)"},
      {{"--start-frame", "250", "--frame-amount", "10"}, "--frame-amount"},
      {{"--mode", "mcol", "--delay", "1"}, "--delay: '1' is not in 2..50"},
      {{"--delay", "fast"}, "--delay: 'fast' is not in 0..50 (mcol: 2..50) or auto"},
      {{"--scale", "stretch"}, "--scale: 'stretch' is not in fit|fill|top-left"},
      {{"--clip-start", "1:2"}, "--clip-start: '1:2' is not in FRAME or TIME (300, 12s, 1:02.5)"},
      {{"--clip-frames", "0"}, "--clip-frames: '0' is not in 1..256"},
      {{"--clip-start", "3"}, "--clip-start: the inputs are pictures; a segment is read from one clip"},
      {{"--hold-cells", "101"}, "--hold-cells: '101' is not in 0..100"},
      {{"--seconds", "-1"}, "--seconds"},
      {{"--seed", "12x"}, "--seed"},
      {{"--prg", "--compressed-prg"}, "--prg and --compressed-prg"},
      {{"--d64", "out.d64"}, "--d64: the disk image holds the program file: give --prg or --compressed-prg"},
      {{"--no-banner", "--raw"}, "--no-banner: changes the program file only"},
      {{"--seeding", "kmeans"}, "--seeding: 'kmeans' is not in random|kmeans++"},
      {{"--refit-mutations", "60", "--relocate-mutations", "41"}, "together at most 100 percent"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = base;
    args.insert(args.end(), c.args.begin(), c.args.end());
    BatchParse p = Parse(args);
    // Prints the expected text, as p.error says nothing useful when the parser wrongly accepts the
    // arguments.
    EXPECT_FALSE(p.options) << c.expected;
    EXPECT_NE(p.error.find(c.expected), std::string::npos) << p.error;
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
  }
}

// --best selects the best training methods where it stands: later options override it, earlier ones not.
TEST(BatchOptions, BestSelectsTheBestMethodsAndLaterOptionsOverride) {
  const std::vector<std::string> base = {"a.png", "-o", "out", "--iterations", "10"};
  // Puts the base in front of the given options, so their order relative to each other, which
  // decides what --best overrides, is kept.
  auto parsed = [&](std::vector<std::string> more) {
    more.insert(more.begin(), base.begin(), base.end());
    BatchParse p = Parse(more);
    // An ASSERT is not possible in a lambda that returns a value, so a failure is recorded here
    // and value_or supplies defaults to carry on with.
    EXPECT_TRUE(p.options) << p.error;
    return p.options.value_or(BatchOptions{});
  };
  // Without --best all seven methods are off. One sum checks them together, which works as long as
  // no field is negative.
  const BatchOptions classic = parsed({});
  EXPECT_EQ(classic.seeding + classic.lbgUpdate + classic.keepBest + classic.refitShare + classic.relocateShare +
                classic.swapSearch + classic.shrinkSearch, 0);
  // The explicit "random" stands before --best and must lose to it.
  const BatchOptions best = parsed({"--seeding", "random", "--best"});
  // Compared with the shared constants, not with literals, so retuning BestTrainingMethods needs
  // no change here.
  EXPECT_EQ(best.seeding, BestTrainingMethods.seeding);
  EXPECT_EQ(best.lbgUpdate, BestTrainingMethods.lbgUpdate);
  EXPECT_EQ(best.keepBest, BestTrainingMethods.keepBest);
  EXPECT_EQ(best.refitShare, BestTrainingMethods.refitShare);
  EXPECT_EQ(best.relocateShare, BestTrainingMethods.relocateShare);
  EXPECT_EQ(best.swapSearch, BestTrainingMethods.swapSearch);
  EXPECT_EQ(best.shrinkSearch, BestTrainingMethods.shrinkSearch);
  // Only the two named methods change: "mean" is stored as 0 and the refit share becomes 5. The
  // seeding check below shows that the rest of --best survives.
  const BatchOptions overridden = parsed({"--best", "--lbg-update", "mean", "--refit-mutations", "5"});
  EXPECT_EQ(overridden.lbgUpdate, 0);
  EXPECT_EQ(overridden.refitShare, 5);
  EXPECT_EQ(overridden.seeding, BestTrainingMethods.seeding);
  EXPECT_EQ(parsed({"--best", "--no-swap-search"}).swapSearch, 0);
  EXPECT_EQ(parsed({"--best", "--no-shrink-search"}).shrinkSearch, 0);
  // The positive switch also works alone, without --best before it.
  EXPECT_EQ(parsed({"--shrink-search"}).shrinkSearch, 1);
  EXPECT_EQ(parsed({"--best", "--no-keep-best"}).keepBest, 0);
}

// --until-converged is a stop condition of its own; the seconds after it are optional (0: the run's own length).
TEST(BatchOptions, UntilConvergedTakesOptionalSeconds) {
  struct Case {
    std::vector<std::string> args;
    double seconds;  // -1: a usage error
  };
  // The argument after the option is taken as seconds only if it looks like a number: "--quiet"
  // stays an option of its own, while "-1" is read as a value and refused.
  const Case cases[] = {
      {{"--until-converged"}, 0},
      {{"--until-converged", "30"}, 30},
      {{"--until-converged=2.5"}, 2.5},
      {{"--until-converged", "--quiet"}, 0},
      {{"--until-converged=x"}, -1},
      {{"--until-converged", "-1"}, -1},
  };
  for (const Case& c : cases) {
    // Has no --iterations or --seconds, so the accepted cases pass only if --until-converged
    // satisfies the parser by itself.
    std::vector<std::string> args = {"a.png", "-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const BatchParse p = Parse(args);
    if (c.seconds < 0) {
      // rfind with position 0 can match only at the start, so this tests for a prefix. Other tests
      // here use the same idiom.
      EXPECT_EQ(p.error.rfind("--until-converged: ", 0), 0u) << c.args.back() << ": " << p.error;
      continue;
    }
    ASSERT_TRUE(p.options) << c.args.back() << ": " << p.error;
    EXPECT_EQ(p.options->untilConverged, c.seconds) << c.args.back();
    // The option must not fill in either of the other stop conditions.
    EXPECT_FALSE(p.options->iterations || p.options->seconds);
  }
}

// A given codebook is converted as it is: it needs no stop condition, and one that would train it is refused.
TEST(BatchOptions, CodebookNeedsNoTrainingAndRefusesOne) {
  const std::vector<std::string> base = {"a.png", "-o", "out", "--codebook", "c.codebook.bmp"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), base.begin(), base.end());
    return Parse(more);
  };
  // The first element is written out as a vector because nested braces alone would give the list
  // no element type.
  for (const std::vector<std::string>& accepted : {std::vector<std::string>{}, {"--iterations", "0"}}) {
    BatchParse p = with(accepted);
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->codebook, "c.codebook.bmp");
    // Iterations must be present and 0 even when not given; the fallback of -1 tells an absent
    // value from a real 0.
    EXPECT_EQ(p.options->iterations.value_or(-1), 0);
  }
  // One case for each of the three stop conditions, with values that would start training.
  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"--iterations", "5"}, {"--seconds", "1"}, {"--until-converged"}})
    EXPECT_EQ(with(refused).error.rfind("--codebook: ", 0), 0u) << with(refused).error;
}

// Every option's line shows what it takes (FILE for a file) apart from its description, and its default.
TEST(BatchOptions, HelpShowsFilesRangesAndEveryDefault) {
  const std::string usage = BatchUsage();
  std::istringstream lines(usage);
  int options = 0;
  // An option's entry is its line and, after a long range, the next one.
  std::vector<std::string> entries;
  // Joins a line indented by four spaces to the option above it, because the default may stand
  // there. Other lines, and indented ones before the first option, are skipped.
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  --", 0) == 0)
      entries.push_back(line);
    else if (!entries.empty() && line.rfind("    ", 0) == 0)
      entries.back() += line;
  }
  for (const std::string& entry : entries) {
    ++options;
    // The generic words "a value" must not stand in for a range or a kind of argument.
    EXPECT_EQ(entry.find("a value"), std::string::npos) << entry;
    EXPECT_NE(entry.find("[default: "), std::string::npos) << entry;
  }
  // Keeps the loop from passing on nothing: if the layout changed and no line began with "  --",
  // no entry would be checked.
  EXPECT_GT(options, 0);
  for (const char* expected : {"  --mask FILE ", "  --codebook FILE ", "  --report FILE ", "  --output OUT ",
                               "[default: 256]", "[default: hires]", "[default: every frame loaded]"})
    EXPECT_NE(usage.find(expected), std::string::npos) << expected;
  // The blank after the name keeps "lbg" from matching "lbg-update", and the leading "  --" keeps
  // it from matching "no-lbg". A missing option gives an empty string, so the checks below fail
  // instead of substr throwing.
  auto lineOf = [&](const std::string& option) {
    const size_t at = usage.find("  --" + option + " ");
    return at == std::string::npos ? std::string() : usage.substr(at, usage.find('\n', at) - at);
  };
  EXPECT_NE(lineOf("block-amount").find("2..256"), std::string::npos);
  // The two halves of a switch show opposite defaults: yes for --lbg, no for --no-lbg.
  EXPECT_NE(lineOf("lbg").find("[default: yes]"), std::string::npos) << lineOf("lbg");
  EXPECT_NE(lineOf("no-lbg").find("[default: no]"), std::string::npos) << lineOf("no-lbg");
  EXPECT_NE(lineOf("color").find("[default: no]"), std::string::npos) << lineOf("color");
}

// The first three command lines each leave out one required part; the message must name that part.
TEST(BatchOptions, InputOutputAndStopConditionAreRequired) {
  EXPECT_NE(Parse({"-o", "out", "--iterations", "1"}).error.find("no input"), std::string::npos);
  EXPECT_NE(Parse({"a.png", "--iterations", "1"}).error.find("output"), std::string::npos);
  EXPECT_NE(Parse({"a.png", "-o", "out"}).error.find("stop condition"), std::string::npos);
  EXPECT_TRUE(Parse({"a.png", "b.png", "-o", "out", "--seconds", "2"}).options);
  // Help is accepted alone, without any of the required parts.
  EXPECT_TRUE(Parse({"--help"}).help);
}

namespace {

struct Outcome {
  // Stays -1 if the pipe cannot be created, a value that no exit status or signal code below can
  // equal.
  int status = -1;
  // Holds standard output too when the caller asked for it; both streams share one pipe.
  std::string errors;
};

// Runs the built pelkora-batch with `args`; its standard error is captured, and its standard output with it when
// `withOutput` (else that goes to /dev/null).
Outcome RunBatchProgram(const std::vector<std::string>& args, bool withOutput = false) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], 2);
    // The child only writes, so it gives up the read end.
    close(pipeEnds[0]);
    dup2(withOutput ? pipeEnds[1] : open("/dev/null", O_WRONLY), 1);
    std::string program = std::string(PELKORA_BINARY_DIR) + "/pelkora-batch";
    // argv[0] is the program path by convention. The pointers refer into program and args, which
    // both outlive the execv call.
    std::vector<char*> argv = {program.data()};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from the
    // test process, which would otherwise run or be flushed twice.
    _exit(127);
  }
  // The parent has to drop its write end: read reports the end of the data only when no writer is
  // left, so the loop below would otherwise never finish.
  close(pipeEnds[1]);
  Outcome outcome;
  char buffer[4096];
  // Reads to the end before waiting. Waiting first could hang, with the child blocked on a full
  // pipe and the parent blocked on the child.
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) outcome.errors.append(buffer, size_t(n));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A killed program gives 128 plus the signal number, as in a shell: signal 11 becomes 139, which
  // cannot be taken for the usage status 2.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

}  // namespace

// A setting the chosen mode's page does not have is refused whatever the order of --mode and the option; the
// program exits with status 2 and one line.
TEST(BatchOptions, OptionsOfAnotherModeAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* option;  // empty: accepted
  };
  // The refused cases include the mode before the option, after it and not given at all; the
  // accepted ones show that each mode still takes its own settings.
  const Case cases[] = {
      {{"--mode", "bitmap", "--delay", "7"}, "--delay"},
      {{"--mode", "mcol4", "--registers", "1,2,3"}, "--registers"},
      {{"--mode", "hires", "--bitmap-hires"}, "--bitmap-hires"},
      {{"--bitmap-hires"}, "--bitmap-hires"},
      {{"--interlace", "--mode", "bitmap"}, "--interlace"},
      {{"--mode", "mcol4", "--rgb"}, "--rgb"},
      {{"--mode", "mcol", "--force-d021", "3"}, "--force-d021"},
      {{"--mode", "mcol4", "--no-predither"}, "--no-predither"},
      {{"--mode", "hires", "--no-full-quantize"}, "--no-full-quantize"},
      {{"--mode", "bitmap", "--hold-cells", "10"}, "--hold-cells"},
      {{"--mode", "bitmap", "--compressed-prg"}, "--compressed-prg"},
      {{"--mode", "mcol4", "--hold-cells", "100", "--compressed-prg"}, ""},
      {{"--mode", "bitmap", "--force-d021", "3", "--bitmap-hires", "--rgb", "--no-dither"}, ""},
      {{"--d800", "3", "--no-two-colour", "--interlace", "--delay", "0"}, ""},  // hires is the default mode
      {{"--mode", "mcol", "--registers", "1,2,3", "--delay", "2", "--xflicker"}, ""},
      {{"--mode", "mcol", "--delay", "auto", "--scale", "fit"}, ""},
      {{"--mode", "bitmap", "--delay", "auto"}, "--delay"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"a.png", "-o", "out", "--iterations", "10"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    BatchParse p = Parse(args);
    std::string command = PELKORA_BINARY_DIR "/pelkora-batch";
    for (const std::string& a : args) command += " " + a;
    // Accepted command lines are only parsed; running the program would start a real conversion of
    // a.png.
    if (!*c.option) {
      EXPECT_TRUE(p.options) << command << ": " << p.error;
      continue;
    }
    EXPECT_FALSE(p.options) << command;
    EXPECT_EQ(p.error.rfind(std::string(c.option) + ": --mode ", 0), 0u) << p.error;
    // Without --mode the message says that the mode it names is the default.
    const bool modeGiven = std::find(args.begin(), args.end(), "--mode") != args.end();
    // Checks both directions: the hint must appear without --mode and must be absent with it.
    EXPECT_EQ(p.error.find("the default") != std::string::npos, !modeGiven) << p.error;
    // Captures standard output as well, so the exact comparison below also proves that nothing
    // else was printed on either stream.
    Outcome run = RunBatchProgram(args, true);
    EXPECT_EQ(run.status, 2) << command;
    EXPECT_EQ(run.errors, "pelkora-batch: " + p.error + "\n") << command;
  }
}

// Numbers are plain decimal within the option's range; anything else is a usage error in one line.
TEST(BatchOptions, MalformedNumbersAndNamesExitWithStatusTwo) {
  // Covers signs, blanks, hex, exponents, unfinished fractions and overflow. The seed
  // 18446744073709551616 is 2^64, the first that does not fit into 64 bits.
  const std::vector<std::vector<std::string>> cases = {
      {"--block-amount", "+5"}, {"--block-amount", " 5"}, {"--block-amount", "5 "}, {"--block-amount", "0x10"},
      {"--block-amount", "1e2"}, {"--block-amount", "16.0"}, {"--block-amount", ""}, {"--block-amount", "-8"},
      {"--iterations", "4000000000001"}, {"--iterations", "99999999999999999999"}, {"--iterations", "1e6"},
      {"--seconds", "1e19"}, {"--seconds", "+1"}, {"--seconds", " 1"}, {"--seconds", "0x10"}, {"--seconds", "inf"},
      {"--seconds", "nan"}, {"--seconds", "1."}, {"--seconds", ".5"}, {"--seconds", "31536001"},
      {"--seed", "+1"}, {"--seed", "-1"}, {"--seed", "0x1"}, {"--seed", "18446744073709551616"},
      {"--registers", "+1,2,3"}, {"--registers", "1, 2,3"}, {"--start-frame", "0257"},
      {"-o", "out/"}, {"-o", "out/."}, {"--start-frame", "256", "b.png"},
  };
  for (const std::vector<std::string>& c : cases) {
    std::vector<std::string> args = {"a.png", "-o", "out", "--iterations", "10"};
    args.insert(args.end(), c.begin(), c.end());
    // Names the case in a failure message. It reads c[0] and c[1], so each case needs at least two
    // arguments.
    SCOPED_TRACE(c[0] + " '" + c[1] + "'");
    Outcome run = RunBatchProgram(args);
    EXPECT_EQ(run.status, 2) << run.errors;
    // Exactly one newline, so neither a usage text nor a second message follows.
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_EQ(run.errors.rfind("pelkora-batch: ", 0), 0u) << run.errors;
  }
  // Counterparts that must pass: a plain decimal fraction, and 2^64 - 1 as the largest 64-bit
  // seed.
  EXPECT_TRUE(Parse({"a.png", "-o", "out", "--seconds", "0.25", "--seed", "18446744073709551615"}).options);
}

// A picture the decoders complain about: without --verbose the batch prints nothing of theirs.
TEST(BatchOptions, DecoderWarningsAreShownOnlyWhenVerbose) {
  std::string dir = MakeScratchDirectory("pelkora-verbose");
  std::vector<uint32_t> pixels(64 * 48);
  // Noise computed from the index, so each run gets the same picture; the mask keeps 24 bits of
  // RGB. Noise compresses badly, so the file is mostly picture data and the cut below falls there,
  // not in the header.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
  ASSERT_TRUE(WritePictureFile(dir + "/noisy.jpg", 64, 48, pixels, "JPG"));
  std::vector<uint8_t> bytes = ReadBytes(dir + "/noisy.jpg");
  bytes.resize(bytes.size() * 2 / 3);  // the decoder warns about the missing end and fills in the rest
  ASSERT_TRUE(WriteBytes(dir + "/noisy.jpg", bytes));
  // One iteration and two blocks, the smallest amount accepted, keep both runs short.
  std::vector<std::string> args = {dir + "/noisy.jpg", "-o", dir + "/out", "--iterations", "1", "--block-amount",
                                   "2", "--quiet"};
  Outcome quiet = RunBatchProgram(args);
  // --quiet is still in the list, so this also shows that it does not suppress the decoder lines
  // asked for by --verbose.
  args.push_back("--verbose");
  Outcome verbose = RunBatchProgram(args);
  // Removed before the checks, so a failed expectation leaves no files behind.
  RemoveTree(dir);
  EXPECT_EQ(quiet.status, 0) << quiet.errors;
  EXPECT_EQ(quiet.errors, "");
  EXPECT_EQ(verbose.status, 0) << verbose.errors;
  EXPECT_NE(verbose.errors.find("pelkora-batch: decoder: "), std::string::npos) << verbose.errors;
}
