// A tracker module file converted into the kit's format, whatever tracker
// saved it: the format is told by its bytes, the song played out and mapped
// by the format's converter (ProTracker's; Scream Tracker 3's and FastTracker
// 2's, each told by its tag), then fitted into the intro's memory. What
// changed or was lost goes to the report in one form for every format.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/tracker/memory.h"
#include "lib/tracker/s3m_to_amf.h"
#include "lib/tracker/to_amf.h"
#include "lib/tracker/xm_to_amf.h"

namespace protracker {

// Converts; prints each approximation and loss after the file's name, and
// the summary last. Throws std::runtime_error naming the file when the bytes
// are no module a reader takes or the song does not fit the kit.
inline Conversion ConvertModule(const std::string& path, const std::vector<uint8_t>& bytes,
                                std::ostream& report, const std::string& what = "") {
  Conversion converted = xm::IsXm(bytes) ? xm::ConvertXm(path, bytes, what)
                         : IsS3m(bytes)  ? ConvertS3m(path, bytes, what)
                                         : ConvertProTracker(path, bytes, what);
  try {
    FitMemory(converted.song, converted.report);
    amfsong::CheckCounts(converted.song);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
  converted.report.Print(report, path);
  return converted;
}

}  // namespace protracker
