// A module of the kit, as LoadModule read it, written out as a ProTracker
// module: one ProTracker pattern per pattern, played in file order, so that
// the song opens in any tracker. Each instrument becomes a sample whose
// finetune and a transposition of its notes give its rate (ProTracker plays
// C-2 at 8,287 Hz times a finetune step of an eighth of a semitone); what
// the format cannot hold (a second effect on a row, a speed of 32 or more,
// a tempo below 32, panning beyond the Amiga's, a note beyond B-3) is listed
// with its place.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "lib/tracker/protracker.h"
#include "lib/tracker/to_amf.h"

namespace protracker {

struct Export {
  Module module;
  std::vector<std::string> differences;
};

namespace detail {

struct Pitch {
  int transpose = 0;  // semitones added to every note
  int8_t finetune = 0;
  double rate_error = 0;  // percent
};

inline Pitch PitchOf(uint16_t rate) {
  Pitch p;
  if (rate == 0) return p;
  int eighths = int(std::lround(96 * std::log2(rate / kPalRateAtC2)));
  p.transpose = int(std::lround(eighths / 8.0));
  p.finetune = int8_t(eighths - 8 * p.transpose);
  double played = kPalRateAtC2 * std::exp2(eighths / 96.0);
  p.rate_error = (played - rate) / rate * 100;
  return p;
}

// Slides in our periods on a finetuned sample (84h or 85h with the 93h the
// converter adds, E1x/E2x, 3xx), as the one ProTracker effect that converts
// back to them (to_amf.h scales ProTracker's slides by the finetune). Takes
// them out of `effects` and returns the effect; false when none gives them
// exactly, and the nearest is taken.
inline bool UnscaleSlides(std::vector<std::pair<uint8_t, uint8_t>>& effects, int8_t finetune, int speed,
                          int delay, double& carry, std::pair<uint8_t, uint8_t>& effect) {
  int slide = 0, fine = -1, tone = -1;
  for (auto [command, argument] : effects) {
    if (command == 0x84 || command == 0x85) slide = command == 0x84 ? -argument : argument;
    if (command == 0x93) fine = argument;
    if (command == 0x86) tone = argument;
  }
  if (finetune == 0 || (slide == 0 && fine < 0 && tone <= 0)) return true;
  auto take = [&effects](uint8_t command) {
    effects.erase(std::remove_if(effects.begin(), effects.end(),
                                 [command](const auto& e) { return e.first == command; }),
                  effects.end());
  };
  bool up = slide < 0 || (slide == 0 && fine >= 0 && (fine >> 4));
  int rest = fine < 0 ? 0 : up ? fine >> 4 : fine & 0x0F;
  // A fine slide alone is E1x/E2x; with 84h/85h it is the rest of 1xx/2xx.
  const bool fine_alone = slide == 0 && tone <= 0;
  int most = fine_alone ? 15 : 255, best = 1;
  double best_off = 1e9, best_carry = carry;
  const double unscaled = (tone > 0 ? tone : fine_alone ? rest : std::abs(slide)) / FinetuneRatio(finetune);
  for (int amount = 1; amount <= most; ++amount) {
    double c = carry, no_carry = 0;
    double off;
    if (tone > 0) {
      off = std::abs(SlideInOurPeriods(uint8_t(amount), finetune, no_carry, 255) - tone);
    } else if (fine_alone) {
      off = std::abs(SlideInOurPeriods(uint8_t(amount), finetune, c, 15) - rest);
    } else {
      SlideParts parts = FinetunedSlide(uint8_t(amount), finetune, speed, delay, c);
      off = std::abs(parts.each - std::abs(slide)) * 16 + std::abs(parts.rest - rest);
    }
    // Of the amounts that give the slide, the one nearest it unscaled: the converter's own.
    off = off * 1000 + std::abs(amount - unscaled);
    if (off < best_off) {
      best = amount;
      best_off = off;
      best_carry = c;
    }
  }
  carry = best_carry;
  if (tone > 0) {
    take(0x86);
    effect = {0x3, uint8_t(best)};
  } else {
    take(0x84);
    take(0x85);
    take(0x93);
    effect = fine_alone ? std::pair<uint8_t, uint8_t>{0xE, uint8_t((up ? 0x10 : 0x20) | best)}
                        : std::pair<uint8_t, uint8_t>{up ? 0x1 : 0x2, uint8_t(best)};
  }
  return best_off < 1000;
}

// Our effect as a ProTracker effect and parameter; false when it has none.
inline bool EffectOf(uint8_t command, uint8_t a, uint8_t& effect, uint8_t& param) {
  auto set = [&](uint8_t e, uint8_t p) {
    effect = e;
    param = p;
    return true;
  };
  switch (command) {
    case 0x82:
      return set(0xA, a);
    case 0x83:
      return set(0xC, std::min<uint8_t>(a, 64));
    case 0x84:
      return set(0x1, a);
    case 0x85:
      return set(0x2, a);
    case 0x86:
      return set(0x3, a);
    case 0x87:
      return set(0x5, a);
    case 0x88:
      return set(0x4, a);
    case 0x89:
      return set(0x6, a);
    case 0x8A:
      return set(0x7, a);
    case 0x8B:
      return set(0x0, a);
    case 0x8C:
      return set(0xD, 0);
    case 0x8D:
      return set(0xB, a);
    case 0x8E:
      return set(0x9, a);
    case 0x8F:
      return set(0xE, uint8_t(0x90 | (a & 0x0F)));
    case 0x90:
      return set(0xE, uint8_t(0xC0 | (a & 0x0F)));
    case 0x91:
      return set(0xE, uint8_t(0xD0 | (a & 0x0F)));
    case 0x92:
      return (a >> 4) ? set(0xE, uint8_t(0xA0 | a >> 4)) : set(0xE, uint8_t(0xB0 | (a & 0x0F)));
    case 0x93:
      return (a >> 4) ? set(0xE, uint8_t(0x10 | a >> 4)) : set(0xE, uint8_t(0x20 | (a & 0x0F)));
    case 0x94:
      return set(0xE, uint8_t(0xE0 | (a & 0x0F)));
    case 0x81:
      return a > 0 && a < 0x20 && set(0xF, a);
    case 0x95:
      return a >= 0x20 && set(0xF, a);
    case 0x96: {
      int8_t pan = int8_t(a);
      int v = std::clamp(int(std::lround((std::clamp<int>(pan, -63, 63) + 63) * 255 / 126.0)), 0, 255);
      return set(0x8, uint8_t(v));
    }
    default:
      return false;
  }
}

// The notes each instrument plays, walking the song as the player does: a
// channel's note takes the instrument selected on it last.
inline std::vector<std::vector<int>> NotesOfInstruments(const ModuleRecord& amf) {
  std::vector<std::vector<int>> notes(amf.InstrumentCount);
  std::vector<int> instrument(amf.ChannelCount, -1), note(amf.ChannelCount, -1);
  for (int p = 0; p < amf.PatternCount; ++p)
    for (int c = 0; c < amf.ChannelCount; ++c) {
      const TrackRecord* track = amf.Patterns[p].Tracks[c];
      for (int e = 0; track && e < track->EventCount && track->Events[e].Row < kRows; ++e) {
        const TrackEvent& ev = track->Events[e];
        if (ev.Command == 0x80 && ev.Argument < amf.InstrumentCount) instrument[size_t(c)] = ev.Argument;
        if (ev.Command >= 0x80) continue;
        note[size_t(c)] = ev.Command == 0x7F ? note[size_t(c)] : ev.Command;
        if (note[size_t(c)] >= 0 && instrument[size_t(c)] >= 0)
          notes[size_t(instrument[size_t(c)])].push_back(note[size_t(c)]);
      }
    }
  return notes;
}

// The octaves (-1..2) an instrument's sample is resampled by so that most of
// its notes, transposed, fall within ProTracker's C-1..B-3: up an octave
// halves the sample, down one doubles it.
inline int OctavesToFit(const std::vector<int>& notes, int transpose) {
  int best = 0, best_in = -1;
  for (int k : {0, 1, -1, 2}) {
    int in = 0;
    for (int n : notes) in += n + transpose - 12 * k - 48 >= 0 && n + transpose - 12 * k - 48 <= 35;
    if (in > best_in) {
      best = k;
      best_in = in;
    }
  }
  return best;
}

inline std::vector<int8_t> Resampled(const std::vector<int8_t>& data, int octaves) {
  std::vector<int8_t> out;
  if (octaves > 0)
    for (size_t i = 0; i < data.size(); i += size_t(1) << octaves) out.push_back(data[i]);
  else
    for (int8_t v : data) out.insert(out.end(), size_t(1) << -octaves, v);
  return out;
}

}  // namespace detail

inline Export FromAmf(const ModuleRecord& amf) {
  Export out;
  Module& m = out.module;
  m.title = std::string(amf.ModuleName, strnlen(amf.ModuleName, 32)).substr(0, 20);
  m.channels = amf.ChannelCount;
  auto differ = [&out](const std::string& line) { out.differences.push_back(line); };
  std::vector<detail::Pitch> pitch(amf.InstrumentCount);
  std::vector<std::vector<int>> notes = detail::NotesOfInstruments(amf);
  for (int i = 0; i < amf.InstrumentCount; ++i) {
    const InstrumentRecord& in = amf.Instruments[i];
    if (i >= kSamples) {
      differ("instrument " + std::to_string(i + 1) + ": ProTracker holds 31 samples; it is left out");
      continue;
    }
    Sample& s = m.samples[size_t(i)];
    s.name = std::string(in.InstrumentName, strnlen(in.InstrumentName, 32)).substr(0, 22);
    s.volume = std::min<uint8_t>(in.DefaultVolume, 64);
    if (in.SampleRef)
      for (uint32_t b = 0; b < in.SampleLength; ++b) s.data.push_back(int8_t(in.SampleRef[b] ^ 0x80));
    pitch[size_t(i)] = detail::PitchOf(in.SampleRate);
    s.finetune = pitch[size_t(i)].finetune;
    uint32_t loop_start = in.LoopStart, loop_end = in.LoopEnd;
    if (int k = detail::OctavesToFit(notes[size_t(i)], pitch[size_t(i)].transpose);
        k != 0 && !s.data.empty()) {
      s.data = detail::Resampled(s.data, k);
      pitch[size_t(i)].transpose -= 12 * k;
      loop_start = k > 0 ? loop_start >> k : loop_start << -k;
      loop_end = k > 0 ? loop_end >> k : loop_end << -k;
      differ("instrument " + std::to_string(i + 1) + " (\"" + s.name + "\"): its sample is resampled " +
             (k > 0 ? "to 1/" + std::to_string(1 << k) : "to twice") +
             " its length, so that its notes fit ProTracker's three octaves (the transposition below is the "
             "resampled sample's)");
    }
    if (s.data.size() % 2) s.data.push_back(0);
    // ProTracker's own rates are whole hertz here: a rate it plays to the hertz carries over.
    if (std::lround(in.SampleRate * (1 + pitch[size_t(i)].rate_error / 100)) != in.SampleRate &&
        !s.data.empty()) {
      std::ostringstream line;
      line.precision(3);
      line << "instrument " << i + 1 << " (\"" << s.name << "\"): " << in.SampleRate << " Hz plays as C-2 "
           << (pitch[size_t(i)].transpose >= 0 ? "+" : "") << pitch[size_t(i)].transpose
           << " semitones, finetune " << int(s.finetune) << ": " << std::showpos
           << pitch[size_t(i)].rate_error << "%";
      differ(line.str());
    }
    if (loop_end > loop_start) {
      s.loop_start = loop_start / 2 * 2;
      s.loop_length = (loop_end - s.loop_start + 1) / 2 * 2;
      if (s.loop_start != loop_start || s.loop_start + s.loop_length != loop_end)
        differ("instrument " + std::to_string(i + 1) + ": its loop " + std::to_string(loop_start) + ".." +
               std::to_string(loop_end) + " moves to whole words, " + std::to_string(s.loop_start) + ".." +
               std::to_string(s.loop_start + s.loop_length));
    }
  }
  bool panned = false;
  for (int c = 0; c < amf.ChannelCount; ++c)
    panned |= amf.Panning[c] != ((c % 4 == 0 || c % 4 == 3) ? -63 : 63);
  if (panned)
    differ("the channels' panning is not carried: ProTracker plays channels 1 and 4 left, 2 and 3 right");

  std::vector<int> instrument(size_t(m.channels), -1), note(size_t(m.channels), -1);
  std::vector<double> carry(size_t(m.channels), 0);  // as the converter back keeps it (FinetunedSlide)
  // Each row's speed and pattern delay, as the song reaches it in file order.
  std::vector<std::array<int, kRows>> speed(amf.PatternCount), delay(amf.PatternCount);
  for (int p = 0, now = 6; p < amf.PatternCount; ++p)
    for (int row = 0; row < kRows; ++row) {
      delay[size_t(p)][size_t(row)] = 0;
      for (int c = 0; c < m.channels; ++c)
        if (const TrackRecord* track = amf.Patterns[p].Tracks[c]) {
          for (int e = 0; e < track->EventCount; ++e) {
            const TrackEvent& ev = track->Events[e];
            if (ev.Row == row && ev.Command == 0x81 && ev.Argument) now = ev.Argument;
            if (ev.Row == row && ev.Command == 0x94) delay[size_t(p)][size_t(row)] = ev.Argument & 0x0F;
          }
        }
      speed[size_t(p)][size_t(row)] = now;
    }
  for (int p = 0; p < amf.PatternCount && p < 128; ++p) {
    m.orders.push_back(uint8_t(p));
    m.patterns.emplace_back(size_t(kRows * m.channels));
    for (int c = 0; c < m.channels; ++c) {
      const TrackRecord* track = amf.Patterns[p].Tracks[c];
      if (!track) continue;
      for (int e = 0; e < track->EventCount;) {
        int row = track->Events[e].Row;
        if (row >= kRows) break;
        Cell& cell = m.at(p, row, c);
        std::vector<std::pair<uint8_t, uint8_t>> effects;
        for (; e < track->EventCount && track->Events[e].Row == row; ++e) {
          const TrackEvent& ev = track->Events[e];
          if (ev.Command == 0x80) {
            if (ev.Argument < amf.InstrumentCount && ev.Argument < kSamples) {
              instrument[size_t(c)] = ev.Argument;
              cell.sample = uint8_t(ev.Argument + 1);
            }
          } else if (ev.Command < 0x80) {
            int n = ev.Command == 0x7F ? note[size_t(c)] : ev.Command;
            note[size_t(c)] = n;
            int shifted =
                n + (instrument[size_t(c)] >= 0 ? pitch[size_t(instrument[size_t(c)])].transpose : 0) - 48;
            std::ostringstream place;
            place << "pattern " << p << ", row " << row << ", channel " << c + 1 << ": ";
            if (n < 0) continue;
            if (shifted < 0 || shifted > 35) {
              int kept = shifted < 0 ? (shifted % 12 + 12) % 12 : 24 + shifted % 12;
              differ(place.str() + "note " + std::to_string(n) +
                     " lies beyond ProTracker's three octaves; it plays " +
                     std::to_string(shifted < 0 ? (-shifted + 11) / 12 : (shifted - 24) / 12) +
                     " octave(s) " + (shifted < 0 ? "higher" : "lower"));
              shifted = kept;
            }
            cell.period = kPeriods[shifted];
            // The sample number on the row sets its volume already.
            bool by_sample =
                cell.sample && std::min<uint8_t>(ev.Argument, 64) == m.samples[cell.sample - 1u].volume;
            if (ev.Argument != 0xFF && !by_sample)
              effects.push_back({0x83, std::min<uint8_t>(ev.Argument, 64)});
          } else {
            effects.push_back({ev.Command, ev.Argument});
          }
        }
        int i = instrument[size_t(c)];
        std::pair<uint8_t, uint8_t> slide{0, 0};
        if (!detail::UnscaleSlides(effects, i >= 0 && i < kSamples ? m.samples[size_t(i)].finetune : 0,
                                   speed[size_t(p)][size_t(row)], delay[size_t(p)][size_t(row)],
                                   carry[size_t(c)], slide))
          differ("pattern " + std::to_string(p) + ", row " + std::to_string(row) + ", channel " +
                 std::to_string(c + 1) + ": a slide the finetuned sample's periods cannot give exactly");
        if (slide.first || slide.second) {
          cell.effect = slide.first;
          cell.param = slide.second;
        }
        bool placed = slide.first || slide.second;
        // The song's flow first, then its timing: a break, a jump, a speed or a tempo matters most.
        auto rank = [](uint8_t command) {
          return command == 0x8C || command == 0x8D ? 0 : command == 0x81 || command == 0x95 ? 1 : 2;
        };
        std::stable_sort(effects.begin(), effects.end(),
                         [&rank](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
        for (auto [command, argument] : effects) {
          uint8_t effect = 0, param = 0;
          std::ostringstream place;
          place << "pattern " << p << ", row " << row << ", channel " << c + 1 << ": effect " << std::hex
                << std::uppercase << int(command) << "h " << int(argument) << "h";
          if (!detail::EffectOf(command, argument, effect, param)) {
            differ(place.str() + " has no ProTracker effect; left out");
          } else if (placed) {
            differ(place.str() + " is a second effect on the row; ProTracker holds one, left out");
          } else {
            cell.effect = effect;
            cell.param = param;
            placed = true;
          }
        }
      }
    }
  }
  if (amf.PatternCount > 128) differ("the song has more than 128 patterns; the rest are left out");
  if (amf.PatternCount > 64)
    differ("the song has " + std::to_string(std::min<int>(amf.PatternCount, 128)) +
           " patterns; ProTracker 2 opens 64, most later trackers more");
  return out;
}

}  // namespace protracker
