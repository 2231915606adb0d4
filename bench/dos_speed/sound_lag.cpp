// Dropouts in a recording of the intro's sound against the host's: both as
// raw signed 16-bit mono at one rate (sox makes them). When the program does
// not mix in time the card plays what the ring held before, and the song goes
// on later: the recording is the host's sound with stale stretches put in.
// So the recording is followed in windows of 20 ms, each placed where it
// matches the host's sound best at or up to 200 ms after the lag of the
// window before (or, once lost for a tenth of a second, anywhere); a window
// that moves the lag on by more than a sample is a dropout, and one that
// matches nowhere (the stale sound itself) is counted as unmatched.
// Usage: sound_lag RATE HOST.raw RECORDING.raw
// Prints: "dropouts N lag_added_ms X unmatched_windows U windows W"; with
// SOUND_LAG_TRACE set, each window's lag and match on standard error.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<float> Read(const char* path) {
  std::vector<float> samples;
  FILE* file = std::fopen(path, "rb");
  if (!file) {
    std::fprintf(stderr, "sound_lag: %s cannot be read\n", path);
    std::exit(1);
  }
  int16_t block[4096];
  size_t got;
  while ((got = std::fread(block, 2, 4096, file)) > 0)
    for (size_t i = 0; i < got; ++i) samples.push_back(block[i] / 32768.0f);
  std::fclose(file);
  return samples;
}

// The normalised correlation of a's window at `at` with b's at `at_b`.
double Match(const std::vector<float>& a, size_t at, const std::vector<float>& b, size_t at_b, size_t n) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += double(a[at + i]) * b[at_b + i];
    aa += double(a[at + i]) * a[at + i];
    bb += double(b[at_b + i]) * b[at_b + i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

double Energy(const std::vector<float>& a, size_t at, size_t n) {
  double e = 0;
  for (size_t i = 0; i < n; ++i) e += double(a[at + i]) * a[at + i];
  return std::sqrt(e / n);
}

size_t FirstSound(const std::vector<float>& a) {
  for (size_t i = 0; i < a.size(); ++i)
    if (std::fabs(a[i]) > 0.01f) return i;
  return a.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sound_lag RATE HOST.raw RECORDING.raw\n");
    return 2;
  }
  const size_t rate = size_t(std::atoi(argv[1]));
  const std::vector<float> host = Read(argv[2]), dos = Read(argv[3]);
  const size_t window = rate / 50, reach = rate / 5;  // 20 ms; a lag moves on by 200 ms at most
  const size_t host_start = FirstSound(host), dos_start = FirstSound(dos);
  if (host_start >= host.size() || dos_start >= dos.size()) {
    std::printf("dropouts - lag_added_ms - unmatched_windows - windows 0 (no sound)\n");
    return 0;
  }
  // The start: the first sound of each, then the best lag within 50 ms of
  // that over the half second that follows.
  long lag = long(dos_start) - long(host_start);
  {
    const size_t n = rate / 2;
    double best = -2;
    long best_lag = lag;
    for (long d = -long(rate / 20); d <= long(rate / 20); ++d) {
      long at_host = long(host_start) + long(rate / 20);
      if (at_host + d + lag < 0 || size_t(at_host + lag + d) + n > dos.size() ||
          size_t(at_host) + n > host.size())
        continue;
      double m = Match(dos, size_t(at_host + lag + d), host, size_t(at_host), n);
      if (m > best) best = m, best_lag = lag + d;
    }
    lag = best_lag;
  }
  const long first_lag = lag;
  const bool trace = std::getenv("SOUND_LAG_TRACE") != nullptr;
  int dropouts = 0, unmatched = 0, windows = 0, lost = 0;
  // The best lag for the window at `at` from `low` to `high`.
  auto best_between = [&](size_t at, long low, long high, double& best) {
    best = -2;
    long best_lag = low;
    for (long l = low; l <= high; ++l) {
      long host_at = long(at) - l;
      if (host_at < 0 || size_t(host_at) + window > host.size()) continue;
      double m = Match(dos, at, host, size_t(host_at), window);
      if (m > best) best = m, best_lag = l;
    }
    return best_lag;
  };
  for (size_t at = dos_start + rate / 10; at + window <= dos.size(); at += window) {
    long host_at = long(at) - lag;
    if (host_at < 0 || size_t(host_at) + window > host.size()) break;
    if (Energy(host, size_t(host_at), window) < 0.005 && Energy(dos, at, window) < 0.005) continue;
    ++windows;
    double best = Match(dos, at, host, size_t(host_at), window);
    long best_lag = lag;
    // In step, or else a stale stretch of up to 200 ms put in (a sample back
    // allowed). A window that matches in step stays there: the song's rows
    // repeat, so one 120 ms on may match as well.
    if (best < 0.9) best_lag = best_between(at, lag - 1, lag + long(reach), best);
    if (best < 0.9 && ++lost >= 5) {
      // Lost for a tenth of a second: anywhere from the start's lag on,
      // taken once the next window agrees.
      double next = 0;
      long anywhere = best_between(at, first_lag, long(at), best);
      if (at + 2 * window <= dos.size() && long(at + window) - anywhere >= 0)
        next = Match(dos, at + window, host, size_t(long(at + window) - anywhere), window);
      if (best < 0.9 || next < 0.9) best = 0;
      best_lag = anywhere;
      lost = 0;
    }
    if (trace)
      std::fprintf(stderr, "%.2f s: lag %.1f ms, match %.3f\n", double(at) / double(rate),
                   double(best_lag) * 1000.0 / double(rate), best);
    if (best < 0.9) {
      ++unmatched;
      continue;
    }
    lost = 0;
    if (best_lag > lag + 1) ++dropouts;
    lag = best_lag;
  }
  std::printf("dropouts %d lag_added_ms %.1f unmatched_windows %d windows %d\n", dropouts,
              double(lag - first_lag) * 1000.0 / double(rate), unmatched, windows);
  return 0;
}
