// zolt and the two programs against a hostile or careless user: devices and FIFOs named as
// the output, full disks, cut and empty inputs, too many channels, a killed parent, closed
// standard descriptors, private files and long names. Each case runs in a fresh folder that
// holds in.wav (one second of stereo 16-bit audio, 176,444 bytes).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "tests/test_support.h"
#include "zolt/temporary_names.h"

namespace {

struct Case {
    const char* name;
    const char* setup;    // must succeed (else the case is skipped when it needs a mount)
    const char* command;  // its exit status and standard error are checked
    int exitCode;
    const char* message;  // a part of standard error ("" for any)
    const char* check;    // must exit 0 after the command
    bool mounts = false;  // the setup mounts a small tmpfs at full/
};

// $Z is zolt, C and S the two programs; wait_gone PID waits (bounded) until a process has
// ended; writing PID waits until it or a child holds an unnamed file open in this folder; only
// NAME... checks that the folder holds just those names.
const Case cases[] = {
    {"1: -y over a character device writes into it",
     "mknod null c 1 3 2>/dev/null || ln -s /dev/null null", "$Z -q in.wav -o null --format wav -y", 0, "", "test -c null"},
    {"1: a device without -y is written too (nothing is replaced)", "", "$Z -q in.wav -o /dev/null", 0, "",
     "test -c /dev/null"},
    {"1: a FIFO is written as a stream, never replaced", "mkfifo fifo",
     "{ cat fifo > got.wav & } && $Z -q in.wav -o fifo -y && wait", 0, "",
     "test -p fifo && sox got.wav -n && test $(soxi -s got.wav) = 44100"},
    {"1: a link to standard output takes the stream", "ln -s /proc/self/fd/1 stdout",
     "$Z -q in.wav -o stdout --format flac -y | cat > piped.flac", 0, "", "test -L stdout && flac -s -t piped.flac"},
    {"1: /dev/stdout while standard output is a file", "", "$Z -q in.wav -o /dev/stdout --format wav > o.wav", 0,
     "", "test $(soxi -s o.wav) = 44100"},
    {"1: -y through a link replaces what it leads to, not the link", "echo old > target.wav && ln -s target.wav link.wav",
     "$Z -q -y in.wav -o link.wav", 0, "", "test -L link.wav && test $(soxi -s target.wav) = 44100"},
    {"1: a socket is refused, -y or not",
     "perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => \"sock\", Listen => 1) or die'",
     "$Z -q -y in.wav -o sock --format wav", 2, "\"sock\" is a socket", "test -S sock"},
    {"2: MP3 on a full disk fails and leaves nothing", "mkdir full && mount -t tmpfs -o size=64k tmpfs full",
     "sox -n -r 44100 -b 16 -c 2 long.wav synth 30 sine 300 && $Z -q long.wav -o full/o.mp3", 2,
     "cannot write: the disk is full", "test -z \"$(ls -A full)\"", true},
    {"2: MP3 past the file size limit fails and leaves nothing", "",
     "sox -n -r 44100 -b 16 -c 2 long.wav synth 30 sine 300 && ulimit -f 100 && trap '' XFSZ && "
     "$Z -q long.wav -o o.mp3",
     2, "cannot write", "only in.wav long.wav"},
    {"2: MP3 to a full standard output fails", "", "$Z -q in.wav -o - --format mp3 > /dev/full", 2,
     "the disk is full", "true"},
    {"3: a WAV cut short fails and writes nothing", "head -c 100000 in.wav > cut.wav", "$Z -q cut.wav -o o.wav",
     2, "cut.wav: stops at 0:00.566: the file ends before its header says; nothing was written", "! test -e o.wav"},
    {"3: with --keep-partial what came before is written", "head -c 100000 in.wav > cut.wav",
     "$Z -q cut.wav -o o.flac --keep-partial", 2, "warning: cut.wav: stops at 0:00.566",
     "flac -s -t o.flac && test $(soxi -s o.flac) = 24989"},
    {"3: an AIFF cut short", "sox in.wav in.aiff && head -c 100000 in.aiff > cut.aiff", "$Z -q cut.aiff -o o.aiff",
     2, "stops at 0:00.566", "! test -e o.aiff"},
    {"3: a FLAC cut part way keeps what decoded, on request",
     "sox -n -r 44100 -b 16 -c 2 noise.flac synth 1 whitenoise gain -3 && head -c 60000 noise.flac > cut.flac",
     "$Z -q cut.flac -o o.wav --keep-partial", 2, "cannot be decoded further",
     "n=$(soxi -s o.wav) && [ $n -gt 0 ] && [ $n -lt 44100 ]"},
    {"3: a streamed WAV or W64 (sizes unknown) is no cut file",
     "ffmpeg -v error -i in.wav -f wav - | cat > s.wav && ffmpeg -v error -i in.wav -f w64 - | cat > s.w64",
     "$Z -q s.wav -o a.wav && $Z -q s.w64 -o b.wav", 0, "",
     "test $(soxi -s a.wav) = 44100 && test $(soxi -s b.wav) = 44100"},
    {"5: more channels than zolt takes are refused", "sox -n -r 44100 -b 16 -c 1024 wide.wav synth 0.001 sine 300",
     "$Z -q wide.wav -o o.wav", 2, "has 1024 channels; zolt takes at most 64", "! test -e o.wav"},
    {"5: the widest file zolt takes, both stems", "sox -n -r 44100 -b 16 -c 64 wide.wav synth 0.5 sine 300",
     "$Z -q --stems wide.wav -o stems/", 0, "",
     "test $(soxi -c stems/wide.karaoke.wav) = 64 && test $(soxi -s stems/wide.vocals.wav) = 22050"},
    {"6: the job dies with zolt killed outright, and nothing is renamed", "mkfifo stalled.wav",
     // The child blocks reading the FIFO; once zolt is killed the child must end by itself.
     "exec 3<>stalled.wav && head -c 1000 in.wav >&3 && { $Z -q --keep-partial stalled.wav -o out.wav & } && z=$! && "
     "until c=$(cat /proc/$z/task/$z/children 2>/dev/null) && [ -n \"$c\" ]; do sleep 0.01; done && "
     "kill -9 $z && wait_gone $c && exec 3>&-",
     0, "", "only in.wav stalled.wav"},
    {"7,9,10: a group SIGKILL part way leaves no temporary file of any name",
     "sox -n -r 44100 -b 16 -c 2 long.wav synth 600 sine 300 sine 2000",
     "{ setsid $Z -q long.wav -o out.flac & } && z=$! && writing $z && kill -9 -- -$z; wait $z",
     137, "", "only in.wav long.wav"},
    {"7: an empty input is refused alike for every format", "sox -n -r 44100 -b 16 -c 2 empty.wav trim 0 0",
     "for f in wav flac mp3 ogg; do $Z -q empty.wav -o o.$f; [ $? = 2 ] || exit 1; done; exit 2", 2,
     "empty.wav: holds no audio", "! ls o.* 2>/dev/null"},
    {"8: a closed standard error", "", "$Z -q in.wav -o o.wav 2>&-", 0, "", "test $(soxi -s o.wav) = 44100"},
    {"10: the temporary file of a dead zolt is removed by the next run, a live one's is kept",
     "touch .out.wav.zolt-2147483646.part .out.wav.zolt-1.part .other.wav.zolt-2147483646.part",
     "$Z -q in.wav -o out.wav", 0, "",
     "only .other.wav.zolt-2147483646.part .out.wav.zolt-1.part in.wav out.wav"},
    {"11: -y keeps the replaced file's mode and owner",
     "echo old > old.wav && chmod 640 old.wav && { [ $(id -u) != 0 ] || chown 1234:2345 old.wav; }",
     "$Z -q -y in.wav -o old.wav", 0, "",
     "test $(stat -c %a old.wav) = 640 && { [ $(id -u) != 0 ] || test $(stat -c %u:%g old.wav) = 1234:2345; } && "
     "test $(soxi -s old.wav) = 44100"},
    {"11: a private input gives a private output", "chmod 600 in.wav", "umask 022 && $Z -q in.wav -o new.wav", 0, "",
     "test $(stat -c %a new.wav) = 600"},
    {"12: a final name of 250 characters", "", "$Z -q in.wav -o $(printf 'n%.0s' $(seq 246)).wav", 0, "",
     "test -e $(printf 'n%.0s' $(seq 246)).wav"},
    {"13: the programs with standard input and output closed", "",
     "C in.wav c.wav <&- >&- && S in.wav s.wav <&- >&-", 0, "",
     "test $(soxi -s c.wav) = 44100 && test $(soxi -s s.wav) = 44100"},
};

std::string prelude()
{
    const std::string bin = std::string(ZOLT_BINARY_DIR);
    return "export LC_ALL=C\n"
           "Z=" + bin + "/zolt; C() { " + launcherWords() + "'" + bin + "/zolt-classic' \"$@\"; }; S() { " +
           launcherWords() + "'" + bin + "/zolt-spectral' \"$@\"; }\n"
           "wait_gone() { for i in $(seq 1000); do s=$(cut -d' ' -f3 /proc/$1/stat 2>/dev/null) || return 0; "
           "[ \"$s\" = Z ] && return 0; sleep 0.01; done; echo \"process $1 lives on\" >&2; return 1; }\n"
           "writing() { for i in $(seq 2000); do for p in $1 $(cat /proc/$1/task/$1/children 2>/dev/null); do "
           "ls -l /proc/$p/fd 2>/dev/null | grep -qF \"$PWD/#\" && return 0; done; sleep 0.005; done; return 1; }\n"
           "only() { test \"$(ls -A | tr '\\n' ' ')\" = \"$* \" || { echo \"the folder holds: $(ls -A)\"; false; }; }\n";
}

TEST(ZoltHardening, EveryCase)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(runShell("sox -n -r 44100 -b 16 -c 2 in.wav synth 1 sine 300 sine 2000 gain -3", dir.path).exitCode, 0);
        RunResult setup = runShell(prelude() + c.setup, dir.path);
        if (setup.exitCode != 0 && c.mounts) {
            std::printf("[  SKIPPED ] %s: mounting a small tmpfs is not allowed here (%s)\n", c.name,
                        setup.err.c_str());
            continue;
        }
        ASSERT_EQ(setup.exitCode, 0) << setup.err;
        RunResult run = runShell(prelude() + c.command, dir.path);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        RunResult check = runShell(prelude() + c.check, dir.path);
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err << runShell("ls -la", dir.path).out;
        if (c.mounts) runShell("umount full", dir.path);
    }
}

// The named temporaries of a file system without unnamed files: never the same name twice, short
// whatever the final name, and a next run removes a dead writer's but not a live one's.
TEST(ZoltHardening, NamedTemporariesOfFileSystemsWithoutUnnamedFiles)
{
    TempDir dir;
    const std::string longName = dir.file(std::string(250, 'n') + ".wav");
    std::set<std::string> names;
    for (int i = 0; i < 100; ++i) names.insert(randomTemporaryName(longName, 1234));
    EXPECT_EQ(names.size(), 100u);
    EXPECT_LE(baseOf(*names.begin()).size(), 48u) << *names.begin();
    EXPECT_EQ(directoryOf(*names.begin()), dir.path + "/");

    const pid_t dead = 2147483646, live = getpid();
    const std::string out = dir.file("out.wav"), other = dir.file("other.wav");
    const std::string deadPart = randomTemporaryName(out, dead), livePart = randomTemporaryName(out, live),
                      othersPart = randomTemporaryName(other, dead);
    for (const std::string& f : {deadPart, livePart, othersPart}) writeFile(f, "part");
    removeOrphanedTemporaries(out);
    EXPECT_FALSE(fileExists(deadPart));
    EXPECT_TRUE(fileExists(livePart));
    EXPECT_TRUE(fileExists(othersPart));
    removeTemporariesOf(out, live);
    EXPECT_FALSE(fileExists(livePart));
}

}  // namespace
