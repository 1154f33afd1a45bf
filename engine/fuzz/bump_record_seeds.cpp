// Writes the seed inputs of the bid document fuzz target into the folder of argv[1]:
// documents made by the writer, and the same records under older schema numbers.

#include <fstream>
#include <memory>
#include <string>

#include "engine/engine_factory.h"
#include "engine/halvory_doc.h"
#include "platform/named.h"
#include "platform/profile.h"

int main(int argc, char** argv) {
  using namespace halvory;
  if (argc != 2) return 2;
  platform::EnterOwnNamespace("fuzz-seeds");
  platform::SetAppProfile(std::make_shared<platform::MemoryProfile>());
  std::string folder = argv[1];
  auto save = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  };

  BumpList items;
  int ids[] = {29, 507, 10, 500};
  for (int i = 0; i < 4; ++i) {
    Bump source;
    source.SetKeyword("shoe \xC3\xA9t\xC3\xA9 " + std::to_string(i));
    source.SetPassword("pw");
    source.SetNote(i % 2 ? "\xCE\xA9" : "\xE2\x82\xAC");
    // Latin letters that travel as UTF-16 only because of the omega beside them.
    source.SetComment("\xC3\x83\xCE\xA9 \xC3\xA9");
    source.SetDomain(std::string(300, 'd'));
    items.push_back(CreateBumpForEngine(ids[i], source));
  }
  save("empty", WriteBidList({}));
  std::string one = WriteBidList({items[0]});
  save("one", one);
  std::string all = WriteBidList(items);
  save("four", all);
  // A null entry and a repeated object after the first item (refused: the writer never
  // stores an item twice).
  save("repeat", std::string("\x03\x00", 2) + one.substr(2) + std::string("\x00\x00\x02\x00", 4));
  // A small file whose item references would ask for a whole item each (refused).
  std::string references = std::string("\xFF\xFF\x11\x27\x00\x00", 6) + one.substr(2);
  for (int i = 1; i < 10001; ++i) references += std::string("\x02\x00", 2);
  save("references", references);
  // The first record under older and unknown schema numbers (bytes 4 and 5 of the file).
  for (int schema : {0, 1, 6, 13, 14, 20, 23, 24, 25, 28, 30}) {
    std::string old = all;
    old[4] = static_cast<char>(schema);
    old[5] = 0;
    save("schema" + std::to_string(schema), old);
  }
  return 0;
}
