/*
 * Decodes one audio stream of a media file through FFmpeg into interleaved doubles. openMediaInput
 * probes the file, picks the stream, opens its decoder and describes it in a MediaStreamInfo;
 * readMediaFrames then pulls packets and frames as the caller asks for samples, and
 * closeMediaInput frees everything. What lasts between calls sits in MediaInput, whose position
 * drives the reads FFmpeg makes through readPacket and seekTo. mediaKindOf stands apart and only
 * names the container.
 */
#include "zolt/media/ffmpeg_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Owns the FFmpeg objects but not fd, which closeMediaInput leaves open. Every pointer starts null
// so that an input only partly set up can be closed as well.
struct MediaInput {
    int fd = -1;
    std::int64_t position = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // The index among all streams of the container, not the audio stream number the caller gives.
    int stream = -1;
    int channels = 0;
    SampleKind kind = SampleKind::decoded;
    int used = 0;          // frames of the current decoded frame already handed over
    bool haveFrame = false;
    bool flushed = false;  // the end of the packets was sent to the decoder
    bool ended = false;
    long long limit = -1;     // frames the container says the stream holds, where it trims nothing itself
    long long expected = -1;  // frames the container says the stream holds, for the cut-short check
    // Frames handed out since the open, across calls; both limit and expected are measured against
    // it.
    long long handed = 0;
};

namespace {

std::string averror(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The file through positioned reads, so that the descriptor's own offset is left alone.
int readPacket(void* opaque, std::uint8_t* buffer, int size)
{
    MediaInput& m = *static_cast<MediaInput*>(opaque);
    for (;;) {
        ssize_t n = pread(m.fd, buffer, std::size_t(size), m.position);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        // FFmpeg wants the end of the file as AVERROR_EOF, not as a count of 0.
        if (n == 0) return AVERROR_EOF;
        m.position += n;
        return int(n);
    }
}

std::int64_t seekTo(void* opaque, std::int64_t offset, int whence)
{
    MediaInput& m = *static_cast<MediaInput*>(opaque);
    off_t end = lseek(m.fd, 0, SEEK_END);
    // AVSEEK_SIZE asks for the file's length and is no move, so position stays as it is.
    if (whence == AVSEEK_SIZE) return end;
    // AVSEEK_FORCE is a flag mixed into whence; left in, it would make the comparisons below fail.
    whence &= ~AVSEEK_FORCE;
    std::int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m.position + offset
                    : whence == SEEK_END ? end + offset : -1;
    // Catches both a target before the start of the file and an unknown whence, which yields -1
    // above.
    if (to < 0) return AVERROR(EINVAL);
    m.position = to;
    return to;
}

// Chooses the sample kind from the decoder's format, with planar and packed variants treated
// alike. Floating point from a lossy codec is only the decoder's working format, so it becomes
// decoded rather than float32 or float64. sampleAt relies on this choice for its scale.
SampleKind kindOf(const AVCodecContext* c, bool lossy)
{
    switch (av_get_packed_sample_fmt(c->sample_fmt)) {
    case AV_SAMPLE_FMT_U8: return SampleKind::pcm8;
    case AV_SAMPLE_FMT_S16: return SampleKind::pcm16;
    case AV_SAMPLE_FMT_S32:
        // Samples of up to 24 bits come in 32-bit containers, and only bits_per_raw_sample tells
        // them apart; a value of 0 means unknown and gives pcm32.
        return c->bits_per_raw_sample > 0 && c->bits_per_raw_sample <= 24 ? SampleKind::pcm24 : SampleKind::pcm32;
    case AV_SAMPLE_FMT_FLT: return lossy ? SampleKind::decoded : SampleKind::float32;
    case AV_SAMPLE_FMT_DBL: return lossy ? SampleKind::decoded : SampleKind::float64;
    default: return SampleKind::decoded;
    }
}

// One sample of the frame as zolt's value in the kind's scale.
double sampleAt(const AVFrame* f, AVSampleFormat format, SampleKind kind, int channels, int index, int channel)
{
    // Planar frames keep each channel in a plane of its own, packed ones interleave them all in
    // plane 0. For stereo, index 10 of channel 1 is element 10 of plane 1 when planar, and element
    // 10 * 2 + 1 = 21 when packed.
    const bool planar = av_sample_fmt_is_planar(format);
    const int at = planar ? index : index * channels + channel;
    const std::uint8_t* data = f->extended_data[planar ? channel : 0];
    switch (av_get_packed_sample_fmt(format)) {
    // Unsigned 8-bit audio has its silence at 128: 128 becomes 0 and 0 becomes -128.
    case AV_SAMPLE_FMT_U8: return double(int(data[at]) - 128);
    case AV_SAMPLE_FMT_S16: return double(reinterpret_cast<const std::int16_t*>(data)[at]);
    case AV_SAMPLE_FMT_S32: {
        // 24-bit samples arrive left-aligned in 32 bits; the shift back is exact.
        const std::int32_t v = reinterpret_cast<const std::int32_t*>(data)[at];
        return double(kind == SampleKind::pcm24 ? v >> 8 : v);
    }
    case AV_SAMPLE_FMT_FLT: return double(reinterpret_cast<const float*>(data)[at]);
    case AV_SAMPLE_FMT_DBL: return reinterpret_cast<const double*>(data)[at];
    // Divided by 2^63 to lie within -1 to 1, because kindOf has no 64-bit integer kind and calls
    // these samples decoded.
    case AV_SAMPLE_FMT_S64: return double(reinterpret_cast<const std::int64_t*>(data)[at]) / 9223372036854775808.0;
    default: return 0;
    }
}

void fillLayout(const AVChannelLayout& layout, MediaStreamInfo& info)
{
    // Only a native layout carries a channel mask; for other orders info keeps the values it came
    // with.
    if (layout.order != AV_CHANNEL_ORDER_NATIVE) return;
    info.channelMask = layout.u.mask;
    int left = av_channel_layout_index_from_channel(&layout, AV_CHAN_FRONT_LEFT);
    int right = av_channel_layout_index_from_channel(&layout, AV_CHAN_FRONT_RIGHT);
    // Both sides must be found before either is set, so a mono layout does not change left and
    // right.
    if (left >= 0 && right >= 0) {
        info.left = left;
        info.right = right;
    }
    if (layout.nb_channels > 2) info.centre = av_channel_layout_index_from_channel(&layout, AV_CHAN_FRONT_CENTER);
}

// The container a karaoke video of this file is written in: its own where zolt writes it,
// else Matroska, which holds every stream FFmpeg copies.
std::string videoContainerOf(const AVFormatContext* f)
{
    // The demuxer's name is a comma-separated list of the formats it reads, hence the searches for
    // a part of it.
    const std::string demuxer = f->iformat->name;
    if (demuxer.find("mp4") != std::string::npos) {
        const AVDictionaryEntry* brand = av_dict_get(f->metadata, "major_brand", nullptr, 0);
        // QuickTime's brand is "qt" padded with spaces, so two characters are compared. A file
        // without a brand counts as mp4.
        return brand && std::strncmp(brand->value, "qt", 2) == 0 ? "mov" : "mp4";
    }
    if (demuxer.find("matroska") != std::string::npos) {
        // One demuxer reads both Matroska and WebM, so the codecs decide: VP9 with Opus gives
        // webm, and a single AAC stream beside them gives mkv.
        for (unsigned s = 0; s < f->nb_streams; ++s) {
            const AVCodecID id = f->streams[s]->codecpar->codec_id;
            if (id != AV_CODEC_ID_VP8 && id != AV_CODEC_ID_VP9 && id != AV_CODEC_ID_AV1 && id != AV_CODEC_ID_OPUS &&
                id != AV_CODEC_ID_VORBIS && id != AV_CODEC_ID_WEBVTT)
                return "mkv";
        }
        return "webm";
    }
    return "mkv";
}

// The frames the container says the audio stream holds: its own duration, else Matroska's
// per-track DURATION tag, else (without a picture stream) the file's; -1 unknown.
long long expectedFrames(const AVFormatContext* f, const AVStream* st, int rate, bool video)
{
    // Converts from the stream's time base to frames: 180000 ticks of 1/90000 second are 2
    // seconds, or 88200 frames at 44100 Hz.
    if (st->duration > 0) return av_rescale_q(st->duration, st->time_base, AVRational{1, rate});
    if (const AVDictionaryEntry* tag = av_dict_get(st->metadata, "DURATION", nullptr, 0)) {
        unsigned hours = 0, minutes = 0;
        double seconds = 0;
        // All three fields must parse: "00:03:20.500000000" is 200.5 seconds, which at 48000 Hz
        // makes 9624000 frames.
        if (std::sscanf(tag->value, "%u:%u:%lf", &hours, &minutes, &seconds) == 3)
            return (long long)((hours * 3600.0 + minutes * 60.0 + seconds) * rate);
    }
    // The file's duration covers all its streams, so beside a picture stream it may say nothing of
    // the audio's length.
    if (!video && f->duration > 0) return av_rescale(f->duration, rate, AV_TIME_BASE);
    return -1;
}

// The way out for failures in openMediaInput: it sets the message, frees whatever was set up so
// far, and returns the null pointer for the caller to pass on.
MediaInput* failOpen(MediaInput* m, std::string& error, const std::string& message)
{
    error = message;
    closeMediaInput(m);
    return nullptr;
}

}  // namespace

// Names the demuxer that recognises the file, or gives "" when none does or memory runs out. The
// local MediaInput only serves the two callbacks, so reading starts at offset 0 whatever the
// descriptor's own offset.
std::string mediaKindOf(int fd)
{
    MediaInput m;
    m.fd = fd;
    av_log_set_level(AV_LOG_QUIET);
    const int bufferSize = 1 << 16;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, bufferSize, 0, &m, readPacket, nullptr, seekTo) : nullptr;
    if (io == nullptr) {
        av_free(buffer);
        return "";
    }
    const AVInputFormat* kind = nullptr;
    std::string name;
    if (av_probe_input_buffer2(io, &kind, nullptr, nullptr, 0, 0) >= 0 && kind) name = kind->name;
    // Freed through io because libavformat may have replaced the buffer allocated above, which
    // would leave the local pointer stale.
    av_freep(&io->buffer);
    avio_context_free(&io);
    return name;
}

MediaInput* openMediaInput(int fd, int stream, MediaStreamInfo& info, std::string& error)
{
    // This setting is process-wide; errors reach the user through the returned codes instead of
    // FFmpeg's log.
    av_log_set_level(AV_LOG_QUIET);
    MediaInput* m = new MediaInput;
    m->fd = fd;
    const int bufferSize = 1 << 16;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    m->io = buffer ? avio_alloc_context(buffer, bufferSize, 0, m, readPacket, nullptr, seekTo) : nullptr;
    m->format = avformat_alloc_context();
    if (m->io == nullptr || m->format == nullptr) {
        // Without an I/O context nothing owns the buffer yet. Once there is one, closeMediaInput
        // frees the buffer through it.
        if (m->io == nullptr) av_free(buffer);
        return failOpen(m, error, "cannot decode: out of memory");
    }
    m->format->pb = m->io;
    // Tells FFmpeg that the I/O context is the caller's, so avformat_close_input leaves it for
    // closeMediaInput to free.
    m->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // What the file is, apart from whether it is whole.
    const AVInputFormat* kind = nullptr;
    if (av_probe_input_buffer2(m->io, &kind, nullptr, nullptr, 0, 0) < 0 || kind == nullptr)
        return failOpen(m, error, "is not a sound file zolt can read");
    // The probe leaves the I/O context rewound, so the open reads from the start of the file. As
    // the format is already known, a failure here means damage rather than an unknown kind of
    // file.
    int status = avformat_open_input(&m->format, nullptr, kind, nullptr);
    if (status < 0) {
        m->format = nullptr;  // freed by the failed open
        return failOpen(m, error, std::string("is a damaged or cut short ") + kind->long_name + " file (" +
                                      averror(status) + ")");
    }
    status = avformat_find_stream_info(m->format, nullptr);
    if (status < 0)
        return failOpen(m, error, std::string("is a damaged or cut short ") + kind->long_name + " file (" +
                                      averror(status) + ")");

    int audio = 0;
    for (unsigned s = 0; s < m->format->nb_streams; ++s) {
        const AVStream* st = m->format->streams[s];
        // Cover art is also stored as a video stream; its attached picture flag keeps a song with
        // a cover from counting as a video.
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            info.video = true;
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        // Counts audio streams only: in a file of video, audio, audio, a request for stream 1 sets
        // m->stream to 2. The count runs on to the end for the message below.
        if (audio++ == stream) m->stream = int(s);
    }
    if (audio == 0) return failOpen(m, error, "holds no audio stream");
    if (m->stream < 0)
        return failOpen(m, error, "has no audio stream " + std::to_string(stream) + " (its " + std::to_string(audio) +
                                      " audio stream" + (audio == 1 ? " is" : "s are") + " numbered from 0)");
    AVStream* st = m->format->streams[m->stream];
    for (unsigned s = 0; s < m->format->nb_streams; ++s)
        if (int(s) != m->stream) m->format->streams[s]->discard = AVDISCARD_ALL;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (codec == nullptr)
        return failOpen(m, error, std::string("holds audio in ") + avcodec_get_name(st->codecpar->codec_id) +
                                      ", which zolt cannot decode");
    m->decoder = avcodec_alloc_context3(codec);
    if (m->decoder == nullptr || avcodec_parameters_to_context(m->decoder, st->codecpar) < 0)
        return failOpen(m, error, "cannot decode: out of memory");
    // The decoder needs the unit of the packets' timestamps, which the codec parameters do not
    // carry.
    m->decoder->pkt_timebase = st->time_base;
    status = avcodec_open2(m->decoder, codec, nullptr);
    if (status < 0) return failOpen(m, error, "cannot decode its audio (" + averror(status) + ")");
    m->packet = av_packet_alloc();
    m->frame = av_frame_alloc();
    if (m->packet == nullptr || m->frame == nullptr) return failOpen(m, error, "cannot decode: out of memory");

    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(st->codecpar->codec_id);
    // A codec without a descriptor is taken as lossy, so that its floating point output is not
    // presented as original samples.
    info.lossy = descriptor == nullptr || (descriptor->props & AV_CODEC_PROP_LOSSY) != 0;
    info.rate = m->decoder->sample_rate;
    info.channels = m->decoder->ch_layout.nb_channels;
    info.kind = kindOf(m->decoder, info.lossy);
    info.codec = descriptor && descriptor->long_name ? descriptor->long_name : codec->name;
    info.codecShort = codec->name;
    info.container = videoContainerOf(m->format);
    // Rounds to the nearest kilobit: 191600 gives 192. An unknown rate of 0 stays 0.
    info.bitrateKbps = int((st->codecpar->bit_rate + 500) / 1000);
    // The stream's own duration comes first; the container's, in units of AV_TIME_BASE, is the
    // fallback. With neither, info.frames is left alone.
    if (st->duration > 0 && info.rate > 0)
        info.frames = av_rescale_q(st->duration, st->time_base, AVRational{1, info.rate});
    else if (m->format->duration > 0 && info.rate > 0)
        info.frames = av_rescale(m->format->duration, info.rate, AV_TIME_BASE);
    fillLayout(m->decoder->ch_layout, info);
    m->channels = info.channels;
    m->kind = info.kind;
    // MP4 records the encoder's padding at the end only in the stream's duration: the decoder
    // hands it over, and zolt stops at the duration.
    if (std::strstr(m->format->iformat->name, "mp4") && st->duration > 0) m->limit = info.frames;
    m->expected = expectedFrames(m->format, st, info.rate, info.video);
    if (info.channels <= 0 || info.rate <= 0) return failOpen(m, error, "holds an audio stream of no channels or rate");
    return m;
}

// Fills frames with up to maxFrames interleaved frames, so the buffer needs maxFrames times the
// channel count in doubles. Returns the number of frames, or -1 with a message. Each pass takes
// one step: copy from the current frame, fetch a decoded frame, or feed the decoder a packet. A
// count below maxFrames means that the stream has ended.
long readMediaFrames(MediaInput* m, double* frames, std::size_t maxFrames, std::string& error)
{
    std::size_t done = 0;
    while (done < maxFrames && !m->ended) {
        if (m->haveFrame) {
            const AVFrame* f = m->frame;
            // The caller's buffer is laid out for the channel count found at the open, so a change
            // cannot be carried on.
            if (f->ch_layout.nb_channels != m->channels) {
                error = "cannot decode: the number of channels changes within the stream";
                return -1;
            }
            const AVSampleFormat format = AVSampleFormat(f->format);
            int n = f->nb_samples - m->used;
            if (std::size_t(n) > maxFrames - done) n = int(maxFrames - done);
            // Cuts the frame at the limit: with a limit of 1000, 900 handed over and 200 at hand,
            // n becomes 100. The next pass finds nothing left under the limit and ends the stream.
            if (m->limit >= 0 && m->handed + n > m->limit) {
                n = int(m->limit - m->handed);
                if (n <= 0) {
                    m->ended = true;
                    break;
                }
            }
            m->handed += n;
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < m->channels; ++c)
                    frames[(done + std::size_t(i)) * std::size_t(m->channels) + std::size_t(c)] =
                        sampleAt(f, format, m->kind, m->channels, m->used + i, c);
            m->used += n;
            done += std::size_t(n);
            // A frame that did not fit in the buffer is kept, and used tells the next call where
            // to go on.
            if (m->used == f->nb_samples) {
                av_frame_unref(m->frame);
                m->haveFrame = false;
            }
            continue;
        }
        // The decoder is asked before any packet is read, since one packet can yield several
        // frames; only EAGAIN means that it needs more input.
        int status = avcodec_receive_frame(m->decoder, m->frame);
        if (status == 0) {
            m->haveFrame = true;
            m->used = 0;
            continue;
        }
        if (status == AVERROR_EOF) {
            m->ended = true;
            break;
        }
        if (status != AVERROR(EAGAIN)) return error = "cannot decode: " + averror(status), -1;
        if (m->flushed) {
            m->ended = true;
            break;
        }
        status = av_read_frame(m->format, m->packet);
        if (status == AVERROR_EOF) {
            m->flushed = true;
            // A null packet starts draining: the decoder gives out the frames it held back, then
            // reports AVERROR_EOF, which ends the loop above.
            avcodec_send_packet(m->decoder, nullptr);
            continue;
        }
        if (status < 0) return error = "cannot read: " + averror(status), -1;
        if (m->packet->stream_index == m->stream) status = avcodec_send_packet(m->decoder, m->packet);
        // Released before the status is looked at, so the packet is freed on the error path and
        // for other streams too.
        av_packet_unref(m->packet);
        if (status < 0 && status != AVERROR(EAGAIN)) return error = "cannot decode: " + averror(status), -1;
    }
    // A file cut short ends without an error from the demuxer: its stated length tells. The
    // margin takes in the containers' rounding of times and a codec's last frame.
    if (m->ended && m->expected > 0 && m->handed + m->decoder->sample_rate / 10 + 2 * m->decoder->frame_size <
                                           m->expected) {
        // At 44100 Hz with a frame size of 1024 the margin is 4410 + 2048 = 6458 frames, about
        // 0.15 seconds; only a larger shortfall gets here.
        char text[128];
        std::snprintf(text, sizeof text, "is cut short: its audio ends after %.2f of its %.2f seconds",
                      double(m->handed) / m->decoder->sample_rate, double(m->expected) / m->decoder->sample_rate);
        // Turns the check off, so the shortage is reported once and a further call returns 0.
        m->expected = -1;
        return error = text, -1;
    }
    return long(done);
}

// Accepts null and an input that failed halfway through its open. The format context goes before
// the I/O context it reads through. The descriptor stays open for the caller.
void closeMediaInput(MediaInput* m)
{
    if (m == nullptr) return;
    av_frame_free(&m->frame);
    av_packet_free(&m->packet);
    avcodec_free_context(&m->decoder);
    if (m->format) avformat_close_input(&m->format);
    if (m->io) {
        // The buffer is separate from the context, which avio_context_free does not release along
        // with itself, so it has to go first.
        av_freep(&m->io->buffer);
        avio_context_free(&m->io);
    }
    delete m;
}
