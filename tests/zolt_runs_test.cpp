// zolt's runs through real pipes, signals and file systems: standard input and output, a
// closed pipe, Ctrl+C, a full file, existing outputs and outputs that are the input, batches
// with bad files among them, and the command line's errors.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace {

// The build passes its output directory in as a string literal, so the two literals join at run
// time into the full path of the program. The path goes unquoted into the shell commands below, so
// it must hold no spaces or characters that the shell would interpret.
const std::string zolt = std::string(ZOLT_BINARY_DIR) + "/zolt";

RunResult shell(const std::string& command, const std::string& cwd) { return runShell(command, cwd); }

// Takes the arguments by value so it can put the program's own name in front as argv[0]. No shell
// is involved, so paths and odd values such as an empty list reach zolt exactly as given, with no
// quoting.
RunResult run(std::vector<std::string> args)
{
    args.insert(args.begin(), "zolt");
    return runProgram(zolt, args);
}

// With -A, ls shows dot files too, so a hidden leftover would appear in the result. Each newline
// becomes a space, the last one included: a folder holding one file gives "in.wav " with its
// trailing space, and the expected strings below must end the same way.
std::string listing(const std::string& dir) { return shell("ls -A | sort | tr '\\n' ' '", dir).out; }

// A temporary folder that starts out with one file, in.wav: 16-bit stereo at 44100 Hz with a
// different sine in each channel. One second is 44100 * 4 = 176400 bytes of samples, which the
// tests below use to choose a length that outlasts a limit or a signal.
struct Song : TempDir {
    Song(double seconds = 2)
    {
        shell("sox -n -r 44100 -b 16 -c 2 in.wav synth " + std::to_string(seconds) + " sine 300 sine 2000 gain -3",
              path);
    }
};

TEST(ZoltRuns, StandardInputAndOutput)
{
    Song dir;
    ASSERT_EQ(run({"-q", dir.file("in.wav"), "-o", dir.file("file.wav")}).exitCode, 0);
    // Only the bytes of the data chunk are kept, so the comparisons below hold even where a route
    // writes a different header.
    const std::string fileData = splitWave(readFile(dir.file("file.wav"))).data;
    // WAV on standard output: the header's sizes are right and nothing else is on the stream.
    RunResult piped = shell("cat in.wav | " + zolt + " - -o - > out.wav", dir.path);
    // A pipeline's exit status is that of its last command, which here is zolt and not cat.
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    std::string out = readFile(dir.file("out.wav"));
    WaveParts parts = splitWave(out);
    ASSERT_TRUE(parts.ok);
    // The size field at offset 4 counts what follows the first 8 bytes. With 352800 bytes of
    // samples and a 44-byte header the file is 352844 bytes long and the field must read 352836.
    EXPECT_EQ(get32At(out, 4), out.size() - 8);
    EXPECT_TRUE(parts.data == fileData);
    // A pipe from ffmpeg with its streaming sizes, and a process substitution.
    for (const std::string& command :
         {"ffmpeg -v error -i in.wav -f wav - | " + zolt + " -q - -o fromffmpeg.wav",
          zolt + " -q <(cat in.wav) -o fromffmpeg.wav -y"}) {
        // The second command carries -y because the first has already made fromffmpeg.wav, and
        // zolt refuses an existing output without it. The process substitution needs bash, and
        // gives zolt a path that cannot be rewound.
        RunResult r = shell(command, dir.path);
        ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.err;
        EXPECT_TRUE(splitWave(readFile(dir.file("fromffmpeg.wav"))).data == fileData) << command;
    }
    // Standard input into a directory: named stdin.karaoke.wav, and WAV it is.
    RunResult named = shell("sox in.wav in.flac && cat in.flac | " + zolt + " -q - -o named/ && soxi -t named/stdin.karaoke.wav",
                            dir.path);
    // The bytes on the pipe are FLAC, so the input is recognised without a file name, while the
    // output does not follow it into FLAC.
    EXPECT_EQ(named.out, "wav\n") << named.err;
    // A lossy input's length is not known in advance: the streaming sizes, which sox and ffmpeg read.
    ASSERT_EQ(shell("ffmpeg -v error -i in.wav in.mp3 && " + zolt + " -q in.mp3 --format wav -o - > mp3.wav", dir.path).exitCode, 0);
    std::string mp3 = readFile(dir.file("mp3.wav"));
    // Standard output is redirected into a regular file here, which could be sought back in, and
    // yet the header keeps the mark for an unknown length.
    EXPECT_EQ(get32At(mp3, 4), 0xFFFFFFFFu);
    EXPECT_EQ(shell("sox -t wav - -n < mp3.wav && ffmpeg -v error -i - -f null - < mp3.wav", dir.path).exitCode, 0);
    // FLAC through the library, readable and equal to the file route.
    RunResult flac = shell(zolt + " -q in.wav --format flac -o - | cat > pipe.flac && flac -s -t pipe.flac && "
                                  "sox pipe.flac -t raw - | cmp - <(sox file.wav -t raw -)",
                           dir.path);
    // One exit code stands for the whole chain: flac -t must decode the stream, and cmp ends with
    // 0 only if both sides match to the last byte. Converting to raw first takes the container
    // headers out of the comparison.
    EXPECT_EQ(flac.exitCode, 0) << flac.err;
}

TEST(ZoltRuns, ClosedPipeEndsQuietlyWithStatus2)
{
    // Twenty seconds make about 3.5 million bytes of WAV, far more than the 1000 bytes head reads
    // plus what a pipe can buffer, so zolt is still writing when the reader goes away.
    Song dir(20);
    for (const char* format : {"wav", "flac"}) {
        RunResult r = shell(zolt + " in.wav --format " + format + " -o - 2>err.txt | head -c 1000 > /dev/null; "
                                                                  "echo ${PIPESTATUS[0]}; cat err.txt",
                            dir.path);
        // PIPESTATUS[0] is zolt's own status, where $? would be head's. Death by SIGPIPE would
        // show as 128 + 13 = 141. Since err.txt is printed after the number, equality with "2\n"
        // also proves that nothing went to standard error.
        EXPECT_EQ(r.out, "2\n") << format;
    }
}

// Whether process pid holds open an unnamed file (made with O_TMPFILE) in dir.
bool holdsUnnamedFileIn(pid_t pid, const std::string& dir)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(fds.c_str());
    // The folder cannot be opened once the process is gone, and that counts as holding no file.
    if (d == nullptr) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        char target[4096];
        // readlink does not end the string with a zero byte, so one byte of the buffer is held
        // back for it. It fails on the entries "." and "..", which are not links, and on a
        // descriptor closed since it was listed; those are passed over.
        ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        // Linux shows an unnamed file as its folder, a slash, "#" and the inode number, as in
        // "/tmp/x/#1234 (deleted)". The match is on the start of the target, so dir must be the
        // path as the kernel resolves it, without symbolic links.
        found = found || std::string(target).rfind(dir + "/#", 0) == 0;
    }
    closedir(d);
    return found;
}

// The temporary file of a run in progress (run by pid or one of its children): a named one in
// the folder, or an unnamed one held open there.
bool partialFileIn(const std::string& dir, pid_t pid)
{
    // The run may write under either kind of temporary file, so both are looked for, first in the
    // process itself.
    if (listing(dir).find(".part") != std::string::npos || holdsUnnamedFileIn(pid, dir)) return true;
    // The kernel lists the children started by the main thread as numbers separated by spaces. If
    // the process has ended or the file does not exist, the stream fails at once and the loop
    // below does not run.
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child; children >> child;)
        if (holdsUnnamedFileIn(child, dir)) return true;
    return false;
}

TEST(ZoltRuns, InterruptLeavesNeitherOutputNorTemporaryFile)
{
    // Four minutes of sound keep the run busy long enough for the signal to arrive before the
    // output is finished.
    Song dir(240);
    const std::string before = hashFile(dir.file("in.wav"));
    for (bool wholeGroup : {false, true}) {
        pid_t pid = fork();
        if (pid == 0) {
            // The child becomes the leader of a new process group whose number is its own pid.
            // That lets kill(-pid) reach zolt and its children without also interrupting the test
            // runner. The parent signals only after seeing a partial file, so the group exists by
            // then.
            setpgid(0, 0);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl(zolt.c_str(), "zolt", "-y", dir.file("in.wav").c_str(), "-o", dir.file("out.flac").c_str(), nullptr);
            // Reached only if execl fails. _exit ends the child at once, so it does not go on
            // through the test body as a second test runner or flush output buffers copied from
            // the parent.
            _exit(127);
        }
        // Polls up to 2000 times with 2 ms between tries, at least 4 seconds in all, because a
        // signal sent before the temporary file exists would prove nothing about its removal.
        for (int i = 0; i < 2000 && !partialFileIn(dir.path, pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(partialFileIn(dir.path, pid)) << "the run never started writing";
        if (wholeGroup) kill(-pid, SIGINT);  // Ctrl+C at a terminal
        else kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        // 130 is 128 + SIGINT's number 2. WIFEXITED demands that zolt handled the signal and
        // exited by itself; being killed by it would fail here. The wait comes before the listing
        // so that the cleaning up is over.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
        EXPECT_EQ(listing(dir.path), "in.wav ");
    }
    EXPECT_EQ(hashFile(dir.file("in.wav")), before);
}

TEST(ZoltRuns, FullFileLeavesNothing)
{
    // The limit below is counted in bash's blocks of 1024 bytes, so 1000 of them allow 1024000
    // bytes, while 30 seconds of WAV need about 5.3 million.
    Song dir(30);
    for (const char* out : {"out.wav", "out.flac"}) {
        // RLIMIT_FSIZE: the writes fail with EFBIG part way, as on a full disk.
        RunResult r = shell(std::string("ulimit -f 1000; trap '' XFSZ; ") + zolt + " in.wav -o " + out, dir.path);
        // A write past the limit raises SIGXFSZ, which kills by default. The shell ignores it, and
        // an ignored signal stays ignored in the programs it starts, so zolt gets an error from
        // the write and can report it.
        EXPECT_EQ(r.exitCode, 2) << out;
        EXPECT_NE(r.err.find("in.wav: cannot write"), std::string::npos) << r.err;
        EXPECT_EQ(listing(dir.path), "in.wav ");
    }
}

TEST(ZoltRuns, ExistingOutputsAndOutputsThatAreTheInput)
{
    Song dir;
    writeFile(dir.file("taken.wav"), "keep me");
    // The hard link is a second name for the same inode and the soft link resolves to it, so
    // comparing path names would not reveal either as the input.
    ASSERT_EQ(shell("ln in.wav hard.wav && ln -s in.wav soft.wav", dir.path).exitCode, 0);
    const std::string before = hashFile(dir.file("in.wav"));
    RunResult exists = run({dir.file("in.wav"), "-o", dir.file("taken.wav")});
    EXPECT_EQ(exists.exitCode, 2);
    EXPECT_NE(exists.err.find("-y"), std::string::npos) << exists.err;
    EXPECT_EQ(readFile(dir.file("taken.wav")), "keep me");
    for (const char* same : {"in.wav", "hard.wav", "soft.wav"}) {
        // With -y given, a refusal cannot come from the output merely existing; it must come from
        // recognising the input.
        RunResult r = run({"-y", dir.file("in.wav"), "-o", dir.file(same)});
        EXPECT_EQ(r.exitCode, 2) << same;
        EXPECT_NE(r.err.find("is the input itself"), std::string::npos) << r.err;
    }
    // The shell opens the redirection before zolt starts. With > it would have emptied in.wav by
    // then; >> leaves the contents in place, so the hash below can tell whether zolt wrote to it.
    RunResult toStdout = shell(zolt + " in.wav -o - >> in.wav", dir.path);
    EXPECT_EQ(toStdout.exitCode, 2);
    EXPECT_EQ(hashFile(dir.file("in.wav")), before);
    EXPECT_EQ(listing(dir.path), "hard.wav in.wav soft.wav taken.wav ");
    EXPECT_EQ(run({"-q", "-y", dir.file("in.wav"), "-o", dir.file("taken.wav")}).exitCode, 0);
    EXPECT_TRUE(splitWave(readFile(dir.file("taken.wav"))).ok);
}

TEST(ZoltRuns, BatchGoesOnPastBadFilesAndNamesThem)
{
    Song dir;
    // Each bad file fails in its own way. cut.flac has a good header but ends after 3000 bytes;
    // bad.mp3 gets 500 * 7 = 3500 bytes of garbage from offset 2000 on, with notrunc keeping what
    // follows; the others are empty, a folder, unreadable and mono.
    ASSERT_EQ(shell("cp in.wav b.wav && sox in.wav c.flac && head -c 3000 c.flac > cut.flac && "
                    "ffmpeg -v error -i in.wav bad.mp3 && printf 'garbage%.0s' {1..500} | dd of=bad.mp3 bs=1 seek=2000 conv=notrunc 2>/dev/null && "
                    ": > empty.wav && mkdir folder.wav && cp in.wav locked.wav && chmod 000 locked.wav && "
                    "sox -n -r 44100 -c 1 mono.wav synth 0.2 sine 300",
                    dir.path).exitCode, 0);
    RunOptions asNobody;
    // Root can read a file whatever its mode, and locked.wav would then not be a bad file, so
    // under root zolt is run as an unprivileged user.
    asNobody.asUser = getuid() == 0 ? 65534 : -1;
    // That user must be able to write its outputs into the folder and read the inputs. The
    // wildcard opens locked.wav too, so its mode is taken away again last.
    if (getuid() == 0) shell("chmod 777 . && chmod 644 *.wav *.flac *.mp3 && chmod 000 locked.wav", dir.path);
    const std::vector<std::string> bad = {"cut.flac", "bad.mp3", "empty.wav", "folder.wav", "locked.wav", "mono.wav"};
    std::vector<std::string> args{"zolt", "-j", "3", "in.wav", "b.wav", "c.flac"};
    args.insert(args.end(), bad.begin(), bad.end());
    asNobody.cwd = dir.path;
    RunResult r = runProgram(zolt, args, asNobody);
    EXPECT_EQ(r.exitCode, 2);
    for (const std::string& name : bad) {
        // Each name must appear twice in different forms: in a message of its own, "zolt:
        // cut.flac: ", and indented on a line of the summary, "\n  cut.flac".
        EXPECT_NE(r.err.find("zolt: " + name + ": "), std::string::npos) << name << " has no message:\n" << r.err;
        EXPECT_NE(r.err.find("\n  " + name), std::string::npos) << name << " is not in the summary:\n" << r.err;
    }
    EXPECT_EQ(r.err.find("Note:"), std::string::npos) << "the decoder's own notes: " << r.err;
    // Only the three good inputs have gained an output, c.flac's in FLAC as its own. A file that
    // fails part way, such as cut.flac, leaves no partial output behind.
    EXPECT_EQ(listing(dir.path), "b.karaoke.wav b.wav bad.mp3 c.flac c.karaoke.flac cut.flac empty.wav folder.wav "
                                 "in.karaoke.wav in.wav locked.wav mono.wav ");
}

TEST(ZoltRuns, BatchIntoADirectoryWithStemsAndJobs)
{
    Song dir;
    ASSERT_EQ(shell("cp in.wav a.wav && sox in.wav -b 24 b.wav", dir.path).exitCode, 0);
    for (const char* jobs : {"1", "3"}) {
        // Neither out1 nor out3 exists yet, so zolt has to create two levels of folders.
        RunResult r = run({"-q", "-y", "-j", jobs, "--stems", "--engine", "classic", dir.file("a.wav"), dir.file("b.wav"),
                           dir.file("in.wav"), "-o", dir.file(std::string("out") + jobs + "/deeper")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(listing(dir.file(std::string("out") + jobs + "/deeper")),
                  "a.karaoke.wav a.vocals.wav b.karaoke.wav b.vocals.wav in.karaoke.wav in.vocals.wav ");
    }
    // Three jobs must give the same bytes as one. Both listings were checked above, so going
    // through the names in out1 covers out3 as well.
    EXPECT_EQ(shell("cd out1/deeper && for f in *; do cmp $f ../../out3/deeper/$f || exit 1; done", dir.path).exitCode, 0);
    // The stem is what was taken out: karaoke plus vocals is the input, to the truncation of each.
    std::string in = splitWave(readFile(dir.file("a.wav"))).data;
    std::string k = splitWave(readFile(dir.file("out1/deeper/a.karaoke.wav"))).data;
    std::string v = splitWave(readFile(dir.file("out1/deeper/a.vocals.wav"))).data;
    ASSERT_EQ(k.size(), in.size());
    ASSERT_EQ(v.size(), in.size());
    int worst = 0;
    for (std::size_t i = 0; i + 1 < in.size(); i += 2) {
        // The bytes are read as unsigned and the cast restores the sign: 0xFFFF becomes -1. Going
        // on in int keeps x - y - z from overflowing 16 bits.
        int x = std::int16_t(get16At(in, i)), y = std::int16_t(get16At(k, i)), z = std::int16_t(get16At(v, i));
        auto railed = [](int w) { return w <= -32768 || w >= 32767; };  // clipped: no longer a sum
        if (!railed(y) && !railed(z)) worst = std::max(worst, std::abs(x - y - z));
    }
    // Truncating two parts of a whole number can lose one unit: 100 split into 60.4 and 39.6 is
    // stored as 60 and 39, which leaves 1.
    EXPECT_LE(worst, 1);
    // Two inputs that would write one output: the second is refused, the first done.
    ASSERT_EQ(shell("mkdir other && cp in.wav other/in.wav", dir.path).exitCode, 0);
    // Output names come from the input's file name without its folder, so both inputs lead to
    // same/in.karaoke.wav.
    RunResult clash = run({"-q", dir.file("in.wav"), dir.file("other/in.wav"), "-o", dir.file("same")});
    EXPECT_EQ(clash.exitCode, 2);
    EXPECT_NE(clash.err.find("also the output of"), std::string::npos) << clash.err;
    // An output that is another input of the batch through a link (symbolic or hard): that
    // job is refused, the input left as it was.
    ASSERT_EQ(shell("mkdir b && cp in.wav b/x.wav && cp in.wav b/y.wav && cp in.wav b/z.wav && "
                    "ln -s z.wav b/x.karaoke.wav && ln b/z.wav b/y.karaoke.wav",
                    dir.path).exitCode, 0);
    const std::string before = readFile(dir.file("b/z.wav"));
    // Without -o each output goes beside its input, so x.wav and y.wav lead to the two links to
    // z.wav. The -y rules out a refusal just because the links exist.
    RunResult over = run({"-q", "-y", dir.file("b/x.wav"), dir.file("b/y.wav"), dir.file("b/z.wav")});
    EXPECT_EQ(over.exitCode, 2);
    for (const char* out : {"b/x.karaoke.wav", "b/y.karaoke.wav"})
        EXPECT_NE(over.err.find(std::string(out) + "\" is the input " + dir.file("b/z.wav")), std::string::npos)
            << out << "\n" << over.err;
    EXPECT_TRUE(readFile(dir.file("b/z.wav")) == before) << "an input was written over";
}

TEST(ZoltRuns, CommandLineErrorsNameTheOptionAndItsRange)
{
    Song dir;
    const std::string in = dir.file("in.wav");
    // A message may be a mere fragment, such as "--jobs", where the test does not fix the rest of
    // the wording.
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--pan", "100", "--engine", "classic", in}, "--pan must be above -100 and below 100"},
        {{"--gain", "20.5", "--engine", "classic", in}, "--gain must be from -20 to 20"},
        {{"--low", "0", in}, "--low must be from 1"},
        {{"--low", "abc", in}, "--low: 'abc' is not a frequency"},
        {{"--high", "8kx", in}, "--high: '8kx' is not a frequency"},
        {{"--low", "9k", "--high", "8000", in}, "must not be above --high"},
        {{"--jobs", "0", in}, "--jobs"},
        {{"--engine", "fancy", in}, "--engine"},
        {{"--gain", "3", in}, "--invert, --pan and --gain belong to --engine classic"},
        {{"--engine", "spectral", "--width", "10", in},
         "--strength, --exponent, --width, --centre and --latency belong to --engine mask"},
        {{"--centre", "loud", in}, "--centre"},
        {{"--centre", "phase", "--engine", "classic", in}, "belong to --engine mask"},
        {{"--latency", "short", in}, "--latency"},
        {{"--isolate", "--stems", in}, "exclude each other"},
        {{in, "b.wav", "-o", "-"}, "standard output"},
        {{in, "150", "10000"}, "'150' is no file; the cutoffs are given as --low HZ and --high HZ"},
        {{}, "inputs"},
        {{"--stems", in, "-o", "out.mp3"}, "--stems writes two files into a directory; 'out.mp3' names a sound file"},
        {{"--shard", "3/3", in}, "--shard takes K/N"},
        {{"--skip-existing", "-y", in}, "exclude each other"},
        {{"--files-from", "-", "-", "-o", "x.wav"}, "standard input ('-') can be read only once"},
        {{"-r", dir.path, "-o", "-"}, "standard output ('-o -') takes only one input"},
        {{"--raw", "s16le:44100", in}, "--raw takes FORM:RATE:CHANNELS"},
    };
    for (const auto& c : cases) {
        RunResult r = run(c.args);
        // A faulty command line ends with 1, while a file that could not be processed ends with 2,
        // as in the tests above.
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Standard output may be carrying sound, so errors must stay off it.
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(listing(dir.path), "in.wav ");
    RunResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("spectral"), std::string::npos);
    EXPECT_NE(help.out.find("classic"), std::string::npos);
    RunResult version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("zolt ", 0), 0u) << version.out;
}

TEST(ZoltRuns, CutoffsPerFileConsoleAndClipping)
{
    Song dir;
    ASSERT_EQ(shell("sox -n -r 16000 -b 16 -c 2 low.wav synth 0.5 sine 300", dir.path).exitCode, 0);
    // Half of 16000 Hz is 8000 Hz, exactly the cutoff asked for, so this tests the boundary
    // itself. The limit depends on the file, hence status 2 and not the 1 of a range error.
    RunResult half = run({dir.file("low.wav"), "--high", "8k"});
    EXPECT_EQ(half.exitCode, 2);
    EXPECT_NE(half.err.find("low.wav: --high 8000 Hz is at or above half the sample rate (8000 Hz)"), std::string::npos)
        << half.err;
    // The three spellings of one cutoff give one result.
    for (const char* high : {"7000", "7k", "7000Hz", "7kHz"})
        ASSERT_EQ(run({"-q", "-y", dir.file("in.wav"), "--high", high, "-o", dir.file(std::string(high) + ".wav")}).exitCode, 0);
    // Each output is compared with 7000.wav, so together the four are shown to be equal.
    EXPECT_EQ(shell("cmp 7000.wav 7k.wav && cmp 7000.wav 7000Hz.wav && cmp 7000.wav 7kHz.wav", dir.path).exitCode, 0);
    // Not a terminal: one line per file; -q: nothing at all.
    RunResult normal = run({"-y", dir.file("in.wav")});
    EXPECT_EQ(normal.exitCode, 0);
    EXPECT_EQ(std::count(normal.err.begin(), normal.err.end(), '\n'), 1) << normal.err;
    EXPECT_NE(normal.err.find("in.karaoke.wav"), std::string::npos);
    // The run before has written in.karaoke.wav, so -y is needed here, and in the next run too.
    RunResult quiet = run({"-q", "-y", dir.file("in.wav")});
    EXPECT_EQ(quiet.err + quiet.out, "");
    // A gain of 20 is the top of the accepted range and drives the samples past full scale. The
    // warning must come through although -q silences the normal line.
    RunResult loud = run({"-q", "-y", "--engine", "classic", "--gain", "20", dir.file("in.wav")});
    EXPECT_EQ(loud.exitCode, 0);
    EXPECT_NE(loud.err.find("warning: " + dir.file("in.wav") + ": "), std::string::npos) << loud.err;
    EXPECT_NE(loud.err.find("samples clipped"), std::string::npos) << loud.err;
}

}  // namespace
