// zolt on folders, lists and catalogues through its executable: what a batch runs, skips and
// fails, how it resumes after Ctrl+C or a full disk, and its parts spread over workers.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace {

const std::string zolt = std::string(ZOLT_BINARY_DIR) + "/zolt";

RunResult shell(const std::string& command, const std::string& cwd) { return runShell(command, cwd); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file below dir with its content's hash and its inode (a file written anew gets another).
std::string tree(const std::string& dir)
{
    return shell("find . -type f -printf '%p %i ' -exec cksum {} \\; | sort", dir).out;
}

// An album as it comes: songs of three formats, one in a subdirectory, a cut FLAC, a cover, a
// text, an output of an earlier run and a hidden file.
struct Album : TempDir {
    Album()
    {
        shell("mkdir -p album/disc2 && s='-r 44100 -b 16 -c 2' && "
              "sox -n $s album/01.wav synth 1 sine 300 sine 2000 && sox -n $s album/02.flac synth 1 sine 500 && "
              "sox -n $s album/disc2/03.wav synth 1 sine 700 && ffmpeg -v error -i album/01.wav album/04.mp3 && "
              "sox -n $s whole.flac synth 4 sine 400 && head -c 30000 whole.flac > album/05.cut.flac && rm whole.flac && "
              "printf '\\xff\\xd8\\xff\\xe0JFIF' > album/cover.jpg && echo 'liner notes' > album/info.txt && "
              "cp album/01.wav album/00.karaoke.wav && cp album/01.wav album/.hidden.wav",
              path);
    }
};

TEST(ZoltBatch, AlbumRunsSkipsAndResumes)
{
    Album dir;
    RunResult first = shell(zolt + " -r album -o out/ --report first.jsonl", dir.path);
    EXPECT_EQ(first.exitCode, 2) << first.err;
    EXPECT_EQ(shell("find out -type f | sort | tr '\\n' ' '", dir.path).out,
              "out/01.karaoke.wav out/02.karaoke.flac out/04.karaoke.mp3 out/disc2/03.karaoke.wav ");
    EXPECT_TRUE(contains(first.err, "zolt: album/05.cut.flac: ")) << first.err;
    EXPECT_TRUE(contains(first.err, "1 of 5 files failed:\n  album/05.cut.flac")) << first.err;
    for (const char* quiet : {"cover.jpg", "info.txt", "00.karaoke", "hidden"})
        EXPECT_FALSE(contains(first.err, quiet)) << quiet << " named:\n" << first.err;
    const std::string report = readFile(dir.file("first.jsonl"));
    for (const char* line : {"{\"input\": \"album/01.wav\", \"outputs\": [\"out/01.karaoke.wav\"], \"status\": \"done\"",
                             "{\"input\": \"album/cover.jpg\", \"outputs\": [], \"status\": \"skipped\", \"reason\": \"not a sound file\"",
                             "{\"input\": \"album/00.karaoke.wav\", \"outputs\": [], \"status\": \"skipped\", \"reason\": \"an output of zolt\"",
                             "{\"input\": \"album/05.cut.flac\", \"outputs\": [\"out/05.cut.karaoke.flac\"], \"status\": \"failed\", \"reason\": \""})
        EXPECT_TRUE(contains(report, line)) << line << "\n" << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 8) << report;

    // Again with --skip-existing: nothing is written anew, and only the cut file fails.
    const std::string before = tree(dir.file("out"));
    RunResult again = shell(zolt + " -r album -o out/ --skip-existing --report again.jsonl", dir.path);
    EXPECT_EQ(again.exitCode, 2) << again.err;
    EXPECT_EQ(tree(dir.file("out")), before);
    EXPECT_TRUE(contains(again.err, "1 of 5 files failed:\n  album/05.cut.flac")) << again.err;
    EXPECT_TRUE(contains(readFile(dir.file("again.jsonl")),
                         "{\"input\": \"album/disc2/03.wav\", \"outputs\": [\"out/disc2/03.karaoke.wav\"], \"status\": \"existing\""));

    // Without -r the subdirectory is left alone; an empty directory named is a failure.
    RunResult flat = shell("mkdir empty && " + zolt + " -q album empty -o flat/", dir.path);
    EXPECT_EQ(flat.exitCode, 2);
    EXPECT_TRUE(contains(flat.err, "zolt: empty: is a directory that holds no files")) << flat.err;
    EXPECT_FALSE(fileExists(dir.file("flat/disc2")));
    EXPECT_TRUE(fileExists(dir.file("flat/01.karaoke.wav")));
}

TEST(ZoltBatch, ListsKeepTheirTreeAndRefuseToLeaveIt)
{
    Album dir;
    // NUL-separated from standard input, as find -print0 writes; one a line from a file.
    RunResult nul = shell("find album -name '0[123]*' -print0 | sort -z | " + zolt + " -q --files-from - -o nul",
                          dir.path);
    EXPECT_EQ(nul.exitCode, 0) << nul.err;
    EXPECT_EQ(shell("cd nul && find . -type f | sort | tr '\\n' ' '", dir.path).out,
              "./01.karaoke.wav ./02.karaoke.flac ./disc2/03.karaoke.wav ");
    writeFile(dir.file("list.txt"), "album/disc2/03.wav\nalbum/disc2/../../album/01.wav\n\n");
    RunResult up = shell(zolt + " -q --files-from list.txt -o up", dir.path);
    EXPECT_EQ(up.exitCode, 2);
    EXPECT_TRUE(contains(up.err, "album/disc2/../../album/01.wav: its place below the output directory")) << up.err;
    EXPECT_EQ(shell("find up -type f | tr '\\n' ' '", dir.path).out, "up/03.karaoke.wav ");
}

// The temporary file of a run in progress anywhere below dir.
bool partialFileIn(const std::string& dir)
{
    return !runShell("find . -name '*.part'", dir).out.empty();
}

TEST(ZoltBatch, InterruptedBatchResumesToTheSameOutputs)
{
    TempDir dir;
    ASSERT_EQ(shell("mkdir in && for i in $(seq 10 29); do sox -n -r 44100 -b 16 -c 2 in/$i.wav synth 8 sine 3$i sine 2$i; done && " +
                        zolt + " -q -j 2 in -o whole",
                    dir.path).exitCode, 0);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int err = open((dir.path + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        if (chdir(dir.path.c_str()) != 0) _exit(126);
        execl(zolt.c_str(), "zolt", "-q", "-j", "2", "in", "-o", "resumed", nullptr);
        _exit(127);
    }
    // Temporaries may have no name (an unnamed file linked in at the end): the first finished
    // output says the batch is under way.
    for (int i = 0; i < 5000 && runShell("ls resumed 2>/dev/null", dir.path).out.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(-pid, SIGINT);  // Ctrl+C at a terminal
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string err = readFile(dir.file("err.txt"));
    EXPECT_EQ(err.rfind("zolt: interrupted: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(partialFileIn(dir.path));
    RunResult resumed = shell(zolt + " -q -j 2 in -o resumed --skip-existing", dir.path);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(shell("diff -r whole resumed && ls resumed | wc -l", dir.path).out, "20\n");
}

TEST(ZoltBatch, FullDiskStopsNewFilesAndKeepsTheFinished)
{
    TempDir dir;
    const std::string disk = dir.file("disk");
    ASSERT_EQ(shell("mkdir disk in && for i in 1 2 3 4 5 6; do sox -n -r 44100 -b 16 -c 2 in/$i.wav synth 1 sine 3$i; done",
                    dir.path).exitCode, 0);
    // Room for two of the six outputs (176 KB each), which of the three jobs at once get it.
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=440k") != 0)
        GTEST_SKIP() << "no tmpfs mount here (needs root and the right to mount): the full disk is not tested";
    struct Unmount {
        std::string path;
        ~Unmount() { umount(path.c_str()); }
    } unmount{disk};
    RunResult full = shell(zolt + " -j 3 in -o disk", dir.path);
    EXPECT_EQ(full.exitCode, 2) << full.err;
    // The job that found no room stopped the rest (how many had started by then is a race).
    EXPECT_TRUE(contains(full.err, "zolt: the disk is full: 2 of 6 files done, ")) << full.err;
    EXPECT_TRUE(contains(full.err, " never started")) << full.err;
    EXPECT_EQ(shell("ls -A disk | wc -l", dir.path).out, "2\n") << "a temporary file is left";
    // With room again, the same command goes on where it stopped.
    ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, "size=2m"), 0);
    RunResult resumed = shell(zolt + " -q -j 3 in -o disk --skip-existing", dir.path);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(shell("ls disk | wc -l", dir.path).out, "6\n");
}

TEST(ZoltBatch, ShardsOverParallelWorkersCoverTheCatalogueOnce)
{
    if (shell("command -v parallel", "").exitCode != 0) GTEST_SKIP() << "GNU parallel is not installed";
    TempDir dir;
    ASSERT_EQ(shell("mkdir -p cat/a cat/b && sox -n -r 44100 -b 16 -c 2 one.wav synth 0.05 sine 300 && "
                    "for i in $(seq 1 50); do cp one.wav cat/a/$i.wav; cp one.wav cat/b/$i.wav; done && "
                    "find cat -name '*.wav' | shuf > list.txt",
                    dir.path).exitCode, 0);
    // The README's recipe, with local workers for the machines.
    RunResult r = shell("parallel -j 3 " + zolt + " -q -j 1 --files-from list.txt --shard {}/3 -o out "
                        "--report report{}.jsonl ::: 0 1 2",
                        dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::multiset<std::string> seen;
    std::size_t sizes[3];
    for (int k = 0; k < 3; ++k) {
        std::istringstream lines(readFile(dir.file("report" + std::to_string(k) + ".jsonl")));
        sizes[k] = 0;
        for (std::string line; std::getline(lines, line); ++sizes[k]) {
            EXPECT_TRUE(contains(line, "\"status\": \"done\"")) << line;
            seen.insert(line.substr(0, line.find("\", \"outputs\"")));
        }
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 100u) << "an input in two shards";
    for (std::size_t n : sizes) EXPECT_TRUE(n == 33 || n == 34) << n;
    EXPECT_EQ(shell("find out -name '*.karaoke.wav' | wc -l", dir.path).out, "100\n");
}

TEST(ZoltBatch, StatusLineOnATerminal)
{
    if (shell("command -v script", "").exitCode != 0) GTEST_SKIP() << "script (util-linux) is not installed";
    Album dir;
    // script gives zolt a terminal and keeps all it drew.
    RunResult r = shell("script -qec '" + zolt + " -j 2 album/01.wav album/02.flac album/disc2/03.wav -o tty' /dev/null",
                        dir.path);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "1 of 3 done")) << r.out;
    EXPECT_TRUE(contains(r.out, "album/02.flac -> tty/02.karaoke.flac")) << r.out;
}

}  // namespace
