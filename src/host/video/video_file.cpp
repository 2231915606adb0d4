/*
 * Turns pictures and stereo samples into a video file through FFmpeg. Create opens both encoders
 * and the muxer and writes the header, which has to come before any packet. Pictures then pass
 * through ToYuv, samples through a carry-over buffer, and both through Encode into the one muxer,
 * whose output callbacks write to the pending file's descriptor. Finish drains the encoders,
 * writes the trailer, frees FFmpeg's objects and only then commits the file. A write error sets a
 * flag shared by the writing methods and throws; later calls then return at once.
 */
#include "host/video/video_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/video/av_library.h"
#include "host/video/pending_file.h"
#include "pc/clock.h"

namespace host {
namespace {

// The suffix must leave something before it: "a.mp4" matches ".mp4", but the bare name ".mp4" does
// not. Case counts, so "a.MP4" does not match either.
bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string AvError(const AvLibrary& av, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av.av_strerror(code, text, sizeof text);
  return text;
}

// One displayed frame lasts 359,200 dots of the 25.175 MHz dot clock.
constexpr AVRational kFrameTime = {int(pc::kDotsPerFrame), int(pc::kDotClockHz)};

// The muxer's output goes to the pending file's descriptor: it writes in
// order and seeks back to fill in sizes and the index. (FFmpeg 6.1 made the
// written bytes const; the lambdas convert to either signature.)
constexpr int kIoBufferBytes = 1 << 16;
constexpr auto kWriteBytes = [](void* opaque, auto* bytes, int size) -> int {
  const int fd = static_cast<PendingFile*>(opaque)->fd();
  // A write may take fewer bytes than asked, so the loop goes on from where it stopped, and a call
  // interrupted by a signal is repeated. The muxer sees either the full size or a negative error.
  for (int done = 0; done < size;) {
    ssize_t n = write(fd, bytes + done, size_t(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    done += int(n);
  }
  return size;
};
constexpr auto kSeek = [](void* opaque, int64_t offset, int whence) -> int64_t {
  const int fd = static_cast<PendingFile*>(opaque)->fd();
  // With AVSEEK_SIZE the muxer asks for the file's size and the position must not move.
  // AVSEEK_FORCE is FFmpeg's own flag, unknown to lseek, so it is masked off below.
  if (whence & AVSEEK_SIZE) {
    struct stat st;
    return fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
  }
  off_t at = lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : int64_t(at);
};

}  // namespace

// Owns every FFmpeg object of one file. The pointers start null, so Close can free a set that
// Create built only in part.
struct VideoFile::Codecs {
  explicit Codecs(const AvLibrary& library) : av(library) {}
  const AvLibrary& av;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;  // the format's output, on the pending file
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  std::vector<float> pending;  // interleaved stereo samples not yet a whole codec frame
  int64_t audio_samples = 0;   // samples sent to the encoder
  bool header_written = false;
  bool failed = false;
  bool finished = false;

  ~Codecs() { Close(); }
  // Frees the encoders, whose threads end with them, and the output.
  void Close() {
    av.av_packet_free(&packet);
    av.av_frame_free(&sound);
    av.av_frame_free(&picture);
    av.avcodec_free_context(&audio);
    av.avcodec_free_context(&video);
    // This call takes the pointer by value and cannot clear it, unlike the frees above. Close runs
    // again in the destructor after Finish, so the pointer is cleared by hand.
    av.avformat_free_context(format);
    format = nullptr;
    // The context does not free its buffer, and libavformat may have replaced the one it was
    // given, so the current one is taken from the context.
    if (io) av.av_free(io->buffer);
    av.avio_context_free(&io);
  }
};

bool VideoFile::IsVideoPath(const std::string& path) {
  return EndsWith(path, ".mp4") || EndsWith(path, ".mkv") || EndsWith(path, ".webm");
}

VideoFile::VideoFile(std::string path, const AvLibrary& av, std::unique_ptr<PendingFile> output)
    : path_(std::move(path)), output_(std::move(output)), codecs_(std::make_unique<Codecs>(av)) {}

// The encoders go before the file they write to.
VideoFile::~VideoFile() { codecs_.reset(); }

// Does not return. The flag is set before the throw, so a caller that catches the error and goes
// on writes nothing more. A code of 0 means there is no FFmpeg text to add.
void VideoFile::Fail(const std::string& what, int code) {
  codecs_->failed = true;
  throw std::runtime_error("cannot write " + path_ + ": " + what +
                           (code ? ": " + AvError(codecs_->av, code) : ""));
}

// The name is checked before the libraries are loaded, so a refused path costs nothing more. Once
// `file` exists, any early return destroys it, which frees the partly built codecs and then drops
// the pending file.
std::unique_ptr<VideoFile> VideoFile::Create(const std::string& path, std::string* error) {
  std::string reason;
  std::unique_ptr<PendingFile> output = PendingFile::Open(path, &reason);
  if (!output) {
    *error = "cannot write " + path + ": " + reason;
    return nullptr;
  }
  const AvLibrary* library = LoadAvLibrary(error);
  if (!library) return nullptr;
  const AvLibrary& av = *library;
  std::unique_ptr<VideoFile> file(new VideoFile(path, av, std::move(output)));
  Codecs& c = *file->codecs_;
  av.av_log_set_level(AV_LOG_ERROR);
  auto give_up = [&](const std::string& what, int code) {
    *error = "cannot write " + path + ": " + what + (code ? ": " + AvError(av, code) : "");
    return nullptr;
  };
  int rc = av.avformat_alloc_output_context2(&c.format, nullptr, nullptr, path.c_str());
  if (rc < 0 || !c.format) return give_up("no container for this name", rc);
  const bool webm = EndsWith(path, ".webm");

  // The picture: H.264 (VP9 in WebM), 4:2:0, at the machine's own frame rate.
  const AVCodec* video_codec = av.avcodec_find_encoder_by_name(webm ? "libvpx-vp9" : "libx264");
  // The encoder is asked for by name, so an FFmpeg built without it gives null here.
  if (!video_codec) return give_up("no video encoder", 0);
  c.video = av.avcodec_alloc_context3(video_codec);
  c.video->width = kWidth;
  c.video->height = kHeight;
  c.video->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one displayed frame, so a frame's number serves directly as its timestamp. The
  // inverse, 25,175,000 / 359,200, is about 70.09 frames a second.
  c.video->time_base = kFrameTime;
  c.video->framerate = av_inv_q(kFrameTime);
  c.video->gop_size = 700;  // a key frame every ten seconds or so
  c.video->thread_count = 0;
  c.video->color_range = AVCOL_RANGE_MPEG;
  c.video->colorspace = AVCOL_SPC_BT709;
  c.video->color_primaries = AVCOL_PRI_BT709;
  c.video->color_trc = AVCOL_TRC_BT709;
  // Some containers, MP4 among them, keep the codec's setup data in their own header. The encoder
  // must know this before it is opened.
  if (c.format->oformat->flags & AVFMT_GLOBALHEADER) c.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* video_options = nullptr;
  if (webm) {
    av.av_dict_set(&video_options, "deadline", "realtime", 0);
    av.av_dict_set(&video_options, "cpu-used", "8", 0);
    av.av_dict_set(&video_options, "row-mt", "1", 0);
    av.av_dict_set(&video_options, "crf", "24", 0);
    // For libvpx-vp9, crf means constant quality only with a bit rate of 0; otherwise the rate
    // acts as a cap.
    c.video->bit_rate = 0;
  } else {
    av.av_dict_set(&video_options, "preset", "ultrafast", 0);
    av.av_dict_set(&video_options, "tune", "animation", 0);
    av.av_dict_set(&video_options, "crf", "18", 0);
  }
  rc = av.avcodec_open2(c.video, video_codec, &video_options);
  // Opening leaves unrecognised options in the dictionary, so it is freed before the result is
  // checked, on failure too.
  av.av_dict_free(&video_options);
  if (rc < 0) return give_up("cannot open the video encoder", rc);
  c.video_stream = av.avformat_new_stream(c.format, nullptr);
  // Copied only after the encoder is open, because opening it produces the setup data the
  // container needs.
  av.avcodec_parameters_from_context(c.video_stream->codecpar, c.video);
  c.video_stream->time_base = kFrameTime;
  c.video_stream->avg_frame_rate = c.video->framerate;

  // The sound: AAC (Opus in WebM), stereo at 48 kHz.
  const AVCodec* audio_codec = av.avcodec_find_encoder_by_name(webm ? "libopus" : "aac");
  if (!audio_codec) return give_up("no audio encoder", 0);
  c.audio = av.avcodec_alloc_context3(audio_codec);
  c.audio->sample_rate = kAudioRate;
  // libopus takes interleaved floats, FFmpeg's AAC encoder one plane per channel. WriteAudio looks
  // at this format to fill the frame.
  c.audio->sample_fmt = webm ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
  av.av_channel_layout_default(&c.audio->ch_layout, 2);
  c.audio->bit_rate = 192000;
  c.audio->time_base = AVRational{1, kAudioRate};
  if (c.format->oformat->flags & AVFMT_GLOBALHEADER) c.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  rc = av.avcodec_open2(c.audio, audio_codec, nullptr);
  if (rc < 0) return give_up("cannot open the audio encoder", rc);
  c.audio_stream = av.avformat_new_stream(c.format, nullptr);
  av.avcodec_parameters_from_context(c.audio_stream->codecpar, c.audio);
  c.audio_stream->time_base = c.audio->time_base;

  c.picture = av.av_frame_alloc();
  c.picture->format = c.video->pix_fmt;
  c.picture->width = kWidth;
  c.picture->height = kHeight;
  c.sound = av.av_frame_alloc();
  c.sound->format = c.audio->sample_fmt;
  c.sound->sample_rate = kAudioRate;
  av.av_channel_layout_copy(&c.sound->ch_layout, &c.audio->ch_layout);
  // The encoder sets frame_size when it opens, 1024 samples per channel for AAC, and WriteAudio
  // sends frames of exactly this length.
  c.sound->nb_samples = c.audio->frame_size;
  c.packet = av.av_packet_alloc();
  if (av.av_frame_get_buffer(c.picture, 0) < 0 || av.av_frame_get_buffer(c.sound, 0) < 0 || !c.packet)
    return give_up("out of memory", 0);

  uint8_t* buffer = static_cast<uint8_t*>(av.av_malloc(kIoBufferBytes));
  if (buffer)
    c.io = av.avio_alloc_context(buffer, kIoBufferBytes, 1, file->output_.get(), nullptr, kWriteBytes, kSeek);
  if (!c.io) {
    av.av_free(buffer);
    return give_up("out of memory", 0);
  }
  c.format->pb = c.io;
  c.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The muxer may change the streams' time bases here, which is why Encode converts every packet's
  // times.
  rc = av.avformat_write_header(c.format, nullptr);
  if (rc < 0) return give_up("cannot write the header", rc);
  c.header_written = true;
  return file;
}

namespace {

// Sends one frame (or the flush, with nullptr) and writes what comes out.
int Encode(const AvLibrary& av, AVFormatContext* format, AVCodecContext* codec, AVStream* stream,
           AVFrame* frame, AVPacket* packet) {
  int rc = av.avcodec_send_frame(codec, frame);
  if (rc < 0) return rc;
  for (;;) {
    rc = av.avcodec_receive_packet(codec, packet);
    // EAGAIN means the encoder wants another frame before it gives more; EOF means a flush is
    // complete. Neither is an error.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
    if (rc < 0) return rc;
    // From codec ticks to the stream's. With Matroska's millisecond ticks, frame 700 lies at 700 *
    // 359,200 / 25,175,000 s and becomes 9988.
    av.av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    // The muxer takes over the packet's data and leaves the packet blank for the next round. It
    // may hold packets back to put picture and sound in time order.
    rc = av.av_interleaved_write_frame(format, packet);
    if (rc < 0) return rc;
  }
}

}  // namespace

namespace {

// ARGB8888 rows [first, end) (even bounds) to studio-range BT.709 Y'CbCr
// 4:2:0, the colours players assume for a high-definition picture. Fixed
// point, 8 fraction bits.
void ToYuv(const uint32_t* pixels, int first, int end, AVFrame* out) {
  // Two rows at a time, since each 2 x 2 block of pixels shares one Cb and one Cr sample.
  for (int y = first; y < end; y += 2) {
    const uint32_t* rows[2] = {pixels + size_t(y) * VideoFile::kWidth,
                               pixels + size_t(y + 1) * VideoFile::kWidth};
    uint8_t* luma[2] = {out->data[0] + size_t(y) * size_t(out->linesize[0]),
                        out->data[0] + size_t(y + 1) * size_t(out->linesize[0])};
    uint8_t* cb = out->data[1] + size_t(y / 2) * size_t(out->linesize[1]);
    uint8_t* cr = out->data[2] + size_t(y / 2) * size_t(out->linesize[2]);
    for (int x = 0; x < VideoFile::kWidth; x += 2) {
      int r_sum = 0, g_sum = 0, b_sum = 0;
      for (int row = 0; row < 2; ++row) {
        for (int dx = 0; dx < 2; ++dx) {
          uint32_t p = rows[row][x + dx];
          int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
          // The weights add up to 220: white gives (220 * 255 + 128) >> 8 = 219, plus 16 is 235,
          // and black gives 16.
          luma[row][x + dx] = uint8_t(((47 * r + 157 * g + 16 * b + 128) >> 8) + 16);
          r_sum += r;
          g_sum += g;
          b_sum += b;
        }
      }
      // The sums hold four pixels, so the shift is 10 rather than 8, and 512 rounds. The weights
      // add up to 0, so any grey gives 128; pure blue gives 112 + 128 = 240.
      cb[x / 2] = uint8_t(((-26 * r_sum - 86 * g_sum + 112 * b_sum + 512) >> 10) + 128);
      cr[x / 2] = uint8_t(((112 * r_sum - 102 * g_sum - 10 * b_sum + 512) >> 10) + 128);
    }
  }
}

}  // namespace

void VideoFile::WriteFrame(uint64_t frame, const uint32_t* pixels, int first_row, int end_row) {
  Codecs& c = *codecs_;
  const AvLibrary& av = c.av;
  if (c.failed) return;
  // The encoder may still hold the last picture; a new buffer keeps its pixels.
  int rc = av.av_frame_make_writable(c.picture);
  if (rc < 0) Fail("out of memory", rc);
  // Widened to even rows for the shared chroma: [5, 7) becomes [4, 8). Rows outside keep their
  // pixels from earlier frames, so the first frame must cover all of them. An unchanged frame,
  // passed as [1080, 0), converts nothing and is encoded again as it stands.
  ToYuv(pixels, first_row & ~1, std::min(kHeight, (end_row + 1) & ~1), c.picture);
  c.picture->pts = int64_t(frame);
  rc = Encode(av, c.format, c.video, c.video_stream, c.picture, c.packet);
  if (rc < 0) Fail("video", rc);
}

// Callers may pass any length; what does not fill a codec frame waits in `pending`. With 1024 per
// frame, 1600 stereo frames send one codec frame and leave 576 for the next call.
void VideoFile::WriteAudio(const float* samples, int frames) {
  Codecs& c = *codecs_;
  const AvLibrary& av = c.av;
  if (c.failed) return;
  c.pending.insert(c.pending.end(), samples, samples + 2 * size_t(frames));
  const int per_frame = c.audio->frame_size;
  size_t used = 0;
  while (c.pending.size() - used >= 2 * size_t(per_frame)) {
    int rc = av.av_frame_make_writable(c.sound);
    if (rc < 0) Fail("out of memory", rc);
    const float* in = c.pending.data() + used;
    if (c.audio->sample_fmt == AV_SAMPLE_FMT_FLTP) {
      float* left = reinterpret_cast<float*>(c.sound->data[0]);
      float* right = reinterpret_cast<float*>(c.sound->data[1]);
      for (int i = 0; i < per_frame; ++i) {
        left[i] = in[2 * i];
        right[i] = in[2 * i + 1];
      }
    } else {
      std::memcpy(c.sound->data[0], in, sizeof(float) * 2 * size_t(per_frame));
    }
    // The time base is 1/48000 s, so the count of samples sent before this frame is its timestamp.
    c.sound->pts = c.audio_samples;
    c.audio_samples += per_frame;
    used += 2 * size_t(per_frame);
    rc = Encode(av, c.format, c.audio, c.audio_stream, c.sound, c.packet);
    if (rc < 0) Fail("audio", rc);
  }
  // Removed once after the loop, so the remainder is moved only once however many frames were
  // sent.
  c.pending.erase(c.pending.begin(), c.pending.begin() + long(used));
}

void VideoFile::Finish() {
  Codecs& c = *codecs_;
  const AvLibrary& av = c.av;
  if (c.failed || c.finished) return;
  try {
    // The last partial codec frame of sound, padded with silence.
    if (!c.pending.empty()) {
      // `pending` is shorter than one codec frame here, so the padding completes exactly one: 600
      // floats waiting at 1024 per frame need 1448 more, or 724 stereo frames.
      std::vector<float> silence(2 * size_t(c.audio->frame_size) - c.pending.size(), 0.0f);
      WriteAudio(silence.data(), int(silence.size() / 2));
    }
    // Both encoders may still hold frames, and their last packets must reach the muxer before the
    // trailer.
    int rc = Encode(av, c.format, c.video, c.video_stream, nullptr, c.packet);
    if (rc < 0) Fail("video", rc);
    rc = Encode(av, c.format, c.audio, c.audio_stream, nullptr, c.packet);
    if (rc < 0) Fail("audio", rc);
    rc = av.av_write_trailer(c.format);
    if (rc < 0) Fail("the index", rc);
    av.avio_flush(c.io);
    // The flush returns nothing; a failed write shows only in the context's error field.
    if (c.io->error < 0) Fail("the index", c.io->error);
  } catch (const std::runtime_error&) {
    c.Close();
    throw;
  }
  // The output context is gone before the commit, so nothing can write to the file once it has its
  // name.
  c.Close();
  c.finished = true;
  std::string failure = output_->Commit();
  if (!failure.empty()) Fail(failure, 0);
}

}  // namespace host
