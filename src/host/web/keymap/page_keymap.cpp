/*
 * Turns the machine's key table into JavaScript source. Keys with a page name are collected with
 * their stroke words, then each becomes one property of a frozen object.
 */
#include "host/web/keymap/page_keymap.h"

#include <cstdio>

#include "host/web/keys.h"
#include "pc/keyboard.h"

namespace host {

std::vector<PageKeyWord> PageKeyWords() {
  std::vector<PageKeyWord> words;
  for (const pc::NamedKey& n : pc::kNamedKeys) {
    if (n.page_name) words.push_back({n.page_name, StrokeWord(n.key)});
  }
  return words;
}

std::string PageKeyMapScript() {
  std::string script =
      "// The PC's keys by the page's names and the words the page sends for\n"
      "// them, made from the machine's key table by the web build.\n"
      "'use strict';\n"
      "const PcKeys = Object.freeze({\n";
  for (const PageKeyWord& k : PageKeyWords()) {
    char word[16];
    // Four digits are enough because kStroke is 0: character 0Dh with scan code 1Ch gives 0x0d1c.
    std::snprintf(word, sizeof word, "0x%04x", unsigned(k.word));
    script += "  '" + k.page_name + "': " + word + ",\n";
  }
  return script + "});\n";
}

}  // namespace host
