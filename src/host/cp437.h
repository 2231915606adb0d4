// The PC's text screen characters (code page 437) as Unicode text, for
// printing what a DOS screen shows on a terminal or into a file.
#pragma once

#include <string>

namespace host {

// `cp437` translated to UTF-8: the control positions as the PC's glyphs
// (smileys, arrows), box drawing, blocks and accented letters as theirs.
std::string Cp437ToUtf8(const std::string& cp437);

}  // namespace host
