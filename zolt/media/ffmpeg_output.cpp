/*
 * Encodes interleaved samples and muxes them onto a caller's descriptor, for a video together with
 * the other streams of the input file. openMediaOutput builds the muxer, encoder and streams and
 * writes the header; writeMediaFrames gathers samples into frames, which sendFrame encodes and
 * drainEncoder muxes. Before an audio packet is written, copyPackets brings the copied streams up
 * to its time. finishMediaOutput must come after the last samples and before closeMediaOutput,
 * which only releases what is held. The state of one output lives in its MediaOutput.
 */
#include "zolt/media/ffmpeg_output.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

// One descriptor with a position of its own. Its address is handed to the AVIOContext, so it must
// stay where it is while io exists.
struct MediaFile {
    int fd = -1;
    std::int64_t position = 0;
    AVIOContext* io = nullptr;
};

struct MediaOutput {
    MediaFile file;
    AVFormatContext* mux = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* audio = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SampleKind kind = SampleKind::decoded;
    int channels = 0;
    int frameSize = 0;     // samples a frame of the encoder takes
    int filled = 0;        // samples in the frame being gathered
    std::int64_t pts = 0;  // of the next frame, in samples
    // Where the first sample goes on the output's timeline, in samples; stays 0 without a video.
    std::int64_t startPts = 0;
    bool headerWritten = false;
    // The video: the input once more, its packets copied up to the audio's time.
    MediaFile source;
    // Null when there is no video, which makes copyPackets return at once.
    AVFormatContext* demux = nullptr;
    std::vector<int> streamMap;  // input stream -> output stream, -1 dropped
    AVPacket* copied = nullptr;
    bool sourceEnded = false;
    // True while copied holds a packet that was read but lies ahead of the audio; the next
    // copyPackets starts with it.
    bool havePending = false;
};

namespace {

std::string averror(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Read callback of the AVIOContext. End of file has to be reported as AVERROR_EOF, not as 0 bytes,
// and a read interrupted by a signal is tried again.
int readBytes(void* opaque, std::uint8_t* buffer, int size)
{
    MediaFile& f = *static_cast<MediaFile*>(opaque);
    for (;;) {
        // pread takes the position from f, so the descriptor's own offset plays no part.
        ssize_t n = pread(f.fd, buffer, std::size_t(size), f.position);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        if (n == 0) return AVERROR_EOF;
        f.position += n;
        return int(n);
    }
}

#if LIBAVFORMAT_VERSION_MAJOR >= 61
int writeBytes(void* opaque, const std::uint8_t* buffer, int size)
#else
int writeBytes(void* opaque, std::uint8_t* buffer, int size)
#endif
{
    MediaFile& f = *static_cast<MediaFile*>(opaque);
    int done = 0;
    // pwrite may take only part of the buffer, so the loop goes on from where it stopped; a write
    // of 0 bytes counts as EIO, or the loop could spin forever.
    while (done < size) {
        ssize_t n = pwrite(f.fd, buffer + done, std::size_t(size - done), f.position);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
        f.position += n;
        done += int(n);
    }
    return size;
}

std::int64_t seekBytes(void* opaque, std::int64_t offset, int whence)
{
    MediaFile& f = *static_cast<MediaFile*>(opaque);
    // This moves the descriptor's own offset, which readBytes and writeBytes do not use.
    off_t end = lseek(f.fd, 0, SEEK_END);
    // AVSEEK_SIZE asks for the file's size and must leave the position alone.
    if (whence == AVSEEK_SIZE) return end;
    // AVSEEK_FORCE is only a hint added to whence; it has to go before the comparisons below.
    whence &= ~AVSEEK_FORCE;
    std::int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f.position + offset
                    : whence == SEEK_END ? end + offset : -1;
    if (to < 0) return AVERROR(EINVAL);
    f.position = to;
    return to;
}

bool openIo(MediaFile& f, int fd, bool write)
{
    f.fd = fd;
    const int size = 1 << 16;
    // The buffer must come from av_malloc, since libavformat may free it and put another in its
    // place.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(size));
    if (buffer == nullptr) return false;
    f.io = avio_alloc_context(buffer, size, write ? 1 : 0, &f, write ? nullptr : readBytes, write ? writeBytes : nullptr,
                              seekBytes);
    // The context owns the buffer only once it exists; until then it is freed here.
    if (f.io == nullptr) av_free(buffer);
    return f.io != nullptr;
}

void closeIo(MediaFile& f)
{
    if (f.io == nullptr) return;
    avio_flush(f.io);
    // Frees the buffer the context holds now, which need not be the one openIo allocated.
    // avio_context_free does not free it.
    av_freep(&f.io->buffer);
    avio_context_free(&f.io);
}

// Leaves openMediaOutput from any stage: sets the message, releases what m holds so far and
// returns the null to pass on.
MediaOutput* failOpen(MediaOutput* m, std::string& error, const std::string& message)
{
    error = message;
    closeMediaOutput(m);
    return nullptr;
}

// The output's audio stream, of the encoder's parameters.
bool addAudioStream(MediaOutput* m, std::string& error)
{
    m->audio = avformat_new_stream(m->mux, nullptr);
    if (m->audio == nullptr || avcodec_parameters_from_context(m->audio->codecpar, m->encoder) < 0)
        return error = "cannot write: out of memory", false;
    // Only a wish: avformat_write_header may choose another time base, so drainEncoder rescales to
    // the one the stream then has.
    m->audio->time_base = m->encoder->time_base;
    return true;
}

// The input's streams other than its audio, as the output's streams in the input's order,
// copied packet for packet; the new audio in the place of the one it replaces.
bool addCopiedStreams(MediaOutput* m, int inputDescriptor, int audioStream, std::string& error)
{
    if (!openIo(m->source, inputDescriptor, false) || (m->demux = avformat_alloc_context()) == nullptr)
        return error = "cannot write: out of memory", false;
    m->demux->pb = m->source.io;
    // Tells libavformat that pb is the caller's, so closing the demuxer leaves it for closeIo.
    m->demux->flags |= AVFMT_FLAG_CUSTOM_IO;
    int status = avformat_open_input(&m->demux, nullptr, nullptr, nullptr);
    if (status >= 0) status = avformat_find_stream_info(m->demux, nullptr);
    if (status < 0) return error = "cannot read the video again: " + averror(status), false;
    // Streams start as dropped. The replaced audio stays at -1 too, so its old packets are never
    // copied.
    m->streamMap.assign(m->demux->nb_streams, -1);
    int audio = 0;
    for (unsigned s = 0; s < m->demux->nb_streams; ++s) {
        AVStream* in = m->demux->streams[s];
        const AVMediaType type = in->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO) {
            // audioStream counts audio streams only: with video, audio, audio, the value 1 picks
            // stream 2.
            if (audio++ == audioStream) {
                // The new audio takes the old one's place in time: its first sample where the
                // old one's first decoded sample was. Matroska keeps a codec's delay apart from
                // the block times and takes it off again on reading: there the new stream's
                // packets stand where the old one's are stored, its own delay after them.
                const int rate = m->encoder->sample_rate;
                // The old delay in samples of the new rate: 1024 at 48000 Hz becomes 941 at 44100
                // Hz. An unknown input rate counts as the new one, which also avoids a division by
                // zero.
                const std::int64_t padding = av_rescale(in->codecpar->initial_padding, rate,
                                                        in->codecpar->sample_rate > 0 ? in->codecpar->sample_rate : rate);
                // Without a start time startPts stays 0 here. A start of 500 in 1/1000 s gives
                // 24000 at 48000 Hz, plus the padding.
                if (in->start_time != AV_NOPTS_VALUE)
                    m->startPts = av_rescale_q(in->start_time, in->time_base, AVRational{1, rate}) + padding;
                if (std::strcmp(m->mux->oformat->name, "matroska") == 0 || std::strcmp(m->mux->oformat->name, "webm") == 0)
                    m->startPts += m->encoder->initial_padding;
                // Created inside the loop, so the new stream gets its index in the input's order.
                if (!addAudioStream(m, error)) return false;
                av_dict_copy(&m->audio->metadata, in->metadata, 0);
                m->audio->disposition = in->disposition;
            }
            continue;
        }
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_SUBTITLE && type != AVMEDIA_TYPE_ATTACHMENT) {
            in->discard = AVDISCARD_ALL;
            continue;
        }
        AVStream* out = avformat_new_stream(m->mux, nullptr);
        if (out == nullptr || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
            return error = "cannot write: out of memory", false;
        // A tag belongs to the input's container and may be invalid in the output's; 0 lets the
        // muxer choose its own.
        out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
        out->avg_frame_rate = in->avg_frame_rate;
        out->r_frame_rate = in->r_frame_rate;
        out->sample_aspect_ratio = in->sample_aspect_ratio;
        out->disposition = in->disposition;
        av_dict_copy(&out->metadata, in->metadata, 0);
        m->streamMap[s] = out->index;
    }
    // The demuxer can then skip packets of streams that are not copied, the replaced audio's among
    // them.
    for (unsigned s = 0; s < m->demux->nb_streams; ++s)
        if (m->streamMap[s] < 0) m->demux->streams[s]->discard = AVDISCARD_ALL;
    av_dict_copy(&m->mux->metadata, m->demux->metadata, 0);
    return (m->copied = av_packet_alloc()) != nullptr || (error = "cannot write: out of memory", false);
}

// Copies the other streams' packets up to the time the audio has reached (the whole rest when
// until is null): the muxer interleaves them with the audio.
bool copyPackets(MediaOutput* m, const AVRational* untilBase, std::int64_t until, std::string& error)
{
    while (m->demux && !m->sourceEnded) {
        if (!m->havePending) {
            int status = av_read_frame(m->demux, m->copied);
            if (status == AVERROR_EOF) {
                m->sourceEnded = true;
                break;
            }
            if (status < 0) return error = "cannot read the video again: " + averror(status), false;
            if (m->streamMap[std::size_t(m->copied->stream_index)] < 0) {
                // The packet is used for every read, so its data must be released before the next
                // one.
                av_packet_unref(m->copied);
                continue;
            }
            m->havePending = true;
        }
        AVStream* in = m->demux->streams[m->copied->stream_index];
        // Decoding time comes first, as the muxer orders packets by it; the presentation time
        // stands in where it is missing.
        const std::int64_t at = m->copied->dts != AV_NOPTS_VALUE ? m->copied->dts : m->copied->pts;
        // A later packet stays pending, its timestamps still in the input's time base because the
        // rescaling comes after this test. With the audio at 48000 in 1/48000 s, a packet at 1000
        // in 1/1000 s is written and one at 1001 waits. A packet without a time is written at
        // once.
        if (untilBase && at != AV_NOPTS_VALUE && av_compare_ts(at, in->time_base, until, *untilBase) > 0) break;
        AVStream* out = m->mux->streams[m->streamMap[std::size_t(m->copied->stream_index)]];
        av_packet_rescale_ts(m->copied, in->time_base, out->time_base);
        m->copied->stream_index = out->index;
        // The byte position was that of the input file and means nothing in the output.
        m->copied->pos = -1;
        m->havePending = false;
        // Takes over the packet's data and leaves copied blank, ready for the next av_read_frame.
        int status = av_interleaved_write_frame(m->mux, m->copied);
        if (status < 0) return error = "cannot write: " + averror(status), false;
    }
    return true;
}

// Muxes the packets the encoder has ready. Called after every frame sent, and once more after the
// flush in finishMediaOutput.
bool drainEncoder(MediaOutput* m, std::string& error)
{
    for (;;) {
        int status = avcodec_receive_packet(m->encoder, m->packet);
        // EAGAIN means the encoder wants more samples first, EOF that it has been flushed empty;
        // both are a normal end here.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
        if (status < 0) return error = "cannot encode: " + averror(status), false;
        // From samples to the stream's time base: 48000 in 1/48000 s becomes 1000 in 1/1000 s.
        // This must come before copyPackets, which compares in the stream's base.
        av_packet_rescale_ts(m->packet, m->encoder->time_base, m->audio->time_base);
        m->packet->stream_index = m->audio->index;
        const std::int64_t at = m->packet->dts;
        if (!copyPackets(m, &m->audio->time_base, at, error)) return false;
        status = av_interleaved_write_frame(m->mux, m->packet);
        if (status < 0) return error = "cannot write: " + averror(status), false;
    }
}

// Encodes the samples gathered so far. Only the last frame, sent by finishMediaOutput, may hold
// fewer than frameSize.
bool sendFrame(MediaOutput* m, std::string& error)
{
    m->frame->nb_samples = m->filled;
    // pts counts samples from 0, so with frames of 1024 the times are startPts, startPts + 1024,
    // startPts + 2048.
    m->frame->pts = m->startPts + m->pts;
    m->pts += m->filled;
    int status = avcodec_send_frame(m->encoder, m->frame);
    m->filled = 0;
    if (status < 0) return error = "cannot encode: " + averror(status), false;
    return drainEncoder(m, error);
}

// Stores sample i of channel c (zolt's value) in the frame as the encoder's format takes it.
void store(MediaOutput* m, int at, int c, float f, std::int32_t v)
{
    const AVSampleFormat format = m->encoder->sample_fmt;
    const bool planar = av_sample_fmt_is_planar(format);
    // Planar formats keep one plane per channel, packed ones a single interleaved plane: for
    // stereo, sample 5 of channel 1 is index 5 of plane 1, or index 11 of plane 0.
    std::uint8_t* data = m->frame->extended_data[planar ? c : 0];
    const int index = planar ? at : at * m->channels + c;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(data)[index] = f; break;
    // 16-bit samples arrive in the upper half of v: -2 comes as 0xFFFE0000 and is -2 again after
    // the shift.
    case AV_SAMPLE_FMT_S16: reinterpret_cast<std::int16_t*>(data)[index] = std::int16_t(v >> 16); break;
    case AV_SAMPLE_FMT_S32: reinterpret_cast<std::int32_t*>(data)[index] = v; break;
    default: break;
    }
}

}  // namespace

// The order of the steps matters: the encoder is opened before the streams are added, since they
// copy its parameters and its delay, and the header comes last, once streams and tags are
// complete.
MediaOutput* openMediaOutput(int fd, const OutputFormat& format, int channels, const InputTraits& traits,
                             int inputDescriptor, int audioStream, std::string& error)
{
    // The log level holds for the whole process, not only for this output.
    av_log_set_level(AV_LOG_QUIET);
    MediaOutput* m = new MediaOutput;
    m->kind = format.kind;
    m->channels = channels;
    if (!openIo(m->file, fd, true)) return failOpen(m, error, "cannot write: out of memory");
    if (avformat_alloc_output_context2(&m->mux, nullptr, format.muxer, nullptr) < 0 || m->mux == nullptr)
        return failOpen(m, error, std::string("cannot write ") + format.muxer + " here");
    m->mux->pb = m->file.io;
    m->mux->flags |= AVFMT_FLAG_CUSTOM_IO;
    const AVCodec* codec = avcodec_find_encoder_by_name(format.encoder);
    if (codec == nullptr) return failOpen(m, error, std::string("this FFmpeg has no ") + format.encoder + " encoder");
    m->encoder = avcodec_alloc_context3(codec);
    m->frame = av_frame_alloc();
    m->packet = av_packet_alloc();
    if (!m->encoder || !m->frame || !m->packet) return failOpen(m, error, "cannot write: out of memory");
    AVCodecContext* e = m->encoder;
    e->sample_rate = format.rate;
    // One tick per sample, so frame times are plain sample counts.
    e->time_base = AVRational{1, format.rate};
    // The mask is used only when it has one bit per channel: 0x3F has six, so it serves 6
    // channels, while 2 channels would get the default layout.
    if (traits.channelMask != 0 && __builtin_popcountll(traits.channelMask) == channels)
        av_channel_layout_from_mask(&e->ch_layout, traits.channelMask);
    else
        av_channel_layout_default(&e->ch_layout, channels);
    // The encoder's own format nearest zolt's samples: float for the lossy codecs, integers of
    // the kind's width for the lossless ones.
    e->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    // Takes the first format of the encoder's list that fits the kind, planar or packed; store
    // handles both.
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
        const AVSampleFormat packed = av_get_packed_sample_fmt(*f);
        if ((m->kind == SampleKind::decoded && packed == AV_SAMPLE_FMT_FLT) ||
            (m->kind == SampleKind::pcm16 && packed == AV_SAMPLE_FMT_S16) ||
            (m->kind == SampleKind::pcm24 && packed == AV_SAMPLE_FMT_S32)) {
            e->sample_fmt = *f;
            break;
        }
    }
    // 24-bit samples travel in 32-bit integers, so the encoder has to be told how many bits count.
    if (m->kind == SampleKind::pcm24) e->bits_per_raw_sample = 24;
    if (m->kind == SampleKind::pcm16) e->bits_per_raw_sample = 16;
    if (format.bitrateKbps > 0 && m->kind == SampleKind::decoded) e->bit_rate = std::int64_t(format.bitrateKbps) * 1000;
    // 0 is a level of its own; a negative value keeps the encoder's default.
    if (format.flacLevel >= 0) e->compression_level = format.flacLevel;
    // Such containers hold the codec's setup once in their header instead of in the packets. The
    // flag works only if set before avcodec_open2.
    if (m->mux->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int status = avcodec_open2(e, codec, nullptr);
    if (status < 0) return failOpen(m, error, std::string("cannot start the ") + format.encoder + " encoder (" +
                                                  averror(status) + ")");
    // An encoder that takes frames of any size gets 4096 samples at a time; the others dictate
    // their size.
    m->frameSize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || e->frame_size <= 0 ? 4096 : e->frame_size;
    m->frame->format = e->sample_fmt;
    // av_frame_get_buffer sizes the planes by this count, so it must be the full frame here,
    // though sendFrame later lowers it for a short one.
    m->frame->nb_samples = m->frameSize;
    m->frame->sample_rate = e->sample_rate;
    if (av_channel_layout_copy(&m->frame->ch_layout, &e->ch_layout) < 0 || av_frame_get_buffer(m->frame, 0) < 0)
        return failOpen(m, error, "cannot write: out of memory");
    if (format.withVideo ? !addCopiedStreams(m, inputDescriptor, audioStream, error) : !addAudioStream(m, error))
        return failOpen(m, error, error);
    // Reached when the input has no audio stream with the number audioStream.
    if (m->audio == nullptr) return failOpen(m, error, "cannot find the video's audio stream again");
    // Matroska's tags come from here (the other containers' from TagLib once the file is
    // done): the input's, else those of the video copied, the title with its suffix.
    if (std::strcmp(format.muxer, "matroska") == 0 || std::strcmp(format.muxer, "webm") == 0) {
        // The given tags replace the copied ones as a whole; an empty list keeps those of the
        // video.
        if (!format.tags.empty()) {
            av_dict_free(&m->mux->metadata);
            for (const auto& [key, value] : format.tags) av_dict_set(&m->mux->metadata, key.c_str(), value.c_str(), 0);
        }
        const AVDictionaryEntry* title = av_dict_get(m->mux->metadata, "title", nullptr, 0);
        if (title && !format.titleSuffix.empty())
            av_dict_set(&m->mux->metadata, "title", (std::string(title->value) + format.titleSuffix).c_str(), 0);
    }
    // The copied streams keep their timestamps as they are, negative ones too (the muxer
    // would shift every stream by the new audio's encoder delay).
    if (format.withVideo) m->mux->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    status = avformat_write_header(m->mux, nullptr);
    if (status < 0) return failOpen(m, error, std::string("cannot write ") + format.extension + ": " + averror(status));
    m->headerWritten = true;
    return m;
}

// Samples that do not fill a frame wait in it for the next call: with a frameSize of 1024, 1500
// frames send one and leave 476.
bool writeMediaFrames(MediaOutput* m, const void* samples, std::size_t frames, std::string& error)
{
    const float* f = static_cast<const float*>(samples);
    const std::int16_t* s = static_cast<const std::int16_t*>(samples);
    const std::int32_t* i = static_cast<const std::int32_t*>(samples);
    for (std::size_t n = 0; n < frames; ++n) {
        // The encoder may still hold a reference to the frame sent last; this gives the frame a
        // buffer of its own before it is overwritten.
        if (m->filled == 0 && av_frame_make_writable(m->frame) < 0) return error = "cannot write: out of memory", false;
        for (int c = 0; c < m->channels; ++c) {
            const std::size_t at = n * std::size_t(m->channels) + std::size_t(c);
            if (m->kind == SampleKind::decoded) store(m, m->filled, c, f[at], 0);
            else if (m->kind == SampleKind::pcm16) store(m, m->filled, c, 0, std::int32_t(std::uint32_t(std::uint16_t(s[at])) << 16));
            else store(m, m->filled, c, 0, i[at]);  // left-aligned, as FFmpeg takes 24 bits in 32
        }
        if (++m->filled == m->frameSize && !sendFrame(m, error)) return false;
    }
    return true;
}

// Sends the short last frame, flushes the encoder, copies the remaining packets and only then
// writes the trailer, which must follow the last packet.
bool finishMediaOutput(MediaOutput* m, std::string& error)
{
    if (m->filled > 0 && !sendFrame(m, error)) return false;
    // A null frame starts the flush: the encoder gives out what it held back and takes no more
    // samples.
    int status = avcodec_send_frame(m->encoder, nullptr);
    if (status < 0 && status != AVERROR_EOF) return error = "cannot encode: " + averror(status), false;
    if (!drainEncoder(m, error) || !copyPackets(m, nullptr, 0, error)) return false;
    status = av_write_trailer(m->mux);
    m->headerWritten = false;
    if (status < 0) return error = "cannot write: " + averror(status), false;
    // The last bytes may still sit in the buffer; only after the flush does io->error tell whether
    // they reached the file.
    avio_flush(m->file.io);
    if (m->file.io->error < 0) return error = "cannot write: " + averror(m->file.io->error), false;
    return true;
}

// Also releases a half-built output, since the free functions used here accept null pointers. The
// descriptors stay open.
void closeMediaOutput(MediaOutput* m)
{
    if (m == nullptr) return;
    av_packet_free(&m->packet);
    av_packet_free(&m->copied);
    av_frame_free(&m->frame);
    avcodec_free_context(&m->encoder);
    if (m->mux) {
        closeIo(m->file);
        avformat_free_context(m->mux);
    } else {
        closeIo(m->file);
    }
    // The demuxer goes before its AVIOContext, which it may still use while closing.
    if (m->demux) avformat_close_input(&m->demux);
    closeIo(m->source);
    delete m;
}
