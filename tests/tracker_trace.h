// The kit's player on a converted song, tick by tick: a test converts a
// module of its own, plays the song through the module file as the tools
// write it, and reads the player's state (period, volume, row) after each
// tick.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/mixer.h"
#include "kit/player.h"
#include "lib/tracker/amf_song.h"
#include "machine_fixture.h"

struct Tick {
  PlayerSongState song;
  PlayerChannelState channel;
};

class TrackerTrace : public ::testing::Test {
 protected:
  void TearDown() override {
    StopModule();
    VoicesStop();
    if (module_) FreeModule(module_);
    MixerStop();
    std::remove(path_.c_str());
  }

  // Converts through the module file, as the tools do, and starts it.
  void Play(const amfsong::Song& song) {
    std::vector<uint8_t> bytes = amfsong::Write(song);
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    module_ = LoadModule(path_.c_str(), 0);
    ASSERT_NE(module_, nullptr) << ModuleError;
    ASSERT_TRUE(MixerStart({rate_, 2, true, true}));
    ASSERT_TRUE(VoicesStart());
    MixerSetChannels(module_->ChannelCount);
    ASSERT_EQ(PlayModule(module_, 1), 0);
  }

  // Runs `ticks` ticks, mixing between them; returns the output bytes.
  std::vector<uint8_t> Run(int ticks) {
    std::vector<uint8_t> out, chunk(size_t(rate_) * 4);
    for (int done = 0; done < ticks;) {
      uint32_t k = PlayerFramesUntilTick();
      if (k == 0) {
        PlayerTick();
        ++done;
        continue;
      }
      MixerRender(chunk.data(), k);
      out.insert(out.end(), chunk.begin(), chunk.begin() + long(k) * 4);
      PlayerAdvance(k);
    }
    return out;
  }

  // The state after each of the next `ticks` ticks, on one channel.
  std::vector<Tick> Trace(int ticks, uint8_t channel) {
    std::vector<Tick> trace;
    for (int i = 0; i < ticks; ++i) {
      Run(1);
      trace.push_back({PlayerSong(), PlayerChannel(channel)});
    }
    return trace;
  }

  // Ends the song so that the next case can play another.
  void Stop() {
    TearDown();
    module_ = nullptr;
  }

  TestMachine machine_;
  uint32_t rate_ = 22050;
  std::string path_ = ::testing::TempDir() + "tracker_" + std::to_string(getpid()) + ".amf";
  ModuleRecord* module_ = nullptr;
};
