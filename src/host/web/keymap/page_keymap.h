// The page's map of the browser's key names to what it sends the machine,
// made from the machine's key table (pc/keyboard.h) when the page is built:
// keymap.js, which page.js reads, is written by page_keymap (main.cpp).
#pragma once

#include <string>
#include <vector>

namespace host {

struct PageKeyWord {
  std::string page_name;  // the browser's name (KeyboardEvent.key), or the page's own
  int word;               // the key word the page sends for it (keys.h)
};

// Every key of the table that has a page name, in the table's order.
std::vector<PageKeyWord> PageKeyWords();

// keymap.js: the map as a frozen object PcKeys of names and words.
std::string PageKeyMapScript();

}  // namespace host
