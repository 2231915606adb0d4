// FFmpeg's libraries, opened when a video is first recorded rather than at
// start-up: mapping and relocating them and the hundred and more libraries
// they bring would delay every window's first frame. The functions the video
// file calls, with the names and types of FFmpeg's own headers.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <string>

namespace host {

// One name a line: clang-format settles on no layout for a list this long.
// clang-format off
#define INTRO_AV_FUNCTIONS(X) \
  X(av_channel_layout_copy) \
  X(av_channel_layout_default) \
  X(av_dict_free) \
  X(av_dict_set) \
  X(av_free) \
  X(av_frame_alloc) \
  X(av_frame_free) \
  X(av_frame_get_buffer) \
  X(av_frame_make_writable) \
  X(av_log_set_level) \
  X(av_malloc) \
  X(av_strerror) \
  X(av_packet_alloc) \
  X(av_packet_free) \
  X(av_packet_rescale_ts) \
  X(avcodec_alloc_context3) \
  X(avcodec_find_encoder_by_name) \
  X(avcodec_free_context) \
  X(avcodec_open2) \
  X(avcodec_parameters_from_context) \
  X(avcodec_receive_packet) \
  X(avcodec_send_frame) \
  X(av_interleaved_write_frame) \
  X(av_write_trailer) \
  X(avformat_alloc_output_context2) \
  X(avformat_free_context) \
  X(avformat_new_stream) \
  X(avformat_write_header) \
  X(avio_alloc_context) \
  X(avio_context_free) \
  X(avio_flush)
// clang-format on

struct AvLibrary {
#define INTRO_AV_MEMBER(name) decltype(&::name) name;
  INTRO_AV_FUNCTIONS(INTRO_AV_MEMBER)
#undef INTRO_AV_MEMBER
};

// The functions, loaded on the first call and kept for the process's life.
// When the libraries cannot be loaded: nothing, and `error` says which
// libraries and packages recording needs.
const AvLibrary* LoadAvLibrary(std::string* error);

}  // namespace host
