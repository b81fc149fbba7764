// zolt's media layer: files FFmpeg decodes where libsndfile cannot (M4A, ALAC, videos, WMA),
// the karaoke video, tags and pictures, resampling, the bitrates of the lossy outputs, and the
// mends of names, low-rate cutoffs and surround files. ffmpeg and ffprobe make the inputs and
// read the outputs back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/sndfile_samples.h"
#include "tests/test_support.h"
#include "zolt/input_file.h"
#include "zolt/media/ffmpeg_input.h"

namespace {

const std::string zolt = std::string(ZOLT_BINARY_DIR) + "/zolt";

RunResult shell(const std::string& command, const std::string& cwd) { return runShell(command, cwd); }

// Runs zolt with each argument as its own string, so values with spaces such as " (Karaoke)" need
// no quoting. The first entry is the program name, which callers leave out.
RunResult run(std::vector<std::string> args, const std::string& cwd = "")
{
    args.insert(args.begin(), "zolt");
    RunOptions options;
    options.cwd = cwd;
    return runProgram(zolt, args, options);
}

// Hidden names are included, so a temporary file left behind shows up here; the names are joined
// on one line for use in failure messages.
std::string listing(const std::string& dir) { return shell("ls -A | sort | tr '\\n' ' '", dir).out; }

// One value of ffprobe's compact output ("stream=duration" of the first audio stream, ...).
std::string probe(const std::string& dir, const std::string& file, const std::string& entries,
                  const std::string& streams = "a:0")
{
    // The output format drops section headers and keys, which leaves the bare value. The file name
    // stands in single quotes in a shell command, so it must not hold one itself.
    std::string out = shell("ffprobe -v error -select_streams " + streams + " -show_entries " + entries +
                                " -of default=nw=1:nk=1 '" + file + "'", dir).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // With the line ends gone the value can be compared directly, as with "48000". It is empty
    // when no stream matches, which the --no-video check relies on.
    return out;
}

// Seconds of the first audio stream as ffmpeg decodes it.
double decodedSeconds(const std::string& dir, const std::string& file)
{
    // The audio is decoded to one channel of 16-bit samples at its own rate, so every frame is 2
    // bytes: 176,400 bytes at 44,100 Hz are 88,200 frames, or 2 seconds.
    const std::string rate = probe(dir, file, "stream=sample_rate");
    const std::string bytes = shell("ffmpeg -v error -i '" + file + "' -map 0:a:0 -ac 1 -f s16le - | wc -c", dir).out;
    return std::atof(bytes.c_str()) / 2 / std::atof(rate.c_str());
}

// Seconds of the first audio stream as its container states them.
double statedSeconds(const std::string& dir, const std::string& file)
{
    // Some containers, Matroska among them, state no duration for a stream; ffprobe then prints
    // N/A and the duration of the whole file is taken.
    std::string d = probe(dir, file, "stream=duration");
    if (d.empty() || d == "N/A") d = probe(dir, file, "format=duration");
    return std::atof(d.c_str());
}

// The picture and subtitle streams' packets.
std::string videoMd5(const std::string& dir, const std::string& file)
{
    // The packets are copied and not decoded, so equal sums mean the picture was carried over
    // without a new encoding. The question mark makes subtitles optional, since most of the clips
    // have none.
    return shell("ffmpeg -v error -i '" + file + "' -map 0:v -map 0:s? -c copy -f md5 -", dir).out;
}

// A song-like stereo file: a centred voice-band tone over one tone on each side; and noise.
struct Song : TempDir {
    // The 1000 Hz tone is the same in both channels and stands for the voice; 330 Hz is on the
    // left only and 2500 Hz on the right only. Each channel peaks at no more than 0.3 + 0.2 = 0.5,
    // so nothing clips. Being a TempDir, the object is also the folder that holds in.wav and
    // noise.wav.
    explicit Song(double seconds = 2)
    {
        const std::string d = std::to_string(seconds);
        shell("ffmpeg -v error -f lavfi -i 'aevalsrc=0.3*sin(2*PI*1000*t)+0.2*sin(2*PI*330*t)|"
              "0.3*sin(2*PI*1000*t)+0.2*sin(2*PI*2500*t):s=44100:d=" + d + "' -c:a pcm_s16le in.wav && "
              "sox -n -r 44100 -b 16 -c 2 noise.wav synth " + d + " pinknoise gain -8",
              path);
    }
};

// Every sample as InputFile hands it to the engines: through libsndfile, or FFmpeg forced.
std::vector<double> readAll(const std::string& path, bool throughFfmpeg, SampleKind& kind)
{
    // If the file cannot be opened, the result is empty and kind keeps whatever it had, so a
    // caller must make sure there are samples before it relies on kind.
    InputFile in;
    std::string error;
    std::vector<double> all;
    if (!throughFfmpeg) {
        if (!openInputFile(path, in, error)) return all;
    } else {
        // The same file, opened as the media layer opens what libsndfile refuses.
        int fd = open(path.c_str(), O_RDONLY);
        MediaStreamInfo info;
        // The descriptor stays this function's to close, both when the open fails and at the end.
        // The media input is closed first, because it reads through the descriptor.
        MediaInput* m = openMediaInput(fd, 0, info, error);
        if (m == nullptr) return close(fd), all;
        // Reads are counted in frames but the block holds single samples, so both its size and the
        // amount appended are multiplied by the channels: 4096 stereo frames are 8192 values.
        std::vector<double> block(4096 * std::size_t(info.channels));
        long got;
        // Zero is the end and a negative count an error; both stop the loop, so a read that fails
        // part way shows as a shorter result.
        while ((got = readMediaFrames(m, block.data(), 4096, error)) > 0)
            all.insert(all.end(), block.begin(), block.begin() + got * info.channels);
        closeMediaInput(m);
        close(fd);
        kind = info.kind;
        return all;
    }
    // The same loop for the libsndfile route, with the same block size, so that the two results
    // differ only if the readers do.
    std::vector<double> block(4096 * std::size_t(in.info.channels));
    long got;
    while ((got = readInputFrames(in, block.data(), 4096, error)) > 0)
        all.insert(all.end(), block.begin(), block.begin() + got * in.info.channels);
    kind = in.kind;
    closeInputFile(in);
    return all;
}

// Reads each file once through each library and compares the results. The formats cover unsigned
// 8-bit, 16-bit, 24-bit and float samples, since each is scaled to double in its own way.
TEST(ZoltMedia, ContainersBothLibrariesReadGiveTheSameSamples)
{
    const struct {
        const char* name;
        const char* make;
    } cases[] = {
        {"s16.wav", "cp in.wav s16.wav"},
        {"s24.wav", "ffmpeg -v error -i in.wav -c:a pcm_s24le s24.wav"},
        {"f32.wav", "ffmpeg -v error -i in.wav -c:a pcm_f32le f32.wav"},
        {"u8.wav", "ffmpeg -v error -i in.wav -c:a pcm_u8 u8.wav"},
        {"s16.flac", "flac -s -o s16.flac in.wav"},
        {"s24.flac", "sox in.wav -b 24 s24.flac"},
        {"s16.aiff", "sox in.wav s16.aiff"},
    };
    Song dir(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(shell(c.make, dir.path).exitCode, 0);
        SampleKind bySndfile, byFfmpeg;
        const std::vector<double> a = readAll(dir.file(c.name), false, bySndfile);
        const std::vector<double> b = readAll(dir.file(c.name), true, byFfmpeg);
        // Two failed opens would give two empty vectors that compare equal, so this has to come
        // first.
        ASSERT_FALSE(a.empty());
        // The kinds are cast to int so that a failure prints numbers.
        EXPECT_EQ(int(bySndfile), int(byFfmpeg));
        ASSERT_EQ(a.size(), b.size());
        // The doubles must be equal to the last bit, with no tolerance: all these formats are
        // lossless, so a different scale or rounding in one reader shows here.
        EXPECT_TRUE(a == b) << "the two readers hand over different samples";
    }
}

// Checks this in two ways: the libraries the executable is linked with, and the modules really
// loaded while it converts a file.
TEST(ZoltMedia, MediaLibrariesAreLoadedOnlyForTheFilesThatNeedThem)
{
    // FFmpeg's libraries and theirs are more than a hundred, TagLib and libsoxr (with OpenMP's
    // runtime) most of a megabyte: zolt links none of them.
    const std::string libraries = shell("ldd '" + zolt + "'", ZOLT_BINARY_DIR).out;
    // ldd also lists what the linked libraries need in turn, so one of these names would show even
    // if it came in through another library.
    for (const char* library : {"libavcodec", "libavformat", "libtag", "libsoxr", "libgomp"})
        EXPECT_EQ(libraries.find(library), std::string::npos) << library << " in\n" << libraries;

    // The dynamic loader names every module it loads (LD_DEBUG=files).
    Song dir(0.5);
    // info.wav gets an INFO list with a title. Passing it through sox drops that list, which gives
    // plain.wav, the input without a tag chunk.
    ASSERT_EQ(shell("ffmpeg -v error -i in.wav -metadata title=Song info.wav && sox info.wav plain.wav && "
                    "sox in.wav in.aiff && flac -s -o in.flac in.wav",
                    dir.path).exitCode, 0);
    // tags and soxr say whether the module must be loaded. False is checked as strictly as true,
    // so loading one without need fails the case.
    const struct {
        const char* input;
        const char* output;
        const char* options;
        bool tags, soxr;
    } cases[] = {
        {"plain.wav", "o.wav", "", false, false},       // no tag chunk
        {"in.aiff", "o.flac", "", false, false},        // none either
        {"info.wav", "o.flac", "", true, false},        // an INFO list
        {"in.flac", "o.wav", "", true, false},          // FLAC may always hold tags
        {"plain.wav", "o.wav", "--rate 48000", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output + " " + c.options);
        // The options are left unquoted on purpose: "--rate 48000" splits into two arguments and
        // an empty string adds none. The loader writes its report to standard error, so the module
        // names are looked for in r.err.
        const RunResult r = shell("LD_DEBUG=files '" + zolt + "' -q -y " + c.options + " " + c.input + " -o " + c.output,
                                  dir.path);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("zolt-tags.so") != std::string::npos, c.tags);
        EXPECT_EQ(r.err.find("zolt-soxr.so") != std::string::npos, c.soxr);
        // libsndfile handles the inputs and outputs of all these cases, so the FFmpeg module must
        // stay out even when tags are read or the rate is changed.
        EXPECT_EQ(r.err.find("zolt-ffmpeg.so"), std::string::npos);
    }
}

TEST(ZoltMedia, EveryContainerRunsAndAVideoStaysAVideo)
{
    // The audio-only inputs show how the output type is chosen: WMA becomes M4A, and Opus in
    // Matroska becomes a plain .opus file. The videos keep their own container.
    const struct {
        const char* name;
        const char* make;
        const char* output;  // the derived karaoke output
        bool video;
    } cases[] = {
        {"aac.m4a", "ffmpeg -v error -i in.wav -c:a aac -b:a 256k aac.m4a", "aac.karaoke.m4a", false},
        {"alac.m4a", "ffmpeg -v error -i in.wav -c:a alac alac.m4a", "alac.karaoke.m4a", false},
        {"song.wma", "ffmpeg -v error -i in.wav -c:a wmav2 song.wma", "song.karaoke.m4a", false},
        {"opus.mkv", "ffmpeg -v error -i in.wav -c:a libopus opus.mkv", "opus.karaoke.opus", false},
        {"clip.mp4",
         "ffmpeg -v error -f lavfi -i testsrc=size=96x64:rate=25 -i in.wav -t 2 -c:v libx264 -c:a aac -shortest clip.mp4",
         "clip.karaoke.mp4", true},
        {"clip.mkv",
         "printf '1\\n00:00:00,500 --> 00:00:01,500\\nla la\\n' > s.srt && ffmpeg -v error -f lavfi -i "
         "testsrc=size=96x64:rate=25 -i in.wav -i s.srt -t 2 -map 0 -map 1 -map 2 -c:v mpeg4 -c:a libopus -c:s srt clip.mkv",
         "clip.karaoke.mkv", true},
        {"clip.webm",
         "ffmpeg -v error -f lavfi -i testsrc=size=96x64:rate=25 -i in.wav -t 2 -c:v libvpx -c:a libopus clip.webm",
         "clip.karaoke.webm", true},
        {"clip.mov",
         "ffmpeg -v error -f lavfi -i testsrc=size=96x64:rate=25 -i in.wav -t 2 -c:v mpeg4 -c:a aac clip.mov",
         "clip.karaoke.mov", true},
    };
    Song dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(shell(c.make, dir.path).exitCode, 0) << "could not make the input";
        // No -o is given, so zolt has to derive the name itself and put the output beside the
        // input.
        RunResult r = run({"-q", dir.file(c.name)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_TRUE(fileExists(dir.file(c.output))) << listing(dir.path);
        // The output as long as the input's decoded audio, within one audio frame (the AAC
        // frame, 1024 samples, is the longest here).
        EXPECT_NEAR(statedSeconds(dir.path, c.output), decodedSeconds(dir.path, c.name), 1024.0 / 44100) << "durations";
        if (c.video) {
            EXPECT_EQ(videoMd5(dir.path, c.output), videoMd5(dir.path, c.name)) << "the picture is not the input's";
            // Gives the type of each stream, one per line in file order; clip.mkv gives video,
            // audio, subtitle. A lost, added or moved stream therefore changes the text.
            auto streams = [&](const std::string& f) {
                return shell("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + f + "'", dir.path).out;
            };
            EXPECT_EQ(streams(c.output), streams(c.name)) << "the streams in the input's order";
            // Picture and sound must both start when they did in the input; a shift of either one
            // would put them out of step.
            EXPECT_EQ(probe(dir.path, c.output, "stream=start_time", "v:0"), probe(dir.path, c.name, "stream=start_time", "v:0"));
            EXPECT_EQ(probe(dir.path, c.output, "stream=start_time"), probe(dir.path, c.name, "stream=start_time"));
            // The audio alone on request.
            RunResult alone = run({"-q", "-y", "--no-video", dir.file(c.name), "-o", dir.file("alone.m4a")});
            ASSERT_EQ(alone.exitCode, 0) << alone.err;
            // Selecting video streams finds none, so ffprobe prints nothing.
            EXPECT_EQ(probe(dir.path, "alone.m4a", "stream=codec_type", "v"), "");
        }
    }
}

// Runs the same song through AAC and through WAV and compares how far the vocals were taken out,
// since the samples themselves cannot match after a lossy coding.
TEST(ZoltMedia, AacOutputKeepsTheFramesAndTheRemoval)
{
    Song dir;
    // The AAC round trip of the song: as many frames out as in, the centre taken out about as
    // well as from the WAV (zolt's stem against the WAV route's).
    ASSERT_EQ(shell("ffmpeg -v error -i in.wav -c:a aac -b:a 256k in.m4a", dir.path).exitCode, 0);
    ASSERT_EQ(run({"-q", "--stems", dir.file("in.m4a"), "-o", dir.file("m4a")}).exitCode, 0);
    ASSERT_EQ(run({"-q", "--stems", dir.file("in.wav"), "-o", dir.file("wav")}).exitCode, 0);
    // The duration is counted in units of one sample here: 2 seconds at 44,100 Hz are 88,200. The
    // encoder's lead-in or a padded last frame would make it larger if they were not trimmed.
    EXPECT_EQ(probe(dir.path, "m4a/in.karaoke.m4a", "stream=duration_ts"), "88200");
    // Both stems are cut at 2 seconds, so padding after the end cannot change the levels measured
    // below.
    ASSERT_EQ(shell("ffmpeg -v error -i m4a/in.karaoke.m4a -t 2 k.wav && ffmpeg -v error -i m4a/in.vocals.m4a -t 2 v.wav",
                    dir.path).exitCode, 0);
    // sox writes its statistics to standard error, hence the redirection. The pattern picks the
    // RMS amplitude line and not the RMS delta line, and the value is its third word.
    auto rms = [&](const std::string& file) {
        return std::atof(shell("sox '" + file + "' -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}'", dir.path).out.c_str());
    };
    // The level of the karaoke stem against the vocals stem, in decibels. A gain that AAC applies
    // to both stems alike cancels out, which leaves the quality of the split.
    const double m4aRatio = 20 * std::log10(rms("k.wav") / rms("v.wav"));
    const double wavRatio = 20 * std::log10(rms("wav/in.karaoke.wav") / rms("wav/in.vocals.wav"));
    EXPECT_NEAR(m4aRatio, wavRatio, 1.0);
}

// Writes one tagged file with a cover as FLAC and as MP3, converts both to seven formats, then
// reads two of the outputs back through zolt. ReplayGain must go because it was measured on the
// full mix and does not fit a stem.
TEST(ZoltMedia, TagsAndPictureReachEveryOutputWithoutReplayGain)
{
    Song dir(1);
    ASSERT_EQ(shell("ffmpeg -v error -f lavfi -i color=red:size=16x16 -frames:v 1 cover.png && flac -s -o t.flac in.wav && "
                    "metaflac --set-tag=TITLE=Song --set-tag=ARTIST=Someone --set-tag=ALBUM=Album "
                    "--set-tag=ALBUMARTIST=Band --set-tag=COMPOSER=Writer --set-tag=DISCNUMBER=2 --set-tag=GENRE=Pop "
                    "--set-tag=LYRICS='la la' --set-tag=TRACKNUMBER=7 --set-tag=DATE=2020 "
                    "--set-tag='REPLAYGAIN_TRACK_GAIN=-3.2 dB' --import-picture-from=cover.png t.flac && "
                    "ffmpeg -v error -i t.flac -i cover.png -map 0:a -map 1 -c:a libmp3lame -c:v copy "
                    "-disposition:v attached_pic t.mp3",
                    dir.path).exitCode, 0);
    for (const char* input : {"t.flac", "t.mp3"})
        for (const char* out : {"o.flac", "o.mp3", "o.m4a", "o.ogg", "o.wav", "o.aiff", "o.mkv"}) {
            SCOPED_TRACE(std::string(input) + " -> " + out);
            // The second input writes the same seven names again, so -y is needed.
            RunResult r = run({"-q", "-y", "--title-suffix", " (Karaoke)", dir.file(input), "-o", dir.file(out)});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // Tags of the file and of its streams are both asked for, because ffprobe shows those
            // of Ogg files on the stream.
            const std::string tags = shell("ffprobe -v error -show_entries format_tags:stream_tags -of default=nw=1 " +
                                               std::string(out), dir.path).out;
            // ffprobe shows a WAV's INFO list, not the ID3 chunk beside it.
            std::vector<std::string> expected = {"=Song (Karaoke)", "=Someone", "=Album", "=Pop", "=2020", "=7"};
            if (std::string(out) != "o.wav")
                for (const char* more : {"=Band", "=Writer", "=la la", "=2"}) expected.push_back(more);
            // The search is for the value after an equals sign, since the names of the keys differ
            // from format to format.
            for (const std::string& e : expected)
                EXPECT_NE(tags.find(e), std::string::npos) << e << " missing in\n" << tags;
            EXPECT_EQ(tags.find("REPLAYGAIN"), std::string::npos) << tags;
            EXPECT_EQ(tags.find("replaygain"), std::string::npos) << tags;
            if (std::string(out) == "o.mkv") continue;  // Matroska's text tags alone (FFmpeg's)
            // The picture is copied out as stored, so it can be compared byte for byte with
            // cover.png; decoding it would hide a new encoding.
            ASSERT_EQ(shell("ffmpeg -v error -y -i " + std::string(out) + " -map 0:v -c copy -f image2 pic.png", dir.path).exitCode, 0);
            EXPECT_EQ(readFile(dir.file("pic.png")), readFile(dir.file("cover.png"))) << "the picture";
        }
    // Back from the WAV (INFO list and ID3 chunk) and the AIFF (ID3 chunk) zolt wrote.
    for (const char* input : {"o.wav", "o.aiff"}) {
        SCOPED_TRACE(input);
        // These files were last written from t.mp3 and already carry the suffix in their title. No
        // suffix is given here, so the title must come through as it is, without a second one.
        const RunResult r = run({"-q", "-y", "--encoding", "16", dir.file(input), "-o", dir.file("back.flac")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(probe(dir.path, "back.flac", "format_tags=title"), "Song (Karaoke)");
        EXPECT_EQ(probe(dir.path, "back.flac", "format_tags=artist"), "Someone");
        ASSERT_EQ(shell("ffmpeg -v error -y -i back.flac -map 0:v -c copy -f image2 pic.png", dir.path).exitCode, 0);
        EXPECT_EQ(readFile(dir.file("pic.png")), readFile(dir.file("cover.png"))) << "the picture";
    }
    // The suffix is the karaoke output's alone.
    ASSERT_EQ(run({"-q", "--stems", "--title-suffix", " (Karaoke)", dir.file("t.flac"), "-o", dir.file("stems")}).exitCode, 0);
    EXPECT_EQ(probe(dir.path, "stems/t.karaoke.flac", "format_tags=title"), "Song (Karaoke)");
    EXPECT_EQ(probe(dir.path, "stems/t.vocals.flac", "format_tags=title"), "Song");
}

TEST(ZoltMedia, RatesTheFormatCannotHoldAreResampledWithANote)
{
    Song dir(1);
    ASSERT_EQ(shell("sox -n -r 96000 -b 24 -c 2 hi.wav synth 1 sine 300 sine 2000 gain -3", dir.path).exitCode, 0);
    // Opus has no 44,100 Hz and MP3 goes no higher than 48,000 Hz, so the first two cases need a
    // new rate without being asked. The third asks for one.
    const struct {
        const char* input;
        std::vector<std::string> options;
        const char* output;
        const char* rate;
    } cases[] = {
        {"in.wav", {}, "o.opus", "48000"},
        {"hi.wav", {}, "o.mp3", "48000"},
        {"in.wav", {"--rate", "32000"}, "o.wav", "32000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = c.options;
        for (std::string a : {std::string(dir.file(c.input)), std::string("-y"), std::string("-o"), dir.file(c.output)}) args.push_back(a);
        // Run without -q, because the note on resampling is part of what is checked.
        RunResult r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("resampled from ") + (c.input == std::string("hi.wav") ? "96000" : "44100") +
                             " Hz to " + c.rate + " Hz"), std::string::npos) << r.err;
        EXPECT_EQ(probe(dir.path, c.output, "stream=sample_rate"), c.rate);
        // One millisecond is 48 frames at 48,000 Hz, less than a single frame of either lossy
        // coder, so the padding they add must not show up as audio.
        EXPECT_NEAR(decodedSeconds(dir.path, c.output), 1.0, 0.001);
    }
    SF_INFO info;
    // One second at 32,000 Hz in two channels is 64,000 values, and the file must hold exactly
    // that many.
    EXPECT_EQ(integerSamples(dir.file("o.wav"), info).size(), 2u * 32000u) << "frames in the ratio of the rates";
    // A rate the user names is not replaced by a near one: Opus with 44,100 Hz is refused, though
    // the same file without --rate was resampled above.
    RunResult refused = run({dir.file("in.wav"), "--rate", "44100", "-o", dir.file("x.opus")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_FALSE(fileExists(dir.file("x.opus")));
    // Two frames hold none at 8 kHz: refused for every format, as an empty input is (an Opus
    // file of no audio is one no reader opens; an MP3 one is 0 bytes).
    ASSERT_EQ(shell("sox -n -r 44100 -b 16 -c 2 short.wav synth 2s sine 300", dir.path).exitCode, 0);
    // At 8000 Hz two frames come to 2 * 8000 / 44100 = 0.36, which rounds to none. The check on
    // the file makes sure that no empty output stays behind.
    for (const char* output : {"s.wav", "s.flac", "s.mp3", "s.opus"}) {
        SCOPED_TRACE(output);
        RunResult r = run({dir.file("short.wav"), "--rate", "8000", "-o", dir.file(output)});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("holds no audio once resampled to 8000 Hz"), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(dir.file(output)));
    }
}

TEST(ZoltMedia, LossyBitratesAreTheStatedOnes)
{
    Song dir(4);
    ASSERT_EQ(shell("ffmpeg -v error -i noise.wav -c:a libmp3lame -b:a 128k n128.mp3", dir.path).exitCode, 0);
    // With no --bitrate an MP3 gets 320 kbit/s and an M4A 256, but an MP3 made from a 128 kbit/s
    // MP3 stays at 128. The input is noise because a simple tone can need fewer bits than the
    // encoder is allowed.
    const struct {
        const char* input;
        std::vector<std::string> options;
        const char* output;
        double kbps;
    } cases[] = {
        {"noise.wav", {}, "d.mp3", 320},
        {"noise.wav", {"--bitrate", "192"}, "b.mp3", 192},
        {"n128.mp3", {}, "same.mp3", 128},
        {"noise.wav", {}, "d.m4a", 256},
        {"noise.wav", {"--bitrate", "96"}, "b.m4a", 96},
        {"noise.wav", {"--bitrate", "64", "--rate", "48000"}, "b.opus", 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = c.options;
        for (std::string a : {std::string("-q"), dir.file(c.input), std::string("-o"), dir.file(c.output)}) args.push_back(a);
        RunResult r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const double kbps = std::atof(probe(dir.path, c.output, "format=bit_rate").c_str()) / 1000;
        // The rate is that of the whole file, headers included, so a tenth either way is allowed:
        // 192 may come out between 172.8 and 211.2.
        EXPECT_NEAR(kbps, c.kbps, c.kbps * 0.1);
    }
    // An impossible bitrate is an error in the command line and ends with status 1, where a file
    // that cannot be processed gives 2.
    EXPECT_EQ(run({"--bitrate", "1000", dir.file("noise.wav")}).exitCode, 1);
}

TEST(ZoltMedia, LowRateFileLowersTheDefaultHighCutoff)
{
    TempDir dir;
    ASSERT_EQ(shell("sox -n -r 16000 -b 16 -c 2 low.wav synth 0.5 sine 300 sine 2000", dir.path).exitCode, 0);
    // Half of 16,000 Hz is 8000 Hz, and a cutoff has to lie below that. The default is lowered
    // with a note and the run goes on, so -q is left out.
    RunResult r = run({dir.file("low.wav")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("the high cutoff is lowered to 7800 Hz"), std::string::npos) << r.err;
    // A cutoff given by the user is not lowered. 8000 is exactly half the rate, which tests the
    // limit itself: equal is already too high. The first run left its output behind, hence -y.
    RunResult given = run({"-y", "--high", "8000", dir.file("low.wav")});
    EXPECT_EQ(given.exitCode, 2);
    EXPECT_NE(given.err.find("--high 8000 Hz is at or above half the sample rate"), std::string::npos) << given.err;
}

TEST(ZoltMedia, DerivedNameTakesTheExtensionOfWhatIsWritten)
{
    Song dir(0.5);
    // song.mp3 is a WAV under a wrong name, so the derived name shows whether zolt goes by the
    // content or by the extension.
    ASSERT_EQ(shell("cp in.wav song.mp3 && sox in.wav -t wav - | cat > piped.wav && "
                    "ffmpeg -v error -i in.wav -rf64 always rf64.wav",
                    dir.path).exitCode, 0);
    for (const char* input : {"song.mp3", "rf64.wav"}) ASSERT_EQ(run({"-q", dir.file(input)}).exitCode, 0) << input;
    EXPECT_TRUE(fileExists(dir.file("song.karaoke.wav"))) << listing(dir.path);
    EXPECT_FALSE(fileExists(dir.file("song.karaoke.mp3")));
    EXPECT_TRUE(fileExists(dir.file("rf64.karaoke.wav"))) << "RF64 stays in .wav: " << listing(dir.path);
}

TEST(ZoltMedia, SurroundKeepsItsLayoutAndTheCentreLosesTheVoice)
{
    TempDir dir;
    // Six tones, one per channel, in the order front left, front right, centre, LFE and the two
    // surrounds. Channel 2, at 660 Hz, is the centre, and the different tones make a swapped
    // channel show up.
    ASSERT_EQ(shell("ffmpeg -v error -f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*550*t)|0.3*sin(2*PI*660*t)|"
                    "0.2*sin(2*PI*70*t)|0.3*sin(2*PI*880*t)|0.3*sin(2*PI*990*t):s=44100:d=1:c=5.1' -c:a pcm_s16le six.wav && "
                    "ffmpeg -v error -i six.wav -c:a aac six.m4a",
                    dir.path).exitCode, 0);
    const struct {
        std::vector<std::string> options;
        // What is left of the centre is 1 minus the strength: none by default, 0.75 at strength
        // 0.25, and the whole of it when the centre is kept.
        double centreGain;  // of the karaoke output's centre
    } cases[] = {{{}, 0}, {{"--strength", "0.25"}, 0.75}, {{"--surround-centre", "keep"}, 1}};
    SF_INFO info;
    const std::vector<int> six = integerSamples(dir.file("six.wav"), info);
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        for (std::string a : {std::string("-q"), std::string("-y"), std::string("--stems"), dir.file("six.wav"),
                              std::string("-o"), dir.file("out")})
            args.push_back(a);
        ASSERT_EQ(run(args).exitCode, 0);
        EXPECT_EQ(probe(dir.path, "out/six.karaoke.wav", "stream=channel_layout"), "5.1");
        const std::vector<int> k = integerSamples(dir.file("out/six.karaoke.wav"));
        const std::vector<int> v = integerSamples(dir.file("out/six.vocals.wav"));
        ASSERT_EQ(k.size(), six.size());
        double worst = 0, stem = 0;
        bool othersCopied = true;
        // Goes frame by frame: i is the first of six samples, so i + 2 is the centre.
        for (std::size_t i = 0; i < six.size(); i += 6) {
            // The samples are scaled to the full 32-bit range, so dividing by 2 to the 31st brings
            // the error to full scale 1. At strength 0.25 a centre sample of 0.2 must give 0.15
            // here and 0.05 in the vocals.
            worst = std::max(worst, std::fabs(k[i + 2] - c.centreGain * six[i + 2]) / 2147483648.0);
            stem = std::max(stem, std::fabs(v[i + 2] - (1 - c.centreGain) * six[i + 2]) / 2147483648.0);
            // These three channels must be equal to the last bit. The front pair is left out
            // because the engine changes it.
            for (std::size_t ch : {3u, 4u, 5u}) othersCopied = othersCopied && k[i + ch] == six[i + ch];
        }
        // The largest error must stay below one step of 16-bit audio, so rounding passes and a
        // wrong gain does not.
        EXPECT_LT(worst, 1.0 / 32768) << "the centre of the karaoke output";
        EXPECT_LT(stem, 1.0 / 32768) << "the centre of the vocals output";
        EXPECT_TRUE(othersCopied) << "LFE and surrounds";
    }
    // The layout also has to survive AAC on the way in and on the way out.
    ASSERT_EQ(run({"-q", dir.file("six.m4a")}).exitCode, 0);
    EXPECT_EQ(probe(dir.path, "six.karaoke.m4a", "stream=channel_layout"), "5.1");
}

TEST(ZoltMedia, DamagedOrCutInputOfEveryNewKindFailsCleanly)
{
    Song dir;
    // a.m4a has its index at the end, so cutting it in half loses the index and the file cannot be
    // opened. In f.m4a the index comes first, so the file opens and runs out of data later. The
    // two take different error paths.
    ASSERT_EQ(shell("ffmpeg -v error -i in.wav -c:a aac a.m4a && ffmpeg -v error -i in.wav -c:a aac -movflags +faststart f.m4a && "
                    "ffmpeg -v error -i in.wav -c:a libopus o.mkv && ffmpeg -v error -i in.wav -c:a wmav2 w.wma && "
                    "ffmpeg -v error -f lavfi -i testsrc=size=96x64:rate=25 -i in.wav -t 2 -c:v libvpx -c:a libopus v.webm",
                    dir.path).exitCode, 0);
    for (const char* name : {"a.m4a", "f.m4a", "o.mkv", "w.wma", "v.webm"}) {
        SCOPED_TRACE(name);
        const std::string cut = std::string("cut-") + name;
        // Keeps the first half of the bytes, whatever size the encoder made the file.
        ASSERT_EQ(shell("head -c $(($(stat -c %s " + std::string(name) + ") / 2)) " + name + " > " + cut, dir.path).exitCode, 0);
        const std::string before = hashFile(dir.file(cut));
        RunResult r = run({dir.file(cut), "-o", dir.file("out.wav")});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(cut + ": "), std::string::npos) << r.err;
        // Counts line ends, so a second message from zolt or from one of FFmpeg's libraries fails
        // the test. -q is left out, so nothing is held back.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one message: " << r.err;
        EXPECT_FALSE(fileExists(dir.file("out.wav")));
        EXPECT_EQ(hashFile(dir.file(cut)), before) << "the input is not changed";
    }
    // Checked once after the loop, so a temporary file left by any of the five runs is found.
    EXPECT_EQ(listing(dir.path).find(".zolt"), std::string::npos) << "no temporary file left: " << listing(dir.path);
}

}  // namespace
