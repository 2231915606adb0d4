// page_keymap: writes the page's key map (keymap.js) to standard output, for
// the web build.
#include <cstdio>

#include "host/web/keymap/page_keymap.h"

int main() { return std::fputs(host::PageKeyMapScript().c_str(), stdout) < 0 ? 1 : 0; }
